#ifndef READBOUND_H
#define READBOUND_H

// The most one project read holds in all of the compiler's views of its
// sources: a run whose output would take the read past it is ended, and its
// source is read from its text.

#include <QtGlobal>

namespace ReadBound {

constexpr qint64 defaultLimit = qint64(128) << 20;
qint64 limit();
void setLimit(qint64 bytes);   // for tests; defaultLimit again with 0

} // namespace ReadBound

#endif // READBOUND_H
