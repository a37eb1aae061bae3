/*
 * Builds the real main window over a small installation in a temporary folder and drives its
 * project functions from technology file to open project. initTestCase() lays out the technology
 * files, edge cases and examples once; each test then makes its own window through window() or,
 * for the real installation, directly. PromptRecorder stands in for the user: queued answers go to
 * the dialogs in order, an empty queue means cancel, and what was shown is kept for checking.
 * Results are read from the window's fields, its output pane and the files on disk. The tests
 * share the fixture tree, so those that write projects do so in folders of their own.
 */
#include <QtTest>

#include <QAction>
#include <QButtonGroup>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalMapper>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QWebView>

#include "globals.h"
#include "ktproject.h"
#include "../project/projectfiles.h"
#include "projdialog.h"
#include "projectsettings.h"
#include "prompts.h"
#include "tablewindow.h"
#include "tarvik.h"
#include "xcompilerdialog.h"

// The main window's project share: the technology reader, the new-project
// dialog, opening projects and examples, on a window built over a small
// installation folder.
class TestProjectWindow : public QObject
{
    // The boxes a test met besides the chip designer's "can not open" of the
    // fixture's missing chip files (the designer's own tests cover that box).
    static QStringList withoutChipFiles(const PromptRecorder& r, bool texts = false)
    {
        QStringList out;
        for (const PromptRecord& p : r.records)
            if (p.kind == PromptRecord::Box && !p.text.endsWith(".chip"))
                out << (texts ? p.text : p.title);
        return out;
    }

    Q_OBJECT

    QTemporaryDir root;
    QString inst;

    // A window whose installation is the fixture folder.
    Tarvik* window()
    {
        QDir::setCurrent(inst + "/bin");
        return new Tarvik(qApp);
    }

    QString output(Tarvik* w) { return w->ui->textBrowser->toPlainText(); }

private slots:
    void initTestCase()
    {
        // Everything lives below the temporary folder, which is removed with its contents when the
        // test object goes.
        inst = root.path() + "/inst";
        QDir().mkpath(inst + "/bin");
        // The installed technology files, and one of our own for the edge cases.
        QDir().mkpath(inst + "/technology");
        // QFile::copy() makes no folders and does not overwrite, so the target folder has to exist
        // and be empty of these names.
        for (const char* t : {"T4", "T5", "Y5", "Y6", "Y7"})
            for (const char* ext : {".tech", ".chip"})
                QVERIFY(QFile::copy(qEnvironmentVariable("TARVIK_INSTALL") + "/technology/" + t + ext,
                                    inst + "/technology/" + t + ext));
        // Each technology file has its chip file beside it.
        for (const char* t : {"edge", "wait", "empty"})
            writeFile(inst + "/edge/" + t + ".chip", "// no blocks\n");
        // One line per edge case: an indented comment, a directive in capitals, a key with a
        // trailing comment, a key without a value, a directive alone, a lower-case key, a 0X
        // prefix and a register defined twice. The three addresses differ so that
        // techReaderProjectAddresses() can tell which one was taken.
        writeFile(inst + "/edge/edge.tech",
                  "  // #define RAM_SIZE 1\n"
                  "#DEFINE NOPE 1\n"
                  "#define RAM_INT_BASE 0x1000000\n"
                  "#define RAM_SIZE 0x2000 // 8 KB\n"
                  "#define FLASH_SIZE\n"
                  "#define\n"
                  "#define ram_size 5\n"
                  "#define REG_A 0x1f800010\n"
                  "#define REG_B 0X1f800020\n"
                  "#define REG_A 0x1f800030\n"
                  "#define APP_HANDLE_ADDR 0x10000000\n"
                  "#define APP_HANDLE_ADDR_4ROMLOAD 10004000\n"
                  "#define APP_DATA_HANDLE_ADDR 1000200\n");
        writeFile(inst + "/edge/wait.tech", "#define ERASE_WAIT_TIME 300\n");
        writeFile(inst + "/edge/empty.tech", "// nothing\n\n");
        // The two examples differ on purpose: blink has a readme and a guide page, plain has
        // neither. openExampleFromMenu() relies on both.
        writeFile(inst + "/example/basic/blink/blink.tvk", "TECH = T5\nTARGET = blink\nC_SOURCES = main.c\n");
        writeFile(inst + "/example/basic/blink/main.c", "int main(void)\n{\n}\n");
        writeFile(inst + "/example/basic/blink/readme.txt", "Blinks.\n");
        writeFile(inst + "/example/basic/blink/index.html", "<html><body>blink</body></html>");
        writeFile(inst + "/example/basic/plain/plain.tvk", "TECH = T4\nTARGET = plain\n");
        // A group whose only folder holds no project file; it must not appear in the example menu.
        QDir().mkpath(inst + "/example/old/stale");
    }

