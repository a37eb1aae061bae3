/*
 * Runs an action at once or queues it behind a project's read, as queueBehindRead answers.
 */
#include "afterread.h"

#include <QPointer>

#include <utility>

#include "ktproject.h"

namespace AfterRead {

bool run(KTProject* project, QObject* context, std::function<void()> then)
{
    if (project) {
        QPointer<QObject> alive(context);
        // The queued action is dropped when read is false or context is destroyed by then; a null
        // context counts as destroyed.
        if (project->queueBehindRead([alive, then](bool read, const QString&) {
                if (read && alive)
                    then();
            }))
            return false;
        project->awaitRead();
    }
    then();
    return true;
}

bool recordAwaitsRead(const KTProject* project)
{
    return project && project->isReading() && !project->isRecordPinned();
}

} // namespace AfterRead
