#ifndef DEBUGRECORDS_H
#define DEBUGRECORDS_H

#include <QHash>
#include <QString>
#include <QVector>

// The text of each line as the compiler reads a source, by file and line.
using CompilerLines = QHash<QString, QHash<int, QString>>;

// Kind of a C type.
enum TypeKind { Int = 0, Short = 1, Char = 2, BitField = 5, Struct = 6, Union = 7, Pointer = 8,
                Void = 9, Unresolved = 10 };

// A C type of the user program: size, element count, bit field and members.
// For an array, size covers all elements. A bit field's bits count from bit 0
// of its storage unit, which starts at the member's offset. A union's members
// all have offset 0.
struct TypeNode
{
    QString name;
    int kind = Unresolved;
    int size = 0;
    int count = 0;
    int bitLow = -1;
    int bitHigh = -1;
    QVector<QString> names;
    QVector<TypeNode> members;
    QVector<int> offsets;
    int align = 1;          // alignment in bytes as the compiler places the type
    bool isArray = false;   // declared with brackets (count may still be 0 or 1)
    QVector<int> innerCounts;   // an array of arrays: the element counts of its inner dimensions
    bool isSigned = false;  // a signed integer type (int bit fields and plain char too, as gcc has them)

    int elementSize() const { return count > 0 ? size / count : size; }
};

// A variable declared inside a function: the source lines of its block from
// its declaration on (endLine -1: to the end of the function), the line that
// opens its block, its type, and whether it is a static (at a fixed address,
// not in the frame).
struct BlockDeclaration
{
    QString name;
    int line = -1;
    int endLine = -1;
    int blockLine = -1;
    TypeNode node;
    bool isStatic = false;
};

// The mask and right shift that take a value of the node out of the bytes
// read from its address on (all 64 bits of a 64-bit scalar).
void typeMask(const TypeNode& node, quint64* mask, int* shift);

// The name a static inside a function has in the source ("calls" of "calls.0").
QString staticBaseName(const QString& name);

// One function of the built program.
struct FunctionRecord
{
    QString name;
    QString file;
    int line = -1;
    int endLine = -1;
    QString startAddress;
    QString endAddress;
    // A function of a header (static inline): the source it was compiled
    // with; empty when that is file.
    QString unit;

    const QString& unitFile() const { return unit.isEmpty() ? file : unit; }
};

// Instruction class of a code word.
enum LineKind { EntryLine = 0, ReturnLine, CallLine, BranchLine, CondBranchLine, JumpLine, OtherLine };

// One 32-bit word of code; a filler record (no listing describes the word)
// has file index, line and function index -1.
struct CodeWordRecord
{
    int fileIndex = -1;
    int line = -1;
    int lineKind = OtherLine;
    int functionIndex = -1;
    QString targetAddress;
    QString target;
    QString sourceText;
    QString codeText;
    QString file;
    // Within a row of the compiler's line table that began at an earlier
    // word: a step never halts here.
    bool midLine = false;
    // A register jump through a jump table: the addresses of its entries.
    QVector<QString> tableTargets;
};

#endif // DEBUGRECORDS_H