    // ---- the technology reader ----

    void techReaderEdgeCases()
    {
        // The recorder is declared before the window, so it is in place while the window is built
        // and is still there when the window is destroyed.
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        // Planted values show what the reader leaves alone: the FLASH_SIZE line is malformed, so
        // 77 must survive, and techDefines is added to, not cleared.
        w->flashSize = 77;
        w->techDefines.insert("EARLIER", "1");
        w->readTechFile(inst + "/edge/edge.tech");
        // One box for each bad line; neither stops the reading, since the lines after them are
        // checked below.
        QCOMPARE(withoutChipFiles(recorder), QStringList({"tech file format error", "tech file format error"}));
        QCOMPARE(withoutChipFiles(recorder, true), QStringList({"FLASH_SIZE", "#define"}));
        QCOMPARE(w->ramBase, 0x1000000);
        QCOMPARE(w->ramSize, 0x2000);
        QCOMPARE(w->flashSize, 77);
        // The file sets no ERASE_WAIT_TIME, so the default applies.
        QCOMPARE(w->eraseWaitTime, QString("160"));
        QCOMPARE(w->appHandleAddr, QString("0x10000000"));
        // In lower case this is not a key, so it is kept as an ordinary definition and does not
        // change ramSize.
        QCOMPARE(w->techDefines.value("ram_size"), QString("5"));
        QCOMPARE(w->techDefines.value("REG_A"), QString("0x1f800030"));
        QCOMPARE(w->techDefines.value("EARLIER"), QString("1"));
        // Keys go to the window's own fields and are not repeated among the definitions.
        QVERIFY(!w->techDefines.contains("RAM_SIZE"));
        QVERIFY(!w->techDefines.contains("NOPE"));
        QStringList regs;
        for (const VariableRecord& r : w->periRegs)
            regs << r.name + "@" + r.address.toString();
        // A register defined twice is listed once, with its first address 1f800010, while
        // techDefines above holds the last, 0x1f800030. A 0x prefix is dropped from the address;
        // 0X stays.
        QCOMPARE(regs, QStringList({"ram_size@5", "REG_A@1f800010", "REG_B@0X1f800020"}));
        QCOMPARE(w->periRegs.at(1).scope, int(VariableRecord::GlobalScope));
        // A register is shown as a full 32-bit word, so no bits are masked off.
        QCOMPARE(w->periRegs.at(1).mask, quint64(0xffffffff));
        QVERIFY(!w->ui->sramtable->rangeLabel->text().isEmpty());
        QCOMPARE(w->ui->sramtable->rangeLabel->text(),
                 QString("Start Address : 1000000   End Address : 1002000   Max Count : 2048"));
        QCOMPARE(w->ui->peritable->getType(), 2);
    }

    void techReaderEraseWaitResets()
    {
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        w->readTechFile(inst + "/edge/wait.tech");
        QCOMPARE(w->eraseWaitTime, QString("300"));
        // Planted so that the second read, from a file without definitions, shows the difference:
        // the erase wait goes back to its default of 160, but the RAM range stays. The label then
        // runs from 10 to 30 in hex, and 0x20 bytes are 8 words.
        w->ramBase = 0x10;
        w->ramSize = 0x20;
        w->readTechFile(inst + "/edge/empty.tech");
        QCOMPARE(w->eraseWaitTime, QString("160"));
        QVERIFY(w->periRegs.isEmpty());
        QCOMPARE(w->ui->sramtable->rangeLabel->text(),
                 QString("Start Address : 10   End Address : 30   Max Count : 8"));
        QVERIFY(withoutChipFiles(recorder).isEmpty());
    }

