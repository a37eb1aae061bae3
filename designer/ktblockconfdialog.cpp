/*
 * Builds the form in which the options of one block function are chosen and turns the choices into
 * integers. Option groups are added first, setDependencies then ties some of them to buttons of
 * others, and setupLayout, run again on clicks of those buttons, places the groups whose
 * conditions hold. OK runs update, which collects names and values from the widgets, checks the
 * clock options and passes the result to the block. Object names carry data here: a radio button's
 * name is its value, a check box's name is the option it sets.
 */
#include "ktblockconfdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "ktblock.h"
#include "prompts.h"

// Both buttons start without a parent and get one from setupLayout. CANCEL hides the dialog
// without handing values to the block.
KTBlockConfDialog::KTBlockConfDialog(const QString& functionName, QWidget* parent)
    : QDialog(parent), functionName(functionName)
{
    // Decoded once: a chip file makes a dialog for every function of every block.
    static const QIcon* const icon = new QIcon(":/images/tarvik.png");
    setWindowIcon(*icon);
    okButton = new QPushButton("OK");
    okButton->setFixedSize(60, 20);
    cancelButton = new QPushButton("CANCEL");
    cancelButton->setFixedSize(60, 20);
    connect(okButton, &QPushButton::clicked, this, &KTBlockConfDialog::update);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::hide);
}

KTBlockConfDialog::~KTBlockConfDialog()
{
    // Widgets that are not placed in the layout have no parent.
    auto release = [this](QWidget* w) {
        // A child of the dialog is deleted by Qt after this body; one without a parent would leak
        // if it were not deleted here.
        if (w && w->parent() != this)
            delete w;
    };
    for (KTOptionGroup* g : groups) {
        release(g->label);
        release(g->field);
        // Buttons go before their group, since the group's list is what finds them.
        if (g->buttonGroup) {
            for (QAbstractButton* b : g->buttonGroup->buttons())
                release(b);
            delete g->buttonGroup;
        }
        delete g;
    }
    release(okButton);
    release(cancelButton);
}

void KTBlockConfDialog::setBlock(KTBlock* b)
{
    block = b;
    setWindowTitle(b->getName() + " Configuration");
}

QLineEdit* KTBlockConfDialog::addInputField(const QString& name, const QString& label)
{
    auto* field = new QLineEdit;
    field->setObjectName(name);
    auto* g = new KTOptionGroup;
    g->name = name;
    g->label = new QLabel(label);
    g->field = field;
    // The position is the index in groups, and dependencies uses the same index.
    g->position = groups.size();
    groups.append(g);
    return field;
}

QButtonGroup* KTBlockConfDialog::addButtonGroup(const QString& name, const QString& label)
{
    auto* g = new KTOptionGroup;
    g->name = name;
    g->label = new QLabel(label);
    // A QButtonGroup is exclusive until told otherwise; update reads an exclusive group as one
    // number and any other as one flag per button.
    g->buttonGroup = new QButtonGroup;
    g->position = groups.size();
    groups.append(g);
    return g->buttonGroup;
}

namespace {

template <class Button>
Button* addButton(QButtonGroup* group, const QString& name, const QString& text)
{
    auto* button = new Button(text);
    button->setObjectName(name);
    button->setFixedHeight(20);
    group->addButton(button, -1);
    return button;
}

} // namespace

QRadioButton* KTBlockConfDialog::addRadioButton(QButtonGroup* group, const QString& name, const QString& text)
{
    return addButton<QRadioButton>(group, name, text);
}

QCheckBox* KTBlockConfDialog::addCheckBox(QButtonGroup* group, const QString& name, const QString& text)
{
    return addButton<QCheckBox>(group, name, text);
}

KTOptionGroup* KTBlockConfDialog::group(const QString& name) const
{
    for (KTOptionGroup* g : groups)
        if (g->name == name)
            return g;
    return nullptr;
}

// Unknown names change nothing. setChecked emits no clicked signal, so the layout is not rebuilt:
// set defaults before setupLayout runs.
void KTBlockConfDialog::setDefault(const QString& groupName, const QString& buttonName)
{
    KTOptionGroup* g = group(groupName);
    if (!g || !g->buttonGroup)
        return;
    for (QAbstractButton* b : g->buttonGroup->buttons()) {
        if (b->objectName() == buttonName) {
            b->setChecked(true);
            return;
        }
    }
}

