/*
 * Announces a key press through triggered() first and then passes it to QMenu, so the menu's usual
 * key handling still follows.
 */
#include "ktkeymenu.h"

#include <QAction>
#include <QKeyEvent>

// Without a parent widget the menu itself keeps the action.
KTKeyMenu::KTKeyMenu(QWidget* parent)
    : QMenu(parent), action(new QAction(parent ? static_cast<QObject*>(parent) : this))
{
}

KTKeyMenu::~KTKeyMenu() = default;

QKeyEvent* KTKeyMenu::getKeyEvent()
{
    return keyEvent;
}

void KTKeyMenu::keyPressEvent(QKeyEvent* e)
{
    // Stored before the signals, so that a directly connected slot can fetch it with
    // getKeyEvent().
    keyEvent = e;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        const QList<QAction*> listed = actions();
        if (!listed.isEmpty())
            emit triggered(listed.first());
    } else {
        action->setText(e->text());
        emit triggered(action);
    }
    QMenu::keyPressEvent(e);
}
