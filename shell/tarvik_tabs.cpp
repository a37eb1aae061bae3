#include "tarvik.h"

#include "globals.h"
#include "kteditor.h"
#include "ktproject.h"
#include "prompts.h"

#include <QCloseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidgetItem>

namespace {

// The tab title of an editor: the last piece of its file name.
QString tabTitle(const KTEditor* editor)
{
    return editor->getFileName().split(QLatin1Char('/')).last();
}

} // namespace

KTEditor* Tarvik::createEditor(const QString& fileName)
{
    auto* editor = new KTEditor(fileName, nullptr);
    editor->setMainWindow(this);
    editors.append(editor);
    return editor;
}

void Tarvik::on_actionNew_triggered()
{
    KTEditor* editor = createEditor(QString());
    setCurrentEditor(editors.size() - 1);
    editor->show();
    ui->statusBar->showMessage("New File", 2000);
}

void Tarvik::on_actionOpen_File_triggered()
{
    const QString folder = project ? project->getPath() : QString();
    const QString path = Prompts::openFileName(this, "Open File", folder);
    if (path.isEmpty())
        return;
    openAndShow(path);
}

void Tarvik::openAndShow(const QString& path)
{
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
    addFileToTree(path);
    if (makeCurrent)
        setCurrentEditor(indexOfEditor(editor));
    editor->loadFile(path);
    editor->activateWindow();
    if (!installDir.isEmpty() && path.contains(installDir, Qt::CaseSensitive))
        editor->setReadOnly(true);
    ui->statusBar->showMessage("File loaded", 2000);
}

KTEditor* Tarvik::findEditor(QString name)
{
    for (KTEditor* editor : qAsConst(editors)) {
        if (editor->getFileName() == name)
            return editor;
    }
    if (!project)
        return nullptr;
    const QString full = project->getPath() + "/" + name;
    for (KTEditor* editor : qAsConst(editors)) {
        if (editor->getFileName() == full)
            return editor;
    }
    return nullptr;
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
    QString path;
    for (QTreeWidgetItem* it = item; it; it = it->parent())
        path.prepend(it->text(column));
    if (path.isEmpty())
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
    if (KTEditor* editor = currentEditor())
        editor->saveFile();
}

void Tarvik::on_actionSave_As_triggered()
{
    if (KTEditor* editor = currentEditor())
        editor->saveFileAs();
}

void Tarvik::on_actionSave_All_triggered()
{
    for (KTEditor* editor : qAsConst(editors))
        editor->saveFile();
}

void Tarvik::on_actionExit_triggered()
{
    on_actionSave_All_triggered();
    closeWindows();
}

void Tarvik::closeEvent(QCloseEvent* event)
{
    // Text that could not be saved is not dropped without the user's word.
    QStringList unsaved;
    KTEditor* first = nullptr;
    for (KTEditor* editor : qAsConst(editors)) {
        if (!editor->isModified())
            continue;
        unsaved << (editor->getFileName().isEmpty() ? QString("(new file)") : editor->getFileName());
        if (!first)
            first = editor;
    }
    if (!unsaved.isEmpty()) {
        const QMessageBox::StandardButton answer = Prompts::warning(
            this, "Application", "These files are not saved:\n" + unsaved.join("\n") + "\n\nClose and lose the changes?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            if (ui->fileTabs->indexOf(first) >= 0)
                showEditor(first);
            else
                first->show();
            return;
        }
    }
    QMainWindow::closeEvent(event);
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
    if (currentEditorIndex < 0 || currentEditorIndex >= editors.size())
        return nullptr;
    return editors.at(currentEditorIndex);
}

QStringList Tarvik::modifiedFiles()
{
    QStringList names;
    for (KTEditor* editor : qAsConst(editors)) {
        if (editor->isModified())
            names << editor->getFileName();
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
    currentEditorIndex = -1;
    symbolEditors.clear();
    qDeleteAll(doomed);
}

void Tarvik::addOpenFilesToTree()
{
    for (KTEditor* editor : qAsConst(editors))
        addFileToTree(editor->getFileName());
}
