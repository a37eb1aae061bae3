#include "tarvik.h"

#include "filebackup.h"
#include "globals.h"
#include "kteditor.h"
#include "ktproject.h"
#include "processthread.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "releasebeside.h"
#include "xcompilerdialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidgetItem>

namespace {

// Takes the names of the tabs that go out of the window's table of names in
// one pass: when most go, the few that stay are copied into a new table and
// the old one is freed beside the window (a million names take seconds).
void dropNamesOf(QHash<QString, KTEditor*>& names, const QSet<KTEditor*>& going)
{
    int staying = 0;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        staying += !going.contains(it.value());
    if (staying == names.size())
        return;
    if (staying > names.size() / 2) {
        for (auto it = names.begin(); it != names.end();)
            it = going.contains(it.value()) ? names.erase(it) : std::next(it);
        return;
    }
    QHash<QString, KTEditor*> kept;
    kept.reserve(staying);
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (!going.contains(it.value()))
            kept.insert(it.key(), it.value());
    releaseBeside(names);
    names.swap(kept);
}

// The tab title of an editor: the last piece of its file name.
QString tabTitle(const KTEditor* editor)
{
    return editor->getFileName().split(QLatin1Char('/')).last();
}

// An editor's file as a question about unsaved text names it.
QString unsavedName(const KTEditor* editor)
{
    return editor->getFileName().isEmpty() ? QString("(new file)") : editor->getFileName();
}

// The other editors of the editor's file that hold no changes: saved under
// the name of a file open in another editor, one document holds the file's
// text, and the other views go (their text is the file's as it was).
QVector<KTEditor*> otherViews(const QVector<KTEditor*>& editors, const KTEditor* editor)
{
    QVector<KTEditor*> others;
    for (KTEditor* other : editors) {
        if (other != editor && !editor->getFileName().isEmpty() && other->getFileName() == editor->getFileName()
            && !other->isModified())
            others << other;
    }
    return others;
}

} // namespace

KTEditor* Tarvik::createEditor(const QString& fileName)
{
    auto* editor = new KTEditor(fileName, nullptr);
    editor->setMainWindow(this);
    editors.append(editor);
    if (!editorIndexStale && !editorsByName.contains(editor->getFileName()))
        editorsByName.insert(editor->getFileName(), editor);
    connect(editor, &KTEditor::fileNameChanged, this, [this] { editorIndexStale = true; });
    // A large file read beside the window: the listed reads go on with it.
    const auto goOn = [this]() {
        if (!listedSliceQueued && !listedEditors.isEmpty()) {
            listedSliceQueued = true;
            QTimer::singleShot(0, this, &Tarvik::loadListedSlice);
        }
    };
    connect(editor, &KTEditor::backgroundReadReady, this, goOn);
    connect(editor, &QObject::destroyed, this, goOn);
    return editor;
}

void Tarvik::on_actionNew_triggered()
{
    KTEditor* editor = createEditor(QString());
    setCurrentEditor(editors.size() - 1);
    // A window of its own: the main window's keys (Save, Save As ...) reach it too.
    for (QAction* action : findChildren<QAction*>()) {
        if (!action->shortcut().isEmpty() && action->shortcutContext() == Qt::WindowShortcut)
            editor->addAction(action);
    }
    editor->show();
    ui->statusBar->showMessage("New File", 2000);
}

void Tarvik::on_actionOpen_File_triggered()
{
    const QString folder = project ? project->getPath() : QString();
    const QString path = Prompts::openFileName(this, "Open File", folder);
    if (path.isEmpty())
        return;
    if ((folder.isEmpty() || !path.startsWith(folder + "/")) && !outsideFiles.contains(path))
        outsideFiles << path;
    openAndShow(path);
}

