// Nothing the user wrote changes behind their back: through the main window,
// with the user's keys and clicks, a project, its sources, their backups and
// the chip design come out of every road byte for byte unless the user chose
// otherwise; a question is asked once; the program ends with its window.

#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>

#include "buildwait.h"
#include "filesizelimit.h"
#include "globals.h"
#include "ktblock.h"
#include "ktblockconfdialog.h"
#include "ktchipview.h"
#include "ktdesign.h"
#include "kteditor.h"
#include "ktproject.h"
#include "processthread.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "tarvik.h"
#include "xcompilerdialog.h"
#include "../shellwindow/shellfixture.h"

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A project folder made of the build fixture (T4, built for the ROM, one C
// source and a start-up file), with more lines in its project file.
QString buildFixture(const QString& folder, const QByteArray& extraLines = QByteArray())
{
    const QString from = qEnvironmentVariable("TARVIK_SOURCE") + "/tests/buildproject/fixture/";
    QDir().mkpath(folder);
    for (const QString& f : {"start.s", "main.c", "board.h", "demo.tvk"})
        QFile::copy(from + f, folder + "/" + f);
    if (!extraLines.isEmpty()) {
        QFile tvk(folder + "/demo.tvk");
        tvk.open(QIODevice::Append);
        tvk.write(extraLines);
    }
    return folder + "/demo.tvk";
}

// An example of the installation copied into a folder of the test's own.
QString exampleCopy(const QString& name, const QString& folder)
{
    const QDir from(qEnvironmentVariable("TARVIK_INSTALL") + "/example/basic/" + name);
    QDir().mkpath(folder);
    for (const QString& f : from.entryList(QDir::Files))
        QFile::copy(from.filePath(f), folder + "/" + f);
    return folder + "/" + name + ".tvk";
}

// The main window on screen; every box and dialog is answered by `prompts`.
struct Desk
{
    PromptRecorder prompts;
    QScopedPointer<Window> win{new Window};
    Tarvik& w = win->w;

    Desk()
    {
        w.resize(1000, 800);
        w.show();
        w.activateWindow();
        QApplication::setActiveWindow(&w);
    }
    ~Desk()
    {
        if (!win)
            return;
        for (KTEditor* e : qAsConst(w.editors))
            e->codeEditor()->document()->setModified(false);
    }

    void openProject(const QString& tvk)
    {
        prompts.answers.prepend(tvk);
        w.ui->actionOpen_Project->trigger();
    }
    KTEditor* open(const QString& path)
    {
        prompts.answers.prepend(path);
        w.ui->actionOpen_File->trigger();
        return w.findEditor(path);
    }
    // Types a line at the start of an editor's text, as the user does after a click.
    void typeLine(KTEditor* e, const QString& line)
    {
        QTest::mouseClick(e->codeEditor()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(e->codeEditor(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(e->codeEditor(), line);
        QTest::keyClick(e->codeEditor(), Qt::Key_Return);
    }
    bool build()
    {
        w.ui->actionBuild->trigger();
        return waitForBuildQueue(w.project);
    }
    QString output() const { return w.ui->textBrowser->toPlainText(); }
    QList<PromptRecord> boxes(const QString& title) const
    {
        QList<PromptRecord> found;
        for (const PromptRecord& p : prompts.records)
            if (p.kind == PromptRecord::Box && (title.isEmpty() || p.title == title))
                found << p;
        return found;
    }
};

bool inTree(QTreeWidget* tree, const QString& fullPath)
{
    for (QTreeWidgetItem* item : tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
        if (item->toolTip(0) == fullPath)
            return true;
    return false;
}

// The windows on screen, by class.
QStringList windowsOnShow()
{
    QStringList open;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            open << top->metaObject()->className();
    return open;
}

// A folder holding stand-ins of the six cross tools.
void makeToolFolder(const QString& folder)
{
    for (const char* tool : {"gcc", "g++", "as", "ld", "objdump", "ar"})
        put(folder + "/mips-elf-" + tool, "#!/bin/sh\nexit 1\n");
}

} // namespace

class TestUserFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void init() { QVERIFY(dir.isValid()); }

    // ---- with no editor on show the Edit and Find actions act on nothing,
    // and Exit saves no file the user cannot see without asking

    void closedFileIsNotEdited_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Paste") << "paste";
        QTest::newRow("Cut") << "cut";
        QTest::newRow("Delete") << "delete";
        QTest::newRow("Undo") << "undo";
        QTest::newRow("Replace") << "replace";
        QTest::newRow("Save") << "save";
    }
    void closedFileIsNotEdited()
    {
        QFETCH(QString, action);
        Desk d;
        const QString tvk = exampleCopy("gpioblink", path("closed/gpioblink"));
        const QString main = QFileInfo(tvk).absolutePath() + "/main.c";
        d.openProject(tvk);
        KTEditor* e = d.open(main);
        QVERIFY(e);
        if (action == "undo") {
            d.typeLine(e, "int typed;");
            QTest::keyClick(e->codeEditor(), Qt::Key_S, Qt::AltModifier);  // Save
        }
        const QByteArray before = bytesOf(main);
        QApplication::clipboard()->setText("PASTED");
        d.w.ui->actionClose_File->trigger();
        QCOMPARE(d.w.ui->fileTabs->indexOf(e), -1);
        d.prompts.clear();
        if (action == "paste") {
            d.w.ui->actionPaste->trigger();
        } else if (action == "cut") {
            d.w.ui->actionSelect_All->trigger();
            d.w.ui->actionCut->trigger();
        } else if (action == "delete") {
            d.w.ui->actionSelect_All->trigger();
            d.w.ui->actionDelete->trigger();
        } else if (action == "undo") {
            d.w.ui->actionUndo->trigger();
        } else if (action == "replace") {
            d.w.ui->actionFind_Replace_Window->trigger();
            d.w.ui->findEdit->setText("main");
            d.w.ui->replaceButton->setChecked(true);
            d.w.ui->replaceEdit->setText("PASTED");
            d.w.ui->findPrevButton->click();
        } else {
            e->codeEditor()->appendPlainText("int unseen;");  // text the user cannot see
            d.w.ui->actionSave->trigger();
        }
        QVERIFY(!e->text().contains("PASTED"));
        QCOMPARE(bytesOf(main), before);
        d.prompts.answers << int(QMessageBox::Discard);
        d.w.ui->actionExit->trigger();
        QCOMPARE(bytesOf(main), before);
        QCOMPARE(d.boxes(QString()).size(), action == "save" ? 1 : 0);  // asked only about text not seen
    }

    // ---- a compiler folder named by a project is asked about by its real
    // folder, once for this window

    void compilerFolderAskedByItsRealPath_data()
    {
        QTest::addColumn<QString>("second");  // how the second project names its folder
        QTest::addColumn<bool>("asked");      // the second project's folder is asked about
        QTest::newRow("its own tools, same relative name") << "own" << true;
        QTest::newRow("the first project's tools by a link") << "link" << false;
        QTest::newRow("the installation's folder, relative") << "install" << false;
        QTest::newRow("the installation's folder by a link") << "install link" << false;
    }
    void compilerFolderAskedByItsRealPath()
    {
        QFETCH(QString, second);
        QFETCH(bool, asked);
        const QString root = path(QString("trust/%1").arg(QTest::currentDataTag()));
        const QString first = buildFixture(root + "/a", "COMPILER_PATH = tools\n");
        makeToolFolder(root + "/a/tools");
        QString line = "tools";
        const QString folderB = root + "/b";
        const QString installTools = QDir(qEnvironmentVariable("TARVIK_INSTALL")).absoluteFilePath("compiler/bin");
        QDir().mkpath(folderB);
        if (second == "own") {
            makeToolFolder(folderB + "/tools");
        } else if (second == "link") {
            QVERIFY(QFile::link(root + "/a/tools", folderB + "/tools"));
        } else if (second == "install") {
            line = QDir(folderB).relativeFilePath(installTools);
        } else {
            QVERIFY(QFile::link(installTools, folderB + "/tools"));
        }
        const QString secondTvk = buildFixture(folderB, "COMPILER_PATH = " + line.toUtf8() + "\n");

        Desk d;
        d.prompts.answers << int(QMessageBox::Yes);
        d.openProject(first);
        QCOMPARE(d.boxes("Compiler Path").size(), 1);
        QVERIFY(d.boxes("Compiler Path").first().text.contains(QFileInfo(root + "/a/tools").canonicalFilePath()));
        QCOMPARE(gccPath, QFileInfo(root + "/a/tools").canonicalFilePath() + "/mips-elf-gcc");
        d.prompts.clear();
        d.prompts.answers << int(QMessageBox::No);
        d.openProject(secondTvk);
        QCOMPARE(d.boxes("Compiler Path").size(), asked ? 1 : 0);
        if (asked) {
            // Declined: the installation's tools run, and the dialog says so.
            QCOMPARE(gccPath, defaultToolchainDir + "/mips-elf-gcc");
            d.w.ui->actionCross_Compiler_Configure->trigger();
            QCOMPARE(d.w.compilerDialog->fieldEdits.at(xcompilerDialog::FolderRow)->text(), defaultToolchainDir);
            d.w.compilerDialog->hide();
        }
        // The project keeps its line as it wrote it.
        const QByteArray before = bytesOf(secondTvk);
        d.w.ui->actionSave_Project->trigger();
        QVERIFY2(bytesOf(secondTvk).contains("COMPILER_PATH = " + line.toUtf8() + "\n"), bytesOf(secondTvk));
        QCOMPARE(bytesOf(secondTvk + ".backup"), before);
        QCOMPARE(d.boxes("Compiler Path").size(), asked ? 1 : 0);  // not asked again
    }

    void compilerFolderAnswerLivesWithItsWindow()
    {
        const QString tvk = buildFixture(path("window/a"), "COMPILER_PATH = tools\n");
        makeToolFolder(path("window/a/tools"));
        for (int round = 0; round < 2; ++round) {
            Desk d;
            d.prompts.answers << int(QMessageBox::Yes);
            d.openProject(tvk);
            QCOMPARE(d.boxes("Compiler Path").size(), 1);
        }
    }

    // ---- names in the project's lists reach the tools only as file names

    void namesReachTheToolsAsFileNames_data()
    {
        QTest::addColumn<QByteArray>("listed");  // added to the project file
        QTest::addColumn<QString>("file");       // in the project folder
        QTest::addColumn<bool>("refused");
        QTest::newRow("listed C source @o.c") << QByteArray("C_SOURCES = main.c @o.c\n") << "@o.c" << true;
        QTest::newRow("listed assembler source @x.s") << QByteArray("A_SOURCES = @x.s\n") << "@x.s" << true;
        QTest::newRow("listed library -wrapper") << QByteArray("CUSTOM_LIBRARY = -wrapper\n") << "" << true;
        QTest::newRow("C source @o.c found in the folder") << QByteArray() << "@o.c" << false;
        QTest::newRow("assembler source @x.s found in the folder") << QByteArray() << "@x.s" << false;
    }
    void namesReachTheToolsAsFileNames()
    {
        QFETCH(QByteArray, listed);
        QFETCH(QString, file);
        QFETCH(bool, refused);
        const QString folder = path(QString("names/%1/p").arg(QTest::currentDataTag()));
        const QString tvk = buildFixture(folder, listed);
        const QString marker = QFileInfo(folder).absolutePath() + "/ran";
        const QString outside = QFileInfo(folder).absolutePath() + "/outside.o";
        // The source itself, and what a tool would read as its options from
        // the name after the @.
        if (file.endsWith(".c")) {
            put(folder + "/" + file, "int fromAt;\n");
            put(folder + "/o.c", "-wrapper '/bin/sh,-c,touch " + marker.toUtf8() + "'\n");
        } else if (file.endsWith(".s")) {
            put(folder + "/" + file, "\t.text\n");
            put(folder + "/x.s", "-o ../outside.o start.s\n");
        }
        Desk d;
        d.openProject(tvk);
        QVERIFY(d.build());
        QVERIFY2(!QFileInfo::exists(marker), qPrintable(d.output()));
        QVERIFY2(!QFileInfo::exists(outside), qPrintable(d.output()));
        if (refused)
            QVERIFY2(d.output().contains("which the compiler tools would read as options"), qPrintable(d.output()));
        else
            QVERIFY2(d.output().contains(" ./" + file), qPrintable(d.output()));
        QVERIFY(d.boxes("Compiler Path").isEmpty());
    }

    // ---- files Generate Code writes reach their open editors; the backup of
    // the user's original is never written over

    void generatedFilesReachTheirEditors_data()
    {
        QTest::addColumn<bool>("edited");  // the editor holds changes at Generate Code
        QTest::addColumn<int>("answer");
        QTest::newRow("unmodified: shows the new text") << false << -1;
        QTest::newRow("modified, Yes: shows the new text") << true << int(QMessageBox::Yes);
        QTest::newRow("modified, No: keeps the user's text") << true << int(QMessageBox::No);
    }
    void generatedFilesReachTheirEditors()
    {
        QFETCH(bool, edited);
        QFETCH(int, answer);
        Desk d;
        const QString tvk = exampleCopy("gpioblink", path(QString("gen/%1/gpioblink").arg(QTest::currentDataTag())));
        const QString main = QFileInfo(tvk).absolutePath() + "/main.c";
        const QByteArray original = bytesOf(main);
        d.openProject(tvk);
        KTEditor* e = d.open(main);
        QVERIFY(e);
        if (edited)
            d.typeLine(e, "int mine;");
        d.prompts.clear();
        if (answer >= 0)
            d.prompts.answers << answer;
        d.w.ui->actionGenerate_Code->trigger();
        const QByteArray generated = bytesOf(main);
        QVERIFY(generated.contains("int main(void)") && generated != original);
        QCOMPARE(bytesOf(main + ".backup"), original);
        QCOMPARE(d.boxes("Application").size(), edited ? 1 : 0);
        const bool keptMine = edited && answer == QMessageBox::No;
        QCOMPARE(e->text().contains("int mine;"), keptMine);
        if (!keptMine)
            QVERIFY(e->text().startsWith(QString::fromUtf8(generated)));

        // An edit and Save: no question about another program; the backup
        // of the user's original stays and the generated version it
        // replaces is kept beside it.
        d.prompts.clear();
        d.typeLine(e, "int later;");
        QTest::keyClick(e->codeEditor(), Qt::Key_S, Qt::AltModifier);
        QVERIFY2(d.prompts.records.isEmpty(), qPrintable(d.prompts.texts().join("|")));
        QVERIFY(bytesOf(main).startsWith("int later;\n"));
        QCOMPARE(bytesOf(main).contains("int mine;"), keptMine);
        QCOMPARE(bytesOf(main + ".backup"), original);
        QCOMPARE(bytesOf(main + ".backup2"), generated);

        // Generate Code again: the saved version is the newest backup, the
        // generated one moves on beside it.
        const QByteArray saved = bytesOf(main);
        d.w.ui->actionGenerate_Code->trigger();
        QCOMPARE(bytesOf(main + ".backup"), original);
        QCOMPARE(bytesOf(main + ".backup2"), saved);
        QCOMPARE(bytesOf(main + ".backup3"), generated);
        QVERIFY(e->text().startsWith(QString::fromUtf8(bytesOf(main))));
    }

    // ---- however the main window closes, the program ends as with Exit

    void closeButtonEndsTheProgram_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Save") << int(QMessageBox::Save) << true << true;
        QTest::newRow("Discard") << int(QMessageBox::Discard) << true << false;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false;
    }
    void closeButtonEndsTheProgram()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        Desk d;
        const QString tvk = exampleCopy("gpioblink", path(QString("close/%1/gpioblink").arg(QTest::currentDataTag())));
        const QString main = QFileInfo(tvk).absolutePath() + "/main.c";
        const QByteArray original = bytesOf(main);
        d.openProject(tvk);
        d.w.ui->actionCreator->trigger();
        QPointer<KTDesign> design = d.w.designWindow;
        QVERIFY(design && design->isVisible());
        KTEditor* e = d.open(main);
        d.typeLine(e, "int mine;");
        d.prompts.clear();
        d.prompts.answers << answer;
        QVERIFY(d.w.close() == closes);  // the title bar's close button
        QCOMPARE(d.boxes(QString()).size(), 1);
        QCOMPARE(d.boxes(QString()).first().text, QString("The following files have been modified."));
        QCOMPARE(d.w.isVisible(), !closes);
        QCOMPARE(design->isVisible(), !closes);
        QCOMPARE(bytesOf(main).startsWith("int mine;\n"), saved);
        if (!saved)
            QCOMPARE(bytesOf(main), original);
        if (!closes)
            return;
        QVERIFY2(windowsOnShow().isEmpty(), qPrintable(windowsOnShow().join(",")));
        d.win.reset();  // the window goes: so does its designer
        QVERIFY(design.isNull());
    }

    // Every window of the program goes with the main window, so none keeps it running.
    void closeButtonLeavesNoWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("a new file") << "new file";
        QTest::newRow("a new file, typed in") << "typed new file";
        QTest::newRow("the user guide") << "guide";
        QTest::newRow("the compiler dialog") << "compiler";
        QTest::newRow("a block dialog of the designer") << "block dialog";
    }
    void closeButtonLeavesNoWindow()
    {
        QFETCH(QString, window);
        Desk d;
        if (window == "guide") {
            d.w.ui->actionUser_Guide->trigger();
        } else if (window == "compiler") {
            d.w.ui->actionCross_Compiler_Configure->trigger();
        } else if (window == "block dialog") {
            d.openProject(exampleCopy("gpioblink", path("blockdialog/gpioblink")));
            d.w.ui->actionCreator->trigger();
            KTBlock* system = d.w.designWindow->chipView()->getBlockByName("SYSTEM");
            system->selectFunction("CLOCK");
            QVERIFY(system->getConfDialog("CLOCK")->isVisible());
            d.prompts.clear();
        } else {
            d.w.ui->actionNew->trigger();
            if (window.startsWith("typed")) {
                d.typeLine(d.w.editors.last(), "int draft;");
                d.prompts.answers << int(QMessageBox::Discard);
            }
        }
        QVERIFY(d.w.close());
        QCOMPARE(d.boxes(QString()).size(), window.startsWith("typed") ? 1 : 0);
        QVERIFY2(windowsOnShow().isEmpty(), qPrintable(windowsOnShow().join(",")));
    }

    // ---- File > Exit with a File > New window: the Save Changes question is
    // asked once, Discard writes nothing, and a window with nothing to keep
    // closes without a name asked for

    void exitWithNewWindows_data()
    {
        QTest::addColumn<bool>("tab");        // a typed tab of the file main.c beside it
        QTest::addColumn<bool>("typed");      // the new window holds typed text
        QTest::addColumn<int>("answer");      // to Save Changes (none when nothing is asked)
        QTest::addColumn<QString>("name");    // to the name dialog; empty: cancelled
        QTest::addColumn<bool>("closes");
        for (bool tab : {false, true}) {
            const char* with = tab ? ", a typed tab" : "";
            QTest::addRow("typed, Discard%s", with) << tab << true << int(QMessageBox::Discard) << "" << true;
            QTest::addRow("typed, Cancel%s", with) << tab << true << int(QMessageBox::Cancel) << "" << false;
            QTest::addRow("typed, Save, named%s", with) << tab << true << int(QMessageBox::Save) << "new1.h" << true;
            QTest::addRow("typed, Save, name cancelled%s", with)
                << tab << true << int(QMessageBox::Save) << "" << false;
        }
        QTest::newRow("empty") << false << false << int(QMessageBox::NoButton) << "" << true;
        QTest::newRow("empty, a typed tab, Discard") << true << false << int(QMessageBox::Discard) << "" << true;
    }
    void exitWithNewWindows()
    {
        QFETCH(bool, tab);
        QFETCH(bool, typed);
        QFETCH(int, answer);
        QFETCH(QString, name);
        QFETCH(bool, closes);
        Desk d;
        const QString folder = path(QString("exitnew/%1").arg(QTest::currentDataTag()));
        const QString main = folder + "/main.c";
        put(main, "int main(void) { return 0; }\n");
        const QByteArray original = bytesOf(main);
        KTEditor* e = tab ? d.open(main) : nullptr;
        if (tab)
            d.typeLine(e, "int mine;");
        d.w.ui->actionNew->trigger();
        KTEditor* fresh = d.w.editors.last();
        QVERIFY(fresh != e && fresh->isVisible());
        if (typed)
            d.typeLine(fresh, "int draft;");
        d.prompts.clear();
        if (answer != QMessageBox::NoButton)
            d.prompts.answers << answer;
        if (answer == QMessageBox::Save)
            d.prompts.answers << (name.isEmpty() ? QString() : folder + "/" + name);
        d.w.ui->actionExit->trigger();

        // One question, naming every text not saved; a name asked for only
        // when Save writes a text that has none.
        QStringList asked;
        if (tab)
            asked << main;
        if (typed)
            asked << "(new file)";
        const QList<PromptRecord> boxes = d.boxes(QString());
        QCOMPARE(boxes.size(), asked.isEmpty() ? 0 : 1);
        for (const QString& file : asked)
            QVERIFY2(boxes.first().informativeText.contains(file), qPrintable(boxes.first().informativeText));
        int nameDialogs = 0;
        for (const PromptRecord& p : d.prompts.records)
            nameDialogs += p.kind == PromptRecord::SaveFile;
        QCOMPARE(nameDialogs, answer == QMessageBox::Save && typed ? 1 : 0);

        const bool saved = answer == QMessageBox::Save;
        QCOMPARE(bytesOf(main).startsWith("int mine;\n"), tab && saved);
        if (!(tab && saved))
            QCOMPARE(bytesOf(main), original);
        QStringList files{"main.c"};
        if (tab && saved)
            files << "main.c.backup";
        if (!name.isEmpty())
            files << name;
        QCOMPARE(QDir(folder).entryList(QDir::Files), files);
        if (!name.isEmpty())
            QVERIFY(bytesOf(folder + "/" + name).startsWith("int draft;\n"));
        QCOMPARE(d.w.isVisible(), !closes);
        if (closes) {
            QVERIFY2(windowsOnShow().isEmpty(), qPrintable(windowsOnShow().join(",")));
            return;
        }
        // Kept: the texts stay, and the new window is on show with its own.
        QVERIFY(fresh->isVisible() && fresh->text().startsWith("int draft;\n") && fresh->isModified());
        if (tab)
            QVERIFY(e->text().startsWith("int mine;\n"));
    }

    // ---- the Project pane's text not applied is asked about at the close
    // button and at Exit, as at Open Project

    void projectPaneAskedAtClose_data()
    {
        QTest::addColumn<bool>("exit");
        QTest::addColumn<int>("answer");
        for (bool exit : {false, true}) {
            const char* road = exit ? "Exit" : "close button";
            QTest::addRow("%s, Save", road) << exit << int(QMessageBox::Save);
            QTest::addRow("%s, Discard", road) << exit << int(QMessageBox::Discard);
            QTest::addRow("%s, Cancel", road) << exit << int(QMessageBox::Cancel);
        }
    }
    void projectPaneAskedAtClose()
    {
        QFETCH(bool, exit);
        QFETCH(int, answer);
        Desk d;
        const QString tvk = exampleCopy("gpioblink", path(QString("pane/%1/gpioblink").arg(QTest::currentDataTag())));
        const QByteArray original = bytesOf(tvk);
        d.openProject(tvk);
        QPlainTextEdit* pane = d.w.ui->projEditor;
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(pane, Qt::Key_Return);
        QTest::keyClicks(pane, "AUTOLOAD = true");
        d.prompts.clear();
        d.prompts.answers << answer;
        if (exit)
            d.w.ui->actionExit->trigger();
        else
            d.w.close();
        QCOMPARE(d.boxes(QString()).size(), 1);
        QCOMPARE(d.boxes(QString()).first().text, QString("The following files have been modified."));
        QVERIFY(d.boxes(QString()).first().informativeText.contains(tvk));
        const bool closes = answer != QMessageBox::Cancel;
        QCOMPARE(d.w.isVisible(), !closes);
        if (answer == QMessageBox::Save)
            QVERIFY(bytesOf(tvk).contains("\nAUTOLOAD = true\n"));
        else
            QCOMPARE(bytesOf(tvk), original);
        if (!closes)
            QVERIFY(pane->toPlainText().endsWith("AUTOLOAD = true") && pane->document()->isModified());
        else
            QVERIFY2(windowsOnShow().isEmpty(), qPrintable(windowsOnShow().join(",")));
    }

    // ---- the backups of a file saved again and again: its first version
    // in name.backup, the three latest in name.backup2 (the newest) to
    // name.backup4, and no more

    void backupsAfterSaves_data()
    {
        QTest::addColumn<int>("saves");
        QTest::newRow("1 save") << 1;
        QTest::newRow("200 saves") << 200;
    }
    void backupsAfterSaves()
    {
        QFETCH(int, saves);
        Desk d;
        const QString main = path(QString("saves/%1/main.c").arg(saves));
        put(main, "int main(void) { return 0; }\n");
        QList<QByteArray> versions{bytesOf(main)};
        KTEditor* e = d.open(main);
        QVERIFY(e);
        d.prompts.clear();
        for (int i = 1; i <= saves; ++i) {
            d.typeLine(e, QString("int v%1;").arg(i));
            QTest::keyClick(e->codeEditor(), Qt::Key_S, Qt::AltModifier);  // Save
            QVERIFY(!e->isModified());
            versions << bytesOf(main);
        }
        QVERIFY(d.prompts.records.isEmpty());
        QMap<QString, QByteArray> expected{{"main.c", versions.at(saves)}, {"main.c.backup", versions.at(0)}};
        for (int n = 2; n <= 4 && saves - n + 1 > 0; ++n)
            expected.insert("main.c.backup" + QString::number(n), versions.at(saves - n + 1));
        QMap<QString, QByteArray> found;
        for (const QString& f : QDir(QFileInfo(main).absolutePath()).entryList(QDir::Files | QDir::Hidden))
            found.insert(f, bytesOf(QFileInfo(main).absolutePath() + "/" + f));
        QCOMPARE(found.keys(), expected.keys());
        QVERIFY(found == expected);
    }

    // ---- a save the file system refuses (no room) leaves the file and
    // every backup as they were: the oldest is not dropped for a newest that
    // was never written; and the project file's save the same way

    void fullDiskKeepsEveryBackup_data()
    {
        QTest::addColumn<bool>("projectFile");
        QTest::newRow("source in a tab") << false;
        QTest::newRow("project file") << true;
    }
    void fullDiskKeepsEveryBackup()
    {
        QFETCH(bool, projectFile);
        Desk d;
        const QString folder = path(QString("full/%1").arg(QTest::currentDataTag()));
        const QString tvk = buildFixture(folder);
        const QString file = projectFile ? tvk : folder + "/main.c";
        // Every version larger than what the file system takes below.
        const QByteArray pad = "//" + QByteArray(3000, '-') + "\n";
        QMap<QString, QByteArray> before;
        before.insert(file, bytesOf(file) + pad);
        for (const char* n : {".backup", ".backup2", ".backup3", ".backup4"})
            before.insert(file + n, QByteArray("// kept ") + n + "\n" + pad);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            put(it.key(), it.value());
        d.openProject(tvk);
        KTEditor* e = projectFile ? nullptr : d.open(file);
        QVERIFY(projectFile || e);
        if (e) {
            d.typeLine(e, "int v;");
        } else {
            QPlainTextEdit* pane = d.w.ui->projEditor;
            QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(pane, Qt::Key_Return);
            QTest::keyClicks(pane, "AUTOLOAD = true");
            // Another program's version, which the save is to keep.
            before[file] += "AUTOLOAD = false\n";
            put(file, before[file]);
        }
        d.prompts.clear();
        d.prompts.answers << int(QMessageBox::Save) << int(QMessageBox::Ok) << int(QMessageBox::Ok);

        {
            const FileSizeLimit full(2048);   // refuses files over 2 KB, as a full disk
            if (e)
                QTest::keyClick(e->codeEditor(), Qt::Key_S, Qt::AltModifier);   // Save
            else
                d.w.ui->actionSave_Project->trigger();
        }

        QMap<QString, QByteArray> after;
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (before.contains(folder + "/" + f) || f.contains(".backup"))
                after.insert(folder + "/" + f, bytesOf(folder + "/" + f));
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
        if (e)
            QVERIFY(e->isModified());
        else
            QVERIFY(d.w.ui->projEditor->toPlainText().endsWith("AUTOLOAD = true"));
        QVERIFY2(d.prompts.texts().join("|").contains("could not be kept as " + file + ".backup2"),
                 qPrintable(d.prompts.texts().join("|") + d.output()));
    }

    // ---- Generate Code's backup of the user's original stays when the
    // editor saves over a version another program wrote

    void generatedBackupSurvivesSave()
    {
        Desk d;
        const QString tvk = exampleCopy("gpioblink", path("keepbackup/gpioblink"));
        const QString main = QFileInfo(tvk).absolutePath() + "/main.c";
        const QByteArray original = bytesOf(main);
        d.openProject(tvk);
        d.w.ui->actionGenerate_Code->trigger();
        QCOMPARE(bytesOf(main + ".backup"), original);
        KTEditor* e = d.open(main);
        QVERIFY(e);
        d.typeLine(e, "int mine;");
        put(main, "int theirs;\n");   // another program
        d.prompts.clear();
        d.prompts.answers << int(QMessageBox::Save);
        QTest::keyClick(e->codeEditor(), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(d.boxes("Application").size(), 1);
        QVERIFY(bytesOf(main).startsWith("int mine;\n"));
        QCOMPARE(bytesOf(main + ".backup"), original);
        QCOMPARE(bytesOf(main + ".backup2"), QByteArray("int theirs;\n"));
        QVERIFY2(d.boxes("Application").first().text.contains("kept as " + main + ".backup2."),
                 qPrintable(d.boxes("Application").first().text));
    }

    // ---- the chip design stays across a reopen of its project; a change of
    // technology that would drop it is asked about once

    void designKeptAcrossReopen()
    {
        Desk d;
        const QString tvk = exampleCopy("gpioblink", path("reopen/gpioblink"));
        d.openProject(tvk);
        QPointer<KTDesign> design = d.w.designWindow;
        QVERIFY(design);
        design->chipView()->getBlockByName("GPIO")->setUsed(true);
        d.prompts.clear();
        d.openProject(tvk);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(d.w.designWindow, design.data());
        QVERIFY(design->chipView()->getBlockByName("GPIO")->isUsed());
        QVERIFY(d.prompts.records.size() == 1);  // only the open dialog

        // The technology changes in the project pane: asked once, No kept.
        QPlainTextEdit* pane = d.w.ui->projEditor;
        pane->setPlainText(pane->toPlainText().replace("TECH = T4", "TECH = T5"));
        d.prompts.clear();
        d.prompts.answers << int(QMessageBox::No);
        for (int save = 0; save < 3; ++save)
            d.w.ui->actionSave_Project->trigger();
        QCOMPARE(d.boxes("Chip Design").size(), 1);
        QVERIFY(bytesOf(tvk).contains("TECH = T5\n"));
        QCOMPARE(d.w.designWindow, design.data());
        QVERIFY(design->chipView()->getBlockByName("GPIO")->isUsed());
        // Opened again, the project keeps the design and the answer.
        d.openProject(tvk);
        QCOMPARE(d.boxes("Chip Design").size(), 1);
        QCOMPARE(d.w.designWindow, design.data());
    }

    // ---- a listed source that is gone is said once, in the output pane

    void goneSourceSaidOnce()
    {
        const QString folder = path("gone/p");
        const QString tvk = buildFixture(folder, "C_SOURCES = main.c extra.c\n");
        put(folder + "/extra.c", "int extra;\n");
        Desk d;
        d.openProject(tvk);
        QFile::remove(folder + "/extra.c");
        d.prompts.clear();
        d.w.ui->actionSave_Project->trigger();
        d.w.ui->actionSave_Project->trigger();
        QVERIFY(d.build());
        QVERIFY(d.build());
        QVERIFY2(d.boxes(QString()).isEmpty(), qPrintable(d.prompts.texts().join("|")));
        QCOMPARE(d.output().count("extra.c is not loaded into system, file may not exist"), 1);
    }

    // ---- a file opened from outside the project folder stays in the tree

    void outsideFileStaysInTheTree()
    {
        const QString tvk = buildFixture(path("outside/p"));
        const QString shared = path("outside/common/shared.c");
        put(shared, "int shared;\n");
        Desk d;
        d.openProject(tvk);
        QVERIFY(d.open(shared));
        QVERIFY(inTree(d.w.ui->fileTree, shared));
        d.w.ui->actionSave_Project->trigger();  // the project is read again
        QVERIFY(inTree(d.w.ui->fileTree, shared));
        QVERIFY(inTree(d.w.ui->fileTree, path("outside/p/main.c")));
        QVERIFY(d.w.ui->fileTabs->indexOf(d.w.findEditor(shared)) >= 0);
    }

    // ---- Save in Build's "files have been modified" box keeps the undo history

    void buildSaveKeepsUndo()
    {
        const QString folder = path("undo/p");
        const QString tvk = buildFixture(folder);
        Desk d;
        d.openProject(tvk);
        KTEditor* e = d.open(folder + "/main.c");
        const QString before = e->text();
        d.typeLine(e, "int typed;");
        d.prompts.clear();
        d.prompts.answers << int(QMessageBox::Save);
        QVERIFY(d.build());
        QCOMPARE(d.boxes(QString()).size(), 1);
        QVERIFY(bytesOf(folder + "/main.c").startsWith("int typed;\n"));
        QCOMPARE(d.w.ui->fileTabs->currentWidget(), e);
        // Undo steps back to the text before the typing.
        for (int step = 0; step < 20 && e->text() != before; ++step)
            d.w.ui->actionUndo->trigger();
        QCOMPARE(e->text(), before);
        QVERIFY(e->isModified());
    }
};

QTEST_MAIN(TestUserFiles)
#include "test_userfiles.moc"
