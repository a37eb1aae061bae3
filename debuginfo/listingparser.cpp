// The C listing parser: the assembler's listing of one compiled C source
// ("-g -Wa,-adhls") into that source's code words, line addresses, functions,
// labels, assembly text, frame offsets of locals and data symbols.

#include "cdeclparse.h"
#include "debugtables.h"
#include "hexhelpers.h"
#include "listingcommon.h"

#include <QDir>
#include <QRegularExpression>

using namespace Listing;

namespace {

using NameMap = QMap<QString, QString>;

// How far back from a line listed before a function a statement of its
// head may start (a head of one parameter a line).
const int MaxHeadLines = 64;

// The parts of a source line "12:main.c **** text"; false for other lines.
// raw is the source text as written (the listing puts one blank before it).
bool sourceLine(const QStringRef& line, int* number, QString* name, QString* text, QString* raw)
{
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (int i = 0; i < colon; ++i)
        if (!line.at(i).isDigit())
            return false;
    const int stars = line.indexOf(QLatin1String("****"), colon);
    if (stars < 0)
        return false;
    bool ok = false;
    *number = line.left(colon).toInt(&ok);
    if (!ok)
        *number = 0;
    *name = line.mid(colon + 1, stars - colon - 1).trimmed().toString();
    *text = line.mid(stars + 4).trimmed().toString();
    const QStringRef after = line.mid(stars + 4);
    *raw = (after.startsWith(' ') ? after.mid(1) : after).toString();
    return true;
}

// The quoted name of a ".file" directive line.
QString quotedName(const QStringRef& line)
{
    const int a = line.indexOf('"');
    const int b = line.lastIndexOf('"');
    return a >= 0 && b > a ? line.mid(a + 1, b - a - 1).toString() : QString();
}

// The items of the bracketed list that opens at open ("(a, f(b, c), "x,y")"),
// each trimmed, split at the list's own commas; empty when it does not close.
QStringList listAt(const QString& text, int open)
{
    QStringList items;
    int depth = 0;
    int start = open + 1;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                items << text.mid(start, i - start).trimmed();
                return items;
            }
        } else if (c == ',' && depth == 1) {
            items << text.mid(start, i - start).trimmed();
            start = i + 1;
        } else if (c == '"' || c == '\'') {
            // Skip a literal, its escapes included.
            for (++i; i < text.size() && text.at(i) != c; ++i)
                if (text.at(i) == '\\')
                    ++i;
        }
    }
    return QStringList();
}

// The parameter names of a C function header: the statement lines read
// before its ".ent", comments removed. returnType: the type written before
// the name, empty for a pointer.
QStringList parameterNames(const QStringList& statements, const QString& function, QString* returnType)
{
    QString text;
    bool inComment = false;
    bool inDirective = false;   // a preprocessor line, continued while it ends with a backslash
    for (const QString& s : statements) {
        QString line;
        const bool directive = inDirective || (!inComment && s.trimmed().startsWith('#'));
        inDirective = directive && s.trimmed().endsWith('\\');
        for (int i = 0; i < s.size(); ++i) {
            if (inComment) {
                if (s.midRef(i, 2) == QLatin1String("*/")) {
                    inComment = false;
                    line += "  ";
                    ++i;
                } else {
                    line += ' ';
                }
            } else if (s.midRef(i, 2) == QLatin1String("//")) {
                break;
            } else if (s.midRef(i, 2) == QLatin1String("/*")) {
                inComment = true;
                line += "  ";
                ++i;
            } else {
                line += s.at(i);
            }
        }
        // A directive before the head ("#define SCALE 3") is no part of its type.
        if (!directive)
            text += ' ' + line;
    }
    text = text.simplified();
    static const QRegularExpression brace("\\s*\\{");
    text.remove(brace);
    QStringList params;
    returnType->clear();
    if (function.isEmpty())
        return params;
    const int name = text.lastIndexOf(QRegularExpression("\\b" + QRegularExpression::escape(function) + " ?\\("));
    if (name > 0 && !text.left(name).trimmed().endsWith('*')) {
        static const QSet<QString> qualifiers{"static", "inline", "__inline__", "extern", "const", "volatile"};
        QStringList words = text.left(name).section(QRegularExpression("[;}]"), -1).split(' ', Qt::SkipEmptyParts);
        for (auto it = words.begin(); it != words.end();)
            it = qualifiers.contains(*it) ? words.erase(it) : it + 1;
        *returnType = words.join(' ');
    }
    // The list between the parentheses after the name, split at its own commas.
    const int open = name >= 0 ? text.indexOf('(', name) : -1;
    if (open < 0)
        return params;
    const QStringList parts = listAt(text, open);
    for (const QString& part : parts) {
        QString word = part.trimmed();
        // "void (*cb)(int)" names cb; "char *s" and "int v[]" name s and v.
        const int pointer = word.indexOf(QLatin1String("(*"));
        if (pointer >= 0)
            word = word.mid(pointer + 2).section(')', 0, 0);
        word = word.section('[', 0, 0).trimmed();
        word = word.mid(word.lastIndexOf(QRegularExpression("[\\s*]")) + 1);
        if (!word.isEmpty() && word != "void" && word != "...")
            params << word;
    }
    return params;
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_';
}

bool isIdentifier(const QString& word)
{
    if (word.isEmpty() || word.at(0).isDigit())
        return false;
    for (QChar c : word)
        if (!isIdentifierChar(c))
            return false;
    return true;
}

int skipBlanks(const QString& text, int i)
{
    while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '\t'))
        ++i;
    return i;
}

// Past the "]" that closes the "[" at open; -1 when it is not closed.
int pastBracket(const QString& text, int open)
{
    int depth = 0;
    for (int i = open; i < text.size(); ++i) {
        if (text.at(i) == '[')
            ++depth;
        else if (text.at(i) == ']' && --depth == 0)
            return i + 1;
    }
    return -1;
}

// What a store writes to: a variable, or a part of it ("buf[i]", "r.pts[2].y").
struct StoreTarget
{
    QString name;   // empty: nothing of this function's frame
    QString path;   // the whole target when it is a part, else empty
    bool declared = false;   // a declarator: a variable of its own
    bool fromCall = false;   // assigned a call's result, stored after the call
};

// A variable with its members and elements: "r", "buf[i]", "r.pts[2].y". No
// "*", "->", casts or calls: a store through a pointer is no local's.
StoreTarget lvalue(QString text)
{
    text = text.trimmed();
    for (const QString& keyword : {QStringLiteral("else "), QStringLiteral("do ")})
        if (text.startsWith(keyword))
            text = text.mid(keyword.size()).trimmed();
    int i = 0;
    while (i < text.size() && isIdentifierChar(text.at(i)))
        ++i;
    const QString name = text.left(i);
    if (!isIdentifier(name))
        return StoreTarget();
    while ((i = skipBlanks(text, i)) < text.size()) {
        if (text.at(i) == '[') {
            i = pastBracket(text, i);
            if (i < 0)
                return StoreTarget();
        } else if (text.at(i) == '.') {
            const int start = i = skipBlanks(text, i + 1);
            while (i < text.size() && isIdentifierChar(text.at(i)))
                ++i;
            if (!isIdentifier(text.mid(start, i - start)))
                return StoreTarget();
        } else {
            return StoreTarget();
        }
    }
    return StoreTarget{name, text.size() > name.size() ? text : QString()};
}