// Entry i of both lists describes option i, so the groups must be added before this call. With
// dependGroups[2] = {"MODE"} and dependButtons[2] = {"1"}, option 2 shows only while button "1" of
// group "MODE" is checked. Several pairs must all hold. A pair whose group or button is not found
// adds no condition.
void KTBlockConfDialog::setDependencies(const QVector<QVector<QString>>& dependGroups,
                                        const QVector<QVector<QString>>& dependButtons)
{
    if (groups.isEmpty())
        return;
    // All labels as wide as the widest text needs in the label's own font.
    int widest = 0;
    for (const KTOptionGroup* g : groups)
        widest = qMax(widest, g->label->fontMetrics().horizontalAdvance(g->label->text()));
    for (KTOptionGroup* g : groups)
        g->label->setFixedWidth(widest + 30);

    if (dependGroups.size() != dependButtons.size())
        Prompts::information(this, "depend group number should match button number", "123");
    QVector<QButtonGroup*> dependedOn;
    for (int i = 0; i < dependGroups.size(); ++i) {
        const QVector<QString>& names = dependGroups.at(i);
        // Pairs without a partner are left out.
        const QVector<QString> buttons = dependButtons.value(i);
        if (names.size() != buttons.size())
            Prompts::information(this, "depend group number should match button number", "129");
        QVector<QAbstractButton*> needed;
        for (int j = 0; j < qMin(names.size(), buttons.size()); ++j) {
            KTOptionGroup* g = nullptr;
            for (KTOptionGroup* candidate : groups) {
                if (candidate->buttonGroup && candidate->name == names.at(j)) {
                    g = candidate;
                    break;
                }
            }
            if (!g)
                continue;
            for (QAbstractButton* b : g->buttonGroup->buttons()) {
                if (b->objectName() == buttons.at(j)) {
                    needed.append(b);
                    if (!dependedOn.contains(g->buttonGroup))
                        dependedOn.append(g->buttonGroup);
                    break;
                }
            }
        }
        // Appended even when empty, so that the index still matches the one in groups.
        dependencies.append(needed);
    }
    // Every button of such a group is connected, because choosing one radio button unchecks
    // another. Each group stands once in dependedOn, so a click rebuilds the layout once.
    for (QButtonGroup* bg : dependedOn)
        for (QAbstractButton* b : bg->buttons())
            connect(b, &QAbstractButton::clicked, this, &KTBlockConfDialog::setupLayout);
}

// An index without an entry gives an empty list and counts as shown.
bool KTBlockConfDialog::isGroupShown(int i) const
{
    for (const QAbstractButton* b : dependencies.value(i))
        if (!b->isChecked())
            return false;
    return true;
}

void KTBlockConfDialog::setupLayout()
{
    if (groups.isEmpty())
        return;
    // All widgets are detached first: those of options hidden this time must not stay children of
    // the dialog. The destructor goes by the parent to tell which widgets it has to delete.
    for (KTOptionGroup* g : groups) {
        g->label->setParent(nullptr);
        if (g->buttonGroup)
            for (QAbstractButton* b : g->buttonGroup->buttons())
                b->setParent(nullptr);
        if (g->field)
            g->field->setParent(nullptr);
    }
    okButton->setParent(nullptr);
    cancelButton->setParent(nullptr);
    // Qt refuses a second layout on a widget that still has one, so the old one goes first; its
    // rows go with it, the widgets do not.
    delete mainLayout;
    mainLayout = new QVBoxLayout;

    for (int i = 0; i < groups.size(); ++i) {
        if (!isGroupShown(i))
            continue;
        KTOptionGroup* g = groups.at(i);
        auto* row = new QHBoxLayout;
        row->addWidget(g->label);
        if (g->buttonGroup) {
            for (QAbstractButton* b : g->buttonGroup->buttons()) {
                row->addSpacing(30);
                row->addWidget(b);
            }
        } else {
            row->addSpacing(30);
            row->addWidget(g->field);
        }
        mainLayout->addLayout(row);
    }
    auto* bottom = new QHBoxLayout;
    bottom->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Fixed));
    bottom->addWidget(okButton);
    bottom->addSpacing(30);
    bottom->addWidget(cancelButton);
    bottom->addSpacing(30);
    mainLayout->addLayout(bottom);
    setLayout(mainLayout);
    // Widgets taken out of the layout stay hidden; the placed ones show with the dialog.
    for (int i = 0; i < groups.size(); ++i) {
        KTOptionGroup* g = groups.at(i);
        const bool shown = isGroupShown(i);
        // setParent hid the widgets, so the placed ones need an explicit show. Those are children
        // of the dialog again, while the others have no parent and would open as windows of their
        // own if shown.
        g->label->setVisible(shown);
        if (g->buttonGroup)
            for (QAbstractButton* b : g->buttonGroup->buttons())
                b->setVisible(shown);
        if (g->field)
            g->field->setVisible(shown);
    }
    okButton->show();
    cancelButton->show();
    adjustSize();
}

