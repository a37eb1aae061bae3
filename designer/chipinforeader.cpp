// The chip-information reader: a chip file becomes the blocks, functions,
// configuration dialogs and pins of a chip view, laid out round and inside
// the chip outline. Every problem is shown with its line number and the
// reading goes on.

#include <QButtonGroup>
#include <QHash>
#include <QFile>
#include <QLineEdit>
#include <QRegExp>
#include <QSet>
#include <QTextStream>

#include <algorithm>

#include "ktblock.h"
#include "ktblockconfdialog.h"
#include "ktchipview.h"
#include "ktpin.h"
#include "prompts.h"

// Turns the text of a chip file into the blocks and pins of a KTChipView and then places them.
// read() takes the stream line by line and picks a reader by the line's keyword; the reader of a
// FUNC line goes on through the same stream up to ENDFUNC. The readers share the current block, to
// which FUNC and LIB lines belong, and the line number that reports carry. Help functions and
// reports are gathered on the way and dealt with at the end of the stream. readChipInfo lays out
// pins and blocks after that, because their sizes follow from the final counts.
class ChipInfoReader
{
public:
    ChipInfoReader(KTChipView* view, QTextStream& in) : view(view), in(in) {}
    void read();

private:
    bool nextLine(QString& line);
    void report(const QString& title, const QString& text, int line = 0);
    void readBlock(QString line);
    void readFunction(QString line);
    void skipSection();
    void readSection(KTBlock* block, const QString& function, KTBlockConfDialog* dialog);
    void readOption(const QString& trimmed, const QStringList& tokens, KTBlockConfDialog* dialog,
                    QVector<QVector<QString>>& dependGroups, QVector<QVector<QString>>& dependButtons);
    QStringList tokenize(const QString& trimmed);
    void readPin(QString line);
    void readLibrary(QString line);
    void addHelpFunctions();
    void showReports();

    // A help function that a FUNC line names; kept when it closes no cycle.
    struct HelpEdge
    {
        KTBlock* block;
        QString function;
        KTBlock* other;
        QString otherFunction;
        QString text;
        // Kept with the edge because a refused one is reported at the end of the file, when
        // lineNumber has long moved on.
        int line;
    };

    KTChipView* view;
    QTextStream& in;
    int lineNumber = 0;
    // Null before the first BLOCK line and after one with a bad name, so that FUNC and LIB lines
    // are reported instead of landing on an earlier block.
    KTBlock* current = nullptr;
    QVector<HelpEdge> helpEdges;
    QVector<PromptRecord> reports;
};

namespace {

const QRegExp& blanks()
{
    static const QRegExp re("\\s+");
    return re;
}

QString withoutLeadingSpace(QString line)
{
    static const QRegExp leading("^\\s+");
    return line.remove(leading);
}

bool matches(const char* pattern, const QString& line)
{
    return QRegExp(pattern).indexIn(line) == 0;
}

} // namespace

// The loops inside sections read through here too, which keeps lineNumber at the 1-based number of
// the line just read.
bool ChipInfoReader::nextLine(QString& line)
{
    if (in.atEnd())
        return false;
    line = in.readLine();
    ++lineNumber;
    return true;
}

// Reports wait for the end of the file: the help-function check runs there,
// and every report is then shown in line order.
void ChipInfoReader::report(const QString& title, const QString& text, int line)
{
    PromptRecord prompt;
    prompt.icon = QMessageBox::Information;
    prompt.parent = view;
    prompt.title = title;
    prompt.text = text;
    // The bare number, without the word "line", since showReports sorts by its integer value. A
    // line of 0 stands for the line reached.
    prompt.informativeText = QString::number(line > 0 ? line : lineNumber);
    prompt.buttons = QMessageBox::Ok;
    reports.append(prompt);
}

void ChipInfoReader::showReports()
{
    std::stable_sort(reports.begin(), reports.end(), [](const PromptRecord& a, const PromptRecord& b) {
        return a.informativeText.toInt() < b.informativeText.toInt();
    });
    for (PromptRecord& prompt : reports) {
        prompt.informativeText = "line " + prompt.informativeText;
        Prompts::box(prompt);
    }
    reports.clear();
}

