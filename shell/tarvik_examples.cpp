/*
 * Fills the example menu from the example folder under the install directory, with a submenu for
 * each category and an action for each entry in it.
 */
#include "tarvik.h"

#include "globals.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSignalMapper>

void Tarvik::buildExampleMenu()
{
    const QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot;
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    const QDir examples(installDir + "/example/");
    for (const QString& category : examples.entryList(filters, order)) {
        if (category == "old" || category == "new")
            continue;
        QMenu* sub = exampleMenu->addMenu(category);
        for (const QString& name : QDir(examples.filePath(category)).entryList(filters, order)) {
            QAction* action = sub->addAction(name);
            exampleActions.append(action);
            connect(action, SIGNAL(triggered(bool)), exampleMapper, SLOT(map()));
            // The mapper hands on this string, not the action, so it carries both levels: "uart"
            // and "echo" give "uart/echo".
            exampleMapper->setMapping(action, category + "/" + name);
        }
    }
}