// The name that a declaration's text declares: "uint32_t stamp",
// "const char *p", "struct pair q"; empty when the text is no declaration.
QString declaredName(const QString& text)
{
    static const QSet<QString> statements{"return", "else", "do", "case", "goto", "sizeof"};
    static const QRegularExpression blanks(QStringLiteral("[\\s*]+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    if (words.size() < 2 || statements.contains(words.first()))
        return QString();
    for (const QString& word : words)
        if (!isIdentifier(word))
            return QString();
    return words.last();
}

// The left side of the assignment operator at end: back to the start of the
// expression, which must follow the start of the line, a statement or a
// bracket; a "*", "&" or "->" before it makes it no variable. A declarator
// with its type ("int n = get()") names the declared variable.
StoreTarget assignedBefore(const QString& text, int end)
{
    int i = end - 1;
    int depth = 0;
    int star = -1;
    for (; i >= 0; --i) {
        const QChar c = text.at(i);
        if (depth > 0) {
            if (c == ']')
                ++depth;
            else if (c == '[')
                --depth;
        } else if (c == ']') {
            ++depth;
        } else if (c == '*' && star < 0) {
            star = i;
        } else if (!isIdentifierChar(c) && c != '.' && c != ' ' && c != '\t' && c != '*') {
            break;
        }
    }
    if (i >= 0 && !QStringLiteral(";,(){}?:=").contains(text.at(i)))
        return StoreTarget();
    const QString expression = text.mid(i + 1, end - i - 1);
    if (star < 0) {
        const StoreTarget plain = lvalue(expression);
        if (!plain.name.isEmpty())
            return plain;
    }
    const QString declared = declaredName(expression);
    return declared.isEmpty() ? StoreTarget() : StoreTarget{declared, QString(), true};
}

// Lines a call's argument list is read over, at most.
const int MaxCallLines = 64;

// Past the members named after a word ("->read", ".ops->write"), blanks
// skipped; i itself when none follows.
int pastMembers(const QString& text, int i)
{
    while (text.midRef(i, 2) == QLatin1String("->") || text.midRef(i, 1) == QLatin1String(".")) {
        int k = skipBlanks(text, i + (text.at(i) == '.' ? 1 : 2));
        const int name = k;
        while (k < text.size() && isIdentifierChar(text.at(k)))
            ++k;
        if (k == name)
            break;
        i = skipBlanks(text, k);
    }
    return i;
}

// The "(" of the call whose name stands at a column (as a ".loc" gives
// it), also through members ("io->read(io, &octet, 1)"); -1 when no call
// is there.
int callOpening(const QString& text, int column)
{
    int i = column - 1;
    if (i < 0 || i >= text.size() || !isIdentifierChar(text.at(i)) || text.at(i).isDigit())
        return -1;
    while (i < text.size() && isIdentifierChar(text.at(i)))
        ++i;
    i = pastMembers(text, skipBlanks(text, i));
    return i < text.size() && text.at(i) == '(' ? i : -1;
}

// The "(" of a cast that closes at close ("(short *)", "(struct pair)");
// -1 when the parentheses hold anything but type words and stars.
int castOpening(const QString& text, int close)
{
    bool named = false;
    for (int i = close - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == '(')
            return named ? i : -1;
        if (isIdentifierChar(c))
            named = true;
        else if (c != ' ' && c != '\t' && c != '*')
            return -1;
    }
    return -1;
}

// What stands before an operand at pos, past blanks, opening parentheses
// and casts ("= (short *) take(n)", "= (next(2))"): its position, -1 at
// the start of the text.
int beforeOperand(const QString& text, int pos)
{
    int j = pos - 1;
    while (j >= 0) {
        const QChar c = text.at(j);
        if (c == ' ' || c == '\t' || c == '(') {
            --j;
        } else if (c == ')') {
            const int open = castOpening(text, j);
            if (open < 0)
                break;
            j = open - 1;
        } else {
            break;
        }
    }
    return j;
}

// The arguments of the call whose name stands at a column of the text of a
// line: each argument's text, trimmed; empty when no call is there. A list
// that runs onto the lines after it ("set1(\n &three, 5);") is read on from
// the source's lines.
QStringList callArguments(QString text, int column, const QStringList& source, int line)
{
    const int open = callOpening(text, column);
    if (open < 0)
        return QStringList();
    QStringList items = listAt(text, open);
    for (int next = line; items.isEmpty() && next < source.size() && next < line + MaxCallLines; ++next) {
        text += ' ' + source.at(next).section(QLatin1String("//"), 0, 0);
        items = listAt(text, open);
    }
    return items;
}

// The left side of the assignment operator at end, or, when nothing but
// blanks stands before it, the end of the line before ("int res" and
// "= take(&t, n);" below it).
StoreTarget assignedAt(const QString& text, int end, const QString& previous)
{
    if (!text.left(end).trimmed().isEmpty())
        return assignedBefore(text, end);
    const QString above = previous.section(QLatin1String("//"), 0, 0);
    return assignedBefore(above, above.size());
}

// What the code at a column of a source line (the position a ".loc" gives)
// stores to: the compiler places an assignment at its operator, an
// initialised declarator at its name, a converted value at its cast, and
// sometimes an assignment of a call's result at the call. next: the line
// after it, where a declarator's "=" may stand.
// The variable that the result of the call whose text starts at pos is
// assigned to, through casts and parentheses, also from the line before
// ("const int got =" and the call below it).
StoreTarget callResultTarget(const QString& text, int pos, const QString& previous)
{
    QString assignment = text;
    int j = beforeOperand(text, pos);
    if (j < 0) {
        assignment = previous.section(QLatin1String("//"), 0, 0);
        j = beforeOperand(assignment, assignment.size());
    }
    if (j < 1 || assignment.at(j) != '=' || QStringLiteral("=!<>").contains(assignment.at(j - 1)))
        return StoreTarget();
    while (j > 0 && QStringLiteral("+-*/%&|^<>").contains(assignment.at(j - 1)))
        --j;
    StoreTarget assigned = assignment == text ? assignedAt(text, j, previous) : assignedBefore(assignment, j);
    assigned.fromCall = true;
    return assigned;
}

// The "(" that opens a call through a pointer to a function ("(*fp)(me)",
// "(*me->step)(me)", "(me->fn)(me)") when pos lies inside its parentheses;
// -1 when pos is elsewhere.
int pointerCallOpening(const QString& text, int pos)
{
    const auto pathChar = [&](int i) {
        const QChar c = text.at(i);
        return isIdentifierChar(c) || QStringLiteral(" \t*.->").contains(c);
    };
    int open = pos;
    while (open >= 0 && text.at(open) != '(' && pathChar(open))
        --open;
    if (open < 0 || text.at(open) != '(')
        return -1;
    const int close = CDecl::groupEnd(text, open) - 1;
    if (close <= pos || close >= text.size() || text.at(close) != ')')
        return -1;
    for (int i = pos; i < close; ++i)
        if (!pathChar(i))
            return -1;
    const int arguments = skipBlanks(text, close + 1);
    return arguments < text.size() && text.at(arguments) == '(' ? open : -1;
}

StoreTarget storeTargetAt(const QString& text, int column, const QString& previous, const QString& next)
{
    const int pos = column - 1;
    if (pos < 0 || pos >= text.size())
        return StoreTarget();
    const QChar c = text.at(pos);
    // A call through a pointer: the compiler places it inside its parentheses.
    if (c != '(') {
        const int called = pointerCallOpening(text, pos);
        if (called >= 0)
            return callResultTarget(text, called, previous);
    }
    // A cast ("(int) next(n)"): what is converted, a call as at the call.
    if (c == '(') {
        const int close = CDecl::groupEnd(text, pos) - 1;
        if (close <= pos || close >= text.size() || text.at(close) != ')' || castOpening(text, close) != pos)
            return StoreTarget();
        int operand = skipBlanks(text, close + 1);
        while (operand < text.size() && text.at(operand) == '(')
            operand = skipBlanks(text, operand + 1);
        if (callOpening(text, operand + 1) >= 0)
            return storeTargetAt(text, operand + 1, previous, next);
        const int j = beforeOperand(text, pos);
        if (j < 1 || text.at(j) != '=' || QStringLiteral("=!<>").contains(text.at(j - 1)))
            return StoreTarget();
        return assignedAt(text, j, previous);
    }
    if (isIdentifierChar(c) && !c.isDigit() && (pos == 0 || !isIdentifierChar(text.at(pos - 1)))) {
        int i = pos;
        while (i < text.size() && isIdentifierChar(text.at(i)))
            ++i;
        const QString word = text.mid(pos, i - pos);
        i = skipBlanks(text, i);
        // A call, also through members ("p->fn(3)").
        const int call = pastMembers(text, i);
        if (call < text.size() && text.at(call) == '(') {
            static const QSet<QString> vaStarts{"va_start", "__builtin_va_start", "va_copy", "__builtin_va_copy"};
            if (call == i && vaStarts.contains(word))
                return lvalue(listAt(text, call).value(0));   // sets its first argument
            return callResultTarget(text, pos, previous);
        }
        // A declarator follows its type or a comma ("int *p = &x", ", b = 2").
        int j = pos - 1;
        while (j >= 0 && (text.at(j) == ' ' || text.at(j) == '\t' || text.at(j) == '*'))
            --j;
        // At the start of its line it continues a declaration of the line
        // before ("int a = 1,", "unsigned char").
        if (j < 0) {
            static const QRegularExpression statementWord(QStringLiteral("\\b(else|do|return|goto)$"));
            const QString before = previous.section(QLatin1String("//"), 0, 0).trimmed();
            if (before.isEmpty() || (!isIdentifierChar(before.back()) && before.back() != ',' && before.back() != '*')
                || statementWord.match(before).hasMatch())
                return StoreTarget();
        } else if (!isIdentifierChar(text.at(j)) && text.at(j) != ',') {
            return StoreTarget();
        }
        while (i < text.size() && text.at(i) == '[') {
            i = pastBracket(text, i);
            if (i < 0)
                return StoreTarget();
            i = skipBlanks(text, i);
        }
        // The "=" on its line, or at the start of the next ("int a" and "= 5;").
        QString after = text.mid(i).section(QLatin1String("//"), 0, 0).trimmed();
        if (after.isEmpty())
            after = next.section(QLatin1String("//"), 0, 0).trimmed();
        if (after.startsWith('=') && !after.startsWith(QLatin1String("==")))
            return StoreTarget{word, QString(), true};
        return StoreTarget();
    }
    const QStringRef at = text.midRef(pos);
    if (at.startsWith(QLatin1String("++")) || at.startsWith(QLatin1String("--"))) {
        int j = pos - 1;
        while (j >= 0 && (text.at(j) == ' ' || text.at(j) == '\t'))
            --j;
        if (j >= 0 && (isIdentifierChar(text.at(j)) || text.at(j) == ']'))
            return assignedBefore(text, pos);
        // "++k": the variable after it, up to the end of the expression.
        int end = pos + 2;
        while (end < text.size() && !QStringLiteral(";,)").contains(text.at(end)))
            ++end;
        return lvalue(text.mid(pos + 2, end - pos - 2));
    }
    for (const char* op : {"<<=", ">>=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="})
        if (at.startsWith(QLatin1String(op)))
            return assignedBefore(text, pos);
    if (c == '=' && !at.startsWith(QLatin1String("==")))
        return assignedAt(text, pos, previous);
    return StoreTarget();
}

// The first store inside an expression from pos on: an increment,
// decrement or assignment of its own ("total = ++k", "g = (w += 2)").
StoreTarget innerStoreTarget(const QString& text, int pos)
{
    for (int i = pos; i + 1 < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text.at(i) != c; ++i)
                if (text.at(i) == '\\')
                    ++i;
            continue;
        }
        if (c == ';')
            break;
        const QChar n = text.at(i + 1);
        const bool step = (c == '+' || c == '-') && n == c;
        const bool assign = n == '=' && QStringLiteral("+-*/%&|^").contains(c)
                            && (i + 2 >= text.size() || text.at(i + 2) != '=');
        const bool plain = c == '=' && n != '=' && i > 0 && !QStringLiteral("=!<>").contains(text.at(i - 1));
        if (step || assign || plain) {
            const StoreTarget inner = storeTargetAt(text, i + 1, QString(), QString());
            if (!inner.name.isEmpty())
                return inner;
            if (step)
                ++i;
        }
    }
    return StoreTarget();
}

