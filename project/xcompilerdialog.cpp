/*
 * Edits the toolchain folder, the five tool programs and their options, which live as global
 * settings outside the dialog. The constructor copies the settings into the fields, and OK writes
 * programs and options back. The folder differs: picking one changes toolchainDir at once, before
 * OK, and refreshes the program fields. Fields, labels and the setting tables are matched by row
 * number alone, so their order must agree with the Row enum.
 */
#include "xcompilerdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "globals.h"
#include "projectsettings.h"
#include "prompts.h"

namespace {
// The program setting of each program row (0, 2, 4, 6, 8) and the option
// setting of each option row (1, 3, 5, 7, 9).
QString* const programSettings[] = {&gppPath, &asPath, &ldPath, &objdumpPath, &arPath};
// Entry i of both tables belongs to rows 2 * i and 2 * i + 1: ldPath and ldOptions, at index 2,
// fill rows 4 and 5.
QString* const optionSettings[] = {&gccOptions, &asOptions, &ldOptions, &objdumpOptions, &arOptions};
// Indexed by Row, so it needs RowCount entries in the enum's order.
const char* const rowLabels[] = {"GCC_MIPS",     "GCC_OPTION", "AS_MIPS", "AS_OPTION",
                                 "LD_MIPS",      "LD_OPTION",  "OBJDUMP_MIPS", "OBJDUMP_OPTION",
                                 "AR_MIPS",      "AR_OPTION",  "Compiler Path"};
} // namespace

xcompilerDialog::xcompilerDialog(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout;
    QVector<QHBoxLayout*> rows;
    for (int row = 0; row < RowCount; ++row) {
        auto* line = new QHBoxLayout;
        auto* label = new QLabel(rowLabels[row]);
        auto* edit = new QLineEdit;
        fieldLabels.append(label);
        fieldEdits.append(edit);
        line->addWidget(label);
        line->addWidget(edit);
        // The folder row, 10, is even too, so six buttons are made, and button i belongs to row 2
        // * i.
        if (row % 2 == 0) {
            auto* browse = new QPushButton("browser");
            browseButtons.append(browse);
            line->addWidget(browse);
        }
        rows.append(line);
    }
    // The folder row has the last number but is shown at the top; the field indexes are
    // unaffected.
    layout->addLayout(rows.at(FolderRow));
    for (int row = 0; row < FolderRow; ++row)
        layout->addLayout(rows.at(row));
    auto* buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed));
    okButton = new QPushButton("OK");
    cancelButton = new QPushButton("CANCEL");
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    setLayout(layout);
    setWindowTitle("Setup Xcompiler");

    connect(browseButtons.at(0), &QPushButton::clicked, this, &xcompilerDialog::getProgName0);
    connect(browseButtons.at(1), &QPushButton::clicked, this, &xcompilerDialog::getProgName1);
    connect(browseButtons.at(2), &QPushButton::clicked, this, &xcompilerDialog::getProgName2);
    connect(browseButtons.at(3), &QPushButton::clicked, this, &xcompilerDialog::getProgName3);
    connect(browseButtons.at(4), &QPushButton::clicked, this, &xcompilerDialog::getProgName4);
    connect(browseButtons.at(5), &QPushButton::clicked, this, &xcompilerDialog::getPath);
    connect(okButton, &QPushButton::clicked, this, &xcompilerDialog::setupXcompiler);
    // Only hides: the settings stay as they are, and typed text stays in the fields.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::hide);

    for (int i = 0; i < 5; ++i) {
        fieldEdits.at(2 * i)->setText(*programSettings[i]);
        fieldEdits.at(2 * i + 1)->setText(*optionSettings[i]);
    }
    fieldEdits.at(FolderRow)->setText(toolchainDir);
}

void xcompilerDialog::updateProgramPaths()
{
    // Works on a copy, since remove changes its string. With the folder /opt/x/bin,
    // /opt/x/bin/mips-elf-ld shows as mips-elf-ld, while a program elsewhere keeps its full path.
    for (int i = 0; i < 5; ++i)
        fieldEdits.at(2 * i)->setText(QString(*programSettings[i]).remove(toolchainDir + "/"));
    fieldEdits.at(FolderRow)->setText(toolchainDir);
}

void xcompilerDialog::showOptions()
{
    for (int i = 0; i < 5; ++i)
        fieldEdits.at(2 * i + 1)->setText(*optionSettings[i]);
}

void xcompilerDialog::getProgName(int row)
{
    // A cancelled file dialog keeps the field as it was.
    const QString chosen = Prompts::openFileName(this, QString());
    if (!chosen.isEmpty())
        fieldEdits.at(row)->setText(chosen);
}

// The click does not tell which row it came from, so each program button has its own slot.
void xcompilerDialog::getProgName0() { getProgName(GccRow); }
void xcompilerDialog::getProgName1() { getProgName(AsRow); }
void xcompilerDialog::getProgName2() { getProgName(LdRow); }
void xcompilerDialog::getProgName3() { getProgName(ObjdumpRow); }
void xcompilerDialog::getProgName4() { getProgName(ArRow); }

void xcompilerDialog::getPath()
{
    const QString folder = Prompts::existingDirectory(nullptr, QString());
    if (folder.isEmpty())
        return;
    // Set before the calls below, because updateProgramPaths strips this folder from the program
    // settings and shows it.
    toolchainDir = realFolder(folder);
    if (folderChosen)
        folderChosen(toolchainDir);
    fieldEdits.at(FolderRow)->setText(toolchainDir);
    setToolchainPaths();
    updateProgramPaths();
}

void xcompilerDialog::setupXcompiler()
{
    setConverterPaths();
    // A bare mips-elf-as gets the tool folder in front; a name with a slash is taken as typed. An
    // empty field stays empty instead of turning into the folder's own path.
    for (int i = 0; i < 5; ++i) {
        *optionSettings[i] = fieldEdits.at(2 * i + 1)->text();
        // The fields show programs of the tool folder by their bare names;
        // the settings keep the full path that the build starts.
        const QString program = fieldEdits.at(2 * i)->text().trimmed();
        *programSettings[i] = program.isEmpty() || program.contains('/') ? program
                                                                         : toolchainDir + "/" + program;
    }
    hide();
}
