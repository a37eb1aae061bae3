#ifndef LINEFOLLOW_H
#define LINEFOLLOW_H

#include <QVector>

#include "packedlines.h"

// Where each line of a text stands in a later version of it (a file read
// again): element n (1-based, element 0 unused) is the line of after that
// holds line n of before, 0 when its text is gone. The lines both versions
// begin and end with keep their text; between them, as many lines on each
// side are taken as edited in place, else a line is followed by its text
// when that text stands once on each side.
QVector<int> followLines(const PackedLines& before, const PackedLines& after);

#endif // LINEFOLLOW_H
