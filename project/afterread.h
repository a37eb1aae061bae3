#ifndef AFTERREAD_H
#define AFTERREAD_H

// What an action needs of the project read under way (its types, macros and
// declarations, or the record in use its end publishes) is taken as the read
// ends, beside the window: the action's part that needs it is queued behind
// the read (KTProject::queueBehindRead), which says once that it waits, and
// the window goes on answering meanwhile. A project closed or replaced by
// another meanwhile, or a context gone, ends the queued part quietly.

#include <QObject>

#include <functional>

class KTProject;

namespace AfterRead {

// Runs then at once when no read of the project runs beside a window (a host
// without a window has the read finished first, as before); otherwise in the
// turn after the read has ended, while context lives. True when it ran now.
bool run(KTProject* project, QObject* context, std::function<void()> then);

// Whether what reads the record in use must wait for the read under way:
// only when the read's end publishes that record (one pinned for the
// program on the MCU stays as it is, whatever the read gives).
bool recordAwaitsRead(const KTProject* project);

} // namespace AfterRead

#endif // AFTERREAD_H
