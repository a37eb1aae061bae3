#ifndef FUNCTIONBODY_H
#define FUNCTIONBODY_H

// Where a function's own code starts: the halt of a Step In into it and of
// a breakpoint on its opening line. A C function first builds its frame
// (its prologue), and its arguments and locals are read through that frame,
// so both halt at its first line start after the prologue, as the
// compiler's line table places it. Code without a C prologue (an assembler
// source) halts at its first word.

class KTProject;

// For the code word `entry`, a function's first word: the word to halt at
// (entry itself when the function has no prologue); -2 when the function
// has a prologue but no line start that every call reaches before it can
// branch or return (Step In steps over such a call); -1 when `entry` is not
// the first word of a function with a source line.
int functionBodyWord(const KTProject& p, int entry);

#endif // FUNCTIONBODY_H
