#include <QStatusBar>
#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>

#include "allocator.h"
#include "definescan.h"
#include "editorhost.h"
#include "globals.h"
#include "kteditor.h"
#include "ktstringtree.h"
#include "ktproject.h"
#include "namesharing.h"
#include "prompts.h"
#include "projecthost.h"
#include "qsyntaxstyle.h"
#include "qcodeeditor.h"
#include "qlinenumberarea.h"
#include "qstylesyntaxhighlighter.h"
#include "ctypereader.h"
#include "linesbeside.h"
#include "recordsetup.h"
#include "readbound.h"
#include "releasebeside.h"
#include "tarvik.h"
#include "../buildwait.h"
#include "../shellwindow/shellfixture.h"

namespace {

QString writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

QString readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Opens a file the way the Open dialog does: editor, tab, shown.
KTEditor* openInTab(Tarvik& w, const QString& path)
{
    w.openFileInEditor(path, true);
    KTEditor* e = w.findEditor(path);
    w.showEditor(e);
    return e;
}

// Turns the event loop until the file's editor reads it beside the window;
// null when the file was read before that could be seen.
KTEditor* untilReadInBackground(Tarvik& w, const QString& file)
{
    QElapsedTimer watchdog;
    watchdog.start();
    while (watchdog.elapsed() < 60000) {
        QCoreApplication::processEvents();
        KTEditor* e = w.findEditor(file);
        if (e && e->isReadingInBackground())
            return e;
        if (e && !e->isLoadDeferred())
            return nullptr;
    }
    return nullptr;
}

void typeInto(KTEditor* e, const QString& text)
{
    QTextCursor c = e->codeEditor()->textCursor();
    c.movePosition(QTextCursor::Start);
    c.insertText(text);
}

// Registers the macros a file defines, as the project's scan does.
class DefinesHost : public EditorHost
{
public:
    explicit DefinesHost(Tarvik* w) : w(w) {}
    bool hasProject() override { return true; }
    QStringList parseDefines(const QStringList& lines, QHash<QString, int>& lineOf) override
    {
        QStringList names;
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList words = lines[i].split(' ', Qt::SkipEmptyParts);
            if (words.size() >= 2 && words[0] == "#define") {
                names << words[1];
                lineOf.insert(words[1], i);
            }
        }
        return names;
    }
    void registerSymbol(const QString& name, KTEditor* e) override { w->registerSymbol(name, e); }
    void addSymbol(const QString& name) override { w->addSymbol(name); }
    Tarvik* w;
};

// The code editor widgets made so far in the program.
int codeEditorsMade()
{
    int made = 0;
    for (QWidget* widget : QApplication::allWidgets())
        made += qobject_cast<QCodeEditor*>(widget) != nullptr;
    return made;
}

} // namespace

class TestShellTabs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString path(const QString& name) { return dir.filePath(name); }

