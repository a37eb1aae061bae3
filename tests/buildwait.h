#ifndef BUILDWAIT_H
#define BUILDWAIT_H

// Waits, bounded, until a project's build queue has run all its steps.

#include <QElapsedTimer>
#include <QTest>

#include "ktproject.h"
#include "processthread.h"
#include "recordsetup.h"

// project is read again each round: a window may replace or close its
// project while it builds. True when the queue is idle.
inline bool waitForBuildQueue(KTProject* const& project, int boundMs = 120000)
{
    QElapsedTimer t;
    t.start();
    // A Build Debug ends once its record is written too (beside the window's
    // thread): the files a test reads next are the build's.
    const auto busy = [&] { return project->buildQueue->isBusy() || RecordSetup::writesRecord(*project); };
    while (project && busy() && t.elapsed() < boundMs)
        QTest::qWait(20);
    return project && !busy();
}

#endif // BUILDWAIT_H