// The value that the assignment or initialised declarator at a column
// stores ("w = buf" gives buf), or the items of its brace initialiser
// ("*v[2] = {tmp, copy}").
QStringList valuesAssigned(const QString& text, int column)
{
    for (int i = qMax(column - 1, 0); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == ';' || c == '(')
            break;
        if (c != '=' || text.midRef(i + 1, 1) == QLatin1String("=")
            || (i > 0 && QStringLiteral("=!<>").contains(text.at(i - 1))))
            continue;
        int start = skipBlanks(text, i + 1);
        if (start < text.size() && text.at(start) == '{')
            return listAt(text, start);
        const QString rest = text.mid(start);
        return QStringList{CDecl::splitTopLevel(rest.section(';', 0, 0), ',').value(0).trimmed()};
    }
    return QStringList();
}

// What a builtin that the compiler expands in place writes through an
// address it is handed ("__builtin_add_overflow(a, b, &sum)",
// "__builtin_memcpy(&w, raw, sizeof w)"): no call passes the address on,
// the code stores to the variable itself.
StoreTarget builtinWritten(const QString& text, int column, const QStringList& arguments)
{
    const int pos = column - 1;
    if (arguments.isEmpty() || callOpening(text, column) < 0)
        return StoreTarget();
    int end = pos;
    while (end < text.size() && isIdentifierChar(text.at(end)))
        ++end;
    const QString name = text.mid(pos, end - pos);
    // The overflow checks write their third argument; the copies and fills
    // their first.
    const bool overflow = name.startsWith(QLatin1String("__builtin_")) && name.endsWith(QLatin1String("_overflow"));
    if (!overflow && !name.startsWith(QLatin1String("__builtin_mem")))
        return StoreTarget();
    const QString written = arguments.value(overflow ? 2 : 0);
    return written.startsWith('&') ? lvalue(written.mid(1)) : StoreTarget();
}

