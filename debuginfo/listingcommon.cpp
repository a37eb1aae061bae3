/*
 * Holds the steps that listing parsers share: cutting lines into fields, classifying instructions,
 * tracking sections, and placing code words by offset. The word array is indexed by offset / 4,
 * and placeWord() fills gaps to keep that relation, on which closeFunction() relies for its end
 * address. Branch targets are first stored as text by classify() and turned into offsets by
 * resolveTargets(), which needs the words and labels already collected. Failed lookups mostly show
 * as an empty string or -1, not as an error.
 */
#include "listingcommon.h"

namespace Listing {

namespace {

bool isBlank(QChar c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
}

const QSet<QString>& conditionalBranches()
{
    static const QSet<QString> names{"beq",  "bne",  "blt",  "ble",  "bgt",  "bge",  "bltz", "blez",
                                     "bgtz", "bgez", "beqz", "bnez", "bltu", "bleu", "bgtu", "bgeu"};
    return names;
}

// Without a comma lastIndexOf gives -1, so the whole text is returned.
QString lastItem(const QString& operands)
{
    return operands.mid(operands.lastIndexOf(',') + 1);
}

} // namespace

QStringList fields(const QStringRef& line)
{
    QStringList out;
    const int n = line.size();
    int i = 0;
    while (i < n) {
        while (i < n && (isBlank(line.at(i)) || line.at(i).isSpace()))
            ++i;
        const int start = i;
        while (i < n && !(isBlank(line.at(i)) || line.at(i).isSpace()))
            ++i;
        if (i > start)
            out << line.mid(start, i - start).toString();
    }
    return out;
}

QStringRef stripLeading(const QStringRef& line)
{
    int i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    return line.mid(i);
}

QVector<QStringRef> lines(const QString& text)
{
    QVector<QStringRef> out = text.splitRef('\n');
    for (QStringRef& l : out)
        if (l.endsWith('\r'))
            l.chop(1);
    return out;
}

QString operands(const QStringList& f, int first)
{
    QString text;
    for (int i = first; i < f.size() && !f.at(i).startsWith('#'); ++i)
        text += f.at(i);
    return text;
}

bool isReturn(const QString& mnemonic, const QString& operands)
{
    return (mnemonic == "jr" || mnemonic == "j") && (operands == "$ra" || operands == "$31");
}

// Expects operands already joined without blanks: "bne" with "$2,$0,$L5" gives the target "$L5".
// For a return or an unlisted mnemonic, target is left as it was, and the latter also keeps
// kindSoFar.
int classify(const QString& mnemonic, const QString& operands, int kindSoFar, QString* target)
{
    if (mnemonic == "b") {
        *target = lastItem(operands);
        return BranchLine;
    }
    if (conditionalBranches().contains(mnemonic)) {
        *target = lastItem(operands);
        return CondBranchLine;
    }
    if (mnemonic == "jal" || mnemonic == "jalr") {
        // jalr names its register last ("jalr $31,$25" or "jalr $25").
        *target = mnemonic == "jal" ? operands : lastItem(operands);
        return CallLine;
    }
    // Must come before the general jump test, which would otherwise take "j $31" as a jump to a
    // target.
    if (isReturn(mnemonic, operands))
        return ReturnLine;
    if (mnemonic == "j" || mnemonic == "jr") {
        *target = operands;
        return JumpLine;
    }
    return kindSoFar;
}

int fileIndexOf(const QVector<QString>& files, const QString& file)
{
    const int i = files.indexOf(file);
    return i < 0 ? files.size() : i;
}

bool isWord(const QString& text)
{
    if (text.size() != 8)
        return false;
    for (QChar c : text)
        if (!isxdigit(c.toLatin1()))
            return false;
    return true;
}

qint64 offsetOf(const QString& text)
{
    if (text.isEmpty() || text.size() > 8)
        return -1;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 16);
    // toLongLong in base 16 also accepts a sign or a "0x" prefix, so each character is checked as
    // well.
    for (QChar c : text)
        if (!isxdigit(c.toLatin1()))
            return -1;
    return ok ? v : -1;
}

void SectionTracker::enter(const QString& name)
{
    previous = current;
    current = name;
}

