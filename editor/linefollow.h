#ifndef LINEFOLLOW_H
#define LINEFOLLOW_H

#include <QVector>

#include "packedlines.h"

// Where each line of a text stands in a later version of it (a file read
// again): element n (1-based, element 0 unused) is the line of after that
// holds line n of before, 0 when it is gone. Lines are compared without
// the blanks at their ends, and paired as a line diff pairs them: the lines
// both versions begin and end with; then, between them, the lines that
// stand once in each version, in the longest run of them that keeps their
// order; within each stretch left between two paired lines the same again,
// and where no line stands once on each side, the longest run of equal
// lines. What is left is lines moved, removed, added or replaced: a line
// whose text stands once among those left on each side moved; a replaced
// stretch of as many lines on each side, nothing in common (lines edited in
// place), pairs its lines left in order where the later line keeps a name
// of the earlier one (a line made blank or another statement is no line
// edited); every other line left is gone.
QVector<int> followLines(const PackedLines& before, const PackedLines& after);

#endif // LINEFOLLOW_H