void Tarvik::openAndShow(const QString& path)
{
    // Opening a file again reads it from disk: text not yet saved is not
    // thrown away without the user's word.
    KTEditor* open = findEditor(path);
    if (open && open->isModified()) {
        const QMessageBox::StandardButton answer = Prompts::askToSaveChanges(this, {open->getFileName()});
        if (answer == QMessageBox::Discard)
            open->codeEditor()->document()->setModified(false);
        else if (answer == QMessageBox::Save)
            open->saveFile();
        if (open->isModified()) {  // cancelled, or the save failed: the text stays
            showEditor(open);
            setCurrentEditor(indexOfEditor(open));
            return;
        }
    }
    openFileInEditor(path, true);
    if (KTEditor* editor = findEditor(path)) {
        showEditor(editor);
        editor->show();
    }
}

void Tarvik::openFileInEditor(QString path, bool makeCurrent)
{
    KTEditor* editor = findEditor(path);
    if (!editor)
        editor = createEditor(path);
    if (QFileInfo(path).isFile())
        addFileToTree(path);
    if (makeCurrent)
        setCurrentEditor(indexOfEditor(editor));
    // A project read opens its files again; an editor holding text not yet
    // saved keeps it (the user was asked where an open would replace it).
    if (editor->isModified())
        return;
    editor->readFile(path);   // a large file beside the window
    editor->activateWindow();
    if (!installDir.isEmpty() && path.contains(installDir, Qt::CaseSensitive))
        editor->setReadOnly(true);
    editor->sayWhenRead("File loaded");
}

void Tarvik::listFileInEditor(QString path, bool makeCurrent)
{
    KTEditor* editor = findEditor(path);
    if (!editor)
        editor = createEditor(path);
    if (QFileInfo(path).isFile())
        addFileToTree(path);
    if (makeCurrent) {
        // The "Assembly" pane shows the current file's listing once the listing ends.
        currentEditorIndex = indexOfEditor(editor);
        listedCurrentToShow = true;
    }
    if (!listedSliceQueued) {
        listedSliceQueued = true;
        QTimer::singleShot(0, this, &Tarvik::loadListedSlice);
    }
    // An editor holding text not yet saved keeps it.
    if (editor->isModified())
        return;
    if (!installDir.isEmpty() && path.contains(installDir, Qt::CaseSensitive))
        editor->setReadOnly(true);
    if (!editor->isLoadDeferred())
        listedEditors.append(editor);
    editor->deferLoad(path);
}

void Tarvik::loadListedSlice()
{
    listedSliceQueued = false;
    if (listedCurrentToShow) {
        listedCurrentToShow = false;
        if (currentEditorIndex >= 0 && currentEditorIndex < editors.size())
            setCurrentEditor(currentEditorIndex);
    }
    // In the listed order: a file read beside the window holds up the files
    // after it, not the window; its names are registered a slice at a time.
    QElapsedTimer slice;
    slice.start();
    while (!listedEditors.isEmpty() && slice.elapsed() < 10) {
        const QPointer<KTEditor> editor = listedEditors.first();
        if (editor && !editor->loadStep()) {
            if (editor->isReadingInBackground())
                return;   // its backgroundReadReady queues the next slice
            break;
        }
        listedEditors.removeFirst();
    }
    if (!listedEditors.isEmpty()) {
        listedSliceQueued = true;
        QTimer::singleShot(0, this, &Tarvik::loadListedSlice);
    }
}

void Tarvik::loadListedFiles()
{
    // A file's read may list further files (the headers it includes).
    while (!listedEditors.isEmpty()) {
        const QPointer<KTEditor> editor = listedEditors.takeFirst();
        if (editor)
            editor->loadDeferred();
    }
}

void Tarvik::dropFolderEditors(const QString& folder)
{
    if (folder.isEmpty())
        return;
    QVector<KTEditor*> dropped;
    for (KTEditor* editor : qAsConst(editors)) {
        if (editor->getFileName().startsWith(folder + "/") && !editor->isModified())
            dropped << editor;
    }
    dropEditors(dropped);
}