// Only the first item of a ".section" operand is the name; flags after the comma are ignored.
// After ".pushsection .data" in ".text", ".popsection" makes ".text" current again and ".data" the
// previous section.
void SectionTracker::directive(const QString& name, const QString& args)
{
    static const QSet<QString> plain{".text", ".data", ".bss", ".rdata", ".rodata", ".sdata", ".sbss"};
    if (plain.contains(name)) {
        enter(name);
    } else if (name == ".section" || name == ".pushsection") {
        const QString section = args.section(',', 0, 0).trimmed();
        // Returns before the push, so a nameless directive leaves the stack unchanged too.
        if (section.isEmpty())
            return;
        if (name == ".pushsection")
            stack.append(current);
        enter(section);
    } else if (name == ".previous") {
        // A swap, so a second ".previous" returns to where the first one started.
        qSwap(current, previous);
    } else if (name == ".popsection" && !stack.isEmpty()) {
        enter(stack.takeLast());
    }
}

bool placeWord(QVector<CodeWordRecord>& words, qint64 offset, const CodeWordRecord& word)
{
    const qint64 index = offset / 4;
    if (index >= MaxWords)
        return false;
    // With 3 words placed, offset 4 gives index 1: the word goes to index 3 instead, and false
    // tells the caller that its index does not match its offset.
    if (index < words.size()) {
        words.append(word);
        return false;
    }
    // Fillers keep the word's other fields but lose its kind and targets, so that a gap does not
    // count as a branch or call. With 2 words placed, offset 16 gives index 4, so fillers take 2
    // and 3.
    CodeWordRecord filler = word;
    filler.lineKind = OtherLine;
    filler.target.clear();
    filler.targetAddress.clear();
    filler.tableTargets.clear();
    while (words.size() < index)
        words.append(filler);
    words.append(word);
    return true;
}

void resolveTargets(QVector<CodeWordRecord>& words, const QHash<QString, QString>& labels,
                    const QVector<LocalLabel>& localLabels)
{
    for (int i = 0; i < words.size(); ++i) {
        CodeWordRecord& w = words[i];
        if (w.lineKind != BranchLine && w.lineKind != CondBranchLine && w.lineKind != JumpLine)
            continue;
        const QString& t = w.target;
        const bool local = t.size() > 1 && (t.endsWith('b') || t.endsWith('f')) && t.at(0).isDigit();
        if (!local) {
            // A register or unknown name is not in the table, and value() then gives an empty
            // string.
            w.targetAddress = labels.value(t);
            continue;
        }
        // "1b" is the nearest "1:" at or before the word, "1f" the nearest after it.
        const QString name = t.left(t.size() - 1);
        const bool back = t.endsWith('b');
        w.targetAddress.clear();
        // Takes the first match, so localLabels must be in ascending word order. With "1:" at
        // words 2 and 7, a branch at word 5 resolves "1b" to 2 and "1f" to 7.
        for (int k = 0; k < localLabels.size(); ++k) {
            const LocalLabel& l = back ? localLabels.at(localLabels.size() - 1 - k) : localLabels.at(k);
            if (l.name == name && (back ? l.wordIndex <= i : l.wordIndex > i)) {
                w.targetAddress = l.offset;
                break;
            }
        }
    }
}

bool isFill(const QString& directive)
{
    static const QSet<QString> fill{"",       ".end",  ".align", ".balign", ".p2align", ".org",     ".space",
                                    ".skip",  ".fill", ".text",  ".data",   ".bss",     ".rdata",   ".rodata",
                                    ".sdata", ".sbss", ".section", ".previous", ".pushsection", ".popsection"};
    return fill.contains(directive);
}

QString offsetText(qint64 offset)
{
    // Four is a minimum width: 0x2c gives "002c", while 0x12345 keeps its five digits.
    return QString("%1").arg(offset, 4, 16, QChar('0'));
}

void closeFunction(QVector<FunctionRecord>& functions, const QString& name, const QString& file,
                   const QVector<CodeWordRecord>& words)
{
    if (functions.isEmpty() || words.isEmpty())
        return;
    FunctionRecord& f = functions.last();
    // Only the latest function can be closed, and only when name and file match and it has a
    // start. With 10 words placed, the end is 4 * 9 = 36, written "0024".
    if (f.name == name && f.unitFile() == file && !f.startAddress.isEmpty())
        f.endAddress = offsetText(4 * qint64(words.size() - 1));
}

QString relocatedSymbol(const QString& operands)
{
    int at = operands.indexOf("%lo(");
    if (at < 0)
        at = operands.indexOf("%hi(");
    if (at < 0)
        return QString();
    // Both prefixes are four characters long. In "%lo(count.3)($2)" the name runs from 4 to the
    // first ")" at 11, giving "count.3"; without a ")" the result is empty.
    const int start = at + 4;
    const int end = operands.indexOf(')', start);
    return end < 0 ? QString() : operands.mid(start, end - start);
}

} // namespace Listing