// The variables a C statement assigns, for listings without columns:
// "a = 1, b += 2;" gives a and b; "int *p = &x;" gives p. Stores through
// pointers and to members give nothing; elements keep their index ("a[2]").
QStringList assignedNames(const QString& text)
{
    QStringList names;
    static const char* const compound[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    const QStringList parts = text.section(';', 0, 0).split(',');
    // Type words before the first name: a declaration, whose later parts are
    // declarators too.
    const QString head = parts.first().section('=', 0, 0).trimmed();
    static const QSet<QString> statements{"else", "do", "return", "case"};
    const bool declaration = head.contains(' ') && !head.contains('(') && !statements.contains(head.section(' ', 0, 0));
    for (QString part : parts) {
        for (const char* op : compound)
            part.replace(QLatin1String(op), QLatin1String("="));
        const QStringList pieces = part.split('=');
        if (pieces.size() < 2)
            continue;
        const QString left = pieces.first().trimmed();
        QString word = left.section(' ', -1);
        word = word.mid(word.lastIndexOf('(') + 1);   // "for (i = 0"
        if (declaration) {
            while (word.startsWith('*'))
                word.remove(0, 1);
            // "int a[3] = {...}" declares the array: its first store is element 0.
            if (word.contains('['))
                word = word.section('[', 0, 0) + "[0]";
        }
        const StoreTarget target = lvalue(word);
        if (target.name.isEmpty() || target.path.contains('.'))
            continue;
        names << (target.path.isEmpty() ? target.name : target.path);
    }
    return names;
}

// A compiler-made name of a static inside a function ("count.3").
bool isFunctionStaticName(const QString& name)
{
    const int dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    for (int i = dot + 1; i < name.size(); ++i)
        if (!name.at(i).isDigit())
            return false;
    return true;
}

// The name written in the source of such a static ("count" of "count.3").
QString writtenName(const QString& name)
{
    return name.left(name.lastIndexOf('.'));
}

// An address in the current frame: its offset from the frame pointer, plus a
// run-time index when indexed.
struct FrameAddress
{
    qint64 offset = 0;
    bool indexed = false;
};

bool isFramePointer(const QString& reg)
{
    return reg == "$fp" || reg == "$30";
}

class CListingParser
{
public:
    CListingParser(DebugTables& tables, const QString& file, DebugInfoHost& host)
        : t(tables), file(file), host(host), fileIndex(fileIndexOf(tables.debugSourceFiles, file))
    {
    }

    bool run();

private:
    bool fail(const QString& message, int listingLine, const QStringRef& text);
    bool handleSourceLine(int number, const QString& listed, const QString& text, const QString& raw);
    bool handleLine(const QStringList& f, const QStringRef& text);
    void handleDirective(const QStringList& f, const QStringRef& text);
    bool handleBytes(const QStringList& f);
    bool handleInstruction(const QStringList& f, int first);
    void handleSymbol(const QStringList& f);
    bool recordStore(const QString& mnemonic, const QString& ops);
    void recordFallback(const QString& ops);
    void handleLoc(const QStringList& f);
    void noteFileNumber(const QStringList& f, const QStringRef& line);
    bool frameAddress(const QString& ops, FrameAddress* address) const;
    bool stackArgument(const QString& ops, FrameAddress* address);
    bool recordTarget(const FrameAddress& address, bool call = false);
    void keepScopedLocals();
    void recordArguments(int first);
    void placeAddressed(const QString& expression, const FrameAddress& held);
    bool addressInto(QString expression, QString* name, int* inner) const;
    bool returnsThroughFirst() const;
    bool handsFrameAddress(const QString& argument) const;
    void trackRegister(const QString& mnemonic, const QString& ops);
    void appendWord(CodeWordRecord word, qint64 offset);
    void finish();

    DebugTables& t;
    const QString file;
    DebugInfoHost& host;
    const int fileIndex;

    int listingCount = 0;
    int currentLine = -1;
    QString currentText;        // the source line as listed (for the words)
    QString currentSource;      // its C text
    QStringList statements;
    QVector<QPair<QString, int>> statementPlaces;   // the file (empty: the source) and line of each
    bool newStatement = true;
    QString previousLineNumber;
    QString currentFunction;
    QString currentLabel;
    bool labelPending = false;
    bool seenFile = false;
    bool inSymbols = false;
    bool lastBytesInText = false;
    bool fillLine = false;      // the last bytes were fill, of no source line
    QString lastOffset;
    bool sawLoc = false;        // the compiler gives rows (".loc")
    bool rowStarted = false;    // a ".loc" since the last instruction
    QString tableRef;           // the last "%lo($L..)" of the function
    QString dataLabel;          // the table whose ".word" entries are read
    QHash<QString, QStringList> jumpTables;        // table label -> entry labels
    QVector<QPair<int, QString>> tableJumps;       // jr word index -> table label
    QVector<LocalLabel> localLabels;
    QString currentRaw;         // the listing line being read, tabs made blanks
    QString error;
    QString primaryName;
    struct Listed
    {
        QString listed;   // the listing line, tabs made blanks
        QString text;     // its C text, trimmed
        QString raw;      // its C text as written, for the compiler's columns
    };
    QHash<int, Listed> firstListing;   // by source line
    // Stores of locals by the compiler's source positions (".loc"): the
    // target of the code being read, the variable this position has placed,
    // and registers holding frame addresses.
    QSet<QString> ownFileNumbers;
    QHash<QString, QString> fileNames;      // every ".file" number's name
    QString currentFile;                    // a header whose code is read, else empty
    QHash<QString, QString> headerListing;  // "name:line" of a header to its listing line
    QHash<QString, QStringList> sourceTexts;
    const QStringList& sourceText(const QString& name);
    int wordFileIndex() const { return currentFile.isEmpty() ? fileIndex : fileIndexOf(t.debugSourceFiles, currentFile); }
    const QString& wordFile() const { return currentFile.isEmpty() ? file : currentFile; }
    bool haveColumn = false;
    StoreTarget target;
    QStringList arguments;      // of the call at the position, if any
    QStringList assignedValues; // what the position assigns: the value, or an initialiser's items
    QString placedName;
    qint64 placedOffset = 0;
    bool placedEntry = false;       // the position made the locals' entry
    int placedDeclaration = -1;     // and this declaration
    QHash<QString, FrameAddress> frameRegisters;
    QHash<QString, QString> staticOwners;   // a function's static ("calls.0") to the function
    QHash<QString, int> staticLines;        // and to its declaration's line, where the name has several
    QHash<int, FrameAddress> stackArguments;  // frame addresses in the next call's argument words 4 on
    QStringList macroLocals;                  // locals that a macro at this position declares
    QVector<qint64> macroStores;              // the frame offsets its code stores to, in order
    int macroLine = -1;                       // the line of that position
    void placeMacroLocals();
    void placeLocal(const QString& name, qint64 offset, int line);
    bool macroAssigns(const QString& text, int column, const QString& name, int line);
    StoreTarget compilerStoreTarget(const QString& name, int line);
    // The compiler's text of a line of a file (the source's when name is empty).
    const QString& compilerLine(const QString& name, int line);
    QStringList compilerHead(const QString& function);
    CompilerLines compilerText;   // by file and line, read when first needed
    bool compilerTextRead = false;
    bool hasDeclaration(const QString& name, int line) const
    {
        for (const ScopedLocal& d : declarations)
            if (d.name == name && d.line == line)
                return true;
        return false;
    }
    bool callSeen = false;                    // a call since the last position
    QStringList parameters;
    QString returnType;
    NameMap locals;
    QMap<QString, NameMap> functionLocals;
    QVector<ScopedLocal> declarations;                  // of the current function
    QHash<QString, QVector<ScopedLocal>> scopedLocals;  // by function
    NameMap fileVariables;
    NameMap globalVariables;
    QSet<QString> globals;
    QHash<QString, DataSymbol> dataSymbols;
    QVector<CodeWordRecord> words;
    QVector<QString> lineAddresses;
    QHash<int, int> listingLines;
    SectionTracker sections;
    int listingLine = 0;
};

bool CListingParser::fail(const QString& message, int line, const QStringRef& text)
{
    host.printError(message);
    host.printError(file + ", listing line " + QString::number(line) + ": " + text.toString());
    return false;
}

bool CListingParser::run()
{
    t.lineAddresses.remove(file);
    QString& assembly = t.assemblyTexts[file];
    assembly.clear();
    for (const QStringRef& raw : lines(t.buildOutput)) {
        ++listingLine;
        const QStringRef line = stripLeading(raw);
        if (line.isEmpty() || line.startsWith(QLatin1String("GAS LISTING ")))
            continue;
        assembly += line;
        assembly += '\n';
        ++listingCount;
        const QStringList f = fields(line);
        if (!seenFile) {
            if (line.contains(QLatin1String(".file"))) {
                seenFile = true;
                primaryName = quotedName(line);
                noteFileNumber(f, line);
            } else if (f.size() >= 3 && f.at(1) == ".local" && !isFunctionStaticName(f.at(2))) {
                fileVariables.insert(f.at(2), QString());
            }
            continue;
        }
        if (inSymbols) {
            if (f.first() == "UNDEFINED")
                inSymbols = false;
            else
                handleSymbol(f);
            continue;
        }
        int number;
        QString name, text, written;
        if (sourceLine(line, &number, &name, &text, &written)) {
            name = host.projectName(name);
            if (name != file && name != primaryName) {
                // Inline code of a header: its head gives a function's parameters.
                headerListing.insert(name + ":" + QString::number(number), line.toString().replace('\t', ' '));
                if (newStatement) {
                    statements.clear();
                    statementPlaces.clear();
                }
                statements << sourceText(name).value(number - 1, text).simplified();
                statementPlaces.append({name, number});
                newStatement = false;
                continue;
            }
            if (number < 0 || number > MaxLine)
                return fail("parsing debug file error: source line out of range", listingLine, line);
            // The listing cuts long lines: the source's own text where it can be read.
            const QStringList& own = sourceText(name);
            if (number >= 1 && number <= own.size()) {
                written = own.at(number - 1);
                text = written.trimmed();
            }
            handleSourceLine(number, line.toString().replace('\t', ' '), text, written);
            continue;
        }
        if (!handleLine(f, line))
            return false;
    }
    finish();
    return true;
}

bool CListingParser::handleSourceLine(int number, const QString& listed, const QString& text, const QString& raw)
{
    if (newStatement) {
        statements.clear();
        statementPlaces.clear();
    }
    currentFile.clear();
    currentLine = number;
    listingLines[number] = listingCount;
    // The assembler may list a line again with the text of the line after
    // it; the first listing of a line holds its own text.
    auto first = firstListing.constFind(number);
    if (first == firstListing.constEnd())
        first = firstListing.insert(number, Listed{listed, text, raw});
    currentText = first->listed;
    currentSource = first->text;
    statements << currentSource.simplified();
    statementPlaces.append({QString(), number});
    while (lineAddresses.size() <= number)
        lineAddresses.append(QString());
    newStatement = false;
    return true;
}

bool CListingParser::handleLine(const QStringList& f, const QStringRef& text)
{
    if (f.first() == "DEFINED") {
        if (f.size() > 1 && f.at(1) == "SYMBOLS")
            inSymbols = true;
        return true;
    }
    if (f.size() == 1)
        return true;
    // A continuation line: the line number and one more data word of the line before.
    if (f.size() == 2 && isWord(f.at(1))) {
        if (lastBytesInText) {
            CodeWordRecord word;
            word.fileIndex = wordFileIndex();
            word.line = fillLine ? -1 : currentLine;
            word.functionIndex = t.functions.size() - 1;
            word.sourceText = currentText;
            word.codeText = text.toString().replace('\t', ' ');
            word.file = wordFile();
            lastOffset = hexAdd(lastOffset, "4");
            appendWord(word, hexToInt(lastOffset));
        }
        newStatement = true;
        return true;
    }
    previousLineNumber = f.first();
    const QString& f1 = f.at(1);
    if (f1.contains(':')) {
        currentLabel = f1.left(f1.indexOf(':'));
        labelPending = true;
        newStatement = true;
        frameRegisters.clear();   // code may come here from elsewhere
        return true;
    }
    if (f1.startsWith('.')) {
        handleDirective(f, text);
        newStatement = true;
        return true;
    }
    if (f.size() < 3 || offsetOf(f1) < 0) {
        newStatement = true;
        return true;
    }
    currentRaw = text.toString().replace('\t', ' ');
    if (!handleBytes(f))
        return fail(error, listingLine, text);
    return true;
}

void CListingParser::handleDirective(const QStringList& f, const QStringRef& text)
{
    const QString& d = f.at(1);
    const QString arg = f.value(2);
    if (d == ".ent") {
        currentFunction = arg;
        tableRef.clear();
        FunctionRecord record;
        record.name = arg;
        record.file = file;
        t.functions.append(record);
        t.functionIndex[arg] = t.functions.size() - 1;
        parameters = parameterNames(statements, arg, &returnType);
        // A head written through macros ("HANDLER(uart)", "f(PARAM(speed))"),
        // or written twice under #if and #else: the names are those of the
        // compiler's text of it.
        QString compiledType;
        const QStringList compiled = parameterNames(compilerHead(arg), arg, &compiledType);
        if (!compiled.isEmpty() || !compiledType.isEmpty()) {
            parameters = compiled;
            returnType = compiledType;
        }
    } else if (d == ".frame") {
        // The parameters' homes: the caller's argument words above the frame,
        // in order, after the address for a returned structure; a value of
        // eight-byte alignment starts at an even word.
        bool ok = false;
        const int size = arg.section(',', 1, 1).toInt(&ok);
        DeclaredLayout layout;
        int slot = host.typeLayout(returnType, &layout) && layout.aggregate ? 1 : 0;
        for (const QString& p : parameters) {
            layout = DeclaredLayout();
            host.parameterLayout(file, currentFunction, p, &layout);
            if (layout.align >= 8 && slot % 2)
                ++slot;
            if (!locals.contains(p))
                locals.insert(p, QString::number((ok ? size : 0) + 4 * slot, 16));
            slot += qMax(1, (layout.size + 3) / 4);
        }
    } else if (d == ".end") {
        placeMacroLocals();
        closeFunction(t.functions, arg, file, words);
        keepScopedLocals();
        if (!currentFunction.isEmpty() && !locals.isEmpty())
            functionLocals[currentFunction] = locals;
        locals.clear();
        currentFunction.clear();
    } else if (d == ".local") {
        // A static inside a function ("calls.0") is the function's, not the file's.
        if (!arg.isEmpty() && !fileVariables.contains(arg) && !isFunctionStaticName(arg))
            fileVariables.insert(arg, QString());
    } else if (d == ".globl" || d == ".global") {
        globals.insert(arg);
    } else if (d == ".file") {
        if (primaryName.isEmpty())
            primaryName = quotedName(text);
        noteFileNumber(f, text);
    } else if (d == ".loc") {
        handleLoc(f);
    } else {
        sections.directive(d, f.mid(2).join(' '));
    }
    lastBytesInText = false;
}

// A line with an offset and bytes: an instruction, or a directive that
// emits data (its bytes belong to the section before any switch it makes).
bool CListingParser::handleBytes(const QStringList& f)
{
    int first = 3;
    // A label on the line of its instruction: "0028 0000098D 1: lw ..."
    if (f.size() > first && f.at(first).endsWith(':')) {
        currentLabel = f.at(first).left(f.at(first).size() - 1);
        labelPending = true;
        frameRegisters.clear();
        ++first;
    }
    const QString mnemonic = f.value(first);
    lastOffset = f.at(1);
    if (mnemonic.isEmpty() || mnemonic.startsWith('.')) {
        const bool text = sections.inText();
        if (mnemonic == ".end")
            closeFunction(t.functions, f.value(first + 1), file, words);
        fillLine = isFill(mnemonic);
        // A jump table's entries: ".word $L11" lines after its label.
        if (!text && mnemonic == ".word") {
            if (labelPending) {
                dataLabel = currentLabel;
                jumpTables[dataLabel].clear();
            }
            if (!dataLabel.isEmpty())
                jumpTables[dataLabel].append(f.value(first + 1));
        } else {
            dataLabel.clear();
        }
        if (text && isWord(f.at(2))) {
            CodeWordRecord word;
            word.fileIndex = wordFileIndex();
            word.line = fillLine ? -1 : currentLine;
            word.functionIndex = t.functions.size() - 1;
            word.sourceText = currentText;
            word.file = wordFile();
            appendWord(word, offsetOf(f.at(1)));
        }
        if (!mnemonic.isEmpty())
            sections.directive(mnemonic, f.mid(first + 1).join(' '));
        lastBytesInText = text;
        labelPending = false;
        newStatement = true;
        return true;
    }
    lastBytesInText = sections.inText();
    fillLine = false;
    if (!lastBytesInText) {
        labelPending = false;
        newStatement = true;
        return true;
    }
    return handleInstruction(f, first);
}

bool CListingParser::handleInstruction(const QStringList& f, int first)
{
    const QString& offset = f.at(1);
    const QString& mnemonic = f.at(first);
    const QString ops = operands(f, first + 1);
    CodeWordRecord word;
    word.fileIndex = wordFileIndex();
    word.line = currentLine;
    word.functionIndex = t.functions.size() - 1;
    word.sourceText = currentText;
    word.codeText = currentRaw;
    word.file = wordFile();
    if (labelPending) {
        t.labelAddresses[currentLabel] = offset;
        // "1:" of the compiler's own code (a division's zero check): "1f" and "1b" find it.
        if (!currentLabel.isEmpty() && currentLabel.at(0).isDigit())
            localLabels.append({currentLabel, int(offsetOf(offset) / 4), offset});
        FunctionRecord* last = t.functions.isEmpty() ? nullptr : &t.functions.last();
        if (last && last->name == currentLabel && last->unitFile() == file) {
            // A function of a header is that header's, at its lines.
            last->file = wordFile();
            last->unit = currentFile.isEmpty() ? QString() : file;
            last->line = currentLine;
            last->startAddress = offset;
            word.lineKind = EntryLine;
        }
    }
    static const QSet<QString> needOperands{"sw", "sb", "jal", "jr", "j"};
    if (needOperands.contains(mnemonic) && ops.isEmpty()) {
        error = "parsing debug file error 3";
        return false;
    }
    if (currentFile.isEmpty() && currentLine >= 0 && currentLine < lineAddresses.size()
        && lineAddresses.at(currentLine).isEmpty())
        lineAddresses[currentLine] = offset;
    if (!recordStore(mnemonic, ops))
        return false;
    word.lineKind = classify(mnemonic, ops, word.lineKind, &word.target);
    word.midLine = sawLoc && !rowStarted;
    rowStarted = false;
    static const QRegularExpression tableAddress(QStringLiteral("%lo\\((\\$L\\w+)\\)"));
    const QRegularExpressionMatch table = tableAddress.match(ops);
    if (table.hasMatch())
        tableRef = table.captured(1);
    if (mnemonic == "jr" && word.lineKind == JumpLine && !tableRef.isEmpty())
        tableJumps.append({int(offsetOf(offset) / 4), tableRef});
    if (word.lineKind == ReturnLine) {
        FunctionRecord* last = t.functions.isEmpty() ? nullptr : &t.functions.last();
        if (last && last->name == currentFunction && last->unitFile() == file) {
            last->endLine = currentLine;
            last->endAddress = offset;
        }
        if (!currentFunction.isEmpty())
            functionLocals[currentFunction] = locals;
        locals.clear();
    }
    appendWord(word, offsetOf(offset));
    labelPending = false;
    newStatement = true;
    return true;
}

// Frame offsets of locals from the stores that the assigning code compiles
// to, and the statics that a function refers to.
bool CListingParser::recordStore(const QString& mnemonic, const QString& ops)
{
    const QString symbol = relocatedSymbol(ops);
    if (!currentFunction.isEmpty() && isFunctionStaticName(symbol) && !staticOwners.contains(symbol)) {
        // Listed by the name written in the source ("calls" of "calls.0").
        staticOwners.insert(symbol, currentFunction);
        if (!locals.contains(writtenName(symbol)))
            locals.insert(writtenName(symbol), QString());
        // Two statics of one name in the function: the declaration the line sees.
        bool isStatic = false;
        const int declared = host.declarationLine(file, currentFunction, writtenName(symbol), currentLine, &isStatic);
        if (declared >= 0 && isStatic)
            staticLines.insert(symbol, declared);
    }
    if ((mnemonic == "sw" || mnemonic == "sb") && ops.split(',').size() < 2) {
        error = "parsing debug file error 7";
        return false;
    }
    const bool store = mnemonic == "sw" || mnemonic == "sh" || mnemonic == "sb";
    FrameAddress address;
    if (!haveColumn) {
        if (store)
            recordFallback(ops);
    } else if (store && frameAddress(ops, &address)) {
        // A call's result is stored after the call; stores before it set up
        // its arguments or belong to code a macro put there.
        if (!macroLocals.isEmpty() && !callSeen && !address.indexed) {
            if (!macroStores.contains(address.offset))
                macroStores.append(address.offset);
        } else if (!target.fromCall || callSeen) {
            recordTarget(address);
            // A frame address stored: the pointer's value names what it points into.
            const QString value = ops.section(',', 0, 0);
            const auto held = isFramePointer(value) ? frameRegisters.constEnd() : frameRegisters.constFind(value);
            if ((isFramePointer(value) || held != frameRegisters.constEnd()) && placedName == target.name
                && !assignedValues.isEmpty()) {
                // An initialiser's items lie one word after another.
                const qint64 item = assignedValues.size() == 1 ? 0 : (address.offset - placedOffset) / 4;
                if (item >= 0 && item < assignedValues.size())
                    placeAddressed(assignedValues.at(int(item)), isFramePointer(value) ? FrameAddress() : *held);
            }
        }
    } else if (store && stackArgument(ops, &address)) {
        return true;
    } else if (mnemonic == "jal" || mnemonic == "jalr") {
        callSeen = true;
        // A copy into a variable, or a structure that a call returns: the
        // destination is the first argument, before the written ones.
        const auto destination = frameRegisters.constFind("$4");
        const bool copy = ops == "memcpy" || ops == "memset";
        const bool hidden = mnemonic == "jal" && !copy && destination != frameRegisters.constEnd()
                            && returnsThroughFirst();
        if ((copy || hidden) && destination != frameRegisters.constEnd() && placedName.isEmpty())
            recordTarget(*destination);
        recordArguments(hidden ? 1 : 0);
        stackArguments.clear();
    }
    trackRegister(mnemonic, ops);
    return true;
}

// A position of the compiler: file number, line and column of the code that
// follows. The target is what the line's text at that column assigns.
void CListingParser::handleLoc(const QStringList& f)
{
    placeMacroLocals();
    sawLoc = true;
    rowStarted = true;
    frameRegisters.clear();
    placedName.clear();
    target = StoreTarget();
    arguments.clear();
    assignedValues.clear();
    callSeen = false;
    // The code that follows belongs to the line the compiler names, which
    // may be another line than the one listed last ("? :" over several
    // lines, a "break"), or a line of a header (static inline functions).
    bool ok = false;
    const int line = f.value(3).toInt(&ok);
    if (ok && line > 0 && line <= MaxLine) {
        if (ownFileNumbers.contains(f.value(2))) {
            currentFile.clear();
            currentLine = line;
            while (lineAddresses.size() <= line)
                lineAddresses.append(QString());
            const auto listed = firstListing.constFind(line);
            if (listed != firstListing.constEnd()) {
                currentText = listed->listed;
                currentSource = listed->text;
            }
        } else if (fileNames.contains(f.value(2))) {
            currentFile = fileNames.value(f.value(2));
            currentLine = line;
            currentText = headerListing.value(currentFile + ":" + QString::number(line));
        }
    }
    const int column = f.value(4).toInt(&ok);
    haveColumn = ok && column > 0;
    if (!haveColumn)
        return;
    QString text, previous;
    const QStringList* source = nullptr;
    if (ownFileNumbers.contains(f.value(2))) {
        const auto listed = firstListing.constFind(line);
        if (listed != firstListing.constEnd())
            text = listed->raw;
        previous = firstListing.value(line - 1).raw;
        source = &sourceText(file);
    } else if (fileNames.contains(f.value(2))) {
        source = &sourceText(fileNames.value(f.value(2)));
        text = source->value(line - 1);
        previous = source->value(line - 2);
    }
    // The listing has not shown the line after yet.
    target = storeTargetAt(text, column, previous, source ? source->value(line) : QString());
    if (!target.name.isEmpty() && !currentFunction.isEmpty() && host.isMacro(file, currentFunction, target.name))
        target = StoreTarget();   // a register written through a macro
    // A macro at the position, or on the left of its assignment ("KEEP(kept,
    // 9)", "DECL(first) = next_id()"), may name what it stores to: the
    // compiler's text of the line tells.
    const QString included = fileNames.value(f.value(2));   // the line's file, when not the source
    if (target.name.isEmpty() && !currentFunction.isEmpty()
        && (ownFileNumbers.contains(f.value(2)) || !included.isEmpty()) && macroAssigns(text, column, included, line))
        target = compilerStoreTarget(included, line);
    // A variable of the file or the program assigned: a store to the frame
    // here is of a local the value changes first ("total = ++k").
    if (!target.name.isEmpty() && !currentFunction.isEmpty()
        && host.declaredOutside(file, currentFunction, target.name)) {
        const int assigned = text.indexOf('=', column - 1);
        target = assigned < 0 ? StoreTarget() : innerStoreTarget(text, assigned + 1);
    }
    arguments = callArguments(text, column, source ? *source : QStringList(), line);
    assignedValues = target.name.isEmpty() ? QStringList() : valuesAssigned(text, column);
    // A builtin's own store comes before the assignment of its result, which
    // has a position of its own.
    const StoreTarget written = builtinWritten(text, column, arguments);
    if (!written.name.isEmpty() && (target.name.isEmpty() || target.fromCall))
        target = written;
    // A macro called here that declares locals of its own (the compiler's
    // atomic_load declares __atomic_load_ptr and __atomic_load_tmp): the
    // names declared on the line that its text does not show.
    if (!arguments.isEmpty() && !currentFunction.isEmpty() && ownFileNumbers.contains(f.value(2))) {
        for (const QString& name : host.declaredOnLine(file, currentFunction, line))
            if (!QRegularExpression("\\b" + QRegularExpression::escape(name) + "\\b").match(text).hasMatch())
                macroLocals.append(name);
        macroLine = line;
    }
}

// ".file 1 "main.c"": the numbers that name this source in ".loc" lines.
void CListingParser::noteFileNumber(const QStringList& f, const QStringRef& line)
{
    bool number = false;
    f.value(2).toInt(&number);
    const QString name = host.projectName(quotedName(line));
    if (f.value(1) != ".file" || !number)
        return;
    if (name == file || name == primaryName)
        ownFileNumbers.insert(f.at(2));
    else
        fileNames.insert(f.at(2), name);
}

// The frame address a store writes to ("$2,16($fp)", or through a register
// that holds a frame address); false for any other store.
bool CListingParser::frameAddress(const QString& ops, FrameAddress* address) const
{
    const QString memory = ops.section(',', 1);
    const int open = memory.indexOf('(');
    if (open < 0 || !memory.endsWith(')'))
        return false;
    bool ok = false;
    const qint64 displacement = memory.left(open).toLongLong(&ok);
    if (!ok)
        return false;
    const QString reg = memory.mid(open + 1, memory.size() - open - 2);
    if (isFramePointer(reg)) {
        *address = FrameAddress{displacement, false};
        return true;
    }
    const auto held = frameRegisters.constFind(reg);
    if (held == frameRegisters.constEnd())
        return false;
    *address = FrameAddress{held->offset + displacement, held->indexed};
    return true;
}

// The locals a macro declared, at the stores of its code: the first to the
// first store, the last to the last (the temporaries between them have no
// name), all in order when there are as many stores as locals.
void CListingParser::placeMacroLocals()
{
    if (!macroStores.isEmpty()) {
        const int n = macroLocals.size();
        if (macroStores.size() == n) {
            for (int i = 0; i < n; ++i)
                placeLocal(macroLocals.at(i), macroStores.at(i), macroLine);
        } else {
            placeLocal(macroLocals.first(), macroStores.first(), macroLine);
            if (n > 1 && macroStores.size() > 1)
                placeLocal(macroLocals.last(), macroStores.last(), macroLine);
        }
    }
    macroLocals.clear();
    macroStores.clear();
}

// Whether a function-like macro stands at a column of a line of the file
// name, or begins the left side of the assignment whose value the column
// is in.
bool CListingParser::macroAssigns(const QString& text, int column, const QString& name, int line)
{
    // A call the compiler's text does not show: a macro expanded.
    const auto macroAt = [&](int pos) {
        pos = skipBlanks(text, pos);
        int end = pos;
        while (end < text.size() && isIdentifierChar(text.at(end)))
            ++end;
        const QString word = text.mid(pos, end - pos);
        if (!isIdentifier(word) || callOpening(text, pos + 1) < 0 || t.functionIndex.contains(word))
            return false;
        const QString compiled = compilerLine(name, line);
        return !compiled.isEmpty()
               && !QRegularExpression("\\b" + QRegularExpression::escape(word) + "\\s*\\(").match(compiled).hasMatch();
    };
    if (macroAt(column - 1))
        return true;
    const int assigned = text.lastIndexOf('=', column - 1);
    if (assigned <= 0 || QStringLiteral("=!<>").contains(text.at(assigned - 1)))
        return false;
    int start = assigned;
    while (start > 0 && !QStringLiteral(";{}").contains(text.at(start - 1)))
        --start;
    return macroAt(start);
}

const QString& CListingParser::compilerLine(const QString& name, int line)
{
    if (!compilerTextRead) {
        compilerTextRead = true;
        host.compilerLines(file, &compilerText);
    }
    static const QString none;
    const auto lines = compilerText.constFind(name.isEmpty() ? file : QDir::cleanPath(name));
    if (lines == compilerText.constEnd())
        return none;
    const auto it = lines->constFind(line);
    return it == lines->constEnd() ? none : *it;
}

// The compiler's text of the head of a function as the listing showed it
// before its code: for each line listed, the statement that holds it.
QStringList CListingParser::compilerHead(const QString& function)
{
    QStringList head;
    for (const auto& place : qAsConst(statementPlaces)) {
        for (int line = place.second; line > 0 && line > place.second - MaxHeadLines; --line) {
            const QString& text = compilerLine(place.first, line);
            if (text.isEmpty())
                continue;
            if (!head.contains(text))
                head << text;
            break;
        }
    }
    // Only a head that names the function.
    const QRegularExpression named("\\b" + QRegularExpression::escape(function) + "\\s*\\(");
    return named.match(head.join(' ')).hasMatch() ? head : QStringList();
}

// What the line stores to as the compiler reads it: the first assignment
// or initialised declarator of its text; a value that calls is stored
// after the call.
StoreTarget CListingParser::compilerStoreTarget(const QString& name, int line)
{
    const QString text = compilerLine(name, line);
    for (int i = 1; i < text.size(); ++i) {
        if (text.at(i) == ';')
            break;
        if (text.at(i) != '=' || text.midRef(i + 1, 1) == QLatin1String("=")
            || QStringLiteral("=!<>+-*/%&|^").contains(text.at(i - 1)))
            continue;
        StoreTarget assigned = assignedBefore(text, i);
        static const QRegularExpression call(QStringLiteral("\\b(?!sizeof\\b)[A-Za-z_]\\w*\\s*\\("));
        assigned.fromCall = call.match(text.mid(i + 1).section(';', 0, 0)).hasMatch();
        return assigned;
    }
    return StoreTarget();
}

void CListingParser::placeLocal(const QString& name, qint64 offset, int line)
{
    const QString text = QString::number(offset, 16);
    bool isStatic = false;
    const int declared = host.declarationLine(file, currentFunction, name, line, &isStatic);
    if (declared >= 0) {
        if (hasDeclaration(name, declared))
            return;
        declarations.append(ScopedLocal{name, declared, text});
    }
    if (!locals.contains(name))
        locals.insert(name, text);
}

// A frame address stored into an argument word of the next call beyond the
// four argument registers ("sw $2,16($sp)"): remembered for that call.
bool CListingParser::stackArgument(const QString& ops, FrameAddress* address)
{
    const QString memory = ops.section(',', 1);
    if (!memory.endsWith(QLatin1String("($sp)")) && !memory.endsWith(QLatin1String("($29)")))
        return false;
    bool ok = false;
    const qint64 displacement = memory.left(memory.indexOf('(')).toLongLong(&ok);
    const auto held = frameRegisters.constFind(ops.section(',', 0, 0));
    if (!ok || displacement < 16 || displacement % 4 || held == frameRegisters.constEnd())
        return false;
    *address = *held;
    stackArguments.insert(int(displacement / 4), *held);
    return true;
}

// The store at address writes the target: a variable not yet placed gets
// the frame offset of its start. The stores of one position place one
// variable; its lowest store is its start. A call other than a copy places
// only a structure or union, which it returns through its first argument.
// True when the address is the target's.
bool CListingParser::recordTarget(const FrameAddress& address, bool call)
{
    if (target.name.isEmpty())
        return false;
    int inner = 0;
    bool indexed = false;
    bool aggregate = false;
    if (!target.path.isEmpty() || call) {
        inner = host.storeOffset(file, currentFunction, target.path.isEmpty() ? target.name : target.path, &indexed,
                                 &aggregate);
        if (inner < 0 || (call && !aggregate))
            return false;
    }
    const qint64 start = address.offset - inner;
    if (indexed != address.indexed || start < 0)
        return false;
    const QString offset = QString::number(start, 16);
    if (!placedName.isEmpty()) {
        if (placedName == target.name && start < placedOffset) {
            placedOffset = start;
            if (placedEntry)
                locals.insert(target.name, offset);
            if (placedDeclaration >= 0)
                declarations[placedDeclaration].offset = offset;
        }
        return true;
    }
    // A name declared in several blocks: the declaration the line sees.
    bool isStatic = false;
    const int declared = host.declarationLine(file, currentFunction, target.name, currentLine, &isStatic);
    if (isStatic)
        return false;
    if (declared >= 0 && hasDeclaration(target.name, declared))
        return true;   // placed before
    if (declared < 0 && target.declared && target.path.isEmpty()) {
        // An initialiser stored item by item, each at a position of its own
        // ("int t[3] = {code, code + 1, code + 2}"): one declaration, that
        // starts at its lowest store.
        for (ScopedLocal& d : declarations) {
            if (d.name != target.name || d.line != currentLine)
                continue;
            if (start < d.offset.toLongLong(nullptr, 16)) {
                if (locals.value(target.name) == d.offset)
                    locals.insert(target.name, offset);
                d.offset = offset;
            }
            return true;
        }
    }
    placedName = target.name;
    placedOffset = start;
    placedEntry = !locals.contains(target.name);
    if (placedEntry)
        locals.insert(target.name, offset);
    placedDeclaration = -1;
    if (declared >= 0 || (target.declared && target.path.isEmpty())) {
        declarations.append(ScopedLocal{target.name, declared >= 0 ? declared : currentLine, offset});
        placedDeclaration = declarations.size() - 1;
    }
    return true;
}

// The locals declared in more than one block of the function with one
// name, each with the line of its declaration; the others need none.
void CListingParser::keepScopedLocals()
{
    if (currentFunction.isEmpty())
        return;
    QHash<QString, QSet<QString>> offsets;
    for (const ScopedLocal& d : declarations)
        offsets[d.name].insert(d.offset);
    QVector<ScopedLocal> kept;
    bool isStatic = false;
    for (const ScopedLocal& d : declarations)
        if (offsets.value(d.name).size() > 1
            || host.declarationLine(file, currentFunction, d.name, d.line, &isStatic) == d.line)
            kept.append(d);
    if (!kept.isEmpty())
        scopedLocals[currentFunction] = kept;
    declarations.clear();
    placedDeclaration = -1;   // it named one of the cleared declarations
}

// Whether the call at the position returns a structure through its first
// argument register: by the declared type of what it assigns, else by more
// frame addresses in the argument registers than the call's text hands over.
bool CListingParser::returnsThroughFirst() const
{
    if (!target.name.isEmpty()) {
        bool indexed = false, aggregate = false;
        if (host.storeOffset(file, currentFunction, target.path.isEmpty() ? target.name : target.path, &indexed,
                             &aggregate)
            >= 0)
            return aggregate;
    }
    int held = 0, handed = 0;
    for (int k = 0; k < 4; ++k) {
        held += frameRegisters.contains("$" + QString::number(4 + k)) ? 1 : 0;
        handed += handsFrameAddress(arguments.value(k)) ? 1 : 0;
    }
    return held > handed;
}

// Whether a call's argument hands over a frame address the text shows:
// "&name", or the name of an array of the function ("name3(tag)").
bool CListingParser::handsFrameAddress(const QString& argument) const
{
    if (argument.startsWith('&'))
        return true;
    QString name;
    int inner = 0;
    return addressInto(argument, &name, &inner);
}

// A call that is handed the address of a local ("fill(&n)", "memcpy(&copy,
// ...)") may be all that writes it: an argument "&name" whose register holds
// a frame address places name there. first: argument registers taken before
// the written arguments (the address of a returned structure).
void CListingParser::recordArguments(int first)
{
    for (int k = 0; k < arguments.size(); ++k) {
        // "&name", or an array's name: a frame address in the argument word.
        const int word = first + k;
        if (word < 4) {
            const auto in = frameRegisters.constFind("$" + QString::number(4 + word));
            if (in != frameRegisters.constEnd())
                placeAddressed(arguments.at(k), *in);
        } else if (stackArguments.contains(word)) {
            placeAddressed(arguments.at(k), stackArguments.value(word));
        }
    }
}

// The variable whose storage an expression's value points into, and how
// far into it: "&n", an array "buf", "buf + 8", a row "rows[1]",
// "&cells[2]", through casts ("(char *) raw"); false when the value is no
// address of a variable of the function.
bool CListingParser::addressInto(QString expression, QString* name, int* inner) const
{
    expression = expression.trimmed();
    for (int n = 0; n < 16 && expression.startsWith('('); ++n) {
        const int end = CDecl::groupEnd(expression, 0);
        if (end == expression.size())
            expression = expression.mid(1, end - 2).trimmed();
        else if (castOpening(expression, end - 1) == 0)
            expression = expression.mid(end).trimmed();
        else
            break;
    }
    bool indexed = false, aggregate = false;
    const auto isArray = [&](const QString& path) {
        return host.storeOffset(file, currentFunction, path + "[0]", &indexed, &aggregate) >= 0;
    };
    if (currentFunction.isEmpty())
        return false;
    if (expression.startsWith('&')) {
        expression = expression.mid(1).trimmed();
    } else {
        // An array plus a constant is the element it points at; without
        // "&" only an array (or a row of one) is an address.
        static const QRegularExpression plus(QStringLiteral("^(.*\\S)\\s*\\+\\s*(\\w+)$"));
        const QRegularExpressionMatch sum = plus.match(expression);
        if (sum.hasMatch() && isArray(sum.captured(1).trimmed()))
            expression = sum.captured(1).trimmed() + "[" + sum.captured(2) + "]";
        else if (!isArray(expression))
            return false;
    }
    const StoreTarget written = lvalue(expression);
    if (written.name.isEmpty())
        return false;
    *inner = written.path.isEmpty() ? 0 : host.storeOffset(file, currentFunction, written.path, &indexed, &aggregate);
    *name = written.name;
    return *inner >= 0 && !indexed;
}

// A frame address that an expression gives, handed to a call or stored in
// a pointer: the variable it points into starts there less its offset in
// it, unless placed before.
void CListingParser::placeAddressed(const QString& expression, const FrameAddress& held)
{
    QString name;
    int inner = 0;
    if (held.indexed || !addressInto(expression, &name, &inner))
        return;
    // Placed before: this declaration of a name of several blocks, else the name.
    bool isStatic = false;
    const int declared = host.declarationLine(file, currentFunction, name, currentLine, &isStatic);
    if (isStatic || (declared >= 0 ? hasDeclaration(name, declared) : locals.contains(name)))
        return;
    if (held.offset - inner >= 0)
        placeLocal(name, held.offset - inner, currentLine);
}

// Registers that hold frame addresses: "addiu $4,$fp,16", "move", and
// "addu" with a run-time index. Any other write, a call or a label forgets.
void CListingParser::trackRegister(const QString& mnemonic, const QString& ops)
{
    if (mnemonic.startsWith('j')) {
        if (mnemonic.startsWith("jal"))
            frameRegisters.clear();
        return;
    }
    static const QSet<QString> stores{"sw", "sh", "sb", "swl", "swr", "swc1", "sdc1", "sc"};
    if (stores.contains(mnemonic))
        return;
    if (mnemonic.startsWith('b') || mnemonic.startsWith("mult") || mnemonic.startsWith("div")
        || mnemonic.startsWith("mt"))
        return;   // branches and writes of hi and lo
    const QStringList items = ops.split(',');
    const QString& destination = items.first();
    if (!destination.startsWith('$'))
        return;
    const auto valueOf = [this](const QString& reg, FrameAddress* value) {
        if (isFramePointer(reg)) {
            *value = FrameAddress();
            return true;
        }
        const auto held = frameRegisters.constFind(reg);
        if (held != frameRegisters.constEnd())
            *value = *held;
        return held != frameRegisters.constEnd();
    };
    FrameAddress a, b;
    bool ok = false;
    if ((mnemonic == "addiu" || mnemonic == "addi") && items.size() == 3 && valueOf(items.at(1), &a)) {
        // The instruction holds a 16-bit immediate; a larger number is no offset.
        const qint64 immediate = items.at(2).toLongLong(&ok);
        ok = ok && immediate >= -32768 && immediate <= 32767;
        a.offset += ok ? immediate : 0;
    } else if (mnemonic == "move" && items.size() == 2) {
        ok = valueOf(items.at(1), &a);
    } else if ((mnemonic == "addu" || mnemonic == "add") && items.size() == 3) {
        const bool first = valueOf(items.at(1), &a);
        const bool second = valueOf(items.at(2), &b);
        if (second && !first)
            a = b;
        a.indexed = true;
        ok = first != second;
    }
    if (ok)
        frameRegisters.insert(destination, a);
    else
        frameRegisters.remove(destination);
}

// Without the compiler's columns: the names that the current source line
// assigns each take the first store's offset.
void CListingParser::recordFallback(const QString& ops)
{
    if (!ops.contains("($fp)") || !currentSource.contains('='))
        return;
    QString base = ops.section(',', 1);
    base.remove("($fp)");
    const qint64 offset = base.toLongLong();
    const QString hexOffset = QString::number(offset, 16);
    for (const QString& name : assignedNames(currentSource)) {
        if (name.contains('[')) {
            const QString array = name.section('[', 0, 0);
            if (locals.contains(array) || fileVariables.contains(array) || globalVariables.contains(array))
                continue;
            bool indexed = false, aggregate = false;
            int inner = host.storeOffset(file, currentFunction, name, &indexed, &aggregate);
            if (inner < 0 && name == array + "[0]")
                inner = 0;
            if (inner >= 0 && offset >= inner)
                locals.insert(array, QString::number(offset - inner, 16));
        } else if (locals.contains(name)) {
            if (locals.value(name) == hexOffset)
                break;
        } else {
            locals.insert(name, hexOffset);
        }
    }
}

const QStringList& CListingParser::sourceText(const QString& name)
{
    auto it = sourceTexts.find(name);
    if (it == sourceTexts.end()) {
        QStringList text;
        if (!host.sourceLines(name, &text))
            text.clear();
        it = sourceTexts.insert(name, text);
    }
    return *it;
}

void CListingParser::appendWord(CodeWordRecord word, qint64 offset)
{
    if (offset < 0)
        return;
    if (offset / 4 != words.size())
        host.printError("GCC debug info corrupted");
    placeWord(words, offset, word);
}

// A line of the symbol table: "/tmp/x.s:16  .bss:00000000 counter"; the
// first local common symbol of a source comes without its place in the
// assembler text (".bss:00000000 ready").
void CListingParser::handleSymbol(const QStringList& f)
{
    if (f.size() < 2)
        return;
    const QString& place = f.at(f.size() - 2);
    const QString& name = f.last();
    const QString section = place.section(':', 0, 0);
    const QString offset = place.section(':', 1);
    if (section.isEmpty() || section.startsWith(".text") || section.startsWith('*') || offset.isEmpty())
        return;
    DataSymbol symbol;
    symbol.section = section;
    symbol.offset = offset;
    const QString located = file + ":" + offset;
    if (isFunctionStaticName(name)) {
        const auto owner = staticOwners.constFind(name);
        if (owner == staticOwners.constEnd())
            return;   // a function's static that no code of it names
        symbol.scope = DataSymbol::Function;
        symbol.function = *owner;
        symbol.variable = writtenName(name);
        symbol.line = staticLines.value(name, -1);
        functionLocals[*owner].insert(symbol.variable, located);
        dataSymbols.insert(name, symbol);
        return;
    }
    if (globals.contains(name)) {
        globalVariables.insert(name, located);
        symbol.scope = DataSymbol::Global;
    } else {
        fileVariables.insert(name, offset);
        symbol.scope = DataSymbol::File;
    }
    dataSymbols.insert(name, symbol);
}

void CListingParser::finish()
{
    t.assemblyLines[file] = listingLines;
    resolveTargets(words, t.labelAddresses, localLabels);
    // A jump through a table of this file's code labels goes to one of them;
    // each table is resolved once, however many jumps use it.
    QHash<QString, QVector<QString>> resolved;   // empty: not all of its labels are known
    for (const auto& jump : qAsConst(tableJumps)) {
        auto table = resolved.find(jump.second);
        if (table == resolved.end()) {
            const QStringList entries = jumpTables.value(jump.second);
            QVector<QString> addresses;
            for (const QString& entry : entries) {
                const QString address = t.labelAddresses.value(entry);
                if (address.isEmpty()) {
                    addresses.clear();
                    break;
                }
                addresses.append(address);
            }
            table = resolved.insert(jump.second, addresses);
        }
        if (jump.first >= 0 && jump.first < words.size() && !table->isEmpty())
            words[jump.first].tableTargets = *table;
    }
    t.fileCodeWords[file] = words;
    auto& fileVars = t.variables[file];
    fileVars.clear();
    for (auto it = functionLocals.constBegin(); it != functionLocals.constEnd(); ++it)
        fileVars[it.key()] = it.value();
    fileVars[QString()] = fileVariables;
    for (auto it = globalVariables.constBegin(); it != globalVariables.constEnd(); ++it)
        t.variables[QString()][QString()][it.key()] = it.value();
    t.lineAddresses[file] = lineAddresses;
    t.scopedLocals[file] = scopedLocals;
    t.dataSymbols[file] = dataSymbols;
    QVector<QString> statics;
    for (const FunctionRecord& f : t.functions)
        if (f.unitFile() == file && !globals.contains(f.name))
            statics.append(f.name);
    t.staticFunctions[file] = statics;
    t.buildOutput.clear();
}

} // namespace

bool parseCListing(DebugTables& tables, const QString& file, DebugInfoHost& host)
{
    if (tables.buildOutput.isEmpty())
        return true;
    return CListingParser(tables, file, host).run();
}