void ChipInfoReader::read()
{
    QString line;
    while (nextLine(line)) {
        // Tested first. Lines that match no keyword are passed over without a report.
        if (matches("^\\s*//", line))
            continue;
        if (matches("^\\s*BLOCK", line))
            readBlock(line);
        else if (matches("^\\s*FUNC", line))
            readFunction(line);
        else if (matches("^\\s*PIN", line))
            readPin(line);
        else if (matches("^\\s*LIB", line))
            readLibrary(line);
    }
    addHelpFunctions();
    showReports();
}

void ChipInfoReader::readBlock(QString line)
{
    // A leading blank would make split() return an empty first field, and the name would no longer
    // be at index 1.
    line = withoutLeadingSpace(line);
    const QStringList fields = line.split(blanks());
    if (fields.size() < 2) {
        report("chip info format error", line);
        return;
    }
    // The name becomes a file name (<name>conf.c): a plain name only.
    static const QRegExp plainName("[A-Za-z0-9_]*");
    if (!plainName.exactMatch(fields.at(1))) {
        report("chip info error: block name not correct", line);
        current = nullptr;
        return;
    }
    auto* block = new KTBlock;
    block->setName(fields.at(1));
    view->addBlock(block);
    current = block;
}

// Adds the help functions in file order, except each one that would lead
// back to the function naming it (choosing that function would never end).
// One depth-first walk over all of them, so long chains stay linear.
void ChipInfoReader::addHelpFunctions()
{
    QHash<QPair<const KTBlock*, QString>, int> ids;
    QVector<QVector<int>> out;   // edge indexes by source node, in file order
    // Gives each pair of block and function a dense number in order of first use. out grows by one
    // list with each new number, so the number is also the node's index there.
    const auto idOf = [&](const KTBlock* block, const QString& function) {
        const auto key = qMakePair(block, function);
        auto it = ids.constFind(key);
        if (it != ids.constEnd())
            return *it;
        ids.insert(key, out.size());
        out.append(QVector<int>());
        return out.size() - 1;
    };
    QVector<int> from(helpEdges.size()), to(helpEdges.size());
    for (int e = 0; e < helpEdges.size(); ++e) {
        from[e] = idOf(helpEdges.at(e).block, helpEdges.at(e).function);
        to[e] = idOf(helpEdges.at(e).other, helpEdges.at(e).otherFunction);
        out[from[e]].append(e);
    }
    // Open means the node is on the stack, on the path being walked. Done means all its edges have
    // been followed, so a second path into it need not walk it again.
    enum { Unseen, Open, Done };
    QVector<int> state(out.size(), Unseen);
    QVector<bool> refused(helpEdges.size(), false);
    QVector<QPair<int, int>> stack;   // node, next edge position
    for (int root = 0; root < out.size(); ++root) {
        if (state.at(root) != Unseen)
            continue;
        state[root] = Open;
        stack.append(qMakePair(root, 0));
        while (!stack.isEmpty()) {
            const int node = stack.last().first;
            const int k = stack.last().second;
            if (k == out.at(node).size()) {
                state[node] = Done;
                stack.removeLast();
                continue;
            }
            // Moved on before a push: the node resumes at its next edge when the walk comes back,
            // and append() may move the stack's elements.
            ++stack.last().second;
            const int e = out.at(node).at(k);
            // An edge to an open node closes a cycle. With A.x naming B.y and B.y naming A.x, the
            // walk opens A.x, then B.y, and finds A.x still open, so the second edge is refused
            // and the first stays. A function that names itself is refused the same way.
            if (state.at(to.at(e)) == Open) {
                refused[e] = true;
            } else if (state.at(to.at(e)) == Unseen) {
                state[to.at(e)] = Open;
                stack.append(qMakePair(to.at(e), 0));
            }
        }
    }
    // By edge index rather than in walk order, so each function gets its help functions in the
    // order of the file.
    for (int e = 0; e < helpEdges.size(); ++e) {
        const HelpEdge& edge = helpEdges.at(e);
        if (refused.at(e))
            report("chip info error: help function not correct", edge.text, edge.line);
        else
            edge.block->addHelpFunction(edge.function, edge.other, edge.otherFunction);
    }
    helpEdges.clear();
}