    void techReaderMissingFile()
    {
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        // A file that cannot be opened must leave the settings as they were. Even the erase wait,
        // which a readable file without that key would reset, keeps this value.
        w->eraseWaitTime = "x";
        w->readTechFile(inst + "/edge/none.tech");
        // The unfiltered list is used here, so this is the only box of any kind, the chip
        // designer's included.
        QCOMPARE(recorder.titles(), QStringList{"can not open "});
        QCOMPARE(recorder.texts(), QStringList{inst + "/edge/none.tech"});
        QCOMPARE(w->eraseWaitTime, QString("x"));
    }

    void techReaderProjectAddresses_data()
    {
        // ROM and ROM2 take the ROM load address, FLASH takes the flash address, and PROG keeps
        // the addresses the project already has. The texts are taken as spelled in edge.tech, with
        // or without a prefix.
        QTest::addColumn<int>("loadMode");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("data");
        QTest::newRow("ROM") << 0 << "10004000" << "1000200";
        QTest::newRow("FLASH") << 1 << "0x10000000" << "1000200";
        QTest::newRow("ROM2") << 3 << "10004000" << "1000200";
        QTest::newRow("PROG") << 4 << "abc" << "def";
    }
    void techReaderProjectAddresses()
    {
        QFETCH(int, loadMode);
        QFETCH(QString, target);
        QFETCH(QString, data);
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        // The project and the load mode must be in place before the read, because the reader
        // writes the addresses into the project as it finishes.
        w->project = new KTProject(w.get());
        w->project->setTargetAddress("abc");
        w->project->setDataAddress("def");
        w->loadMode = loadMode;
        w->readTechFile(inst + "/edge/edge.tech");
        QCOMPARE(w->project->getTargetAddress(), target);
        QCOMPARE(w->project->getDataAddress(), data);
        // The window's load address follows the project's target in every mode, also where the
        // project's own address is kept.
        QCOMPARE(w->loadAddress, target);
    }

    // ---- the new-project dialog ----