// Decimal may carry a sign, and a leading zero does not mean octal: 010 is 10. Hexadecimal covers
// all 32 bits, so 0x10 gives 16 and 0xFFFFFFFF gives -1. Use value only after a true result.
bool KTBlockConfDialog::parseNumber(const QString& text, int& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (!t.startsWith("0x", Qt::CaseInsensitive)) {
        value = t.toInt(&ok, 10);
        return ok;
    }
    // Hexadecimal: the digits of a 32-bit word, no sign.
    const QString digits = t.mid(2);
    // toUInt itself would accept a blank or a plus sign here, so the first character is checked.
    if (digits.isEmpty() || !digits.at(0).isLetterOrNumber())
        return false;
    const uint word = digits.toUInt(&ok, 16);
    if (ok)
        value = int(word);
    return ok;
}

// Worked for 12: the full crystal gives 24 to 384 in steps of 24, its half gives 12 to 192 in
// steps of 12, together 24 different clocks. The half is an integer division, so 25 gives 12, and
// 1 gives 0, which adds none.
QVector<int> KTBlockConfDialog::systemClocks(int xtalMhz)
{
    // As the runtime's sys_clock_set makes them: (crystal, or half of it)
    // x 2 x (1 .. 16).
    QVector<int> clocks;
    if (xtalMhz <= 0)
        return clocks;
    for (int half = 0; half <= 1; ++half) {
        const int xtal = half ? xtalMhz / 2 : xtalMhz;
        for (int code = 0; code <= 15 && xtal > 0; ++code) {
            // A crystal typed in Hz makes clocks beyond an int: none of them is offered.
            const qint64 clock = qint64(xtal) * 2 * (code + 1);
            if (clock <= std::numeric_limits<int>::max() && !clocks.contains(int(clock)))
                clocks.append(int(clock));
        }
    }
    std::sort(clocks.begin(), clocks.end());
    return clocks;
}

QString KTBlockConfDialog::clockProblem(const QList<BodyCallRecord>& body, const QVector<QString>& names,
                                        const QVector<int>& values)
{
    // The value a call of the body takes from an option, when it has one.
    auto argument = [&](const QString& function, bool& found) {
        found = false;
        for (const BodyCallRecord& call : body) {
            if (call.function != function || call.arguments.isEmpty())
                continue;
            // A call whose first argument is not among the options, a literal for instance, is
            // passed over.
            const int m = names.indexOf(call.arguments.first());
            if (m >= 0) {
                found = true;
                return values.at(m);
            }
        }
        return 0;
    };
    bool hasClock = false;
    bool hasXtal = false;
    const int mhz = argument("sys_clock_set", hasClock);
    const int xtal = argument("xtal_set", hasXtal);
    if (!hasClock || !hasXtal)
        return QString();
    const QVector<int> clocks = systemClocks(xtal);
    // With a crystal of 8 the clocks are the multiples of 8 up to 128 and of 16 up to 256: 96
    // passes, 100 is reported.
    if (clocks.contains(mhz))
        return QString();
    QStringList offered;
    for (int c : clocks)
        offered << QString::number(c);
    if (offered.isEmpty())
        return QString("A crystal of %1 MHz cannot clock the system.").arg(xtal);
    return QString("A crystal of %1 MHz cannot make a system clock of %2 MHz; it makes %3 MHz.")
        .arg(xtal)
        .arg(mhz)
        .arg(offered.join(", "));
}

// Nothing reaches the block until every option has been read and the clocks agree; any failure
// returns with the dialog still open. Options hidden by dependencies are read as well.
void KTBlockConfDialog::update()
{
    QVector<QString> names;
    QVector<int> values;
    for (const KTOptionGroup* g : groups) {
        if (g->buttonGroup && g->buttonGroup->exclusive()) {
            QAbstractButton* checked = g->buttonGroup->checkedButton();
            if (!checked)
                continue;
            int value = 0;
            // A choice whose value is no number cannot become an argument.
            if (!parseNumber(checked->objectName(), value)) {
                Prompts::information(this, "value should be integer", g->name);
                return;
            }
            names << g->name;
            values << value;
        } else if (g->buttonGroup) {
            // checkedButton would give one button at most, while here each box is an option of its
            // own, 1 or 0.
            for (const QAbstractButton* b : g->buttonGroup->buttons()) {
                names << b->objectName();
                values << (b->isChecked() ? 1 : 0);
            }
        } else if (g->field) {
            int value = 0;
            // One message for a bad field; the dialog stays for the mend.
            if (!parseNumber(g->field->text(), value)) {
                Prompts::information(this, "value should be integer", g->name);
                g->field->setFocus();
                return;
            }
            names << g->name;
            values << value;
        }
    }
    if (block) {
        const QString problem = clockProblem(block->getBody(functionName), names, values);
        if (!problem.isEmpty()) {
            Prompts::information(this, "System clock", problem);
            return;
        }
        block->setArgumentValues(functionName, names, values);
    }
    hide();
}