// Splits at the quotes: FUNC Init "Set up" InitPort INCLUDE Clk On gives the name Init, the menu
// text Set up, the call name InitPort and one help function, On of block Clk. The section that
// follows is read even when the INCLUDE part has errors, otherwise its lines would reach read().
void ChipInfoReader::readFunction(QString line)
{
    line.remove(QRegExp("^\\s*FUNC\\s*"));
    const QStringList parts = line.split('"');
    // Without a block, or without the quoted menu text, the function has no
    // place: its section is read over.
    if (!current || parts.size() < 3) {
        report("chip info format error", line);
        skipSection();
        return;
    }
    QString name = parts.at(0);
    name.remove(QRegExp("\\s*"));
    const QString menuText = parts.at(1);
    // split() returns at least one element, even for an empty text, so words.at(0) exists and the
    // call name may be empty.
    const QStringList words = parts.at(2).trimmed().split(blanks());
    current->addFunction(name, menuText, words.at(0));
    auto* dialog = new KTBlockConfDialog(name);
    current->setConfDialog(name, dialog);

    if (words.size() > 2 && words.at(1) == "INCLUDE") {
        // Pairs of block and function follow INCLUDE. A last word without a partner is reported
        // and the pairs before it are kept.
        for (int k = 2; k < words.size(); k += 2) {
            if (k + 1 >= words.size()) {
                report("chip info error: help function not correct", line);
                break;
            }
            // Blocks enter the view as their BLOCK lines are read, so one declared further down is
            // not found yet.
            KTBlock* other = view->getBlockByName(words.at(k));
            if (!other) {
                report("chip info error: help function not correct", line);
                continue;
            }
            helpEdges.append({current, name, other, words.at(k + 1), line, lineNumber});
        }
    }
    readSection(current, name, dialog);
}

// Moves past the section of a function that has no place, without building anything. BODY and
// COMMENT parts are skipped as units, as in readSection, so an ENDFUNC inside them does not end
// the section. The end marks are compared with the untrimmed line and must start in the first
// column.
void ChipInfoReader::skipSection()
{
    QString line;
    while (nextLine(line) && !line.startsWith("ENDFUNC")) {
        const QString trimmed = line.trimmed();
        const char* end = trimmed.startsWith("BODY") ? "ENDBODY"
                          : trimmed.startsWith("COMMENT") ? "ENDCOMMENT" : nullptr;
        if (end)
            while (nextLine(line) && !line.startsWith(end)) {
            }
    }
}

// Splits at blanks, then joins the words of a quoted text again with single spaces: 1 "Clock  on"
// becomes the two tokens 1 and Clock on. A quote opens a text only at the start of a word. A text
// still open at the end of the line is reported, and what was gathered becomes the last token.
QStringList ChipInfoReader::tokenize(const QString& trimmed)
{
    QStringList tokens;
    QString quoted;
    bool open = false;
    for (const QString& word : trimmed.split(blanks())) {
        if (open) {
            quoted += ' ' + word;
            if (word.endsWith('"')) {
                tokens << quoted.remove('"');
                open = false;
            }
        } else if (word.startsWith('"')) {
            quoted = word;
            if (word.size() > 1 && word.endsWith('"'))
                tokens << quoted.remove('"');
            else if (word.size() == 1)
                tokens << QString();
            else
                open = true;
        } else {
            tokens << word;
        }
    }
    if (open) {
        report("chip info format error", trimmed);
        tokens << quoted.remove('"');
    }
    return tokens;
}

void ChipInfoReader::readSection(KTBlock* block, const QString& function, KTBlockConfDialog* dialog)
{
    // Both lists get one entry per accepted option, so the same index in each belongs to the same
    // option.
    QVector<QVector<QString>> dependGroups;
    QVector<QVector<QString>> dependButtons;
    QString line;
    while (nextLine(line) && !line.startsWith("ENDFUNC")) {
        const QString trimmed = line.trimmed();
        const QStringList tokens = tokenize(trimmed);
        if (trimmed.startsWith("RBUTTONGROUP") || trimmed.startsWith("CBOXGROUP")
            || trimmed.startsWith("INPUTFIELD")) {
            readOption(trimmed, tokens, dialog, dependGroups, dependButtons);
        } else if (trimmed.startsWith("BODY")) {
            while (nextLine(line) && !line.startsWith("ENDBODY")) {
                // The line is not trimmed: the called function has to stand in the first column,
                // with its arguments after it.
                const QStringList words = line.split(blanks());
                BodyCallRecord record;
                record.function = words.at(0);
                record.arguments = words.mid(1);
                block->addBodyCall(function, record);
            }
        } else if (trimmed.startsWith("COMMENT")) {
            while (nextLine(line) && !line.startsWith("ENDCOMMENT"))
                block->addComment(function, line);
        }
    }
    // Handed over once the whole section is read, when every option has its entry.
    dialog->setDependencies(dependGroups, dependButtons);
    dialog->setupLayout();
}