    // The checks of OK, with the folder and the name typed; with another
    // project open where the row says so ("%open" stands for its folder).
    // A refused OK leaves the open project open and writes nothing.
    void newProjectChecks_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("noTech");
        QTest::addColumn<bool>("projectOpen");
        QTest::addColumn<QString>("message");
        QTest::newRow("both empty") << "" << "" << false << false << "need project's parent directory";
        QTest::newRow("no name") << "/tmp" << "" << false << false << "need project name";
        QTest::newRow("no technology") << "/tmp" << "p" << true << false << "need to select technology";
        const QString relative = "need project's parent directory as a full path: %1 is relative; type a folder "
                                 "that begins with / or choose one with Browse";
        QTest::newRow("relative folder") << "relq" << "rel9" << false << false << relative.arg("relq");
        QTest::newRow("relative folder, a project open") << "relq" << "rel9" << false << true << relative.arg("relq");
        QTest::newRow("relative folder going up, a project open")
            << "../relq" << "rel9" << false << true << relative.arg("../relq");
        // arg() fills %1 and %2 in a single pass and leaves words such as %open alone. The test
        // replaces those later, once the real folders are known.
        const QString inside = "the folder %1 lies inside the project folder %2, whose builds would take the new "
                               "project's sources; choose a folder outside it";
        QTest::newRow("the open project's folder")
            << "%open" << "rel9" << false << true << inside.arg("%open", "%open");
        // The message repeats the folder as typed, trailing slash included, but names the project
        // folder in its plain form.
        QTest::newRow("below the open project's folder")
            << "%open/sub/" << "rel9" << false << true << inside.arg("%open/sub/", "%open");
        QTest::newRow("two folders not made yet below the open project's folder")
            << "%open/x/y" << "rel9" << false << true << inside.arg("%open/x/y", "%open");
        // From <row>/alpha two steps up lead to the checks folder, and from there to closed/beta.
        // No alpha is made in this row, so the steps up cannot be left to the file system to
        // resolve.
        QTest::newRow("below a project folder not open")
            << "%open/../../closed/beta/sub" << "rel9" << false << false
            << inside.arg("%open/../../closed/beta/sub", "%closed");
        // "%link" is a symbolic link beside the open project's folder to a
        // sub-folder of the project not open.
        QTest::newRow("a link to a project's sub-folder")
            << "%link" << "rel9" << false << false << inside.arg("%link", "%closed");
        // The last part does not exist yet, so the check has to follow the link in the part of the
        // path that does.
        QTest::newRow("below a link to a project's sub-folder, a project open")
            << "%link/new/" << "rel9" << false << true << inside.arg("%link/new/", "%closed");
    }
    void newProjectChecks()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, noTech);
        QFETCH(bool, projectOpen);
        QFETCH(QString, message);
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        projDialog* d = w->projectDialog;
        // A project as New Project writes it, and one beside it, closed.
        const QString parent = root.path() + "/checks/" + QTest::currentDataTag();
        const QString open = parent + "/alpha", closed = root.path() + "/checks/closed/beta";
        // The project file is what makes this folder count as a project, though no window has it
        // open.
        writeFile(closed + "/beta.tvk", "TECH = T4\nTARGET = beta\n");
        QVERIFY(QDir().mkpath(parent));
        // Lists the paths below the checks folder for a comparison before and after. The list is
        // sorted because the iterator promises no order. It catches files and folders that are
        // added or removed, not changed contents.
        const auto before = [&] {
            QStringList files;
            QDirIterator it(root.path() + "/checks", QDir::AllEntries | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
            files.sort();
            return files;
        };
        // The open project is made through the same dialog, so its folder is laid out as a user's
        // would be. Clearing the recorder afterwards leaves only the box of the refused OK to be
        // counted.
        if (projectOpen) {
            d->dirEdit->setText(parent);
            d->nameEdit->setText("alpha");
            d->okButton->click();
            QVERIFY(w->project && w->project->getPath() == open);
            recorder.clear();
        }
        const QString link = parent + "/link";
        // The link is made before the listing is taken, so it belongs to the expected state and is
        // not mistaken for something OK wrote.
        if (folder.startsWith("%link")) {
            QVERIFY(QDir().mkpath(closed + "/src"));
            QVERIFY(QFile::link(closed + "/src", link));
        }
        // The typed folder and the expected message get the same paths, since the message quotes
        // the folder word for word.
        folder.replace("%open", open).replace("%link", link);
        message.replace("%open", open).replace("%closed", closed).replace("%link", link);
        const QStringList files = before();
        // Shown first, so that being visible at the end proves the refused OK did not close it.
        d->show();
        // The fields still hold the open project's folder and name in some rows. Key clicks add to
        // what is there, so both are cleared first.
        d->dirEdit->clear();
        QTest::keyClicks(d->dirEdit, folder);
        d->nameEdit->clear();
        QTest::keyClicks(d->nameEdit, name);
        if (noTech) {
            // An exclusive group does not let its checked button be unchecked, so the rule is
            // lifted to reach the state with no technology.
            d->techGroup->setExclusive(false);
            for (QRadioButton* b : d->techButtons)
                b->setChecked(false);
        }
        d->okButton->click();
        QCOMPARE(recorder.titles(), QStringList{"Can not create project"});
        QCOMPARE(recorder.texts(), QStringList{message});
        // Nothing was written: even the folder named by the user has not been created.
        QCOMPARE(before(), files);
        QVERIFY(d->isVisible());
        if (projectOpen)
            QVERIFY(w->project && w->project->getPath() == open);
        else
            QVERIFY(!w->project);
    }

    void newProjectLayout()
    {
        std::unique_ptr<Tarvik> w(window());
        projDialog* d = w->projectDialog;
        QCOMPARE(d->windowTitle(), QString("Project"));
        QCOMPARE(QStringList(d->techNames.toList()), QStringList({"T4", "T5", "Y5", "Y6", "Y7"}));
        QVERIFY(d->techButtons.first()->isChecked());
        QCOMPARE(d->techButtons.size(), 5);
        PromptRecorder recorder;
        d->dirEdit->setText("typed");
        d->browseButton->click();  // cancelled: the typed folder stays
        QCOMPARE(d->dirEdit->text(), QString("typed"));
        // The queue was empty for the first click, which made it a cancel; this answer is taken by
        // the second.
        recorder.answers << QString("/chosen");
        d->browseButton->click();
        QCOMPARE(d->dirEdit->text(), QString("/chosen"));
    }

    // A project is created for each technology, its sources are edited,
    // saved and read again with the same settings.
    void createEditSaveReopen_data()
    {
        QTest::addColumn<int>("tech");
        // The row number is the index into both techNames and techButtons, which must stay in the
        // same order.
        for (int i = 0; i < 5; ++i)
            QTest::newRow(QByteArray::number(i)) << i;
    }
    void createEditSaveReopen()
    {
        QFETCH(int, tech);
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        // An earlier project's text stays in the pane; the new one must not take it.
        w->ui->projEditor->setPlainText("TECH = Y7\nTARGET = other\nC_SOURCES = old.c\nLOADTYPE = PROG\n");
        projDialog* d = w->projectDialog;
        // This folder does not exist yet, so OK has to create the parent as well as the project
        // folder.
        const QString parent = root.path() + "/made" + QString::number(tech);
        d->dirEdit->setText(parent);
        d->nameEdit->setText("demo");
        d->techButtons.at(tech)->setChecked(true);
        d->show();
        d->okButton->click();
        const QString techName = d->techNames.at(tech);
        const QString folder = parent + "/demo";
        for (const char* sub : {"release", "debug", "lib"})
            QVERIFY(QFileInfo(folder + "/" + sub).isDir());
        QVERIFY(w->project);
        QVERIFY(d->isHidden());
        QVERIFY(w->ui->actionSave_Project->isEnabled());
        QCOMPARE(w->project->getTech(), techName);
        QCOMPARE(w->project->getTarget(), QString("demo"));
        // The old text in the pane asked for PROG, which is mode 4. Mode 0 shows that the new
        // project starts from the defaults and not from the pane.
        QCOMPARE(w->loadMode, 0);
        const QByteArray created = readFile(folder + "/demo.tvk");
        QVERIFY2(created.startsWith("TECH = " + techName.toLatin1() + "\n"), created);
        QVERIFY(created.contains("TARGET = demo\n"));
        QVERIFY(!created.contains("old.c"));
        // The default load type is not written out for a new project.
        QVERIFY(!created.contains("LOADTYPE"));

        writeFile(folder + "/main.c", "int main(void)\n{\n}\n");
        // The edit is made in the pane and not in the file, because Save Project takes its text
        // from there.
        w->ui->projEditor->setPlainText(QString(created) + "C_SOURCES = main.c\nMCU_FREQ = 12\n");
        w->on_actionSave_Project_triggered();
        // Saving first keeps the previous file as a backup, byte for byte.
        QCOMPARE(readFile(folder + "/demo.tvk.backup"), created);
        const QByteArray saved = readFile(folder + "/demo.tvk");

        w->openProject(folder + "/demo.tvk");
        QCOMPARE(w->project->cSourceEntries, QVector<QString>{"main.c"});
        QCOMPARE(w->project->getMcuFreq(), 12);
        QCOMPARE(w->project->getTech(), techName);
        // The round trip must be exact: the project's text, the file and the pane agree byte for
        // byte, so saving again without an edit changes nothing.
        QCOMPARE(w->project->toText().toLatin1(), saved);
        QCOMPARE(w->ui->projEditor->toPlainText().toLatin1(), saved);
    }

    // After Save Project the pane and the file agree: the pane shows the
    // text written, a LOADTYPE = ROM line included, and reads back the same.
    void paneAndFileAgreeAfterSave_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QByteArray>("kept");
        // The second column is a line that must survive the save. Here the technology stands last,
        // so the reader cannot count on it coming first.
        QTest::newRow("user's order") << "TARGET = demo\nMCU_FREQ = 12\nTECH = T5\n" << QByteArray("MCU_FREQ = 12\n");
        // ROM is the default, but a line the user wrote is kept, unlike in a new project, where
        // none is written.
        QTest::newRow("default load type") << "TECH = T5\nLOADTYPE = ROM\nTARGET = demo\n"
                                           << QByteArray("LOADTYPE = ROM\n");
        QTest::newRow("other load type") << "TECH = T5\nTARGET = demo\nLOADTYPE = FLASH\n"
                                         << QByteArray("LOADTYPE = FLASH\n");
    }
    void paneAndFileAgreeAfterSave()
    {
        QFETCH(QString, pane);
        QFETCH(QByteArray, kept);
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        const QString folder = root.path() + "/agree/demo";
        // The rows share this file, so each one writes it afresh before opening it.
        writeFile(folder + "/demo.tvk", "TECH = T5\nTARGET = demo\n");
        w->openProject(folder + "/demo.tvk");
        QVERIFY(w->project);
        w->ui->projEditor->setPlainText(pane);
        // A disabled action ignores trigger(), so this also relies on openProject() having enabled
        // it.
        w->ui->actionSave_Project->trigger();
        const QByteArray saved = readFile(folder + "/demo.tvk");
        QVERIFY2(saved.contains(kept), saved.constData());
        QCOMPARE(w->ui->projEditor->toPlainText().toLatin1(), saved);
        // With the mark cleared, the text just saved does not count as an unsaved edit.
        QVERIFY(!w->ui->projEditor->document()->isModified());
        // Read again, the file gives the same text.
        w->openProject(folder + "/demo.tvk");
        QCOMPARE(w->project->toText().toLatin1(), saved);
    }

    // A project text the build could not use is refused with its line: in
    // the pane, Save Project keeps the file; opened from a file, the project
    // does not build. No box is shown for the technology file.
    void refusedProjectText_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("said");
        // In each row the bad line is the second, so the reported number has to be counted from 1.
        const QString at = "ERR: project file has format error at line 2 : ";
        const QString noTech = " not exist; TECH is one of T4, T5, D6, Y5, Y6, Y7";
        QTest::newRow("pane, format error") << "pane" << "TARGET = demo\nTECH = T5 = T4\n" << at + "the value of TECH";
        QTest::newRow("pane, technology not installed") << "pane" << "TARGET = demo\nTECH = T4x\n"
                                                        << at + "Technology T4x" + noTech;
        QTest::newRow("file, technology not installed") << "file" << "TARGET = demo\nTECH = T4x\n"
                                                        << at + "Technology T4x" + noTech;
    }
    void refusedProjectText()
    {
        QFETCH(QString, road);
        QFETCH(QString, text);
        QFETCH(QString, said);
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        const QString folder = root.path() + "/refused/" + QString(QTest::currentDataTag()).replace(' ', '_');
        const QByteArray stored = "TECH = T5\nTARGET = demo\n";
        // The pane rows start from a good file, to show that a refused save leaves it alone. The
        // file rows have the bad text on disk from the start.
        writeFile(folder + "/demo.tvk", road == "pane" ? stored : text.toLatin1());
        w->openProject(folder + "/demo.tvk");
        // A bad project file is still opened, so that the user can correct it in the pane; the
        // refusal comes when a build is asked for.
        QVERIFY(w->project);
        if (road == "pane") {
            w->ui->projEditor->setPlainText(text);
            w->ui->actionSave_Project->trigger();
            QCOMPARE(readFile(folder + "/demo.tvk"), stored);
        } else {
            w->ui->actionBuild->trigger();
            QVERIFY2(w->ui->textBrowser->toPlainText().contains("Build stopped: the project text has an error"),
                     qPrintable(w->ui->textBrowser->toPlainText()));
        }
        // The reason goes to the output pane with its line number.
        const QString output = w->ui->textBrowser->toPlainText();
        QVERIFY2(output.contains(said), qPrintable(output));
        QCOMPARE(withoutChipFiles(recorder), QStringList());
    }

    // New Project over a project file of the same name asks first; No keeps
    // the file and the dialog, Yes makes the new project.
    void newProjectOverExisting()
    {
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        projDialog* d = w->projectDialog;
        const QString parent = root.path() + "/again";
        writeFile(parent + "/demo/demo.tvk", "TECH = T4\nTARGET = kept\n");
        d->dirEdit->setText(parent);
        d->nameEdit->setText("demo");
        d->techButtons.at(1)->setChecked(true);
        d->show();
        // The answer has to be queued before the click, because the question is asked inside it.
        recorder.answers << int(QMessageBox::No);
        d->okButton->click();
        QCOMPARE(recorder.titles(), QStringList{"Project exists"});
        QCOMPARE(recorder.texts(), QStringList{"The project " + parent + "/demo/demo.tvk already exists.\n"
                                               "Replace it with a new project?"});
        QCOMPARE(recorder.records.first().buttons, QMessageBox::Yes | QMessageBox::No);
        // After No the old file is untouched, no project is open and the dialog keeps its fields,
        // so the same OK can be clicked again below.
        QCOMPARE(readFile(parent + "/demo/demo.tvk"), QByteArray("TECH = T4\nTARGET = kept\n"));
        QVERIFY(!w->project);
        QVERIFY(d->isVisible());

        recorder.answers << int(QMessageBox::Yes);
        d->okButton->click();
        QVERIFY(w->project);
        QVERIFY(readFile(parent + "/demo/demo.tvk").startsWith("TECH = T5\n"));
        // Even a confirmed replacement keeps the old text as a backup. Button 1 is T5, so the new
        // file starts with that technology.
        QCOMPARE(readFile(parent + "/demo/demo.tvk.backup"), QByteArray("TECH = T4\nTARGET = kept\n"));
        QVERIFY(d->isHidden());
    }

    // ---- opening projects and examples ----

    void openExampleFromMenu()
    {
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        QStringList groups;
        for (QAction* a : w->exampleMenu->actions())
            groups << a->text();
        // The group named old has no project in it and so gets no menu entry.
        QCOMPARE(groups, QStringList{"basic"});
        QCOMPARE(w->exampleActions.size(), 2);
        // The spy is set up before the click; made later, it could miss a page that loads quickly.
        QSignalSpy loaded(w->exampleGuide.webView, &QWebView::loadFinished);
        // The example opens as a copy in the folder the user chooses.
        QTemporaryDir mine;
        // The answer is the parent folder; the example goes into a folder of its own name inside
        // it.
        recorder.answers << mine.path();
        w->exampleActions.at(0)->trigger();
        QVERIFY(w->project);
        const QString folder = mine.path() + "/blink";
        QCOMPARE(w->project->getPath(), folder);
        // The installed example stays where it is, so it can be opened again unchanged.
        QVERIFY(QFile::exists(inst + "/example/basic/blink/blink.tvk"));
        QCOMPARE(w->project->getTarget(), QString("blink"));
        QCOMPARE(w->technology, QString("T5"));
        // The register address comes from the T5 file, where it ends in c01 and not in c04 as for
        // the other technologies, with its prefix dropped. It shows that the project's TECH line
        // chose the file.
        QCOMPARE(w->brk0RegAddr, QString("1f800c01"));
        QCOMPARE(w->ramSize, 8192);
        QVERIFY(w->findEditor(folder + "/readme.txt"));  // the readme opens in an editor
        QVERIFY(w->exampleGuide.isVisible());
        // wait() reports only a signal that arrives while it waits. If the page had already loaded
        // it returns false, so the count is checked as well.
        QVERIFY(loaded.wait(5000) || loaded.size() == 1);
        QCOMPARE(w->exampleGuide.webView->url().toLocalFile(), folder + "/index.html");
        QVERIFY(withoutChipFiles(recorder).isEmpty());

        // An example without a guide leaves the guide window alone.
        w->exampleGuide.hide();
        recorder.answers << mine.path();
        w->exampleActions.at(1)->trigger();
        QCOMPARE(w->project->getTarget(), QString("plain"));
        QVERIFY(w->exampleGuide.isHidden());
    }

    // Every example of the installation opens without a message.
    void installedExamplesOpen()
    {
        PromptRecorder recorder;
        // Here the window runs over the real installation, so window() is not used. It sets the
        // current folder again for the tests that follow.
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        std::unique_ptr<Tarvik> w(new Tarvik(qApp));
        QVERIFY(!w->exampleActions.isEmpty());
        QTemporaryDir mine;
        for (QAction* action : w->exampleActions) {
            // Cleared for each example, so that an error in the pane belongs to the one just
            // opened.
            w->ui->textBrowser->clear();
            // One answer per example: the copies go side by side into the same folder, each under
            // its own name.
            recorder.answers << mine.path();
            action->trigger();
            QVERIFY(w->project);
            QCOMPARE(w->project->getTarget(), action->text());
            QVERIFY2(!output(w.get()).contains("ERR:"), qPrintable(output(w.get())));
            // The technology file's load address has to have reached the project, so the two must
            // agree once the example is open.
            QCOMPARE(w->project->getTargetAddress(), w->appHandleAddr);
            QVERIFY(w->exampleGuide.isVisible());
        }
        QVERIFY(withoutChipFiles(recorder).isEmpty());
        w->exampleGuide.hide();
    }

    void openProjectDialog()
    {
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        // The window already has one breakpoint of its own, so the count is 2 after this append
        // and goes back to 1 when a project opens.
        w->breakpoints.append(BreakpointRecord{"a.c", 3, true, "10000010"});
        w->on_actionOpen_Project_triggered();  // cancelled: nothing changes
        QVERIFY(!w->project);
        QCOMPARE(w->breakpoints.size(), 2);
        QCOMPARE(recorder.records.first().title, QString("Open Project"));
        QCOMPARE(recorder.records.first().filter, QString("Project Files (*.tvk)"));
        recorder.answers << inst + "/example/basic/plain/plain.tvk";
        w->on_actionOpen_Project_triggered();
        QVERIFY(w->project);
        QCOMPARE(w->project->getName(), QString("plain"));
        QCOMPARE(w->breakpoints.size(), 1);  // the previous project's breakpoints are gone
        // A QPointer turns null when its object is destroyed, so it tells whether the first
        // project is gone by the time openProject() returns, or only out of use.
        QPointer<KTProject> first = w->project;
        w->openProject(inst + "/example/basic/blink/blink.tvk");
        QVERIFY(first.isNull());  // the first project object is released
    }

    void openMissingProject()
    {
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        // A project file that cannot be read gives a box, yet a project object is still made and
        // Save Project is enabled.
        w->openProject(root.path() + "/nowhere/x.tvk");
        QCOMPARE(recorder.titles(), QStringList{"can not open project "});
        QVERIFY(w->project);
        QVERIFY(w->ui->actionSave_Project->isEnabled());
    }

    void actionsWithoutProject()
    {
        PromptRecorder recorder;
        std::unique_ptr<Tarvik> w(window());
        // The slot is called directly, so it runs even if its action is disabled, and it has to
        // check for a project itself. The message goes to the output pane, not to a box.
        w->on_actionSave_Project_triggered();
        QVERIFY(output(w.get()).contains("ERR: No project loaded"));
        QVERIFY(!w->requireProject());
    }

    void crossCompilerAction()
    {
        std::unique_ptr<Tarvik> w(window());
        // The call returns with the dialog still on screen, so it is not run as a blocking one;
        // the test could not reach the next line otherwise.
        w->on_actionCross_Compiler_Configure_triggered();
        QVERIFY(w->compilerDialog->isVisible());
        w->compilerDialog->hide();
    }
};

// The test needs an application object, which this macro creates before the class is run; window()
// passes it on as qApp.
QTEST_MAIN(TestProjectWindow)
#include "test_projectwindow.moc"
