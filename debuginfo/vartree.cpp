// The probe window's tree of the program's variables: globals, then per file
// its file-level variables and one item per function with its locals.

#include <QTreeWidget>

#include "afterread.h"
#include "ktproject.h"
#include "projecthost.h"

namespace {

void addLeaves(QTreeWidgetItem* parent, const QMap<QString, QString>& names)
{
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        auto* leaf = new QTreeWidgetItem(parent, QStringList(it.key()));
        leaf->setData(0, Qt::UserRole, it.value());
    }
}

} // namespace

void KTProject::fillVariableTree()
{
    // A record the read's end replaces is listed as the read ends.
    if (AfterRead::recordAwaitsRead(this) && !AfterRead::run(this, this, [this] { fillVariableTree(); }))
        return;
    QTreeWidget* tree = host ? host->variableTree() : nullptr;
    if (!tree)
        return;
    // Each debug build lists the program anew.
    tree->clear();
    const auto globalFile = inUse.variables.constFind(QString());
    if (globalFile != inUse.variables.constEnd()) {
        const auto globals = globalFile->constFind(QString());
        if (globals != globalFile->constEnd() && !globals->isEmpty()) {
            auto* item = new QTreeWidgetItem(tree, QStringList("Global Variables"));
            addLeaves(item, *globals);
        }
    }
    for (auto file = inUse.variables.constBegin(); file != inUse.variables.constEnd(); ++file) {
        if (file.key().isEmpty())
            continue;
        auto* fileItem = new QTreeWidgetItem(tree, QStringList(file.key()));
        const auto statics = file->constFind(QString());
        if (statics != file->constEnd())
            addLeaves(fileItem, *statics);
        for (auto function = file->constBegin(); function != file->constEnd(); ++function) {
            if (function.key().isEmpty())
                continue;
            auto* functionItem = new QTreeWidgetItem(fileItem, QStringList(function.key()));
            addLeaves(functionItem, *function);
        }
    }
}