// Tokens are keyword, exclusiveness, name and label, then pairs from index 4 on. In RBUTTONGROUP
// EXCLUSIVE Mode "Mode" 0 Off 1 On DEFAULT 1 DEPEND Src Ext, indexes 4 and 6 are buttons, 8 sets
// the default to 1, and 10 adds a dependency on button Ext of group Src.
void ChipInfoReader::readOption(const QString& trimmed, const QStringList& tokens, KTBlockConfDialog* dialog,
                                QVector<QVector<QString>>& dependGroups,
                                QVector<QVector<QString>>& dependButtons)
{
    if (tokens.size() < 3) {
        report("chip info format error", trimmed);
        return;
    }
    QString defaultValue;
    QVector<QString> groups;
    QVector<QString> buttons;
    // Steps by pairs, so a button whose text happens to be DEFAULT or DEPEND is not taken for the
    // keyword.
    for (int i = 4; i < tokens.size(); i += 2) {
        if (tokens.at(i) == "DEFAULT") {
            defaultValue = i + 1 < tokens.size() ? tokens.at(i + 1) : tokens.at(i);
        } else if (tokens.at(i) == "DEPEND") {
            for (int j = i + 1; j < tokens.size(); j += 2) {
                groups << tokens.at(j);
                buttons << (j + 1 < tokens.size() ? tokens.at(j + 1) : tokens.at(j));
            }
            break;
        }
    }
    // Appended even when empty, to keep the lists in step with the options. The early return above
    // adds neither an option nor an entry.
    dependGroups << groups;
    dependButtons << buttons;

    const QString name = tokens.at(2);
    // With three tokens there is no label, and the name is shown instead.
    const QString label = tokens.size() == 3 ? tokens.at(2) : tokens.at(3);
    if (trimmed.startsWith("INPUTFIELD")) {
        dialog->addInputField(name, label)->setText(defaultValue);
        return;
    }
    QButtonGroup* group = dialog->addButtonGroup(name, label);
    // An exclusive group allows one checked button at a time, for check boxes as well as radio
    // buttons.
    group->setExclusive(tokens.at(1) == "EXCLUSIVE");
    const bool radio = trimmed.startsWith("RBUTTONGROUP");
    for (int i = 4; i < tokens.size() && tokens.at(i) != "DEFAULT"; i += 2) {
        const QString value = tokens.at(i);
        const QString text = i + 1 < tokens.size() ? tokens.at(i + 1) : value;
        if (radio)
            KTBlockConfDialog::addRadioButton(group, value, text);
        else
            KTBlockConfDialog::addCheckBox(group, value, text);
    }
    dialog->setDefault(name, defaultValue);
}

// Fields are keyword, function, side, position and block, as in PIN P1 L 3 Clk. A line may name a
// position again to give the same pin a further function or block.
void ChipInfoReader::readPin(QString line)
{
    line.replace('\t', ' ');
    line = withoutLeadingSpace(line);
    const QStringList fields = line.split(blanks());
    if (fields.size() < 5) {
        report("chip info format error", line);
        return;
    }
    bool ok = false;
    const int position = fields.at(3).toInt(&ok, 10);
    const QString& sideText = fields.at(2);
    // Top is 0, and so is a letter other than R, B or L. layoutPins uses the same numbers.
    const int side = sideText == "R" ? 1 : sideText == "B" ? 2 : sideText == "L" ? 3 : 0;
    QVector<KTPin*>& list = view->sidePins[side];
    // Positions count from 1 and leave no gaps: on a side with two pins, 3 appends a pin, 1 and 2
    // name existing ones, and 4 is reported.
    if (!ok || position < 1 || position - 1 > list.size()) {
        report("chip info format error", line);
        return;
    }
    KTPin* pin;
    if (position - 1 == list.size()) {
        pin = new KTPin;
        list.append(pin);
    } else {
        pin = list.at(position - 1);
    }
    // The pin is already in the list by now, so one without a function still takes its place on
    // the side.
    if (fields.at(1) == "-")
        return;
    pin->addFunction(fields.at(1));
    if (fields.at(4) == "-")
        return;
    KTBlock* block = view->getBlockByName(fields.at(4));
    if (!block) {
        report("chip info undefined block ", line);
        return;
    }
    // The link is made both ways; the block needs its pins to highlight them with itself.
    pin->addBlock(block);
    block->addPin(pin);
}

