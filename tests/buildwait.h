#ifndef BUILDWAIT_H
#define BUILDWAIT_H

// Waits, bounded, until a project's build queue has run all its steps.

#include <QElapsedTimer>
#include <QTest>

#include "ktproject.h"
#include "processthread.h"

// project is read again each round: a window may replace or close its
// project while it builds. True when the queue is idle.
inline bool waitForBuildQueue(KTProject* const& project, int boundMs = 120000)
{
    QElapsedTimer t;
    t.start();
    while (project && project->buildQueue->isBusy() && t.elapsed() < boundMs)
        QTest::qWait(20);
    return project && !project->buildQueue->isBusy();
}

#endif // BUILDWAIT_H