private slots:
    void init() { QVERIFY(dir.isValid()); }

    // The "files have been modified" box of a build names every editor that
    // its Save writes, a File > New window too (Save asks for its name).
    void modifiedFilesNameTheNewWindow()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        const QString file = writeFile(path("named/main.c"), "int main(void) {}\n");
        typeInto(openInTab(w, file), "// unsaved\n");
        w.on_actionNew_triggered();
        KTEditor* untitled = w.currentEditor();
        QVERIFY(untitled && untitled->getFileName().isEmpty());
        typeInto(untitled, "int x;\n");
        QCOMPARE(w.modifiedFiles(), QStringList({file, "(new file)"}));
        untitled->codeEditor()->document()->setModified(false);
        untitled->close();
    }

    void openTwiceGivesOneEditorAndRereads()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        const QString file = writeFile(path("src/main.c"), "int main(void) {}\n");
        KTEditor* e = openInTab(w, file);
        QVERIFY(e);
        typeInto(e, "// unsaved\n");
        QVERIFY(e->isModified());
        QCOMPARE(w.modifiedFiles(), QStringList({file}));
        QCOMPARE(openInTab(w, file), e);
        QCOMPARE(w.editors.size(), 1);
        QCOMPARE(w.ui->fileTabs->count(), 1);
        QCOMPARE(w.ui->fileTabs->tabText(0), QString("main.c"));
        QVERIFY(e->text().contains("unsaved"));  // text not yet saved is not read over unasked
        QCOMPARE(w.currentEditor(), e);
        QCOMPARE(w.indexOfEditor(e), 0);
        QCOMPARE(w.indexOfEditor(nullptr), -1);
        QCOMPARE(w.ui->fileTree->topLevelItem(0)->text(0), QFileInfo(file).absolutePath() + "/");
        QVERIFY(!e->codeEditor()->isReadOnly());
        QVERIFY(recorder.records.isEmpty());
    }

    void openThroughTheDialog()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        const QString file = writeFile(path("o/main.c"), "x\n");
        w.ui->actionOpen_File->trigger();  // cancelled
        QCOMPARE(w.editors.size(), 0);
        auto* project = new KTProject(&w);
        project->setPath(path("o"));
        w.setProject(project);
        recorder.answers << file;
        w.ui->actionOpen_File->trigger();
        QCOMPARE(recorder.records.size(), 2);
        QCOMPARE(recorder.records[0].kind, PromptRecord::OpenFile);
        QCOMPARE(recorder.records[0].title, QString("Open File"));
        QCOMPARE(recorder.records[0].text, QString());  // no project: the dialog's own folder
        QCOMPARE(recorder.records[1].text, path("o"));
        QCOMPARE(w.ui->fileTabs->count(), 1);
        QCOMPARE(w.ui->fileTabs->currentWidget(), w.findEditor(file));
    }

    // Read at once, or beside the window.
    void filesUnderTheInstallationOpenReadOnly_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("small") << 2;
        QTest::newRow("large") << 300 * 1024;
    }
    void filesUnderTheInstallationOpenReadOnly()
    {
        QFETCH(int, size);
        Window win;
        const QString saved = installDir;
        installDir = dir.path() + "/kit";
        const QString file = writeFile(path("kit/example/a.c"), QString(size - 1, 'x') + "\n");
        KTEditor* e = openInTab(win.w, file);
        installDir = saved;
        QCOMPARE(e->isReadingInBackground(), size > 2);
        QVERIFY(e->codeEditor()->isReadOnly());
        QCOMPARE(e->text().size(), size);
    }

    void findEditorByExactOrProjectRelativeName()
    {
        Window win;
        Tarvik& w = win.w;
        const QString file = writeFile(path("p/src/a.c"), "a\n");
        w.openFileInEditor(file, true);
        QVERIFY(w.findEditor(file));
        QVERIFY(!w.findEditor("src/a.c"));  // no project: not relative
        QVERIFY(!w.findEditor(file.toUpper()));
        auto* project = new KTProject(&w);
        project->setPath(path("p"));
        w.setProject(project);
        QCOMPARE(w.findEditor("src/a.c"), w.editors[0]);
        QVERIFY(!w.findEditor("src/A.c"));
        w.setProject(project);  // the open project again: kept, not destroyed
        QCOMPARE(w.getProject(), project);
    }

    // The editor of a file is the first in the window's list with its name,
    // after every step that adds, renames or drops editors.
    void findEditorAsTheListSays_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("open, save as, open again")
            << QStringList{"open p/a.c", "open p/b.c", "save as p/c.c", "open p/b.c", "open p/a.c"};
        QTest::newRow("save as an open file's name")
            << QStringList{"open p/a.c", "open p/b.c", "save as p/a.c", "open p/b.c"};
        QTest::newRow("folder dropped, then opened again")
            << QStringList{"open p/a.c", "open q/d.c", "drop p", "open p/a.c", "drop q", "open q/d.c"};
        QTest::newRow("new file, all closed")
            << QStringList{"open p/a.c", "new", "drop all", "open p/b.c", "new"};
    }
    void findEditorAsTheListSays()
    {
        QFETCH(QStringList, steps);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        QStringList names{QString()};
        for (const QString& name : {"p/a.c", "p/b.c", "p/c.c", "q/d.c"}) {
            names << writeFile(path(name), name + "\n");
            w.findEditor(names.last()); // the index is made before the steps
        }
        for (const QString& step : steps) {
            const QString arg = step.section(' ', -1);
            if (step.startsWith("open")) {
                openInTab(w, path(arg));
            } else if (step.startsWith("save as")) {
                recorder.answers << path(arg);
                QVERIFY(w.currentEditor()->saveFileAs());
            } else if (step == "new") {
                w.on_actionNew_triggered();
            } else if (step == "drop all") {
                w.deleteAllEditors();
            } else { // another folder's project replaces the folder's
                for (const QString& folder : {path(arg), path("other")}) {
                    auto* project = new KTProject(&w);
                    project->setPath(folder);
                    w.setProject(project);
                }
            }
            for (const QString& name : qAsConst(names)) {
                KTEditor* first = nullptr;
                for (KTEditor* e : qAsConst(w.editors))
                    if (!first && e->getFileName() == name)
                        first = e;
                QVERIFY2(w.findEditor(name) == first, qPrintable(step + ": " + name));
            }
        }
    }

    void treeDoubleClickOpensTheFile()
    {
        Window win;
        Tarvik& w = win.w;
        const QString file = writeFile(path("t/drv/io.c"), "io\n");
        w.addFileToTree(path("t/x.c"));
        w.addFileToTree(file);
        QTreeWidgetItem* top = w.ui->fileTree->topLevelItem(0);
        QTreeWidgetItem* drv = top->child(0);
        QCOMPARE(drv->text(0), QString("drv/"));
        w.fileClicked(drv->child(0), 0);
        QCOMPARE(w.ui->fileTabs->count(), 1);
        QCOMPARE(w.currentEditor()->getFileName(), file);
        QVERIFY(w.currentEditor()->text().startsWith("io\n"));
    }

    // A double click on a folder row opens nothing and says nothing; its
    // files still open.
    void folderRowOpensNothing_data()
    {
        QTest::addColumn<QString>("row");   // the row's path below the top folder, "" for the top row
        QTest::newRow("the project's folder") << "";
        QTest::newRow("a sub-folder") << "drv/";
    }
    void folderRowOpensNothing()
    {
        QFETCH(QString, row);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        const QString file = writeFile(path("walk7/drv/io.c"), "io\n");
        w.addFileToTree(writeFile(path("walk7/main.c"), "m\n"));
        w.addFileToTree(file);
        QTreeWidgetItem* item = w.ui->fileTree->topLevelItem(0);
        QCOMPARE(item->text(0), path("walk7") + "/");
        if (!row.isEmpty()) {
            item = item->child(0);
            QCOMPARE(item->text(0), row);
        }
        emit w.ui->fileTree->itemDoubleClicked(item, 0);
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
        QCOMPARE(w.ui->fileTabs->count(), 0);
        QCOMPARE(w.editors.size(), 0);
        w.fileClicked(w.ui->fileTree->topLevelItem(0)->child(0)->child(0), 0);
        QCOMPARE(w.ui->fileTabs->count(), 1);
        QCOMPARE(w.currentEditor()->getFileName(), file);
    }

    void newEditorAsksForANameOnSaveNotOnExit()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.on_actionNew_triggered();
        QCOMPARE(w.editors.size(), 1);
        QCOMPARE(w.ui->fileTabs->count(), 0);
        QCOMPARE(w.currentEditorIndex, 0);
        w.on_actionSave_triggered();
        QCOMPARE(recorder.records.size(), 1);
        QCOMPARE(recorder.records[0].kind, PromptRecord::SaveFile);
        recorder.clear();
        w.show();
        w.on_actionExit_triggered();  // unchanged: nothing to keep, closes without asking
        QVERIFY(recorder.records.isEmpty());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.editors[0]->isVisible());
        w.editors[0]->close();
    }

    // The new file's window of its own takes the main window's Save keys.
    void newWindowTakesTheSaveKeys_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Save, Alt+S") << int(Qt::AltModifier);
        QTest::newRow("Save As, Ctrl+Alt+S") << int(Qt::ControlModifier | Qt::AltModifier);
    }
    void newWindowTakesTheSaveKeys()
    {
        QFETCH(int, modifiers);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        w.on_actionNew_triggered();
        KTEditor* e = w.editors.last();
        QApplication::setActiveWindow(e);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(e));
        e->codeEditor()->setFocus();
        QTest::keyClick(e->codeEditor(), Qt::Key_S, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(recorder.records.size(), 1);
        QCOMPARE(recorder.records[0].kind, PromptRecord::SaveFile);
        QVERIFY2(e->text().isEmpty(), qPrintable(e->text()));
        e->close();
    }

    void closeFile()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.on_actionClose_File_triggered();
        QCOMPARE(w.ui->textBrowser->toPlainText(), QString("ERR: file  not opened\n"));

        const QString file = writeFile(path("c/a.c"), "old\n");
        KTEditor* e = openInTab(w, file);
        typeInto(e, "new ");
        w.on_actionClose_File_triggered();  // modified: written without asking
        QCOMPARE(readFile(file), QString("new old\n"));
        QCOMPARE(w.ui->fileTabs->count(), 0);
        QVERIFY(recorder.records.isEmpty());
        QCOMPARE(w.editors.size(), 1);  // the editor stays in the list
        QCOMPARE(openInTab(w, file), e);  // and comes back as a tab
        QCOMPARE(w.ui->fileTabs->count(), 1);
    }

    void closeNeverDropsUnsavedText_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("write fails") << false << "Application";
        QTest::newRow("name dialog cancelled") << true << "";
    }

    void closeNeverDropsUnsavedText()
    {
        QFETCH(bool, unnamed);
        QFETCH(QString, prompt);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        KTEditor* e = nullptr;
        if (unnamed) {
            w.on_actionNew_triggered();
            e = w.editors.last();
            w.showEditor(e);
        } else {
            // A file in a folder that does not exist cannot be written.
            e = openInTab(w, path("missing/folder/a.c"));
            recorder.clear();
        }
        typeInto(e, "precious\n");
        w.on_actionClose_All_triggered();
        QCOMPARE(w.ui->fileTabs->count(), 1);  // the tab and its text stay
        QVERIFY(e->text().contains("precious"));
        QCOMPARE(recorder.records.size(), 1);
        if (!prompt.isEmpty()) {
            QCOMPARE(recorder.records[0].title, prompt);
            QVERIFY(recorder.records[0].text.startsWith("Cannot write file"));
        }

        // Exit asks first, before it writes or drops the text; Cancel keeps
        // the window and tries no write.
        w.show();
        recorder.clear();
        recorder.answers << int(QMessageBox::Cancel);
        w.on_actionExit_triggered();
        QVERIFY(w.isVisible());
        QCOMPARE(recorder.records.size(), 1);
        QCOMPARE(recorder.records.last().text, QString("The following files have been modified."));
        QVERIFY(e->text().contains("precious"));
        recorder.clear();
        recorder.answers << int(QMessageBox::Discard);
        w.on_actionExit_triggered();
        QVERIFY(!w.isVisible());
    }

    void closeUnnamedUnchangedTabWhenCancelled()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.on_actionNew_triggered();
        w.showEditor(w.editors.last());
        QCOMPARE(w.ui->fileTabs->count(), 1);
        w.on_actionClose_File_triggered();
        QCOMPARE(recorder.records.size(), 1);  // asked for a name
        QCOMPARE(w.ui->fileTabs->count(), 0);  // nothing to lose: closed
    }

    void saveAllAndFontSize()
    {
        Window win;
        Tarvik& w = win.w;
        const QString a = writeFile(path("s/a.c"), "a\n");
        const QString b = writeFile(path("s/b.c"), "b\n");
        KTEditor* ea = openInTab(w, a);
        KTEditor* eb = openInTab(w, b);
        typeInto(ea, "1");
        typeInto(eb, "2");
        w.ui->fileTabs->removeTab(0);  // a closed tab is saved too
        w.on_actionSave_All_triggered();
        QCOMPARE(readFile(a), QString("1a\n"));
        QCOMPARE(readFile(b), QString("2b\n"));
        QVERIFY(w.modifiedFiles().isEmpty());

        w.setEditorFontSize(14);
        QCOMPARE(editorFont.pointSize(), 14);
        QCOMPARE(ea->codeEditor()->font().pointSize(), 14);
        editorFont.setPointSize(10);

        w.updateCurrentEditor(0);
        QCOMPARE(w.currentEditor(), eb);
        w.updateCurrentEditor(-1);  // beside the tabs: nothing
        QCOMPARE(w.currentEditor(), eb);

        w.registerSymbol("A", ea);
        w.deleteAllEditors();
        QVERIFY(w.editors.isEmpty());
        QVERIFY(!w.currentEditor());
        QVERIFY(!w.symbolEditor("A"));
        QCOMPARE(w.ui->fileTabs->count(), 0);
    }

    // --- find and replace

    void findAndReplace()
    {
        Window win;
        Tarvik& w = win.w;
        KTEditor* e = openInTab(w, writeFile(path("f/a.c"), "foo Foo foo\n"));
        QPlainTextEdit* text = e->codeEditor();

        w.ui->findEdit->setText("   ");
        w.ui->findNextButton->click();
        QVERIFY(!text->textCursor().hasSelection());

        w.ui->findEdit->setText("  foo ");
        w.ui->findNextButton->click();
        QCOMPARE(text->textCursor().selectionStart(), 0);
        w.ui->findNextButton->click();  // case-sensitive: skips Foo
        QCOMPARE(text->textCursor().selectionStart(), 8);
        w.ui->findNextButton->click();  // at the last: stays
        QCOMPARE(text->textCursor().selectionStart(), 8);
        w.ui->findPrevButton->click();
        QCOMPARE(text->textCursor().selectionStart(), 0);
        QTest::keyClick(w.ui->findEdit, Qt::Key_Return);  // Enter in the find line: next
        QCOMPARE(text->textCursor().selectionStart(), 8);

        // Replace only with a checked button and non-blank text.
        w.ui->replaceButton->setChecked(true);
        w.ui->replaceEdit->setText("  ");
        text->moveCursor(QTextCursor::Start);
        w.on_replaceEdit_returnPressed();
        QVERIFY(e->text().startsWith("foo Foo foo\n"));
        w.ui->replaceEdit->setText(" bar ");
        text->moveCursor(QTextCursor::Start);
        w.on_replaceEdit_returnPressed();
        QVERIFY(e->text().startsWith("bar Foo foo\n"));

        // The find actions show the bar and never replace.
        w.ui->findWindow->hide();
        w.on_actionFind_Next_triggered();
        QVERIFY(!w.ui->findWindow->isHidden());
        QVERIFY(!w.ui->replaceButton->isChecked());
        QVERIFY(e->text().startsWith("bar Foo foo\n"));
        QCOMPARE(text->textCursor().selectedText(), QString("foo"));
    }

    void findWithoutEditorDoesNothing()
    {
        Window win;
        win.w.ui->findEdit->setText("x");
        win.w.on_actionFind_Word_triggered();
        win.w.ui->searchLineEdit->setText("x");
        win.w.on_searchLineEdit_returnPressed();
        QCOMPARE(win.w.ui->searchBrowser->toPlainText(), QString("Search for \"x\": no file is open\n"));
    }

    void searchPaneListsMatchingLines()
    {
        Window win;
        Tarvik& w = win.w;
        const QString a = writeFile(path("g/a.c"), "x\nx\nint main(void)\n\n\n\n\n\n\n    main(); main(); MAIN\n");
        const QString b = writeFile(path("g/b.c"), "nothing here\n");
        openInTab(w, a);
        openInTab(w, b);
        w.ui->searchBrowser->setPlainText("old\n");
        w.ui->searchLineEdit->setText("main");
        QTest::keyClick(w.ui->searchLineEdit, Qt::Key_Return);
        const QString first = "Search for \"main\":\n" + a + " (2)\n  3\tint main(void)\n  10\tmain(); main(); MAIN\n";
        QCOMPARE(w.ui->searchBrowser->toPlainText(), first);
        QCOMPARE(w.ui->searchLineEdit->text(), QString());
        // Each search replaces the last one, under its own heading.
        w.ui->searchLineEdit->setText("nothing");
        QTest::keyClick(w.ui->searchLineEdit, Qt::Key_Return);
        QCOMPARE(w.ui->searchBrowser->toPlainText(),
                 QString("Search for \"nothing\":\n" + b + " (1)\n  1\tnothing here\n"));
        w.ui->searchLineEdit->setText("absent");
        QTest::keyClick(w.ui->searchLineEdit, Qt::Key_Return);
        QCOMPARE(w.ui->searchBrowser->toPlainText(), QString("Search for \"absent\": not found in the open files\n"));
        w.clearSearchWindow();
        QCOMPARE(w.ui->searchBrowser->toPlainText(), QString());
    }

    // --- menus

    void menusHaveNoDeadActions()
    {
        // Reaches the protected connection query of an action.
        struct Peek : QAction
        {
            bool connected() { return isSignalConnected(QMetaMethod::fromSignal(&QAction::triggered)); }
        };
        Window win;
        Ui_Tarvik* ui = win.w.ui;
        QList<QAction*> owned;
        for (QMenu* menu : {ui->menuFile, ui->menuWindow, ui->menuHelp})
            owned << menu->actions();
        owned << ui->actionClear << ui->actionFind_Word << ui->actionFind_Next << ui->actionFind_Previous;
        for (QAction* a : owned) {
            if (!a->isSeparator())
                QVERIFY2(static_cast<Peek*>(a)->connected(), qPrintable(a->objectName()));
        }
    }

    // --- a project's files: read after Open Project returns, their editor
    // widgets made when their tabs are first shown

    // A project of sources that each define a function; the first includes
    // a header of an include folder that the project does not list.
    QString manySources(int count)
    {
        const QString folder = path("many");
        writeFile(path("shared/extra.h"), "#define EXTRA 7\n");
        QString list;
        for (int i = 0; i < count; ++i) {
            const QString name = QString("s%1.c").arg(i);
            writeFile(folder + "/" + name, (i == 0 ? "#include \"extra.h\"\n" : "")
                                              + QString("int f%1(int x)\n{\n    return x + %1;\n}\n").arg(i));
            list += " " + name;
        }
        writeFile(folder + "/many.tvk", "TECH = T4\nTARGET = many\nBUILD = ROM\nINCLUDE_PATH = " + path("shared")
                                            + "\nC_SOURCES =" + list + "\nDEBUG = s1.c\n");
        return folder + "/many.tvk";
    }

    void openProjectReadsFilesLater()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        const int before = codeEditorsMade();
        w.openProject(manySources(20));
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
        // Open Project returned before it read the files or made an editor widget.
        QCOMPARE(w.editors.size(), 20);
        QVERIFY(w.symbolEditors.isEmpty());
        QCOMPARE(codeEditorsMade(), before);
        // The files are read as the event loop turns, the included header's
        // too, and no widget is made for them.
        QTRY_VERIFY_WITH_TIMEOUT(w.symbolEditors.size() == 21, 30000);
        QCOMPARE(codeEditorsMade(), before);
        KTEditor* header = w.symbolEditors.value("EXTRA");
        QVERIFY(header);
        QCOMPARE(header->getFileName(), path("shared/extra.h"));
        QCOMPARE(w.ui->fileTabs->indexOf(header), -1);
        // A tab shown makes its widget, with the file's text.
        KTEditor* tab = w.findEditor(path("many/s3.c"));
        w.showEditor(tab);
        QCOMPARE(codeEditorsMade(), before + 1);
        QCOMPARE(tab->codeEditor()->toPlainText(), QString("int f3(int x)\n{\n    return x + 3;\n}\n"));
        QVERIFY(!tab->isModified());
        // One colour scheme, read once, for every tab.
        QCOMPARE(tab->syntaxStyle()->schemeName(), QString("Dracula"));
        for (KTEditor* e : qAsConst(w.editors))
            QCOMPARE(e->syntaxStyle(), tab->syntaxStyle());
        QVERIFY(recorder.records.isEmpty());
    }

    // What reads an editor reads its file first when the event loop has not
    // read it yet.
    void filesNotReadYetAnswer_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("a symbol's file") << "symbol";
        QTest::newRow("Follow Symbol") << "goto";
        QTest::newRow("a breakpoint's marker") << "breakpoint";
        QTest::newRow("search of the open files") << "search";
        QTest::newRow("statement lines for the project") << "statements";
        QTest::newRow("the stop location") << "stop";
        QTest::newRow("modified files") << "modified";
    }
    void filesNotReadYetAnswer()
    {
        QFETCH(QString, reader);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        w.openProject(manySources(20));
        QVERIFY(w.symbolEditors.isEmpty());
        const QString s1 = path("many/s1.c");
        KTEditor* tab = w.findEditor(s1);
        QVERIFY(tab);
        if (reader == "symbol") {
            QCOMPARE(w.symbolEditor("f17"), w.findEditor(path("many/s17.c")));
            QVERIFY(w.symbolEditor("EXTRA"));
        } else if (reader == "goto") {
            w.gotoSymbol("f1");
            QCOMPARE(w.ui->fileTabs->currentWidget(), tab);
            QCOMPARE(tab->codeEditor()->textCursor().blockNumber(), 0);  // the line "int f1(int x)"
        } else if (reader == "breakpoint") {
            BreakpointRecord bp;
            bp.file = s1;
            bp.line = 3;
            bp.enabled = true;
            w.breakpoints.append(bp);
            QCOMPARE(tab->getBreakpointLines(), QVector<int>{3});
            QVERIFY(tab->isDebuggable());
            QVERIFY(!w.ui->textBrowser->toPlainText().contains("not debuggable"));
        } else if (reader == "search") {
            w.ui->searchLineEdit->setText("x + 12");
            w.on_searchLineEdit_returnPressed();
            QVERIFY2(w.ui->searchBrowser->toPlainText().contains(path("many/s12.c") + " (1)\n  3\t"),
                     qPrintable(w.ui->searchBrowser->toPlainText()));
        } else if (reader == "statements") {
            QStringList lines;
            QVERIFY(w.project->getHost()->editorStatementLines(s1, &lines));
            QVERIFY2(lines.join('\n').contains("return x + 1;"), qPrintable(lines.join('\n')));
        } else if (reader == "stop") {
            w.stopLocation.file = "s1.c";
            w.stopLocation.line = 3;
            QCOMPARE(tab->currentDebugLine(), 3);
            w.showEditor(tab);
            QCOMPARE(tab->codeEditor()->toPlainText().split('\n').value(2), QString("    return x + 1;"));
        } else if (reader == "modified") {
            QCOMPARE(w.modifiedFiles(), QStringList());
        }
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // The names each source defines are read after Open Project returns: a
    // source changed on disk right after the open gives its new names.
    void openProjectReadsNamesLater()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        w.openProject(manySources(30));
        writeFile(path("many/s7.c"), "int g7(int x)\n{\n    return x;\n}\n");
        QTRY_VERIFY_WITH_TIMEOUT(w.listedEditors.isEmpty() && !w.project->hasQueuedDefines(), 30000);
        QCOMPARE(w.project->getHeaderDefines().value("s7.c"), QStringList{"g7"});
        QCOMPARE(w.project->getHeaderDefines().value("s8.c"), QStringList{"f8"});
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // A header's names are read once Open Project has returned, a piece at a
    // time or (a large one the project does not list) beside the window, the
    // window answering meanwhile; its text counts toward the project read's
    // bound, past which it is left out with a line.
    void largeHeaderNamesReadInPieces_data()
    {
        QTest::addColumn<int>("boundMb");   // the project read's bound; 0: as it is
        QTest::addColumn<bool>("oneLine");  // not listed, a table of 8 MB on one line between two names
        QTest::newRow("a header of 8 MB") << 0 << false;
        QTest::newRow("a header past the read's bound") << 4 << false;
        QTest::newRow("an unlisted header of one line of 8 MB") << 0 << true;
    }
    void largeHeaderNamesReadInPieces()
    {
        QFETCH(int, boundMb);
        QFETCH(bool, oneLine);
        struct BoundReset
        {
            ~BoundReset() { ReadBound::setLimit(0); }
        } reset;
        ReadBound::setLimit(qint64(boundMb) << 20);
        const QString folder = path(QString("large%1%2").arg(boundMb).arg(oneLine ? "line" : ""));
        QByteArray big;
        if (oneLine) {
            big = "#define FIRST 1\nstatic const unsigned table[] = {";
            while (big.size() < (8 << 20))
                big += "12345, ";
            big += "0 };\n";
        }
        for (int i = 0; !oneLine && big.size() < (8 << 20); ++i)
            big += "#define REG_" + QByteArray::number(i) + " (*(volatile unsigned *)0x1f800000)\n";
        big += "int lastOne(int x)\n{\n    return x;\n}\n";
        QDir().mkpath(folder);
        QFile header(folder + "/big.h");
        QVERIFY(header.open(QIODevice::WriteOnly) && header.write(big) == big.size());
        header.close();
        writeFile(folder + "/main.c", "int main(void)\n{\n    return 0;\n}\n");
        writeFile(folder + "/large.tvk", QByteArray("TECH = T4\nTARGET = large\nBUILD = ROM\nC_SOURCES = main.c\n")
                                             + (oneLine ? "" : "HEADERS = big.h\n"));

        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        w.openProject(folder + "/large.tvk");
        bool pinged = false;
        bool readAtPing = false;
        QTimer::singleShot(0, this, [&] {
            pinged = true;
            readAtPing = !w.project->hasQueuedDefines();
        });
        QTRY_VERIFY_WITH_TIMEOUT(pinged && !w.project->hasQueuedDefines(), 60000);
        const QStringList names = w.project->getHeaderDefines().value("big.h");
        if (oneLine) {
            QVERIFY(!readAtPing);
            QCOMPARE(names, (QStringList{"FIRST", "lastOne"}));
        } else if (boundMb == 0) {
            QVERIFY(!readAtPing);
            QCOMPARE(names.value(0), QString("REG_0"));
            QCOMPARE(names.value(names.size() - 1), QString("lastOne"));
        } else {
            QVERIFY(names.isEmpty());
            const QString said = "big.h: the names it defines are not read: the project read would hold more than "
                                 "4 MB in all";
            QVERIFY2(w.ui->textBrowser->toPlainText().contains(said), qPrintable(w.ui->textBrowser->toPlainText()));
        }
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // What needs the names before the event loop has read them reads them first.
    void namesNotReadYetAnswer()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        w.openProject(manySources(30));
        QVERIFY(w.project->hasQueuedDefines());
        QCOMPARE(w.project->getHeaderDefines().value("s29.c"), QStringList{"f29"});
        QVERIFY(!w.project->hasQueuedDefines());
        // A tab's completer offers them.
        KTEditor* tab = w.findEditor(path("many/s2.c"));
        w.showEditor(tab);
        auto* model = qobject_cast<QStringListModel*>(tab->getCompleter()->model());
        QVERIFY(model);
        QVERIFY(model->stringList().contains("f29"));
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // A project whose one source includes a header of megabytes MB that
    // defines BIG_0 .. BIG_last; its folder is name.
    // The open project's read has ended: its files, its names and the compiler's read.
    static bool projectReadEnded(const Tarvik& w)
    {
        return w.listedEditors.isEmpty() && w.project && !w.project->isReading() && !w.project->hasQueuedDefines();
    }

    QString largeHeaderProject(const QString& name, int megabytes, QString* header, int* last)
    {
        const QString folder = path(name);
        header->clear();
        for (*last = 0;; ++*last) {
            *header += QString("#define BIG_%1 (*(volatile unsigned *)0x1f80%2)\n").arg(*last).arg(0x1000 + *last % 4096, 0, 16);
            if (header->size() >= megabytes * 1024 * 1024)
                break;
        }
        writeFile(folder + "/big.h", *header);
        writeFile(folder + "/main.c", "#include \"big.h\"\nint main(void)\n{\n    return BIG_1;\n}\n");
        writeFile(folder + "/" + name + ".tvk", "TECH = T4\nTARGET = " + name + "\nBUILD = ROM\nC_SOURCES = main.c\n");
        return folder + "/" + name + ".tvk";
    }

    // A large header is read and split beside the window: the window answers
    // before its names are in, and then all are, with its text in its tab.
    void largeHeaderReadBesideTheWindow()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        QString header;
        int last = 0;
        w.openProject(largeHeaderProject("large", 4, &header, &last));
        const QString file = path("large/big.h");
        QVERIFY(untilReadInBackground(w, file));
        bool answered = false;
        bool headerInAtAnswer = true;
        const QString lastName = QString("BIG_%1").arg(last);
        QTimer::singleShot(0, &w, [&]() {
            answered = true;
            headerInAtAnswer = w.symbolEditors.contains(lastName);
        });
        QTRY_VERIFY_WITH_TIMEOUT(w.listedEditors.isEmpty(), 60000);
        QVERIFY(answered);
        QVERIFY(!headerInAtAnswer);
        KTEditor* big = w.findEditor(file);
        QVERIFY(big);
        QCOMPARE(w.symbolEditors.value(lastName), big);
        QCOMPARE(w.symbolEditors.value("BIG_0"), big);
        QCOMPARE(big->symbolLine(lastName), last + 1);
        QCOMPARE(big->getSourceLines().size(), last + 1);
        w.showEditor(big);
        QCOMPARE(big->codeEditor()->toPlainText(), header);
        QVERIFY(!big->isModified());
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // Once a project with a large header is read, the window finds each
    // name the header defines in its tab, the tab's statement lines hold
    // no more than their text, and the allocator is asked to give back
    // what the read freed.
    void largeHeaderHeldOnceRead()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        const int givenBack = Allocator::givenBack();
        QString header;
        int last = 0;
        const QString project = largeHeaderProject("heldonce", 1, &header, &last);
        // As New Project writes it: the sources are the folder's.
        writeFile(project, "TECH = T4\nTARGET = heldonce\nLIBRARY = RUNTIME2 CORE\nMODULES = interrupt\n");
        w.openProject(project);
        QTRY_VERIFY_WITH_TIMEOUT(projectReadEnded(w), 60000);
        KTEditor* big = w.findEditor(path("heldonce/big.h"));
        QVERIFY(big);
        const QString lastName = QString("BIG_%1").arg(last);
        const auto entry = w.symbolEditors.constFind(lastName);
        QVERIFY(entry != w.symbolEditors.constEnd() && entry.value() == big);
        const QStringList completions = w.symbolCompletions(lastName);
        QCOMPARE(completions, QStringList{lastName});
        for (const int k : {0, last / 2, last})
            QCOMPARE(big->symbolLine(QString("BIG_%1").arg(k)), k + 1);
        const QStringList statements = big->getStatementLines();
        QCOMPARE(statements.size(), last + 1);
        for (const QString& statement : statements)
            QVERIFY2(statement.capacity() == statement.size(), qPrintable(statement));
        QTRY_VERIFY_WITH_TIMEOUT(Allocator::givenBack() > givenBack, 30000);
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // A second Open Project closes a project with a large header: its names
    // are gone from the window at once, while its tables are still being
    // freed the project opened reads its own (another folder's, or the same
    // project again), and they stay once the freeing has ended.
    // The close's release may still be under way (held here) when the next
    // project is read: its compiler runs start all the same, and a Build
    // Debug of it, at once or once the read has ended, is built.
    void largeHeaderProjectClosed_data()
    {
        QTest::addColumn<bool>("sameProject");
        QTest::addColumn<bool>("releaseHeld");
        QTest::addColumn<int>("build");   // 0: none, 1: after the read, 2: at once
        QTest::newRow("another folder") << false << false << 0;
        QTest::newRow("the same project") << true << false << 0;
        QTest::newRow("another folder, the release held") << false << true << 1;
        QTest::newRow("another folder, the release held, built at once") << false << true << 2;
    }

    void largeHeaderProjectClosed()
    {
        QFETCH(bool, sameProject);
        QFETCH(bool, releaseHeld);
        QFETCH(int, build);
        struct Held
        {
            ~Held() { ReleaseBeside::hold(false); }
        } held;
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        QString header;
        int last = 0;
        const QString name = QString(sameProject ? "closedsame" : "closedother") + QString::number(build);
        const QString first = largeHeaderProject(name, 1, &header, &last);
        const QString lastName = QString("BIG_%1").arg(last);
        w.openProject(first);
        QTRY_VERIFY_WITH_TIMEOUT(projectReadEnded(w), 60000);
        QCOMPARE(w.symbolCompletions(lastName), QStringList{lastName});
        QString second = first;
        if (!sameProject) {
            second = path(name + "2/" + name + "2.tvk");
            writeFile(path(name + "2/pins.h"), "#define PIN_RED 1\n#define PIN_GREEN 2\n");
            writeFile(path(name + "2/main.c"), "#include \"pins.h\"\nint main(void)\n{\n    return PIN_RED;\n}\n");
            writeFile(second, "TECH = T4\nTARGET = " + name + "2\nBUILD = ROM\nC_SOURCES = main.c\n");
        }
        ReleaseBeside::hold(releaseHeld);
        w.openProject(second);
        // The old names' tree goes in later turns of the event loop.
        QVERIFY(KTStringTree::clearsPending() > 0);
        const auto buildDebug = [&] {
            w.ui->actionBuild_Debug->trigger();
            QVERIFY(waitForBuildQueue(w.project));
            QVERIFY2(w.project->isDebugBuild(), qPrintable(w.ui->textBrowser->toPlainText().right(600)));
            QVERIFY(QFile::exists(w.project->builtImage()));
        };
        if (build == 2) {
            buildDebug();
            QVERIFY(releaseHeld && ReleaseBeside::pending() > 0);
        }
        const auto check = [&] {
            if (sameProject) {
                KTEditor* big = w.findEditor(path(name + "/big.h"));
                QVERIFY(big);
                QCOMPARE(w.symbolEditor(lastName), big);
                QCOMPARE(w.symbolCompletions(lastName), QStringList{lastName});
                QCOMPARE(big->symbolLine(lastName), last + 1);
            } else {
                QVERIFY(!w.symbolEditor(lastName));
                QVERIFY(w.symbolCompletions(lastName).isEmpty());
                QVERIFY(!w.findEditor(path(name + "/big.h")));
                KTEditor* pins = w.findEditor(path(name + "2/pins.h"));
                QVERIFY(pins);
                QCOMPARE(w.symbolEditor("PIN_GREEN"), pins);
                QCOMPARE(w.symbolCompletions("PIN_G"), QStringList{"PIN_GREEN"});
                int pinLists = 0;
                for (const QStringList& names : w.project->getHeaderDefines()) {
                    QVERIFY(!names.contains(lastName));
                    pinLists += names.contains("PIN_GREEN");
                }
                QCOMPARE(pinLists, 1);
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(projectReadEnded(w), 60000);
        check();
        if (build == 1) {
            QVERIFY(releaseHeld && ReleaseBeside::pending() > 0);
            buildDebug();
        }
        ReleaseBeside::hold(false);
        QTRY_VERIFY_WITH_TIMEOUT(ReleaseBeside::pending() == 0 && KTStringTree::clearsPending() == 0, 60000);
        check();
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // What reads a large header while it is read beside the window waits for
    // that read and gets its text.
    void largeHeaderReadAtFirstUse()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        QString header;
        int last = 0;
        w.openProject(largeHeaderProject("large2", 1, &header, &last));
        KTEditor* big = untilReadInBackground(w, path("large2/big.h"));
        QVERIFY(big);
        QCOMPARE(big->getSourceLines().join('\n') + "\n", header);
        QVERIFY(!big->isReadingInBackground());
        QCOMPARE(w.symbolEditor("BIG_7"), big);
        QTRY_VERIFY_WITH_TIMEOUT(w.listedEditors.isEmpty(), 60000);
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // Every road by which a file reaches its tab, for a small file read at
    // once and for one of 256 KB or more read beside the window: the tab
    // ends with the file's text (the changes kept where the user kept them),
    // its names registered, and an edit and Save then write exactly the
    // tab's text. The file is outside the open project's folder, in one of
    // its include folders.
    void roadsIntoATab_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("large");
        for (const char* road : {"File > Open", "included by a tab", "another program, the tab unchanged",
                                 "written anew, the tab edited, Yes", "written anew, the tab edited, No",
                                 "Discard before a project read", "written anew while it is read"}) {
            QTest::newRow(qPrintable(QString(road) + ", small")) << QString(road) << false;
            QTest::newRow(qPrintable(QString(road) + ", large")) << QString(road) << true;
        }
    }
    void roadsIntoATab()
    {
        QFETCH(QString, road);
        QFETCH(bool, large);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        const QString folder = path("roads/" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
        const QString file = folder + "/inc/road.h";
        QString first;
        for (int i = 0; i < 4 || (large && first.size() < 300 * 1024); ++i)
            first += QString("#define ROAD_%1 %1\n").arg(i);
        const QString second = first + "#define ROAD_NEW 1\n";
        writeFile(file, first);
        writeFile(folder + "/src/user.c", "#include \"road.h\"\nint user(void) { return ROAD_0; }\n");
        writeFile(folder + "/proj/main.c", "int main(void)\n{\n    return 0;\n}\n");
        writeFile(folder + "/proj/proj.tvk", "TECH = T4\nTARGET = proj\nBUILD = ROM\nC_SOURCES = main.c\nINCLUDE_PATH = "
                                                 + folder + "/inc\n");
        w.openProject(folder + "/proj/proj.tvk");
        QTRY_VERIFY_WITH_TIMEOUT(projectReadEnded(w), 60000);
        QVERIFY(!w.findEditor(file));

        const auto openedAsTheUserDoes = [&]() {
            recorder.answers << file;
            w.ui->actionOpen_File->trigger();
            return w.findEditor(file);
        };
        KTEditor* tab = nullptr;
        QString expected = first;
        bool modified = false;
        if (road == "included by a tab") {
            w.openFileInEditor(folder + "/src/user.c", true);
            QCOMPARE(untilReadInBackground(w, file) != nullptr, large);
            tab = w.findEditor(file);
        } else if (road == "written anew while it is read") {
            tab = openedAsTheUserDoes();
            QVERIFY(tab);
            QCOMPARE(tab->isReadingInBackground(), large);
            // The program writes it anew before the first read is taken up.
            writeFile(file, second);
            w.fileRewritten(file);
            expected = second;
        } else {
            w.ui->statusBar->clearMessage();
            tab = openedAsTheUserDoes();
            QVERIFY(tab);
            QCOMPARE(tab->isReadingInBackground(), large);
            // "File loaded" is said once the text is in its tab.
            QCOMPARE(w.ui->statusBar->currentMessage() == "File loaded", !large);
        }
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isLoadDeferred(), 60000);
        if (road == "File > Open")
            QCOMPARE(w.ui->statusBar->currentMessage(), QString("File loaded"));
        if (road.startsWith("written anew, the tab edited") || road.startsWith("Discard")) {
            typeInto(tab, "// mine\n");
            QVERIFY(tab->isModified());
            if (road.startsWith("Discard")) {
                recorder.answers << int(QMessageBox::Discard);
                QVERIFY(w.mayReplaceProject(folder + "/inc"));
            } else {
                writeFile(file, second);
                const bool yes = road.endsWith("Yes");
                recorder.answers << int(yes ? QMessageBox::Yes : QMessageBox::No);
                w.fileRewritten(file);
                expected = yes ? second : "// mine\n" + first;
                modified = !yes;
            }
            QVERIFY2(tab->isReadingInBackground() == (large && !modified), qPrintable(road));
        } else if (road == "another program, the tab unchanged") {
            // Where the user was stays.
            QTextCursor at(tab->codeEditor()->document()->findBlockByNumber(1));
            at.movePosition(QTextCursor::Right);
            tab->codeEditor()->setTextCursor(at);
            writeFile(file, second);
            KTEditor::catchUpWithDisk(w.editors);
            QCOMPARE(tab->isReadingInBackground(), large);
            expected = second;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isLoadDeferred(), 60000);
        QCOMPARE(tab->text(), expected);
        QCOMPARE(tab->isModified(), modified);
        QVERIFY(!tab->codeEditor()->isReadOnly());
        // The names are the file's as read (the changes kept are not scanned).
        const QString read = modified ? first : expected;
        const QString name = read.contains("ROAD_NEW") ? "ROAD_NEW" : "ROAD_0";
        QCOMPARE(w.symbolEditor(name), tab);
        QCOMPARE(tab->symbolLine(name), read.left(read.indexOf("#define " + name + " ")).count('\n') + 1);
        if (road == "another program, the tab unchanged") {
            QCOMPARE(tab->codeEditor()->textCursor().blockNumber(), 1);
            QCOMPARE(tab->codeEditor()->textCursor().positionInBlock(), 1);
        }
        typeInto(tab, "// saved\n");
        QVERIFY(tab->saveFile());
        QCOMPARE(readFile(file), "// saved\n" + expected);
        QVERIFY(!tab->isModified());
        for (const PromptRecord& record : qAsConst(recorder.records))
            QVERIFY2(record.kind == PromptRecord::OpenFile || record.text.contains("drop your changes")
                         || record.text.contains("have been modified"),
                     qPrintable(recorder.texts().join("|")));
    }

    // The project's read takes a large tab's statement lines as they are made
    // beside the window: each header is read whole and in its turn, the
    // first definition of a name is the one kept, and the read ends.
    void largeHeaderLinesReadInTurn()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        QString header;
        int last = 0;
        const QString project = largeHeaderProject("inturn", 1, &header, &last);
        writeFile(path("inturn/big.h"), header + "#define ORDER_SEEN 1\n");
        writeFile(path("inturn/small.h"), "#define ORDER_SEEN 2\n#define SMALL_SEEN 3\n");
        // A header that is not there fails the compiler's run: the source is
        // read from its text, and its headers from their tabs.
        writeFile(path("inturn/main.c"), "#include \"big.h\"\n#include \"small.h\"\n#include \"absent.h\"\n"
                                         "int main(void)\n{\n    return BIG_1;\n}\n");
        w.openProject(project);
        QTRY_VERIFY_WITH_TIMEOUT(projectReadEnded(w), 60000);
        QCOMPARE(w.project->defineValue("BIG_0"), QString("(*(volatile unsigned *)0x1f801000)"));
        QCOMPARE(w.project->defineValue(QString("BIG_%1").arg(last)),
                 QString("(*(volatile unsigned *)0x1f80%1)").arg(0x1000 + last % 4096, 0, 16));
        QCOMPARE(w.project->defineValue("ORDER_SEEN"), QString("1"));
        QCOMPARE(w.project->defineValue("SMALL_SEEN"), QString("3"));
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // The names of a large header are read by its tab, by the project and
    // into the record's macros, and held once: the project's list and the
    // record take the strings the tab holds, whichever read ends first. An
    // edit of the tab and its table read again, the tab's going and a read
    // of the project again leave every table's names right.
    void largeHeaderNamesHeldOnce_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("as read") << QString();
        QTest::newRow("the tab edited") << "edit";
        QTest::newRow("the tab gone") << "drop";
        QTest::newRow("the project read again") << "read again";
    }
    void largeHeaderNamesHeldOnce()
    {
        QFETCH(QString, then);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        QString header;
        int last = 0;
        const QString name = "once" + QString(then).remove(' ');
        const QString project = largeHeaderProject(name, 1, &header, &last);
        QStringList expected;
        for (int k = 0; k <= last; ++k)
            expected << QString("BIG_%1").arg(k);
        const QString file = path(name + "/big.h");
        const auto readEnded = [&w] {
            return w.listedEditors.isEmpty() && w.project && !w.project->isReading()
                   && !w.project->hasQueuedDefines();
        };
        w.openProject(project);
        QTRY_VERIFY_WITH_TIMEOUT(readEnded(), 60000);
        if (then == "read again") {
            w.openProject(project);
            QTRY_VERIFY_WITH_TIMEOUT(readEnded(), 60000);
        }
        KTEditor* big = w.findEditor(file);
        QVERIFY(big);
        const QStringList names = w.project->getHeaderDefines().value("big.h");
        const QMap<QString, QString> macros = w.project->record().defines;
        QCOMPARE(names, expected);
        for (const QString& macro : expected)
            QVERIFY2(macros.contains(macro), qPrintable(macro));
        // One string each: the project's and the record's are the tab's.
        QSet<const QChar*> held;
        for (const QString& symbol : big->symbols())
            held.insert(symbol.constData());
        for (const QString& listed : names)
            QVERIFY2(held.contains(listed.constData()), qPrintable(listed));
        for (auto it = macros.keyBegin(); it != macros.keyEnd(); ++it)
            QVERIFY2(!it->startsWith("BIG_") || held.contains(it->constData()), qPrintable(*it));

        if (then == "edit") {
            w.showEditor(big);
            typeInto(big, "#define EXTRA 1\n");
            QVERIFY(big->isModified());
            QVERIFY(big->registerSymbols());
            QCOMPARE(big->symbolLine("BIG_0"), 1);
            QCOMPARE(big->symbolLine(expected.last()), last + 1);
        } else if (then == "drop") {
            // Another folder's project: the header's tab goes with the project.
            w.openProject(largeHeaderProject(name + "other", 0, &header, &last));
            QTRY_VERIFY_WITH_TIMEOUT(readEnded(), 60000);
            QVERIFY(!w.findEditor(file));
            // What a read takes from now on is its own string.
            QCOMPARE(NameSharing::take(expected.at(1)).constData(), expected.at(1).constData());
        }
        // The copies the project and the record hold are as they were.
        QCOMPARE(names, expected);
        for (const QString& macro : expected) {
            QVERIFY2(macros.contains(macro), qPrintable(macro));
            QVERIFY(macros.value(macro).startsWith("(*(volatile unsigned *)0x1f80"));
        }
        if (then != "drop")
            QCOMPARE(w.project->getHeaderDefines().value("big.h"), expected);
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
    }

    // A tab's table is offered from its read's end until it changes or goes,
    // and what a reader takes is then the tab's string; a read under way
    // says the file is pending and keeps the table offered before; a table
    // of few names and the lists a project offered are not looked in.
    void nameSharingFollowsTheTabs()
    {
        int tab = 0;
        int other = 0;
        int project = 0;
        QHash<QString, int> table;
        QStringList list;
        for (int i = 0; i < NameSharing::ManyNames; ++i) {
            table.insert(QString("N_%1").arg(i), i);
            list << QString("L_%1").arg(i);
        }
        const auto heldByTab = [&table](const QString& name) {
            const QString asked(name.constData(), name.size());   // a string of its own
            const auto it = table.constFind(asked);
            return it != table.constEnd() && NameSharing::take(asked).constData() == it.key().constData();
        };
        const QString file = path("share/a.h");
        NameSharing::expect(&tab, file);
        QVERIFY(NameSharing::pending(path("share/../share/a.h")));
        QVERIFY(!NameSharing::pending(path("share/b.h")));
        QVERIFY(!heldByTab("N_5"));
        NameSharing::offer(&tab, file, table);
        QVERIFY(!NameSharing::pending(file));
        QVERIFY(heldByTab("N_5"));
        QVERIFY(!heldByTab("M_5"));
        NameSharing::offer(&other, path("share/b.h"), {{"FEW", 1}});
        const QString few("FEW");
        QCOMPARE(NameSharing::take(few).constData(), few.constData());
        NameSharing::expect(&tab, file);   // read again
        QVERIFY(NameSharing::pending(file));
        QVERIFY(heldByTab("N_7"));
        NameSharing::offerList(&project, file, list);
        QCOMPARE(NameSharing::listOf(file).constFirst().constData(), list.constFirst().constData());
        const QString listed(list.at(1).constData(), list.at(1).size());
        QCOMPARE(NameSharing::take(listed).constData(), listed.constData());
        NameSharing::withdraw(&tab);
        QVERIFY(!NameSharing::pending(file));
        QVERIFY(!heldByTab("N_7"));
        QVERIFY(!NameSharing::listOf(file).isEmpty());
        NameSharing::offerList(&project, file, QStringList());
        QVERIFY(NameSharing::listOf(file).isEmpty());
        NameSharing::offerList(&project, file, list);
        NameSharing::withdraw(&project);
        NameSharing::withdraw(&other);
        QVERIFY(NameSharing::listOf(file).isEmpty());
    }

    // The project's scan of a file met the tab's names part way (the tab's
    // read began after it): the names found before the tab's offer are
    // taken once the scan ends, in pieces when on a clock.
    void scanTakesTheNamesFoundBeforeTheOffer()
    {
        int tab = 0;
        QHash<QString, int> table;
        for (int i = 0; i < 2 * NameSharing::ManyNames; ++i)
            table.insert(QString("S_%1").arg(i), i);
        const auto fromTab = [&table](const QString& name) {
            return name.constData() == table.constFind(name).key().constData();
        };
        const QString file = path("share/scan.h");
        DefineScan scan;
        scan.takeShared = true;
        for (int i = 0; i < 2 * NameSharing::ManyNames; ++i) {
            if (i == NameSharing::ManyNames)
                NameSharing::offer(&tab, file, table);
            scan.addLine(QString("#define S_%1 %1").arg(i), nullptr);
        }
        QCOMPARE(scan.names.size(), table.size());
        QVERIFY(!fromTab(scan.names.first()));
        QVERIFY(fromTab(scan.names.last()));
        QElapsedTimer spent;
        spent.start();
        QTRY_VERIFY(spent.elapsed() >= 2);
        QVERIFY(!scan.takeSharedBefore(&spent, 1));
        QVERIFY(!fromTab(scan.names.first()));
        QVERIFY(scan.takeSharedBefore(nullptr, 0));
        for (const QString& name : qAsConst(scan.names))
            QVERIFY2(fromTab(name), qPrintable(name));
        NameSharing::withdraw(&tab);
    }

    // --- the first show of a large tab

    void largeTabFilledInSlices_data()
    {
        QTest::addColumn<QString>("action");   // what the user or the program does while the text goes in
        QTest::addColumn<bool>("shownWhileRead");   // the tab shown before its read beside the window ended
        const QPair<const char*, const char*> actions[] = {
            {"the fill runs to its end", ""}, {"save", "save"}, {"edit attempt", "edit"}, {"undo", "undo"},
            {"find near the end", "find"}, {"search pane", "search"}, {"go to a line near the end", "goto"},
            {"close the tab", "close"}, {"read again from disk", "reload"}, {"exit", "exit"}};
        for (const auto& a : actions) {
            QTest::newRow(a.first) << a.second << false;
            QTest::newRow(qPrintable(QString(a.first) + ", shown while read")) << a.second << true;
        }
    }

    // A large file's tab shows its text a slice at a time; whatever happens
    // meanwhile sees the whole text as read (or as read again), never a part:
    // the file on disk stays, the tab ends with the file's text, unmodified,
    // with no step of the fill to undo, and takes edits again.
    void largeTabFilledInSlices()
    {
        QFETCH(QString, action);
        QFETCH(bool, shownWhileRead);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        QString text;
        int lines = 0;
        for (; text.size() < 1024 * 1024; ++lines)
            text += QString("#define LARGE_%1 (*(volatile unsigned *)0x1f80%2) /* line %1 */\n").arg(lines).arg(lines % 4096, 4, 16, QLatin1Char('0'));
        const QString lastLine = QString("line %1 */").arg(lines - 1);
        const QString file = writeFile(path("fill/large.h"), text);
        w.openFileInEditor(file, true);
        QPointer<KTEditor> e = w.findEditor(file);
        QVERIFY(e);
        QVERIFY(!e->hasCodeEditor());
        QVERIFY(e->isReadingInBackground());
        if (shownWhileRead) {
            // Shown while its text is still read: the text goes in when the
            // read is taken up.
            w.showEditor(e);
            QVERIFY(e->hasCodeEditor());
            QVERIFY(e->isReadingInBackground());
            e->isDebuggable();   // waits for the read beside the window
        } else {
            e->isDebuggable();
            QVERIFY(!e->hasCodeEditor());
            w.showEditor(e);
        }
        QVERIFY(!e->isReadingInBackground());
        auto* editor = e->findChild<QCodeEditor*>();
        QVERIFY(editor);
        QVERIFY(e->isFilling());
        QVERIFY(editor->isReadOnly());
        QVERIFY(editor->document()->characterCount() - 1 < text.size());

        QString expected = text;
        if (action == "save") {
            w.on_actionSave_triggered();
        } else if (action == "edit") {
            QApplication::clipboard()->setText("pasted\n");
            editor->setFocus();
            QTest::keyClicks(editor, "typed");
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClick(editor, Qt::Key_Delete);
            QTest::keySequence(editor, QKeySequence::Paste);
            QTest::keySequence(editor, QKeySequence::Undo);
            editor->paste();   // the widget's own Paste
            QVERIFY(e->isFilling());
        } else if (action == "undo") {
            w.on_actionUndo_triggered();
            QVERIFY(!e->isFilling());   // the rest went in first: there was nothing to undo
        } else if (action == "find") {
            w.ui->findEdit->setText(lastLine);
            w.ui->findNextButton->click();
            QCOMPARE(editor->textCursor().selectedText(), lastLine);
            QCOMPARE(editor->textCursor().blockNumber(), lines - 1);
        } else if (action == "search") {
            w.ui->searchLineEdit->setText(lastLine);
            w.on_searchLineEdit_returnPressed();
            QVERIFY2(w.ui->searchBrowser->toPlainText().contains(QString("  %1\t").arg(lines)),
                     qPrintable(w.ui->searchBrowser->toPlainText().left(200)));
        } else if (action == "goto") {
            e->gotoLine(lines - 1);
            QCOMPARE(editor->textCursor().blockNumber(), lines - 2);
        } else if (action == "close") {
            w.on_actionClose_File_triggered();
            QCOMPARE(w.ui->fileTabs->count(), 0);
        } else if (action == "reload") {
            // Another program writes the file; the window catches up with it.
            expected = QString("int other;\n").repeated(40000);
            writeFile(file, expected);
            KTEditor::catchUpWithDisk(w.editors);
        } else if (action == "exit") {
            w.on_actionExit_triggered();
            QVERIFY(!w.isVisible());
        }
        // A file read again is taken up when its read ends (the old text's
        // fill may end first).
        QTRY_VERIFY_WITH_TIMEOUT(!e->isLoadDeferred() && !e->isFilling(), 60000);
        QCOMPARE(readFile(file), expected);
        QVERIFY(!QFile::exists(file + ".backup"));
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.texts().join("|")));
        QTextDocument* doc = editor->document();
        QVERIFY(doc->toPlainText() == expected);
        QVERIFY(!e->isModified());
        QVERIFY(!doc->isUndoAvailable());
        QVERIFY(!doc->isRedoAvailable());
        QVERIFY(!editor->isReadOnly());
        // The tab takes an edit now, and one Undo takes it back to the file's text.
        QTextCursor start(doc);
        start.insertText("x");
        QVERIFY(e->isModified());
        editor->undo();
        QVERIFY(doc->toPlainText() == expected);
        QVERIFY(!e->isModified());
        QVERIFY(!doc->isUndoAvailable());
    }

    // A large file's tab shown while its file is read beside the window (File
    // > Open with a project open; read again as a build catches up with the
    // disk): a paint draws what the tab holds now and returns while the read
    // runs, as does a build's setting of the file as debuggable; the text
    // read again replaces the old one without colouring it again; the new
    // text arrives whole and coloured.
    void shownTabAnswersWhileRead_data()
    {
        QTest::addColumn<bool>("readAgain");
        QTest::newRow("File > Open, a project open") << false;
        QTest::newRow("read again at a build") << true;
    }
    void shownTabAnswersWhileRead()
    {
        QFETCH(bool, readAgain);
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        const QString folder = path(readAgain ? "shownread/again" : "shownread/open");
        QString first;
        for (int i = 0; first.size() < 600 * 1024; ++i)
            first += QString("#define GEN_%1 (*(volatile unsigned *)0x1f80%2)\n").arg(i).arg(i % 4096, 4, 16, QLatin1Char('0'));
        const QString second = first + "#define GEN_NEW 1\n";
        const QString file = writeFile(folder + "/gen/gen.h", first);
        writeFile(folder + "/proj/main.c", "int main(void)\n{\n    return 0;\n}\n");
        writeFile(folder + "/proj/proj.tvk", "TECH = T4\nTARGET = proj\nBUILD = ROM\nC_SOURCES = main.c\n");
        w.openProject(folder + "/proj/proj.tvk");
        QTRY_VERIFY_WITH_TIMEOUT(projectReadEnded(w), 60000);

        recorder.answers << file;
        w.ui->actionOpen_File->trigger();
        QPointer<KTEditor> tab = w.findEditor(file);
        QVERIFY(tab);
        QCOMPARE(w.ui->fileTabs->currentWidget(), tab.data());
        QCodeEditor* editor = tab->findChild<QCodeEditor*>();
        QVERIFY(editor);
        const auto settled = [&]() {
            return !tab->isLoadDeferred() && !tab->isFilling() && !editor->highlighter()->isHighlightingInSlices();
        };
        QString expected = first;
        QString shown;   // what the tab shows while the read runs
        QVector<QPair<int, int>> changes;   // the document's changes from the catch-up on: removed, added
        QMetaObject::Connection watch;
        if (readAgain) {
            QTRY_VERIFY_WITH_TIMEOUT(settled(), 60000);
            shown = first;
            writeFile(file, second);
            expected = second;
            watch = connect(editor->document(), &QTextDocument::contentsChange, this,
                            [&changes](int, int removed, int added) { changes.append({removed, added}); });
            KTEditor::catchUpWithDisk(w.editors);
        }
        QVERIFY(tab->isReadingInBackground());
        editor->lineNumberArea()->repaint();
        editor->viewport()->repaint();
        tab->setDebuggable(true);   // as a build does
        // A build's type read enters the file: its lines come once the read
        // is taken up.
        LinesBeside coming;
        QStringList lines;
        QVector<int> numbers;
        QVERIFY(RecordSetup::statementLinesOf(*w.project, file, &lines, &numbers, &coming));
        QVERIFY(tab->isReadingInBackground());
        QVERIFY(coming.pending());
        QCOMPARE(editor->toPlainText(), shown);
        QVERIFY(editor->isReadOnly());

        QTRY_VERIFY_WITH_TIMEOUT(settled(), 60000);
        StatementText text;
        QTRY_VERIFY_WITH_TIMEOUT(coming.arrived(text, false), 60000);
        QCOMPARE(text.lines.size(), expected.count('\n'));
        QCOMPARE(text.lines.last(), expected.section('\n', -2, -2));
        QVERIFY(tab->text() == expected);
        QVERIFY(!tab->isModified());
        QVERIFY(!editor->isReadOnly());
        QVERIFY(tab->isDebuggable());
        QCOMPARE(w.symbolEditor(readAgain ? "GEN_NEW" : "GEN_0"), tab.data());
        // The first change replaced the old text: none coloured it before.
        disconnect(watch);
        if (readAgain) {
            QVERIFY(!changes.isEmpty());
            QVERIFY2(changes.first().first != changes.first().second,
                     qPrintable(QString("%1 characters coloured again").arg(changes.first().first)));
        }
        // The last line came in and was coloured.
        const QTextBlock last = editor->document()->lastBlock().previous();
        QVERIFY(last.text().startsWith("#define GEN_"));
        QVERIFY(!last.layout()->formats().isEmpty());
        QVERIFY2(recorder.records.size() == 1, qPrintable(recorder.texts().join("|")));
    }

    // --- symbol registry

    void symbols()
    {
        Window win;
        Tarvik& w = win.w;
        DefinesHost host(&w);
        const QString h1 = writeFile(path("y/one.h"), "#define LED 1\n");
        const QString h2 = writeFile(path("y/two.h"), "\n\n#define LED 2\n#define LEDS 3\n");
        KTEditor* e1 = openInTab(w, h1);
        KTEditor* e2 = openInTab(w, h2);
        for (KTEditor* e : {e1, e2}) {
            e->setHost(&host);
            QVERIFY(e->registerSymbols());
        }
        QCOMPARE(w.symbolEditor("LED"), e2);  // the file read last wins
        QVERIFY(!w.symbolEditor("led"));
        QVERIFY(!w.symbolEditors.contains("led"));  // asking adds nothing
        w.registerSymbol("", e1);
        w.registerSymbol("X", nullptr);
        QVERIFY(!w.symbolEditor(""));
        QVERIFY(!w.symbolEditor("X"));
        QCOMPARE(w.symbolCompletions("LE").size(), 2);
        QVERIFY(w.symbolCompletions("LE").contains("LED"));  // a name that begins another

        w.ui->fileTabs->removeTab(w.ui->fileTabs->indexOf(e2));
        w.gotoSymbol("LED");  // no project: nothing
        QCOMPARE(w.ui->fileTabs->indexOf(e2), -1);

        auto* project = new KTProject(&w);
        project->setPath(path("y"));
        w.setProject(project);
        w.gotoSymbol("LED");
        QVERIFY(w.ui->fileTabs->indexOf(e2) >= 0);
        QCOMPARE(w.ui->fileTabs->currentWidget(), e2);
        QCOMPARE(e2->codeEditor()->textCursor().blockNumber(), 2);
        w.gotoSymbol("NONE");
        QCOMPARE(w.ui->fileTabs->currentWidget(), e2);
        for (KTEditor* e : {e1, e2})
            e->setHost(nullptr);
    }
};

QTEST_MAIN(TestShellTabs)
#include "test_shelltabs.moc"
