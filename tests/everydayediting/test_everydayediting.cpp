// Everyday editing through the main window, as a user's keys and clicks:
// which editor an action takes, nothing typed is lost, the output pane shows
// what a build says, and the file tree, the find bar and the serial settings
// act where the user looks.

#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>

#include "buildwait.h"
#include "globals.h"
#include "kteditor.h"
#include "ktproject.h"
#include "processthread.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "../shellwindow/shellfixture.h"

namespace {

// Makes missing folders, replaces an old file and returns the path, so that a call can stand
// inside open(). The bytes go out as given, with no change of line ends, and the file is closed on
// return, before anybody reads it.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// A file that cannot be opened gives "(none)", which keeps a missing file apart from an empty one;
// the backup checks depend on it.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("(none)");
}

// Types text as keys; a line feed is the Return key.
void typeText(QWidget* w, const QString& text)
{
    // "// mine\n" splits into "// mine" and an empty piece. Return is sent before each piece but
    // the first, so the result is the words, one Return and nothing more.
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClicks(w, lines[i]);
    }
}

// Asks the window system and also sets the active window in QApplication itself, then waits. The
// result is false if the window did not become active in time.
bool activate(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// A shown, active main window; every box and dialog is answered by `prompts`.
struct Road
{
    // Declared before the window, so it is created first and destroyed last, and is there for
    // questions asked while the window comes and goes.
    PromptRecorder prompts;
    Window win;
    Tarvik& w = win.w;

    Road()
    {
        w.resize(1000, 800);
        w.show();
        activate(&w);
    }
    // Also runs when a failed QVERIFY or QCOMPARE returns early from a test. It comes before the
    // members are destroyed, so the window goes down with no document marked as modified.
    ~Road()
    {
        for (KTEditor* e : qAsConst(w.editors))
            e->codeEditor()->document()->setModified(false);  // nothing left to ask at the end
    }

    // File > Open with the dialog answered by the path.
    KTEditor* open(const QString& path)
    {
        // Put in front of the answers a test has queued already. In openingAgainAsksFirst the
        // dialog takes this path, and the box that follows takes the queued button.
        prompts.answers.prepend(path);
        w.ui->actionOpen_File->trigger();
        return w.findEditor(path);
    }
    void openProject(const QString& path)
    {
        prompts.answers.prepend(path);
        w.ui->actionOpen_Project->trigger();
    }
    // A click into an editor's text, as the user starts typing there.
    void clickInto(KTEditor* e)
    {
        // The viewport, not the editor widget itself, receives the mouse in a scroll area. The
        // point lies at the start of the first line, so what is typed next comes before the file's
        // own text.
        QTest::mouseClick(e->codeEditor()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    }
    QString output() { return w.ui->textBrowser->toPlainText(); }
};

// Copies an example of the installation into a folder of the test's own.
QString copyExample(const QString& name, const QString& to)
{
    // The environment variable must name the installation. Only the files directly in the
    // example's folder are copied, and QFile::copy does not overwrite, so each caller passes a
    // folder not used before. The path returned is that of the project file, which bears the name
    // of the example.
    const QDir from(qEnvironmentVariable("TARVIK_INSTALL") + "/example/basic/" + name);
    QDir().mkpath(to);
    for (const QString& f : from.entryList(QDir::Files))
        QFile::copy(from.filePath(f), to + "/" + f);
    return to + "/" + name + ".tvk";
}

// Lists the tree from top to bottom, each parent before its children, with two blanks for each
// level: a file below "gpioblink/" comes out as "  main.c".
QStringList treeDump(QTreeWidget* tree)
{
    QStringList rows;
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        rows << QString(depth * 2, ' ') + item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return rows;
}

// Searches by the tool tip, which holds the full path, as the visible text is just a name that two
// folders can share. The null result is how tests see that a file is not in the tree.
QTreeWidgetItem* treeRow(QTreeWidget* tree, const QString& fullPath)
{
    // The wildcard together with the recursive flag yields the rows of all levels.
    for (QTreeWidgetItem* item : tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
        if (item->toolTip(0) == fullPath)
            return item;
    return nullptr;
}

} // namespace

// One object serves the whole run, so its temporary folder is shared by all tests and rows. Each
// test keeps to a subfolder of its own, often named after the data row, so that files left by one
// do not show in another.
class TestEverydayEditing : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) { return dir.filePath(name); }

private slots:
    // Qt Test calls this before each test and each row, so nothing runs without a folder to write
    // in.
    void init() { QVERIFY(dir.isValid()); }

    // ---- the editor the user sees is the one every action takes

    void actionsTakeTheEditorInFront_data()
    {
        QTest::addColumn<QString>("action");
        // Each row starts from "foo foo" on disk with an "x" typed in front. Saving is the one
        // action that brings the "x" to the disk.
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QString>("inEditor");
        QTest::addColumn<QString>("selected");
        QTest::newRow("Alt+S saves it") << "save" << "xfoo foo\n" << "xfoo foo\n" << "";
        QTest::newRow("Find selects in it") << "find" << "foo foo\n" << "xfoo foo\n" << "foo";
        // The search begins behind the typed "x", so the first "foo" is replaced, and the
        // replacement stays selected.
        QTest::newRow("Replace changes it") << "replace" << "foo foo\n" << "xbar foo\n" << "bar";
    }

    void actionsTakeTheEditorInFront()
    {
        QFETCH(QString, action);
        QFETCH(QString, onDisk);
        QFETCH(QString, inEditor);
        QFETCH(QString, selected);
        Road r;
        const QString file = writeFile(path("front/a.c"), "foo foo\n");
        KTEditor* a = r.open(file);
        QVERIFY(a);
        r.clickInto(a);
        QTest::keyClick(&r.w, Qt::Key_N, Qt::AltModifier);  // File > New: an editor window of its own
        QCOMPARE(r.w.editors.size(), 2);
        // The new editor is the last in the list. It is the wrong target an action could pick
        // here, as the window opened most recently.
        KTEditor* fresh = r.w.editors.last();
        QVERIFY(activate(fresh));  // the desktop gives the new window the keyboard
        QVERIFY(activate(&r.w));   // back to the main window: its editor has the focus again
        // Home puts the "x" at the start of the line wherever the click left the cursor.
        QTest::keyClick(a->codeEditor(), Qt::Key_Home);
        QTest::keyClicks(a->codeEditor(), "x");
        // Only what the action itself asks should count below.
        r.prompts.clear();
        if (action == "save") {
            QTest::keyClick(a->codeEditor(), Qt::Key_S, Qt::AltModifier);
        } else {
            r.w.ui->findWindow->show();
            r.w.ui->findEdit->setText("foo");
            if (action == "replace") {
                r.w.ui->replaceButton->setChecked(true);
                r.w.ui->replaceEdit->setText("bar");
            }
            r.w.ui->findNextButton->click();
        }
        QCOMPARE(readFile(file), onDisk);
        QVERIFY(a->text().startsWith(inEditor));
        QCOMPARE(a->codeEditor()->textCursor().selectedText(), selected);
        // The new window is still empty, so the action did not go there.
        QVERIFY(fresh->text().trimmed().isEmpty());
        QVERIFY2(r.prompts.records.isEmpty(), qPrintable(r.prompts.titles().join(",")));  // no name asked for
        fresh->close();
    }

    // Save and Save As pressed in a File > New window act on the window the
    // user clicked and typed in, also after the main window's tab had the
    // keyboard (the offscreen platform moves no keyboard on a click: the
    // click and the keys themselves say where the user works).
    void saveKeysInTheNewWindowTakeIt_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("tab");
        // Save on a document without a name also has to ask for one, so all three rows expect a
        // single save dialog.
        QTest::newRow("Save, a typed tab") << int(Qt::AltModifier) << true;
        QTest::newRow("Save As, a typed tab") << int(Qt::ControlModifier | Qt::AltModifier) << true;
        QTest::newRow("Save As, no tab") << int(Qt::ControlModifier | Qt::AltModifier) << false;
    }
    void saveKeysInTheNewWindowTakeIt()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, tab);
        Road r;
        // A folder for each row, so the name chosen below does not exist yet and no question about
        // replacing a file comes in between.
        const QString folder = path(QString("newsave/%1").arg(QTest::currentDataTag()));
        const QString file = writeFile(folder + "/main.c", "int main(void);\n");
        const QString named = folder + "/new1.h";
        // Stays null in the row without a tab; the later uses of it depend on `tab`.
        KTEditor* a = tab ? r.open(file) : nullptr;
        if (tab) {
            r.clickInto(a);
            QTest::keyClicks(a->codeEditor(), "tab ");
        }
        QTest::keyClick(&r.w, Qt::Key_N, Qt::AltModifier);  // File > New
        KTEditor* fresh = r.w.editors.last();
        QVERIFY(fresh != a);
        QVERIFY(activate(fresh));
        // Makes the main window the last one activated. Only the click and the typing that follow
        // point to the new window, which is what the test is about.
        QVERIFY(activate(&r.w));  // a look at the main window
        r.clickInto(fresh);
        QTest::keyClicks(fresh->codeEditor(), "#define NEW 1");
        r.prompts.clear();
        // Queued after the records are cleared, this is the name given to the save dialog.
        r.prompts.answers << named;
        QTest::keyClick(fresh->codeEditor(), Qt::Key_S, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(r.prompts.records.size(), 1);
        QCOMPARE(r.prompts.records.first().kind, PromptRecord::SaveFile);
        QVERIFY2(readFile(named).startsWith("#define NEW 1"), qPrintable(readFile(named)));
        QCOMPARE(fresh->getFileName(), named);
        QVERIFY(!fresh->isModified());
        // The old tab was neither written to its file nor marked as saved, though it was edited
        // first.
        QCOMPARE(readFile(file), QString("int main(void);\n"));
        if (tab)
            QVERIFY(a->isModified() && a->text().startsWith("tab int main"));
        fresh->close();
    }

    // ---- Edit menu

    void editMenuActsOnTheEditorWithItsOwnKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("standardKey");
        // "two" is selected at the start, so typing "z" turns "one two" into "one z". That is the
        // edit which Undo takes back and Redo restores. An empty value types nothing and leaves
        // the selection for the other actions.
        QTest::addColumn<QString>("typed");  // typed over the selection first
        QTest::addColumn<bool>("undoFirst");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("Undo") << "actionUndo" << int(QKeySequence::Undo) << "z" << false << "one two" << ""
                              << "clip";
        // Redo needs something undone, so this row triggers Undo first.
        QTest::newRow("Redo") << "actionRedo" << int(QKeySequence::Redo) << "z" << true << "one z" << "" << "clip";
        QTest::newRow("Cut") << "actionCut" << int(QKeySequence::Cut) << "" << false << "one " << "" << "two";
        QTest::newRow("Copy") << "actionCopy" << int(QKeySequence::Copy) << "" << false << "one two" << "two"
                              << "two";
        QTest::newRow("Paste") << "actionPaste" << int(QKeySequence::Paste) << "" << false << "one clip" << ""
                               << "clip";
        QTest::newRow("Delete") << "actionDelete" << int(QKeySequence::Delete) << "" << false << "one " << ""
                                << "clip";
        QTest::newRow("Select All") << "actionSelect_All" << int(QKeySequence::SelectAll) << "" << false
                                    << "one two" << "one two" << "clip";
    }

    void editMenuActsOnTheEditorWithItsOwnKeys()
    {
        QFETCH(QString, action);
        QFETCH(int, standardKey);
        QFETCH(QString, typed);
        QFETCH(bool, undoFirst);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(QString, clipboard);
        Road r;
        auto* menuAction = r.w.findChild<QAction*>(action);
        QVERIFY(menuAction);
        QVERIFY(r.w.ui->menuEdit->actions().contains(menuAction));
        // A standard key can have several bindings, depending on the platform. The first is taken,
        // or an empty sequence if there is none.
        const QKeySequence key = QKeySequence::keyBindings(QKeySequence::StandardKey(standardKey)).value(0);
        QCOMPARE(menuAction->shortcut(), key);  // the menu shows the key the editor answers to

        // Once through the menu, once through the key in the editor: the same result.
        for (bool byKey : {false, true}) {
            // The two passes use the files 0.c and 1.c, so the second one gets an editor with the
            // original text and no undo steps from the first.
            KTEditor* e = r.open(writeFile(path(QString("edit/%1.c").arg(byKey)), "one two"));
            QVERIFY(e);
            r.clickInto(e);
            // Set again in each pass, because Cut and Copy replaced it in the pass before.
            QApplication::clipboard()->setText("clip");
            QTextCursor c = e->codeEditor()->textCursor();
            c.setPosition(4);
            c.setPosition(7, QTextCursor::KeepAnchor);
            e->codeEditor()->setTextCursor(c);
            QTest::keyClicks(e->codeEditor(), typed);
            if (undoFirst)
                r.w.ui->actionUndo->trigger();
            if (byKey)
                QTest::keySequence(e->codeEditor(), key);
            else
                menuAction->trigger();
            QCOMPARE(e->text(), text);
            // Seven characters are the length of "one two", the longest selection expected.
            // Anything selected beyond them is not compared.
            QCOMPARE(e->codeEditor()->textCursor().selectedText().left(7), selected);
            QCOMPARE(QApplication::clipboard()->text(), clipboard);
        }
    }

    void typedClosingQuoteStepsOver()
    {
        Road r;
        KTEditor* e = r.open(writeFile(path("quote/a.c"), ""));
        r.clickInto(e);
        // The first quote brings its partner along, and the second one typed steps over that
        // partner. If it were inserted instead, a surplus quote would stand at the end.
        QTest::keyClicks(e->codeEditor(), "s = \"hi\";");
        QCOMPARE(e->text(), QString("s = \"hi\";"));   // the file as typed, nothing after it
    }

    // ---- the find bar keeps the focus and the clipboard

    void findKeepsTheFocusAndTheClipboard()
    {
        Road r;
        KTEditor* e = r.open(writeFile(path("find/a.c"), "foo foo foo\n"));
        QApplication::clipboard()->setText("mine");
        r.w.ui->actionFind_Replace_Window->trigger();
        r.w.ui->findEdit->setFocus();
        QTest::keyClicks(r.w.ui->findEdit, "foo");
        QTest::keyClick(r.w.ui->findEdit, Qt::Key_Return);
        // Sent to whichever widget has the focus now, as a real key would be. Had the search moved
        // the focus to the editor, this Return would replace the selected "foo" in the text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Enter twice: the next one
        QCOMPARE(QApplication::focusWidget(), r.w.ui->findEdit);
        QVERIFY(e->text().startsWith("foo foo foo\n"));
        // The first Return selects the word at 0 and the second the one at 4.
        QCOMPARE(e->codeEditor()->textCursor().selectionStart(), 4);

        r.w.ui->replaceButton->click();
        r.w.ui->replaceEdit->setFocus();
        QTest::keyClicks(r.w.ui->replaceEdit, "bar");
        QTest::keyClick(r.w.ui->replaceEdit, Qt::Key_Return);
        // The word at 4 is still selected from the search, so replacing goes on behind it and
        // changes the third "foo", at 8.
        QVERIFY(e->text().startsWith("foo foo bar\n"));
        QCOMPARE(QApplication::focusWidget(), r.w.ui->replaceEdit);
        QCOMPARE(QApplication::clipboard()->text(), QString("mine"));
    }

    // ---- the output pane shows what a build and an error say

    void outputPaneShowsBuildsAndErrors_data()
    {
        // Either the object name of an action or "bad project", which opens a broken project file
        // instead.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("printed");
        QTest::newRow("Build") << "actionBuild" << "No project loaded";
        QTest::newRow("Build Debug") << "actionBuild_Debug" << "No project loaded";
        QTest::newRow("Clean") << "actionClean" << "No project loaded";
        // The project text used for this row has two equals signs in its first line, which is
        // where the error is reported.
        QTest::newRow("project text error") << "bad project" << "format error at line 1";
    }

    void outputPaneShowsBuildsAndErrors()
    {
        QFETCH(QString, step);
        QFETCH(QString, printed);
        Road r;
        QVERIFY(r.w.ui->infoWidget->isHidden());  // hidden at start
        // Another tab is put in front, so that index 0 below proves the switch to the output.
        r.w.ui->tabWidget->setCurrentIndex(2);
        if (step == "bad project")
            r.openProject(writeFile(path("bad/bad.tvk"), "A = B = C\n"));
        else
            r.w.findChild<QAction*>(step)->trigger();
        // The pane was hidden above, so the message must also have opened it.
        QVERIFY(r.w.ui->infoWidget->isVisible());
        QCOMPARE(r.w.ui->tabWidget->currentIndex(), 0);
        QVERIFY2(r.output().contains(printed), qPrintable(r.output()));
    }

    // ---- opening what is already open asks before its text is replaced

    void openingAgainAsksFirst_data()
    {
        // The three ways to open something again are the file dialog, a row of the tree and the
        // project. With three answers each they make nine rows.
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("editKept");
        QTest::addColumn<bool>("saved");
        const QList<QPair<const char*, QMessageBox::StandardButton>> answers = {
            {"Save", QMessageBox::Save}, {"Discard", QMessageBox::Discard}, {"Cancel", QMessageBox::Cancel}};
        for (const char* what : {"file", "tree", "project"}) {
            for (const auto& a : answers) {
                // Discard alone loses the typed text and Save alone writes it. Cancel does
                // neither, so the text is kept but not saved.
                QTest::addRow("%s, %s", what, a.first)
                    << QString(what) << int(a.second) << (a.second != QMessageBox::Discard)
                    << (a.second == QMessageBox::Save);
            }
        }
    }

    void openingAgainAsksFirst()
    {
        QFETCH(QString, what);
        QFETCH(int, answer);
        QFETCH(bool, editKept);
        QFETCH(bool, saved);
        Road r;
        // A new copy for each row, since a row that saves changes main.c.
        const QString tvk = copyExample("gpioblink", path(QString("again/%1/gpioblink").arg(QTest::currentDataTag())));
        const QString main = QFileInfo(tvk).absolutePath() + "/main.c";
        const QString original = readFile(main);
        r.openProject(tvk);
        // Kept for the Cancel row, where the same project object must still be open.
        KTProject* first = r.w.project;
        KTEditor* e = r.open(main);
        QVERIFY(e);
        r.clickInto(e);
        // The edit makes the document modified, without which there would be nothing to ask about.
        typeText(e->codeEditor(), "// mine\n");
        r.prompts.clear();
        r.prompts.answers << answer;
        if (what == "file")
            r.open(main);
        else if (what == "tree") {
            QTreeWidgetItem* row = treeRow(r.w.ui->fileTree, main);
            QVERIFY2(row, qPrintable(treeDump(r.w.ui->fileTree).join("|")));
            // Called directly in place of a double click on the row.
            r.w.fileClicked(row, 0);
        }
        else
            r.openProject(tvk);
        // The file dialogs are recorded too, so the message boxes are picked out before they are
        // counted.
        QList<PromptRecord> boxes;
        for (const PromptRecord& p : qAsConst(r.prompts.records))
            if (p.kind == PromptRecord::Box)
                boxes << p;
        // On a failure the text of the second box is printed. value(1) gives a default record if
        // there is none, where operator[] would be out of range.
        QVERIFY2(boxes.size() == 1, qPrintable(boxes.value(1).text));
        QCOMPARE(boxes[0].text, QString("The following files have been modified."));
        // The list of files starts with the edited source, by its full path.
        QVERIFY(boxes[0].informativeText.startsWith(main + "\n"));
        QCOMPARE(e->text().contains("// mine"), editKept);
        QCOMPARE(readFile(main).contains("// mine"), saved);
        if (!saved)
            QCOMPARE(readFile(main), original);
        // True after Cancel only: Save has written the text, and Discard has read the file again.
        QCOMPARE(e->isModified(), editKept && !saved);
        if (what == "project" && answer == QMessageBox::Cancel)
            QCOMPARE(r.w.project, first);  // the open project stays
        // Still the same editor object, in front, and not a second tab for the same file.
        QCOMPARE(r.w.ui->fileTabs->currentWidget(), e);
    }

    void projectReadKeepsUnsavedText()
    {
        // Save Project reads the project text again; an edited source keeps its text.
        Road r;
        const QString tvk = copyExample("gpioblink", path("keep/gpioblink"));
        r.openProject(tvk);
        KTEditor* e = r.w.findEditor(QFileInfo(tvk).absolutePath() + "/main.c");
        QVERIFY(e);
        typeText(e->codeEditor(), "// mine\n");
        // Saving the project does not save its sources: the edit is still in the editor and still
        // marked as unsaved.
        r.w.ui->actionSave_Project->trigger();
        QVERIFY(e->text().contains("// mine"));
        QVERIFY(e->isModified());
    }

    // ---- a file another program changed is not overwritten without a word

    void changedOnDiskAsksBeforeOverwriting_data()
    {
        QTest::addColumn<bool>("changedOnDisk");
        // -1 stands for no question expected, so no answer is queued.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("onDisk");
        // Saving keeps the former content of the file as the backup. That is "old" if nobody else
        // wrote it and "theirs" if another program did, so that version is not lost.
        QTest::addColumn<QString>("backup");
        QTest::newRow("unchanged: saved without a question") << false << -1 << "mine\nold\n" << "old\n";
        QTest::newRow("changed, Save: its version is the backup")
            << true << int(QMessageBox::Save) << "mine\nold\n" << "theirs\n";
        // Cancel writes nothing at all, and so makes no backup either.
        QTest::newRow("changed, Cancel: kept") << true << int(QMessageBox::Cancel) << "theirs\n" << "(none)";
    }

    void changedOnDiskAsksBeforeOverwriting()
    {
        QFETCH(bool, changedOnDisk);
        QFETCH(int, answer);
        QFETCH(QString, onDisk);
        QFETCH(QString, backup);
        Road r;
        const QString file = writeFile(path(QString("disk/%1/a.c").arg(QTest::currentDataTag())), "old\n");
        KTEditor* e = r.open(file);
        r.clickInto(e);
        typeText(e->codeEditor(), "mine\n");
        // Written directly to the disk after the editor has read the file, as another program
        // would do it.
        if (changedOnDisk)
            writeFile(file, "theirs\n");
        r.prompts.clear();
        if (answer >= 0)
            r.prompts.answers << answer;
        QTest::keyClick(e->codeEditor(), Qt::Key_S, Qt::AltModifier);
        // The count shows both sides: a question when the file changed, and silence when it did
        // not.
        QCOMPARE(r.prompts.records.size(), changedOnDisk ? 1 : 0);
        if (changedOnDisk) {
            QCOMPARE(r.prompts.records[0].title, QString("Application"));
            QVERIFY(r.prompts.records[0].text.contains("changed on disk"));
        }
        QCOMPARE(readFile(file), onDisk);
        QCOMPARE(readFile(file + ".backup"), backup);
        // The document counts as saved only if the editor's text reached the disk; after Cancel it
        // stays modified.
        QCOMPARE(e->isModified(), onDisk != "mine\nold\n");
    }

    // ---- a deleted source leaves the link

    void deletedSourceLeavesTheLink()
    {
        Road r;
        const QString folder = path("gone");
        // TARVIK_SOURCE must name the source tree, from which the small demo project is copied so
        // that building does not write into it.
        const QString fixture = qEnvironmentVariable("TARVIK_SOURCE") + "/tests/buildproject/fixture/";
        QDir().mkpath(folder);
        for (const QString& f : {"start.s", "main.c", "board.h", "demo.tvk"})
            QVERIFY(QFile::copy(fixture + f, folder + "/" + f));
        // Added before the project is opened, so the first build compiles and links it.
        writeFile(folder + "/extra.c", "int extraCount(void) { return 7; }\n");
        r.openProject(folder + "/demo.tvk");
        // Triggers the build and then waits for the queue, so its commands are finished when the
        // output and the files are looked at.
        const auto build = [&r]() {
            r.w.ui->actionBuild->trigger();
            return waitForBuildQueue(r.w.project);
        };
        QVERIFY(build());
        // Both objects are named on the link line. This shows that extra.c was part of the
        // program, without which its absence later would prove nothing.
        QVERIFY2(r.output().contains("release/extra.o release/main.o"), qPrintable(r.output()));
        const qint64 withExtra = QFileInfo(folder + "/release/demo.bin").size();
        QFile::remove(folder + "/extra.c");
        // The output pane keeps the text of the first build. Its length marks where the second
        // begins, so `said` holds the new lines only.
        const int before = r.output().size();
        QVERIFY(build());
        const QString said = r.output().mid(before);
        // No source was changed, only one removed, so comparing the times of sources and objects
        // would find no work. The link still has to run again.
        QVERIFY2(!said.contains("Nothing to build"), qPrintable(said));
        QVERIFY2(said.contains("mips-elf-ld") && !said.contains("extra.o"), qPrintable(said));
        QVERIFY(QFileInfo(folder + "/release/demo.bin").size() < withExtra);  // the code of extra.c is gone
        QVERIFY(!treeRow(r.w.ui->fileTree, folder + "/extra.c"));
    }

    // ---- the serial settings keep the port in use

    void serialSettingsKeepACustomPort()
    {
        Road r;
        SettingsDialog* dialog = r.w.settingsDialog;
        QComboBox* ports = dialog->ui->serialPortInfoListBox;
        r.w.ui->sportconfbtn->click();  // Configure
        QVERIFY(dialog->isVisible());
        // The last entry is for a port typed by hand. It is chosen before lineEdit() is used,
        // which is null while a combo box is not editable.
        ports->setCurrentIndex(ports->count() - 1);  // "Custom"
        QTest::keyClicks(ports->lineEdit(), "/dev/pts/77");
        QTest::mouseClick(dialog->ui->applyButton, Qt::LeftButton);
        QCOMPARE(dialog->settings().name, QString("/dev/pts/77"));

        r.w.ui->sportconfbtn->click();  // shown again: on the port in use
        // If the dialog came up on another entry, pressing Apply without a change would silently
        // switch the port. The second Apply below checks just that.
        QCOMPARE(ports->currentText(), QString("/dev/pts/77"));
        QTest::mouseClick(dialog->ui->applyButton, Qt::LeftButton);
        QCOMPARE(dialog->settings().name, QString("/dev/pts/77"));
    }

    // ---- the file tree: the project's files, named in its folder

    void fileTreeShowsTheProjectsFiles()
    {
        Road r;
        const QString one = copyExample("gpioblink", path("tree/one/gpioblink"));
        const QString two = copyExample("uartecho", path("tree/two/uartecho"));
        const QString oneFolder = QFileInfo(one).absolutePath();
        r.openProject(one);
        QTreeWidget* tree = r.w.ui->fileTree;
        QStringList rows = treeDump(tree);
        // The folder comes first and its files follow in alphabetical order, by name and not by
        // path.
        QCOMPARE(rows.mid(0, 3), QStringList({"gpioblink/", "  ktconfig.h", "  main.c"}));
        QTreeWidgetItem* main = treeRow(tree, oneFolder + "/main.c");
        QVERIFY(main);
        QCOMPARE(main->text(0), QString("main.c"));
        // Rows of the top level have no indentation in the dump, so each is compared with others
        // of its own level.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)  // no two rows alike
            QCOMPARE(rows.count(tree->topLevelItem(i)->text(0)), 1);
        r.w.fileClicked(main, 0);  // a double click opens it
        QCOMPARE(r.w.currentEditor()->getFileName(), oneFolder + "/main.c");

        r.openProject(two);  // the other project's files leave the tree
        rows = treeDump(tree);
        QVERIFY(rows.contains("uartecho/"));
        QVERIFY(!rows.contains("gpioblink/"));
        // Looked up by full path, as the second project can have a main.c of its own.
        QVERIFY(!treeRow(tree, oneFolder + "/main.c"));

        const QString twoFolder = QFileInfo(two).absolutePath();
        // Written straight to the disk, so the tree learns of it when Save Project reads the
        // folder again.
        writeFile(twoFolder + "/later.c", "int later;\n");
        r.w.ui->actionSave_Project->trigger();  // read again: a new file comes, a deleted one goes
        QVERIFY(treeRow(tree, twoFolder + "/later.c"));
        QFile::remove(twoFolder + "/later.c");
        r.w.ui->actionSave_Project->trigger();
        QVERIFY(!treeRow(tree, twoFolder + "/later.c"));
    }

    // Load Example asks for a folder and opens a copy made there, never the
    // installation's own files; a second load opens the copy as it is; the
    // installation is refused as the folder, and a cancel opens nothing.
    void loadExampleOpensACopy()
    {
        Road r;
        // Stands for the folder the user picks. It is apart from `dir`, and empty at the start, so
        // the first load has to make the copy.
        QTemporaryDir mine;
        QAction* example = nullptr;
        for (QAction* a : qAsConst(r.w.exampleActions))
            if (a->text() == "gpioblink")
                example = a;
        QVERIFY(example);
        const QString copy = mine.path() + "/gpioblink";
        r.prompts.answers << QString(); // cancelled
        example->trigger();
        QVERIFY(!r.w.project);
        // The folder holding the installed examples is given as the target, and still no project
        // may be open afterwards.
        r.prompts.answers << installDir + "/example/basic";
        example->trigger();
        QVERIFY(!r.w.project);
        QCOMPARE(r.prompts.records.last().title, QString("Load Example"));
        r.prompts.answers << mine.path();
        example->trigger();
        QVERIFY(r.w.project);
        // Both sides are resolved first, because a temporary folder can be reached through a
        // symbolic link and the same place would then have two spellings.
        QCOMPARE(QDir(r.w.project->getPath()).canonicalPath(), QDir(copy).canonicalPath());
        // QFile::copy carries the permissions along, so a copy from a write-protected installation
        // could come out read-only, and the user could not save in it.
        QVERIFY(QFileInfo(copy + "/main.c").isWritable());
        // Gives null if the tab in front is not an editor, which the next line checks. The readme
        // should be in front, not a source.
        auto* front = qobject_cast<KTEditor*>(r.w.ui->fileTabs->currentWidget());
        QVERIFY(front);
        QCOMPARE(front->getFileName(), copy + "/readme.txt");
        QVERIFY(front->text().startsWith("gpioblink - GPIO toggle"));
        QCOMPARE(r.w.currentEditor(), front);
        r.w.exampleGuide.hide();

        // A copy the user changed is kept.
        writeFile(copy + "/main.c", "int changed;\n");
        r.prompts.answers << mine.path();
        example->trigger();
        QFile main(copy + "/main.c");
        QVERIFY(main.open(QIODevice::ReadOnly));
        // Read from the file itself: the second load took the copy as it was and said so in the
        // output pane.
        QCOMPARE(main.readAll(), QByteArray("int changed;\n"));
        QVERIFY(r.output().contains("made before"));
        r.w.exampleGuide.hide();
    }
};

// Supplies main() with a QApplication and runs the test slots in the order they are declared.
QTEST_MAIN(TestEverydayEditing)
#include "test_everydayediting.moc"