void Tarvik::dropEditors(const QVector<KTEditor*>& dropped)
{
    if (dropped.isEmpty())
        return;
    KTEditor* current = currentEditorIndex >= 0 && currentEditorIndex < editors.size()
                            ? editors.at(currentEditorIndex) : nullptr;
    for (KTEditor* editor : qAsConst(dropped)) {
        const int tab = ui->fileTabs->indexOf(editor);
        if (tab >= 0)
            ui->fileTabs->removeTab(tab);
        editors.removeAll(editor);
        editorIndexStale = true;
        outsideFiles.removeAll(editor->getFileName());
    }
    dropNamesOf(symbolEditors, QSet<KTEditor*>(dropped.begin(), dropped.end()));
    currentEditorIndex = editors.indexOf(current);
    qDeleteAll(dropped);
}

KTEditor* Tarvik::findEditor(QString name)
{
    if (editorIndexStale) {
        editorsByName.clear();
        for (KTEditor* editor : qAsConst(editors))
            if (!editorsByName.contains(editor->getFileName()))
                editorsByName.insert(editor->getFileName(), editor);
        editorIndexStale = false;
    }
    if (KTEditor* editor = editorsByName.value(name))
        return editor;
    return project ? editorsByName.value(project->getPath() + "/" + name) : nullptr;
}

void Tarvik::showEditor(KTEditor* editor)
{
    if (!editor)
        return;
    QTabWidget* tabs = ui->fileTabs;
    if (tabs->indexOf(editor) < 0)
        tabs->addTab(editor, tabTitle(editor));
    tabs->setCurrentWidget(editor);
}

void Tarvik::fileClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    const QString path = treeItemPath(item);
    // A folder row opens nothing (a double click shows or hides what it holds).
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || QFileInfo(path).isDir())
        return;
    openAndShow(path);
}

// Saves the editor of a tab and closes the tab. A tab whose modified text could
// not be saved (write failed, name dialog cancelled) stays open with its text.
bool Tarvik::closeTab(int index)
{
    QTabWidget* tabs = ui->fileTabs;
    auto* editor = qobject_cast<KTEditor*>(tabs->widget(index));
    if (editor && !editor->saveFile() && editor->isModified())
        return false;
    tabs->widget(index)->hide();
    tabs->removeTab(index);
    return true;
}

void Tarvik::on_actionClose_File_triggered()
{
    QTabWidget* tabs = ui->fileTabs;
    const int index = tabs->currentIndex();
    if (!tabs->widget(index)) {
        printError("file " + tabs->tabText(index) + " not opened");
        return;
    }
    closeTab(index);
}

void Tarvik::on_actionClose_All_triggered()
{
    QTabWidget* tabs = ui->fileTabs;
    for (int index = tabs->count() - 1; index >= 0; --index) {
        if (!tabs->widget(index)) {
            printError("file " + tabs->tabText(index) + " not opened");
            return;
        }
        closeTab(index);
    }
}

void Tarvik::on_actionSave_triggered()
{
    if (KTEditor* editor = currentEditor()) {
        editor->saveFile();   // an unnamed editor is asked for a name
        dropEditors(otherViews(editors, editor));
    }
}

void Tarvik::on_actionSave_As_triggered()
{
    if (KTEditor* editor = currentEditor()) {
        editor->saveFileAs();
        dropEditors(otherViews(editors, editor));
    }
}

void Tarvik::on_actionSave_All_triggered()
{
    for (KTEditor* editor : qAsConst(editors))
        editor->saveFile();
}

QString Tarvik::unappliedProjectFile() const
{
    if (!project || !ui->projEditor->document()->isModified())
        return QString();
    return project->getPath() + "/" + project->getName() + ".tvk";
}

void Tarvik::on_actionExit_triggered()
{
    // Exit asks as the window's close does, once: every text not saved
    // (the Project pane's too) goes to its file only with the user's word,
    // a text discarded is written nowhere, and a new file's window that
    // holds nothing to keep closes without asking for a name.
    closeWindows();
}

