#ifndef READBOUND_H
#define READBOUND_H

// The most one read of a project holds in all: the compiler's views of its
// sources and the texts parsed where there is none. A run whose output
// would take the read past it is ended (its source is read from its text),
// and a text that would is not parsed; each is named.

#include <QString>

namespace ReadBound {

constexpr qint64 defaultLimit = qint64(128) << 20;
qint64 limit();
void setLimit(qint64 bytes);   // for tests; defaultLimit again with 0

// A read of the project starts from nothing taken; active while its parse runs.
void start(const void* project);
void setActive(const void* project, bool on);
bool isActive(const void* project);
// Takes bytes for the project's read: false, taking nothing, when they would
// pass the bound.
bool take(const void* project, qint64 bytes);
bool fits(const void* project, qint64 bytes);
void forget(const void* project);

// The reason a file or an output is left out.
QString reason();

} // namespace ReadBound

#endif // READBOUND_H
