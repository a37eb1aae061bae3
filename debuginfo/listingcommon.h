#ifndef LISTINGCOMMON_H
#define LISTINGCOMMON_H

// Pieces shared by the C and assembler listing parsers.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "debugtables.h"

namespace Listing {

// Highest source or listing line and code word accepted; beyond them a
// listing is taken as malformed rather than grown into.
const int MaxLine = 1 << 20;
const int MaxWords = 1 << 18;

// The parts of a line separated by runs of blanks and tabs.
QStringList fields(const QStringRef& line);
// The line without its leading white space (form feeds included).
QStringRef stripLeading(const QStringRef& line);
// The lines of a text; a trailing carriage return is dropped.
QVector<QStringRef> lines(const QString& text);
// The operand text of an instruction line: the fields from first on joined
// without blanks, up to a comment ("#").
QString operands(const QStringList& f, int first);

// Kind of an instruction word by its mnemonic and operands (LineKind);
// target receives the branch label, called name or jump operand.
int classify(const QString& mnemonic, const QString& operands, int kindSoFar, QString* target);
bool isReturn(const QString& mnemonic, const QString& operands);

// Position of file among the project's sources; their count when absent.
int fileIndexOf(const QVector<QString>& files, const QString& file);

// A data word of a listing line: eight hexadecimal digits.
bool isWord(const QString& text);
// Offset field of a listing line (hexadecimal); -1 when it is not one.
qint64 offsetOf(const QString& text);

// Follows the assembler's section directives: which section the next bytes
// of the listing belong to.
class SectionTracker
{
public:
    // Applies a directive (".text", ".section .bss,...", ".previous" ...);
    // other directives change nothing.
    void directive(const QString& name, const QString& args);
    bool inText() const { return current.startsWith(".text"); }

private:
    QString current = ".text";
    QString previous = ".text";
    QVector<QString> stack;
    void enter(const QString& name);
};

// Places word at the index of its offset: appends fillers of the same line
// when the offset lies ahead. False when the offset lies behind the words
// already placed (the word is then appended) or beyond MaxWords (dropped).
bool placeWord(QVector<CodeWordRecord>& words, qint64 offset, const CodeWordRecord& word);

// Local numeric labels ("1:") of an assembler source with their offsets, for
// targets written "1b" and "1f".
struct LocalLabel
{
    QString name;
    int wordIndex;
    QString offset;
};

// Resolves the targets of the branch and jump words (kinds 3, 4 and 5) to the
// labels' file offsets; registers and unknown names stay empty.
void resolveTargets(QVector<CodeWordRecord>& words, const QHash<QString, QString>& labels,
                    const QVector<LocalLabel>& localLabels);

// A file offset as the listing writes it: at least four lower-case digits.
QString offsetText(qint64 offset);

// Bytes that fill or align rather than hold data of a source line: those of
// an empty mnemonic, a section switch or ".end", ".align", ".org", ".space" ...
bool isFill(const QString& directive);

// At a function's ".end": its end is its last word so far.
void closeFunction(QVector<FunctionRecord>& functions, const QString& name, const QString& file,
                   const QVector<CodeWordRecord>& words);

// Name of the symbol that an operand such as "%lo(count.3)($2)" refers to.
QString relocatedSymbol(const QString& operands);

} // namespace Listing

#endif // LISTINGCOMMON_H
