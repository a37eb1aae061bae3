#include "tarvik.h"

#include "ktproject.h"

#include <QFileInfo>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

// Folder names are told apart by case where the file system does so.
#ifdef Q_OS_WIN
const Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

bool isFolderItem(const QTreeWidgetItem* item)
{
    return item->text(0).endsWith(QLatin1Char('/'));
}

// The folder names of a folder item: "drv/io/" gives drv, io.
QStringList folderPieces(const QTreeWidgetItem* item)
{
    QString text = item->text(0);
    text.chop(1);
    return text.split(QLatin1Char('/'));
}

// Each item keeps the full path it stands for; the tool tip shows it.
void setFullPath(QTreeWidgetItem* item, const QString& full)
{
    item->setData(0, Qt::UserRole, full);
    item->setToolTip(0, full);
}

// Where a child of that text goes in the children's ascending order (after
// those that sort equal), found by halving: no sort of all the children per
// file; a child of the same text, when there is one, is just before it.
int sortedPlace(QTreeWidgetItem* parent, const QTreeWidgetItem& child, QTreeWidgetItem** same)
{
    int low = 0;
    int high = parent->childCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (child < *parent->child(middle))
            high = middle;
        else
            low = middle + 1;
    }
    *same = nullptr;
    const QString text = child.text(0);
    for (int i = low - 1; i >= 0 && !(*parent->child(i) < child); --i) {
        if (parent->child(i)->text(0) == text)
            *same = parent->child(i);
    }
    return low;
}

QTreeWidgetItem* addSortedChild(QTreeWidgetItem* parent, const QString& text)
{
    auto* child = new QTreeWidgetItem(QStringList(text));
    setFullPath(child, Tarvik::treeItemPath(parent) + text);
    QTreeWidgetItem* same = nullptr;
    parent->insertChild(sortedPlace(parent, *child, &same), child);
    return child;
}

} // namespace

QString Tarvik::treeItemPath(const QTreeWidgetItem* item)
{
    const QVariant full = item->data(0, Qt::UserRole);
    if (full.isValid())
        return full.toString();
    QString path;
    for (const QTreeWidgetItem* it = item; it; it = it->parent())
        path.prepend(it->text(0));
    return path;
}

void Tarvik::addFileToTree(QString path)
{
    QTreeWidget* tree = ui->fileTree;
    // The project's files stand below one item for its folder, named as
    // they are relative to it.
    const QString projectFolder = project && !project->getPath().isEmpty() ? project->getPath() + "/" : QString();
    if (!projectFolder.isEmpty() && path.startsWith(projectFolder) && path.size() > projectFolder.size()) {
        QTreeWidgetItem* root = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !root; ++i) {
            if (treeItemPath(tree->topLevelItem(i)) == projectFolder)
                root = tree->topLevelItem(i);
        }
        if (!root) {
            root = new QTreeWidgetItem(QStringList(QFileInfo(project->getPath()).fileName() + "/"));
            setFullPath(root, projectFolder);
            tree->insertTopLevelItem(0, root);
            root->setExpanded(true);
        }
        QStringList parts = path.mid(projectFolder.size()).split(QLatin1Char('/'));
        const QString fileName = parts.takeLast();
        addTreePath(root, parts, fileName);
        return;
    }

    QStringList folders = path.split(QLatin1Char('/'));
    const QString fileName = folders.takeLast();
    if (folders.isEmpty())
        return;  // a name without a folder (an unnamed editor) has no place in the tree

    QTreeWidgetItem* top = nullptr;
    QString prefix;
    while (!folders.isEmpty() && !top) {
        prefix += folders.takeFirst() + "/";
        QTreeWidgetItem* match = nullptr;
        int matches = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (QString::compare(tree->topLevelItem(i)->text(0), prefix, pathCase) == 0) {
                match = tree->topLevelItem(i);
                ++matches;
            }
        }
        if (matches == 1)
            top = match;
    }
    if (!top) {
        top = new QTreeWidgetItem(QStringList(prefix));
        setFullPath(top, prefix);
        tree->addTopLevelItem(top);
    }
    addTreePath(top, folders, fileName);
}

void Tarvik::addTreePath(QTreeWidgetItem* parent, QStringList parts, QString fileName)
{
    if (parts.isEmpty()) {
        QTreeWidgetItem* same = nullptr;
        sortedPlace(parent, QTreeWidgetItem(QStringList(fileName)), &same);
        if (!same)
            addSortedChild(parent, fileName);
        return;
    }

    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (!isFolderItem(child))
            continue;
        const QStringList pieces = folderPieces(child);
        int same = 0;
        while (same < pieces.size() && same < parts.size()
               && QString::compare(pieces.at(same), parts.at(same), pathCase) == 0)
            ++same;
        if (same == 0)
            continue;
        if (same < pieces.size()) {
            // Only the front of the child's folders is shared: put the shared
            // folders in an item of their own above the child.
            auto* shared = new QTreeWidgetItem(QStringList(pieces.mid(0, same).join(QLatin1Char('/')) + "/"));
            setFullPath(shared, treeItemPath(parent) + shared->text(0));
            parent->insertChild(parent->indexOfChild(child), shared);
            parent->removeChild(child);
            child->setText(0, pieces.mid(same).join(QLatin1Char('/')) + "/");
            shared->addChild(child);
            child = shared;
        }
        addTreePath(child, parts.mid(same), fileName);
        return;
    }

    QTreeWidgetItem* folder = addSortedChild(parent, parts.join(QLatin1Char('/')) + "/");
    addTreePath(folder, QStringList(), fileName);
}
