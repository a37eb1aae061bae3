#ifndef CDECLPARSE_H
#define CDECLPARSE_H

// Shared pieces of the C type and declaration parsers: text helpers over
// statement lines, declarators, constant expressions and the struct/union
// layout of the target compiler (mipsel o32: natural alignment, long long and
// double on 8 bytes, bit fields never straddle a unit of their declared type).

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <functional>
#include <limits>

#include "debugrecords.h"

namespace CDecl {

// Calls visit(i, c, depth) for every character c outside quotes from text[from]
// on (depth counts (), [], {}) until visit gives false.
template <typename Text, typename Visit>
void scanTopLevel(const Text& text, Visit visit, int from = 0)
{
    int depth = 0;
    QChar quote;
    // Read through a pointer taken once: a line of megabytes (a table's
    // initialiser) is gone over in a tight loop.
    const QChar* const chars = text.data();
    const int size = int(text.size());
    for (int i = from; i < size; ++i) {
        const QChar c = chars[i];
        if (!quote.isNull()) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
            --depth;
        if (!visit(i, c, depth))
            return;
    }
}

// Splits text at sep where it stands outside (), [], {} and quotes; keeps empty pieces.
QStringList splitTopLevel(const QString& text, QChar sep);
// Index of the first ch outside (), [], {} and quotes; -1 when none.
int indexTopLevel(const QString& text, QChar ch);
// The index after the bracket group that opens at text[at]; text.size() when it does not close.
int groupEnd(const QString& text, int at);
// Index of the last "{" or "}" outside quotes; -1 when none.
int lastBraceIndex(const QString& text);
// "{" minus "}" outside quotes, from text[from] on.
int braceBalance(const QString& text, int from = 0);
// The deepest nesting of { } outside quotes.
int braceDepth(const QString& text);
// Joins the statement lines of one multi-line struct, union or enum definition
// and of one brace initialiser into one line; numbers follow the lines.
void joinBlocks(QStringList& lines, QVector<int>& numbers);
// Removes __attribute__((...)), __asm__(...) and similar groups.
QString stripAttributes(QString text);
bool isIdentifier(const QString& word);

// A match of re that begins at text[at]. textValid: text.isValidUtf16(), asked
// once per text by the caller; the match then does not check the whole text
// again, which makes a walk over a text by such matches linear.
QRegularExpressionMatch matchAt(const QRegularExpression& re, const QString& text, int at, bool textValid);
// The same without the anchor: the first match at or after text[from].
QRegularExpressionMatch matchFrom(const QRegularExpression& re, const QString& text, int from, bool textValid);

// One declarator: "* p", "buf[16]", "flags:3", "x = 2", "(*fn)(int)".
struct Declarator
{
    QString text;            // as written (trimmed)
    QString name;
    int pointers = 0;
    QStringList dimensions;  // texts between the brackets, outermost first
    bool bitField = false;
    QString widthText;
    // The text after the top-level "=" (trimmed), cut out when asked; its
    // count (initialiserCount) is taken where it stands, so that a table of
    // megabytes is not copied to be counted.
    QString initialiser() const { return initialiserText.mid(initialiserAt, initialiserSize); }
    int initialiserElements = -1;
    QString initialiserText;   // shared with the text read, not a copy
    int initialiserAt = 0;
    int initialiserSize = 0;
    bool function = false;   // a function (prototype or definition)
    bool functionPointer = false;
    QString parameters;      // a function's parameter text
    QStringList pointerDimensions;  // an array of function pointers: its dimensions
    bool ok = false;         // a name was found and the form is understood
};
// countOf counts the initialiser in place of initialiserCount (a count
// found beforehand for a statement line of megabytes).
Declarator parseDeclarator(const QString& text, const std::function<int(QStringView)>& countOf = nullptr);

// Value of a constant expression of integers and macros (through lookup) with
// every integer operator of C, the conditional operator included, folded as
// the target's compiler folds it (int 32 bits, long long 64, unsigned
// arithmetic where C has it); false when it is not one.
bool evalConstant(const QString& text, const std::function<bool(const QString&, QString*)>& lookup,
                  qint64* value);

// A macro with arguments as "#define" gives it: name "MAXOF(a," and value
// "b) ((a) > (b) ? (a) : (b))" are kept under the key "MAXOF()" with the text
// "(a, b) ((a) > (b) ? (a) : (b))"; false for a macro without arguments.
bool functionMacro(const QString& name, const QString& value, QString* key, QString* text);
// The call of a macro with arguments whose parenthesis opens at text[open],
// its text as functionMacro keeps it: the body with the arguments in place,
// and the index after the call; false when the call does not fit it.
bool applyFunctionMacro(const QString& macroText, const QString& text, int open, QString* body, int* end);

// Number of top-level elements of a brace initialiser or the length of a string initialiser
// (with its zero byte); -1 when the initialiser gives no count.
int initialiserCount(QStringView initialiser);

// The member of a struct or union by its name, also inside its unnamed
// struct and union members: its offset from the start of node and its type.
bool findMember(const TypeNode& node, const QString& name, int* offset, TypeNode* member);

// A struct or union being laid out.
class RecordLayout
{
public:
    // maxAlign caps the alignment of every member (packed: 1); 0 for none.
    explicit RecordLayout(int kind, int maxAlign = 0) : kind(kind), maxAlign(maxAlign) {}
    // Places a member; width -1 for a plain member, else a bit field (0 or unnamed: padding only).
    void add(const QString& name, TypeNode member, int width);
    // Places an unnamed struct or union member, an entry without a name; its
    // members are reached as members of this one (findMember).
    void addAnonymous(const TypeNode& member);
    TypeNode finish(const QString& typeName) const;
    // The layout no longer fits the int sizes of a type.
    bool tooLarge() const { return qMax(bitPos / 8, qint64(maxSize)) > std::numeric_limits<int>::max() / 2; }

private:
    int kind;
    int maxAlign;
    qint64 bitPos = 0;
    int maxSize = 0;
    int align = 1;
    QVector<QString> names;
    QVector<TypeNode> members;
    QVector<int> offsets;
};

} // namespace CDecl

#endif // CDECLPARSE_H