void Tarvik::closeEvent(QCloseEvent* event)
{
    // However the window closes, text not saved (the Project pane's too)
    // goes only with the user's word, and the program ends with it (the chip
    // designer too).
    QVector<KTEditor*> unsaved;
    const QString projectText = unappliedProjectFile();
    QStringList names;
    if (!projectText.isEmpty())
        names << projectText;
    for (KTEditor* editor : qAsConst(editors)) {
        if (!editor->isModified())
            continue;
        unsaved << editor;
        names << unsavedName(editor);
    }
    if (!names.isEmpty()) {
        const QMessageBox::StandardButton answer = Prompts::askToSaveChanges(this, names);
        KTEditor* kept = nullptr;
        bool stay = false;
        if (answer == QMessageBox::Save) {
            // A project text that cannot be read is not saved: it stays in the pane.
            stay = !projectText.isEmpty() && !project->save();
            for (KTEditor* editor : qAsConst(unsaved)) {
                if (!editor->saveFile() && editor->isModified() && !kept)
                    kept = editor;
            }
        } else if (answer != QMessageBox::Discard) {
            stay = true;
            kept = unsaved.value(0);
        }
        if (stay || kept) {
            event->ignore();
            if (kept && ui->fileTabs->indexOf(kept) >= 0)
                showEditor(kept);
            else if (kept)
                kept->show();
            return;
        }
    }
    QMainWindow::closeEvent(event);
    // A build step ends with the window, with what it started; so does a
    // project read, which a build may be waiting for.
    if (project) {
        project->dropRead("the window was closed");
        project->buildQueue->stop();
    }
    // An exchange that waits for the MCU ends with the window.
    if (busy.inExchange()) {
        busy.markClosing();
        endExchange("closing the window");
    }
    // No window of the program keeps it running: their text was saved or
    // dropped above.
    closeDesigner();
    for (KTEditor* editor : qAsConst(editors)) {
        if (ui->fileTabs->indexOf(editor) < 0)
            editor->hide();
    }
    for (QWidget* window : std::initializer_list<QWidget*>{&userGuide, &aboutWindow, &exampleGuide, compilerDialog})
        window->hide();
}

void Tarvik::setCurrentEditor(int index)
{
    currentEditorIndex = index;
    if (!project || index < 0 || index >= editors.size())
        return;
    ui->assemblyBrowser->setPlainText(project->assemblyText(editors.at(index)->getFileName()));
}

void Tarvik::updateCurrentEditor(int index)
{
    const int position = editors.indexOf(qobject_cast<KTEditor*>(ui->fileTabs->widget(index)));
    if (position >= 0)
        setCurrentEditor(position);
}

int Tarvik::indexOfEditor(KTEditor* editor)
{
    return editors.indexOf(editor);
}

KTEditor* Tarvik::currentEditor()
{
    KTEditor* current = nullptr;
    if (currentEditorIndex >= 0 && currentEditorIndex < editors.size())
        current = editors.at(currentEditorIndex);
    // Actions take the editor the user sees: an editor outside the tabs while
    // its window shows, else the tab in front.
    QTabWidget* tabs = ui->fileTabs;
    const bool seen = current && (tabs->indexOf(current) >= 0 ? tabs->currentWidget() == current
                                                              : !current->isHidden());
    if (seen)
        return current;
    // With no editor on show, the actions act on none.
    auto* front = qobject_cast<KTEditor*>(tabs->currentWidget());
    return front && editors.contains(front) ? front : nullptr;
}

QStringList Tarvik::modifiedFiles()
{
    QStringList names;
    for (KTEditor* editor : qAsConst(editors)) {
        // A File > New window has no name yet: Save asks for one.
        if (editor->isModified())
            names << unsavedName(editor);
    }
    return names;
}

void Tarvik::setEditorFontSize(int size)
{
    editorFont.setPointSize(size);
    for (KTEditor* editor : qAsConst(editors))
        editor->setEditorFont(editorFont);
}

void Tarvik::deleteAllEditors()
{
    // Nothing may reach a deleted editor afterwards.
    const QVector<KTEditor*> doomed = editors;
    editors.clear();
    editorIndexStale = true;
    currentEditorIndex = -1;
    releaseBeside(symbolEditors);
    qDeleteAll(doomed);
}

