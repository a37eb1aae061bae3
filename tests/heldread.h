#ifndef HELDREAD_H
#define HELDREAD_H

// A read beside the window held from the start of the scope: the first time
// the window's zero-timer fires while one is held (the action that asked for
// it waiting for it), what look says is kept and the read let go. A window
// that waited for the read on its own thread never fires the timer then.

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "besidewindow.h"

struct HeldRead
{
    QTimer timer;
    QStringList seen;
    explicit HeldRead(std::function<QString()> look)
    {
        BesideWindow::hold(true);
        QObject::connect(&timer, &QTimer::timeout, [this, look] {
            if (BesideWindow::held && BesideWindow::underWay > 0) {
                seen << look();
                BesideWindow::hold(false);
            }
        });
        timer.start(0);
    }
    ~HeldRead() { BesideWindow::hold(false); }
};

#endif // HELDREAD_H