void ChipInfoReader::readLibrary(QString line)
{
    line.replace('\t', ' ');
    line = withoutLeadingSpace(line);
    const QStringList fields = line.split(blanks());
    if (fields.size() < 2 || !current) {
        report("chip info format error", line);
        return;
    }
    current->setLibrary(fields.at(1) == "Yes");
}

// Fails only when the file cannot be opened; errors within the file are shown and the result is
// still true.
bool KTChipView::readChipInfo(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Prompts::information(this, "can not open ", fileName);
        return false;
    }
    QTextStream in(&file);
    ChipInfoReader(this, in).read();
    file.close();
    layoutPins();
    layoutBlocks();
    return true;
}

void KTChipView::layoutPins()
{
    const QRectF outline = chipOutline->rect();
    const double X = outline.left(), Y = outline.top(), W = outline.width(), H = outline.height();
    static const int angles[4] = {-90, 0, 90, 180};
    for (int side = 0; side < 4; ++side) {
        const int n = sidePins[side].size();
        if (n == 0)
            continue;
        // S is the width of a pin in whole units, with gaps of 5 between and around the pins, and
        // M centres what the division leaves over. For 10 pins S is 455 / 10 = 45 and M is (510 -
        // 450 - 55) / 2 = 2.5; the first centre lies at 30 and the last at 480, equally far from
        // both ends.
        const int S = (510 - 5 * (n + 1)) / n;
        const double M = (510 - n * S - 5 * (n + 1)) / 2.0;
        for (int i = 0; i < n; ++i) {
            KTPin* pin = sidePins[side].at(i);
            addPin(pin);
            // Centred on the pin's own origin, so the rotation turns it in place. The angles point
            // its long axis away from the chip on each side.
            pin->setPinRect(-15, -S / 2.0, 30, S);
            pin->setPinRotation(angles[side]);
            const double a = M + 5 + i * (S + 5) + S / 2.0;
            switch (side) {
            // The pin is 30 long, so a centre 15 outside the outline makes it touch the edge.
            case 0: pin->setPosition(X + a, Y - 15); break;
            case 1: pin->setPosition(X + W + 15, Y + a); break;
            case 2: pin->setPosition(X + a, Y + H + 15); break;
            default: pin->setPosition(X - 15, Y + a); break;
            }
        }
    }
}

// Fills the eight outer cells of a 3 by 3 grid clockwise from the top left, R blocks to a cell,
// and leaves the middle free. With 10 blocks R is 2, so block 9 is the second one in cell 4, at
// the bottom right.
void KTChipView::layoutBlocks()
{
    const int b = blocks.size();
    if (b == 0)
        return;
    const QRectF outline = chipOutline->rect();
    const double X = outline.left(), Y = outline.top(), W = outline.width();
    // Rounded up, so that b is at most 8 * R and cell never exceeds 7.
    const int R = (b + 7) / 8;
    const double CW = W / 3;
    const double RH = CW / R;
    // Leaves 10 free on each side of a block within its share of the cell.
    const double BW = CW - 20;
    const double BH = RH - 20;
    for (int j = 0; j < b; ++j) {
        KTBlock* block = blocks.at(j);
        const int cell = j / R;
        const int k = j % R;
        // In the top and bottom rows the blocks of a cell stand side by side, so their rectangles
        // are higher than wide; in cells 3 and 7 they are stacked.
        const bool upright = cell <= 2 || (cell >= 4 && cell <= 6);
        if (upright)
            block->setRect(-BH / 2, -BW / 2, BH, BW);
        else
            block->setRect(-BW / 2, -BH / 2, BW, BH);
        if (cell <= 2)
            block->setPosition(X + cell * CW + k * RH + RH / 2, Y + CW / 2);
        else if (cell == 3)
            block->setPosition(X + 2.5 * CW, Y + CW + k * RH + RH / 2);
        else if (cell <= 6)
            block->setPosition(X + W - (cell - 4) * CW - k * RH - RH / 2, Y + 2.5 * CW);
        else
            block->setPosition(X + CW / 2, Y + 2 * CW - k * RH - RH / 2);
    }
}
