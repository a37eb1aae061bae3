#ifndef BREAKPOINTLINES_H
#define BREAKPOINTLINES_H

#include <QString>
#include <QVector>

class Tarvik;

// A tab read its file again: the file's breakpoints move to where `to` has
// their lines (to[old line] is the new one, 0 or less: gone); those whose
// line is gone are said and removed, and a breakpoint register that held
// one is written when the MCU takes it (debugger/tarvik_breakpoints.cpp).
void breakpointLinesMoved(Tarvik& w, const QString& file, const QVector<int>& to);

#endif // BREAKPOINTLINES_H
