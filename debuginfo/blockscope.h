#ifndef BLOCKSCOPE_H
#define BLOCKSCOPE_H

// Where a local of an inner block exists.

#include <QString>

struct DebugRecord;

// Whether a local of the function is declared only in inner blocks (a { }
// block, a case block, an if body, a for statement's own variable) none of
// which holds the source line: it does not exist there. A declaration in the
// function's own body, a name without declarations and a line of -1 (no
// halt) keep it.
bool outsideItsBlocks(const DebugRecord& record, const QString& file, const QString& function, const QString& name,
                      int line);

#endif // BLOCKSCOPE_H