void Tarvik::addOpenFilesToTree()
{
    // The tree shows the project's files that exist, and the files the user
    // opened from elsewhere while their tabs are open; the project read has
    // entered the files it opened outside its folder.
    const QString folder = project ? project->getPath() + "/" : QString();
    for (KTEditor* editor : qAsConst(editors)) {
        const QString name = editor->getFileName();
        if (!QFileInfo(name).isFile())
            continue;
        if (folder.isEmpty() || name.startsWith(folder)
            || (outsideFiles.contains(name) && ui->fileTabs->indexOf(editor) >= 0))
            addFileToTree(name);
    }
}

void Tarvik::fileRewritten(const QString& path)
{
    KTEditor* editor = findEditor(path);
    if (!editor || !editor->changedOnDisk())
        return;
    if (editor->isModified()) {
        const QString backup = FileBackup::lastKept(path);
        const QString kept = backup.isEmpty() ? QString() : " (its old version is kept as " + backup + ")";
        const QString text = QString("%1 has been written anew by the program%2.\nShow the new text and drop your "
                                     "changes in the editor?")
                                 .arg(editor->getFileName(), kept);
        if (Prompts::question(this, "Application", text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes) {
            // Kept: a later save writes the editor's text without taking the
            // new file for another program's.
            editor->acceptDiskVersion();
            return;
        }
        editor->codeEditor()->document()->setModified(false);
    }
    editor->readFile(editor->getFileName());
}

bool Tarvik::saveBeforeProjectRead(const QString& folder)
{
    const QString projectText = unappliedProjectFile();
    const bool paneModified = !projectText.isEmpty();
    QStringList names;
    if (paneModified)
        names << projectText;
    QVector<KTEditor*> reread;
    for (KTEditor* editor : qAsConst(editors)) {
        if (editor->isModified() && editor->getFileName().startsWith(folder + "/")) {
            reread << editor;
            names << editor->getFileName();
        }
    }
    if (names.isEmpty())
        return true;
    const QMessageBox::StandardButton answer = Prompts::askToSaveChanges(this, names);
    if (answer == QMessageBox::Save) {
        if (paneModified && !project->save())
            return false;
        for (KTEditor* editor : qAsConst(reread)) {
            if (!editor->saveFile())
                return false;
        }
        return true;
    }
    if (answer != QMessageBox::Discard)
        return false;
    // Discarded: these editors show their files' text again.
    for (KTEditor* editor : qAsConst(reread)) {
        editor->codeEditor()->document()->setModified(false);
        editor->readFile(editor->getFileName());
    }
    return true;
}

// Edit menu: each acts on the editor the user sees.
namespace {
void editWith(KTEditor* editor, void (QPlainTextEdit::*operation)())
{
    if (editor)
        (editor->codeEditor()->*operation)();
}
} // namespace

void Tarvik::on_actionUndo_triggered() { editWith(currentEditor(), &QPlainTextEdit::undo); }

void Tarvik::on_actionRedo_triggered() { editWith(currentEditor(), &QPlainTextEdit::redo); }

void Tarvik::on_actionCut_triggered() { editWith(currentEditor(), &QPlainTextEdit::cut); }

void Tarvik::on_actionCopy_triggered() { editWith(currentEditor(), &QPlainTextEdit::copy); }

void Tarvik::on_actionPaste_triggered() { editWith(currentEditor(), &QPlainTextEdit::paste); }

void Tarvik::on_actionSelect_All_triggered() { editWith(currentEditor(), &QPlainTextEdit::selectAll); }

void Tarvik::on_actionDelete_triggered()
{
    KTEditor* editor = currentEditor();
    if (!editor || editor->codeEditor()->isReadOnly())
        return;
    QTextCursor cursor = editor->codeEditor()->textCursor();
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    else
        cursor.deleteChar();
    editor->codeEditor()->setTextCursor(cursor);
}
