/*
 * Reads C declarations from plain text. The splitting and bracket helpers rest on scanTopLevel,
 * which hands position, character and bracket depth to a callback until that returns false.
 * joinBlocks puts definitions spread over lines into one, parseDeclarator takes a single
 * declarator apart, and initialiserCount measures its initialiser. evalConstant works out sizes
 * and widths with a ConstReader, which asks the caller's lookup for macro texts. RecordLayout
 * takes members in declaration order, finish makes a TypeNode of them, and findMember searches
 * such a node.
 */
#include "cdeclparse.h"

#include <QRegularExpression>

#include <limits>

namespace CDecl {

namespace {

// For values from 0 up: 13 to a multiple of 8 is (13 + 7) / 8 * 8 = 16, and 16 stays 16. A step of
// 0 or 1 returns the value as it is, which also avoids a division by zero.
qint64 roundUp(qint64 value, int to)
{
    return to > 1 ? (value + to - 1) / to * to : value;
}

// Judges the text before the first brace. A top-level "=" means an initialiser; otherwise a
// parenthesis means a function or a control statement, and the rest needs struct, union or enum.
// Attributes go first, as their parentheses would make "struct __attribute__((packed)) S {" look
// like a function.
bool opensDefinition(const QString& line)
{
    static const QRegularExpression tagWord(QStringLiteral("(^|\\s)(struct|union|enum)(\\s|$)"));
    const int brace = line.indexOf('{');
    const QString prefix = stripAttributes(line.left(brace));
    if (indexTopLevel(prefix, '=') >= 0)
        return true;
    if (prefix.contains('('))
        return false;
    return tagWord.match(prefix).hasMatch();
}

} // namespace

// Separators inside brackets do not cut: "a, f(b, c), d" gives "a", " f(b, c)" and " d". Blanks
// stay, and an empty text gives one empty piece, which callers that count pieces must allow for.
QStringList splitTopLevel(const QString& text, QChar sep)
{
    QStringList pieces;
    int start = 0;
    scanTopLevel(text, [&](int i, QChar c, int depth) {
        if (c == sep && depth == 0) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
        return true;
    });
    pieces.append(text.mid(start));
    return pieces;
}

// Returns the first position outside brackets, or -1; the scan stops there instead of reading a
// long text to its end.
int indexTopLevel(const QString& text, QChar ch)
{
    int found = -1;
    scanTopLevel(text, [&](int i, QChar c, int depth) {
        if (c == ch && depth == 0) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

// Index just past the bracket that closes the group starting at "at": in "f(a(b))c" from 1 it is
// 7. A group left open gives the text's size, the same as one that closes on the last character,
// so a caller must look at that character to tell them apart.
int groupEnd(const QString& text, int at)
{
    int end = text.size();
    scanTopLevel(text, [&](int i, QChar c, int depth) {
        if (depth == 0 && (c == ')' || c == ']' || c == '}')) {
            end = i + 1;
            return false;
        }
        return true;
    }, at);
    return end;
}

int lastBraceIndex(const QString& text)
{
    int last = -1;
    scanTopLevel(text, [&](int i, QChar c, int) {
        if (c == '{' || c == '}')
            last = i;
        return true;
    });
    return last;
}

// Opened minus closed braces from the given position: above 0 the text leaves a block open, and "}
// else {" gives 0.
int braceBalance(const QString& text, int from)
{
    int balance = 0;
    scanTopLevel(text, [&](int, QChar c, int) {
        if (c == '{')
            ++balance;
        else if (c == '}')
            --balance;
        return true;
    }, from);
    return balance;
}

// Deepest nesting reached, where braceBalance gives what is left at the end: "{{1},{2}}" has depth
// 2 and balance 0.
int braceDepth(const QString& text)
{
    int depth = 0;
    int deepest = 0;
    scanTopLevel(text, [&](int, QChar c, int) {
        if (c == '{')
            deepest = qMax(deepest, ++depth);
        else if (c == '}')
            --depth;
        return true;
    });
    return deepest;
}

// Makes one line of each definition or initialiser that runs over several, so later steps can read
// it whole. "struct S {", "int a;", "};" with numbers 10, 11 and 12 become "struct S { int a; };"
// with number 10. Both lists have the same length afterwards.
void joinBlocks(QStringList& lines, QVector<int>& numbers)
{
    // The lines are kept as they are (shared, not copied) until the first join.
    int first = 0;
    for (; first < lines.size(); ++first) {
        const QString& line = lines.at(first);
        if (line.startsWith('#'))
            continue;
        const int balance = braceBalance(line);
        // These two conditions repeat those of the joining loop below and must change together
        // with them; a case missing here would leave the lines unjoined.
        if ((line.endsWith('=') && first + 1 < lines.size() && lines.at(first + 1).startsWith('{'))
            || (balance > 0 && opensDefinition(line)))
            break;
    }
    if (first == lines.size()) {
        numbers.resize(lines.size());   // a line without a number has 0
        return;
    }
    QStringList joined = lines.mid(0, first);
    QVector<int> joinedNumbers = numbers.mid(0, qMin(first, numbers.size()));
    // Fewer numbers than lines are filled up with 0, so that an index means the same line in both
    // lists.
    while (joinedNumbers.size() < first)
        joinedNumbers.append(0);
    for (int k = first; k < lines.size(); ++k) {
        QString line = lines.at(k);
        const int number = numbers.value(k, 0);
        if (!line.startsWith('#')) {
            int balance = braceBalance(line);
            // The brace on the next line is drawn in first; only then can opensDefinition see the
            // "=" in front of it and go on to the closing brace.
            if (line.endsWith('=') && k + 1 < lines.size() && lines.at(k + 1).startsWith('{')) {
                ++k;
                line += ' ' + lines.at(k);
                balance += braceBalance(lines.at(k));
            }
            if (balance > 0 && opensDefinition(line)) {
                // A preprocessor line ends the joining even if the braces are still open, so it
                // stays a line of its own.
                while (balance > 0 && k + 1 < lines.size() && !lines.at(k + 1).startsWith('#')) {
                    ++k;
                    line += ' ' + lines.at(k);
                    balance += braceBalance(lines.at(k));
                }
            }
        }
        joined.append(line);
        joinedNumbers.append(number);
    }
    lines = joined;
    numbers = joinedNumbers;
}

namespace {

// QRegularExpression otherwise checks the whole subject as UTF-16 on each match, which makes many
// small matches on one long text quadratic. Callers check once with isValidUtf16 and pass the
// answer.
QRegularExpression::MatchOptions checkOption(bool textValid)
{
    // An invalid text keeps the check, so that a match on it fails at once.
    return textValid ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption;
}

} // namespace

// The match must start exactly at "at"; matchFrom below searches onwards from its position.
QRegularExpressionMatch matchAt(const QRegularExpression& re, const QString& text, int at, bool textValid)
{
    return re.match(text, at, QRegularExpression::NormalMatch,
                    QRegularExpression::AnchoredMatchOption | checkOption(textValid));
}

QRegularExpressionMatch matchFrom(const QRegularExpression& re, const QString& text, int from, bool textValid)
{
    return re.match(text, from, QRegularExpression::NormalMatch, checkOption(textValid));
}

// Removes each such word together with its parenthesised group: "int a __attribute__((aligned(8)))
// = 1" keeps "int a " and " = 1".
QString stripAttributes(QString text)
{
    static const QRegularExpression word(
        QStringLiteral("\\b(__attribute__|__attribute|__asm__|__asm|asm|__declspec)\\s*\\("));
    // Each group opens a parenthesis: a text without one (a table's
    // initialiser of megabytes) has none, found without checking it whole.
    if (!text.contains(QLatin1Char('(')))
        return text;
    const bool valid = text.isValidUtf16();
    QRegularExpressionMatch m = matchFrom(word, text, 0, valid);
    if (!m.hasMatch())
        return text;
    // One pass: removing group by group and searching again from the start is quadratic.
    QString kept;
    int from = 0;
    for (; m.hasMatch(); m = matchFrom(word, text, from, valid)) {
        kept += text.midRef(from, m.capturedStart() - from);
        int i = m.capturedEnd();
        // The match has already taken the opening parenthesis, so the count starts at 1. A group
        // that is never closed takes the rest of the text with it.
        int depth = 1;
        while (i < text.size() && depth > 0) {
            if (text.at(i) == '(')
                ++depth;
            else if (text.at(i) == ')')
                --depth;
            ++i;
        }
        from = i;
    }
    kept += text.midRef(from);
    return kept;
}

// Tests the spelling only: a keyword such as "int" passes too.
bool isIdentifier(const QString& word)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(word).hasMatch();
}

// Takes one declarator apart, without its base type: "*const p[4][N]" has one pointer, the name p
// and the dimensions "4" and "N". The result's ok stays false unless the whole text was
// understood. A caller may pass countOf to count the initialiser's elements in place of
// initialiserCount.
Declarator parseDeclarator(const QString& text, const std::function<int(QStringView)>& countOf)
{
    static const QRegularExpression functionPointer(
        QStringLiteral("^\\(\\s*(\\*\\s*)+(?:(?:const|volatile)\\s+)*([A-Za-z_]\\w*)\\s*(\\[[^\\]]*\\]\\s*)*\\)\\s*\\("));
    static const QRegularExpression function(QStringLiteral("^((?:\\*\\s*)*)([A-Za-z_]\\w*)\\s*\\((.*)\\)$"));

    Declarator d;
    d.text = text.trimmed();
    QString t = stripAttributes(d.text).trimmed();
    const int eq = indexTopLevel(t, '=');
    if (eq >= 0) {
        const QStringView initialiser = QStringView(t).mid(eq + 1).trimmed();
        // The initialiser is kept as a position and size within initialiserText: for "a[2] = {1,
        // 2}" they are 7 and 6. The position is a difference of pointers into t, so it is taken
        // before t is cut at the "=".
        d.initialiserText = t;
        d.initialiserAt = int(initialiser.data() - t.constData());
        d.initialiserSize = int(initialiser.size());
        d.initialiserElements = countOf ? countOf(initialiser) : initialiserCount(initialiser);
        t = t.left(eq).trimmed();
    }
    // Parentheses before any bracket make a function or a function pointer;
    // inside a dimension they only group its expression.
    if (t.left(t.indexOf('[')).contains('(')) {
        // "(*tab[3])(int)" gives the name tab and the pointer dimension "3". This pattern is tried
        // before the one for functions.
        QRegularExpressionMatch m = functionPointer.match(t);
        if (m.hasMatch()) {
            static const QRegularExpression inner(QStringLiteral("\\[([^\\]]*)\\]"));
            d.name = m.captured(2);
            // A repeated group captures just its last round, so the dimensions are searched again
            // in the matched text up to the parenthesis after the name.
            auto dims = inner.globalMatch(m.captured().left(m.captured().lastIndexOf(')')));
            while (dims.hasNext())
                d.pointerDimensions.append(dims.next().captured(1).trimmed());
            d.functionPointer = true;
            d.ok = true;
            return d;
        }
        // "*f(int a)" is a function f with one pointer in its result and the parameters "int a".
        // If this does not match either, ok stays false.
        m = function.match(t);
        if (m.hasMatch()) {
            d.pointers = m.captured(1).count('*');
            d.name = m.captured(2);
            d.parameters = m.captured(3).trimmed();
            d.function = true;
            d.ok = true;
        }
        return d;
    }
    // Read by position: copying the rest after every star or dimension is quadratic.
    static const QRegularExpression qualifierAt(QStringLiteral("(const|volatile|restrict|__restrict)\\b\\s*"));
    static const QRegularExpression nameAt(QStringLiteral("[A-Za-z_]\\w*\\s*"));
    static const QRegularExpression dimensionAt(QStringLiteral("\\[([^\\]]*)\\]\\s*"));
    const bool valid = t.isValidUtf16();
    const auto nextAt = [&t, valid](const QRegularExpression& re, int at) { return matchAt(re, t, at, valid); };
    int at = 0;
    // Stars and qualifiers may alternate, as in "* const *p", which counts two pointers; the loop
    // ends at the first text that is neither.
    for (;;) {
        if (at < t.size() && t.at(at) == '*') {
            ++d.pointers;
            ++at;
            while (at < t.size() && t.at(at).isSpace())
                ++at;
            continue;
        }
        const QRegularExpressionMatch m = nextAt(qualifierAt, at);
        if (!m.hasMatch())
            break;
        at = m.capturedEnd();
    }
    const QRegularExpressionMatch m = nextAt(nameAt, at);
    if (m.hasMatch()) {
        // A copy of its own: the text may point into a statement line (readStatement).
        const QStringRef name = m.capturedRef().trimmed();
        d.name = QString(name.constData(), name.size());
        at = m.capturedEnd();
    }
    // Dimensions are kept as text, outermost first, for a later evaluation; "[]" gives an empty
    // one.
    for (;;) {
        const QRegularExpressionMatch dm = nextAt(dimensionAt, at);
        if (!dm.hasMatch())
            break;
        d.dimensions.append(dm.captured(1).trimmed());
        at = dm.capturedEnd();
    }
    t = t.mid(at);
    // What follows the colon is the width. The rest is cleared so that the test below finds
    // nothing left over.
    if (t.startsWith(':')) {
        d.bitField = true;
        d.widthText = t.mid(1).trimmed();
        t.clear();
    }
    // Left-over text means that the declarator was not understood. A missing name is accepted for
    // a bit field alone, as in ": 3".
    d.ok = t.isEmpty() && (!d.name.isEmpty() || d.bitField);
    return d;
}

namespace {

// A small recursive-descent reader of integer constant expressions, typed
// as the target's compiler types them: int and long of 32 bits, long long
// of 64, the usual arithmetic conversions (an unsigned operand makes the
// other unsigned), integer promotion, C's precedence, short-circuit && and
// || and the conditional operator. A cast reaches it as a pseudo operator
// "__kt_cast_s8" .. "__kt_cast_u64" (see CTypeReader::constant).
class ConstReader
{
public:
    // Cuts the whole text into tokens at once; a character that fits none sets bad, and read then
    // fails. The lookup is held by reference and the budget by pointer, so both have to outlive
    // the reader. Nested readers for macros draw on the same budget.
    ConstReader(const QString& text, const std::function<bool(const QString&, QString*)>& lookup, int level,
                int* budget)
        : lookup(lookup), level(level), budget(budget)
    {
        // Macros that name each other several times would otherwise expand exponentially.
        *budget -= text.size() + 1;
        if (*budget < 0) {
            bad = true;
            return;
        }
        static const QRegularExpression token(QStringLiteral(
            "\\s*(0[xX][0-9A-Fa-f]+|[0-9]+|[A-Za-z_]\\w*|'(?:\\\\.|[^'])'|<<|>>|[<>=!]\\s*=|&&|\\|\\||[-+*/%()&|^~<>!?:])"));
        const bool valid = text.isValidUtf16();
        int pos = 0;
        while (pos < text.size()) {
            const QRegularExpressionMatch m = matchAt(token, text, pos, valid);
            if (!m.hasMatch()) {
                if (text.mid(pos).trimmed().isEmpty())
                    break;
                bad = true;
                return;
            }
            tokens.append(m.captured(1));
            // Statement lines set "=" apart ("3 = = 3", "a > = b").
            if (tokens.last().size() > 2 && tokens.last().endsWith('='))
                tokens.last() = tokens.last().at(0) + QStringLiteral("=");
            pos = m.capturedEnd();
            // Integer suffixes stay with their number: they give its type.
            while (pos < text.size() && QString("uUlL").contains(text.at(pos)) && !tokens.last().isEmpty()
                   && tokens.last().at(0).isDigit())
                tokens.last() += text.at(pos++);
        }
    }

    // A value and its type: 32 or 64 bits, signed or unsigned; v holds the
    // value as that type has it (an unsigned one of 32 bits from 0 up).
    struct Value
    {
        qint64 v = 0;
        bool isUnsigned = false;
        bool wide = false;
    };

    // All tokens must be used up: "1 2" fails although its first part has a value. The value is
    // written even on failure, so the result has to be tested first.
    bool read(Value* value)
    {
        if (bad)
            return false;
        *value = conditional();
        return !bad && at == tokens.size();
    }

private:
    // Cuts the bits to the type and stores them in the one form the other methods expect: the bits
    // 0xffffffff are -1 as int and 4294967295 as unsigned int.
    static Value typed(quint64 bits, bool isUnsigned, bool wide)
    {
        Value r;
        r.isUnsigned = isUnsigned;
        r.wide = wide;
        r.v = wide ? qint64(bits) : isUnsigned ? qint64(quint32(bits)) : qint64(qint32(quint32(bits)));
        return r;
    }
    static Value intValue(qint64 v) { return typed(quint64(v), false, false); }
    // The usual arithmetic conversions: the common type of two operands.
    static void common(const Value& a, const Value& b, bool* isUnsigned, bool* wide)
    {
        *wide = a.wide || b.wide;
        *isUnsigned = a.wide == b.wide ? a.isUnsigned || b.isUnsigned : a.wide ? a.isUnsigned : b.isUnsigned;
    }
    static Value convert(const Value& a, bool isUnsigned, bool wide) { return typed(quint64(a.v), isUnsigned, wide); }
    // Wrong in C (a division by zero, a shift past the width): no value,
    // unless in an operand that is not evaluated ("0 && 1 / 0").
    void fault()
    {
        // Covers faults of value only. Wrong syntax sets bad directly, and so fails even in an
        // operand that is not evaluated.
        if (skipping == 0)
            bad = true;
    }

    // Past the end this gives an empty string, which equals no operator, so the loops below need
    // no check of their own.
    QString peek() const { return at < tokens.size() ? tokens.at(at) : QString(); }
    bool take(const char* op)
    {
        if (peek() == QLatin1String(op)) {
            ++at;
            return true;
        }
        return false;
    }
    // Both branches are read, because their tokens must be consumed, but faults in the one not
    // chosen are ignored. The type comes from both: "1 ? -1 : 0u" is 4294967295.
    Value conditional()
    {
        const Value c = logicalOr();
        if (!take("?"))
            return c;
        const bool chosen = c.v != 0;
        skipping += chosen ? 0 : 1;
        const Value a = conditional();
        skipping -= chosen ? 0 : 1;
        if (!take(":")) {
            bad = true;
            return c;
        }
        skipping += chosen ? 1 : 0;
        const Value b = conditional();
        skipping -= chosen ? 1 : 0;
        bool isUnsigned = false, wide = false;
        common(a, b, &isUnsigned, &wide);
        return convert(chosen ? a : b, isUnsigned, wide);
    }
    Value logicalOr()
    {
        Value v = logicalAnd();
        // The right operand is read even when the left one decides, with skipping raised, so "1 ||
        // 1 / 0" is 1.
        while (take("||")) {
            const bool known = v.v != 0;
            skipping += known ? 1 : 0;
            const Value r = logicalAnd();
            skipping -= known ? 1 : 0;
            v = intValue(known || r.v != 0);
        }
        return v;
    }
    Value logicalAnd()
    {
        Value v = bitOr();
        while (take("&&")) {
            const bool known = v.v == 0;
            skipping += known ? 1 : 0;
            const Value r = bitOr();
            skipping -= known ? 1 : 0;
            v = intValue(!known && r.v != 0);
        }
        return v;
    }
    // Both operands get the common type first, and typed cuts the result to its width: "0u - 1" is
    // 4294967295.
    Value arithmetic(const Value& a, const Value& b, char op)
    {
        bool isUnsigned = false, wide = false;
        common(a, b, &isUnsigned, &wide);
        const Value x = convert(a, isUnsigned, wide);
        const Value y = convert(b, isUnsigned, wide);
        const quint64 ux = quint64(x.v), uy = quint64(y.v);
        qint64 signedResult = 0;
        switch (op) {
        case '|': return typed(ux | uy, isUnsigned, wide);
        case '^': return typed(ux ^ uy, isUnsigned, wide);
        case '&': return typed(ux & uy, isUnsigned, wide);
        case '+':
        case '-':
        case '*':
            if (isUnsigned)
                return typed(op == '+' ? ux + uy : op == '-' ? ux - uy : ux * uy, true, wide);
            // A signed long long that overflows has no value; an int wraps, as the compiler folds it.
            if ((op == '+' && __builtin_add_overflow(x.v, y.v, &signedResult))
                || (op == '-' && __builtin_sub_overflow(x.v, y.v, &signedResult))
                || (op == '*' && __builtin_mul_overflow(x.v, y.v, &signedResult))) {
                // Two 32-bit operands cannot overflow 64 bits, as their largest product is 2 to
                // the power 62, so this concerns long long. An int wraps in typed instead:
                // 2147483647 + 1 gives -2147483648.
                if (wide)
                    fault();
                signedResult = qint64(op == '+' ? ux + uy : op == '-' ? ux - uy : ux * uy);
            }
            return typed(quint64(signedResult), false, wide);
        default:   // '/' and '%'
            // The lowest long long divided by -1 does not fit its type, and the division would be
            // undefined in this program too, so it is caught along with a zero divisor. The 0
            // returned lets reading go on in a skipped operand.
            if (uy == 0 || (!isUnsigned && wide && y.v == -1 && x.v == std::numeric_limits<qint64>::min())) {
                fault();
                return typed(0, isUnsigned, wide);
            }
            if (isUnsigned)
                return typed(op == '/' ? ux / uy : ux % uy, true, wide);
            return typed(quint64(op == '/' ? x.v / y.v : x.v % y.v), false, wide);
        }
    }
    Value compare(const Value& a, const Value& b, const QString& op)
    {
        bool isUnsigned = false, wide = false;
        common(a, b, &isUnsigned, &wide);
        // The conversion comes before the comparison, so "-1 < 0u" is false: -1 becomes
        // 4294967295.
        const Value x = convert(a, isUnsigned, wide);
        const Value y = convert(b, isUnsigned, wide);
        const int order = isUnsigned ? (quint64(x.v) < quint64(y.v) ? -1 : quint64(x.v) > quint64(y.v) ? 1 : 0)
                                     : (x.v < y.v ? -1 : x.v > y.v ? 1 : 0);
        const bool holds = op == "==" ? order == 0 : op == "!=" ? order != 0 : op == "<" ? order < 0
                           : op == ">" ? order > 0 : op == "<=" ? order <= 0 : order >= 0;
        return intValue(holds);
    }
    Value bitOr()
    {
        Value v = bitXor();
        while (take("|"))
            v = arithmetic(v, bitXor(), '|');
        return v;
    }
    Value bitXor()
    {
        Value v = bitAnd();
        while (take("^"))
            v = arithmetic(v, bitAnd(), '^');
        return v;
    }
    Value bitAnd()
    {
        Value v = equality();
        while (take("&"))
            v = arithmetic(v, equality(), '&');
        return v;
    }
    Value equality()
    {
        Value v = relational();
        for (QString op = peek(); op == "==" || op == "!="; op = peek()) {
            ++at;
            v = compare(v, relational(), op);
        }
        return v;
    }
    Value relational()
    {
        Value v = shift();
        for (QString op = peek(); op == "<" || op == ">" || op == "<=" || op == ">="; op = peek()) {
            ++at;
            v = compare(v, shift(), op);
        }
        return v;
    }
    Value shift()
    {
        Value v = sum();
        for (QString op = peek(); op == "<<" || op == ">>"; op = peek()) {
            ++at;
            const Value count = sum();
            // The result has the left operand's type; a count past its width has no value.
            const int width = v.wide ? 64 : 32;
            // The width is that of the left operand alone: "1 << 32" has no value, "1LL << 32" is
            // 4294967296. In a skipped operand the left value stays and the loop goes on.
            if (count.v < 0 || (count.isUnsigned && count.wide && quint64(count.v) >= quint64(width))
                || count.v >= width) {
                fault();
                continue;
            }
            // Shifting left works on unsigned bits, and typed then sets the sign: "1 << 31" is
            // -2147483648. A signed value shifted right keeps its sign, so "-8 >> 1" is -4.
            if (op == "<<")
                v = typed(quint64(v.v) << count.v, v.isUnsigned, v.wide);
            else
                v = v.isUnsigned ? typed(quint64(v.v) >> count.v, true, v.wide) : typed(quint64(v.v >> count.v), false, v.wide);
        }
        return v;
    }
    Value sum()
    {
        Value v = product();
        // Each round takes the result so far as its left operand, which makes "8 - 2 - 1" 5 and
        // not 7. The other binary levels work the same way.
        for (QString op = peek(); op == "+" || op == "-"; op = peek()) {
            ++at;
            v = arithmetic(v, product(), op.at(0).toLatin1());
        }
        return v;
    }
    Value product()
    {
        Value v = unary();
        for (QString op = peek(); op == "*" || op == "/" || op == "%"; op = peek()) {
            ++at;
            v = arithmetic(v, unary(), op.at(0).toLatin1());
        }
        return v;
    }
    Value unary()
    {
        // Deep nesting would exhaust the stack; no compiler takes it either.
        if (++depth > MaxDepth || bad) {
            bad = true;
            return Value();
        }
        const Value v = unaryAt();
        --depth;
        return v;
    }
    Value unaryAt()
    {
        // Negates in unsigned arithmetic, which cannot overflow here; the lowest long long has no
        // positive counterpart and is a fault. "-2147483648" is a long long, since its digits
        // alone already exceed int.
        if (take("-")) {
            const Value v = unary();
            if (!v.isUnsigned && v.wide && v.v == std::numeric_limits<qint64>::min())
                fault();
            return typed(0 - quint64(v.v), v.isUnsigned, v.wide);
        }
        if (take("+"))
            return unary();
        if (take("~")) {
            const Value v = unary();
            return typed(~quint64(v.v), v.isUnsigned, v.wide);
        }
        if (take("!"))
            return intValue(unary().v == 0);
        if (take("(")) {
            const Value v = conditional();
            if (!take(")"))
                bad = true;
            return v;
        }
        const QString t = peek();
        if (t.isEmpty()) {
            bad = true;
            return Value();
        }
        ++at;
        if (t.at(0).isDigit())
            return number(t);
        if (t.startsWith('\''))
            return intValue(character(t));
        static const QRegularExpression cast(QStringLiteral("^__kt_cast_([su])(8|16|32|64)$"));
        const QRegularExpressionMatch c = cast.match(t);
        if (c.hasMatch()) {
            // The operand cut to the type's width and sign, then promoted.
            const int bits = c.captured(2).toInt();
            const bool isUnsigned = c.captured(1) == "u";
            // A cast takes just the next unary operand: "__kt_cast_u8 300 + 1" is 44 + 1 = 45.
            const quint64 raw = quint64(unary().v);
            if (bits == 64)
                return typed(raw, isUnsigned, true);
            if (bits == 32)
                return typed(raw, isUnsigned, false);
            const quint64 mask = (quint64(1) << bits) - 1;
            const quint64 sign = quint64(1) << (bits - 1);
            // The exclusive or and the subtraction extend the sign: 200 as s8 is 0xC8, becomes 72
            // after the exclusive or with 128, and less 128 is -56.
            return intValue(isUnsigned ? qint64(raw & mask) : qint64(((raw & mask) ^ sign) - sign));
        }
        QString macro;
        // A name that the lookup does not know has no value. The level ends macros that name
        // themselves.
        if (level > 16 || !lookup || !lookup(t, &macro)) {
            bad = true;
            return Value();
        }
        Value v;
        ConstReader inner(macro, lookup, level + 1, budget);
        // Handed on so that a division by zero inside a macro is ignored too when the macro stands
        // in a skipped operand.
        inner.skipping = skipping;
        if (!inner.read(&v))
            bad = true;
        return v;
    }
    // An integer constant with its type: int, unsigned int, long long or
    // unsigned long long, as its value, base and suffix give it.
    Value number(QString t)
    {
        // A single L changes nothing, because long has 32 bits here.
        const bool hasU = t.contains('u', Qt::CaseInsensitive);
        const bool hasLongLong = t.contains("ll", Qt::CaseInsensitive);
        while (!t.isEmpty() && QString("uUlL").contains(t.at(t.size() - 1)))
            t.chop(1);
        bool ok = false;
        quint64 v = 0;
        // A leading 0 means octal unless an x follows: "017" is 15. "0" alone counts as decimal.
        const bool decimal = !(t.size() > 1 && t.startsWith('0'));
        if (t.startsWith("0x") || t.startsWith("0X"))
            v = t.mid(2).toULongLong(&ok, 16);
        else
            v = t.toULongLong(&ok, decimal ? 10 : 8);
        if (!ok) {
            bad = true;
            return Value();
        }
        const quint64 intMax = 0x7fffffff, uintMax = 0xffffffff, llMax = 0x7fffffffffffffffull;
        // The first type that holds the value wins, and unsigned int is open to hexadecimal, octal
        // or u-suffixed constants only: 0xffffffff is an unsigned int, 4294967295 a long long.
        if (!hasLongLong && !hasU && v <= intMax)
            return typed(v, false, false);
        if (!hasLongLong && (hasU || !decimal) && v <= uintMax)
            return typed(v, true, false);
        if (!hasU && v <= llMax)
            return typed(v, false, true);
        if (hasU || !decimal)
            return typed(v, true, true);
        bad = true;   // a decimal constant beyond long long
        return Value();
    }
    // The token pattern lets through one character or one backslash pair. The two tables go
    // together by position, so a new escape needs an entry in both; an escape not listed stands
    // for its own character.
    qint64 character(const QString& t)
    {
        const QString inner = t.mid(1, t.size() - 2);
        if (inner.startsWith('\\')) {
            if (inner.size() < 2) {
                bad = true;   // '\' alone: the quote is escaped, the constant not closed
                return 0;
            }
            const QChar e = inner.at(1);
            const QString from("ntr0\\'\"ab");
            const char to[] = {'\n', '\t', '\r', '\0', '\\', '\'', '"', '\a', '\b'};
            const int k = from.indexOf(e);
            return k >= 0 ? to[k] : e.unicode();
        }
        return inner.at(0).unicode();
    }

    static constexpr int MaxDepth = 256;
    const std::function<bool(const QString&, QString*)>& lookup;
    int level;
    int* budget;
    QStringList tokens;
    int at = 0;
    int depth = 0;
    int skipping = 0;   // inside operands that are not evaluated
    bool bad = false;
};

// Size of the array that the literals fill, terminator included; neighbouring ones are joined, so
// "ab" "c" gives 4. Without a literal the result is -1.
int stringLength(QStringView text)
{
    int length = 0;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != '"')
            continue;
        any = true;
        for (++i; i < text.size() && text.at(i) != '"'; ++i) {
            if (text.at(i) == '\\' && i + 1 < text.size()) {
                ++i;
                // An escape counts as one character: \x takes all hexadecimal digits that follow,
                // an octal one at most three digits.
                if (text.at(i) == 'x') {
                    while (i + 1 < text.size() && QString("0123456789abcdefABCDEF").contains(text.at(i + 1)))
                        ++i;
                } else if (text.at(i) >= '0' && text.at(i) <= '7') {
                    for (int n = 0; n < 2 && i + 1 < text.size() && text.at(i + 1) >= '0' && text.at(i + 1) <= '7'; ++n)
                        ++i;
                }
            }
            ++length;
        }
    }
    return any ? length + 1 : -1;
}

} // namespace

// The value is written on success only, so a caller's default survives a text that cannot be
// evaluated.
bool evalConstant(const QString& text, const std::function<bool(const QString&, QString*)>& lookup,
                  qint64* value)
{
    int budget = 1 << 20;  // characters read, macro texts included
    ConstReader reader(text, lookup, 0, &budget);
    ConstReader::Value v;
    if (!reader.read(&v))
        return false;
    *value = v.v;
    return true;
}

// Splits a macro with parameters into a key and a text: name "MAX(a,b)" gives the key "MAX()" and
// a text that starts with "(a,b)". The "()" keeps the key apart from a plain macro of the same
// name, and applyFunctionMacro expects the text in this form. False means no such macro.
bool functionMacro(const QString& name, const QString& value, QString* key, QString* text)
{
    const int open = name.indexOf('(');
    if (open <= 0 || !isIdentifier(name.left(open)))
        return false;
    *key = name.left(open) + "()";
    *text = (name.mid(open) + ' ' + value).trimmed();
    return true;
}

// Expands one call whose parenthesis is at "open": the macro text "(a,b) a+b" on "F(1, 2)*3" with
// open 1 gives the body "1+2" and the end 7. On false neither output is written.
bool applyFunctionMacro(const QString& macroText, const QString& text, int open, QString* body, int* end)
{
    const int paramsEnd = groupEnd(macroText, 0);
    const int callEnd = groupEnd(text, open);
    if (!macroText.startsWith('(') || paramsEnd > macroText.size() || callEnd > text.size()
        || text.at(callEnd - 1) != ')')
        return false;
    QStringList params = macroText.mid(1, paramsEnd - 2).split(',');
    for (QString& p : params)
        p = p.trimmed();
    if (params.size() == 1 && params.first().isEmpty())
        params.clear();
    // Arguments are cut at top-level commas, since "F(g(1, 2), 3)" has two; parameter names need
    // just the plain split above.
    QStringList args = splitTopLevel(text.mid(open + 1, callEnd - open - 2), ',');
    for (QString& a : args)
        a = a.trimmed();
    // Empty parentheses mean no argument for a macro without parameters, but one empty argument
    // for a macro with one.
    if (args.size() == 1 && args.first().isEmpty() && params.isEmpty())
        args.clear();
    const bool variadic = !params.isEmpty() && params.last() == "...";
    if (variadic) {
        params.last() = "__VA_ARGS__";
        // The surplus arguments become one: "(f, ...)" called with a, b, c gives f = a and
        // __VA_ARGS__ = "b, c". If just the variable part is missing, it is empty.
        if (args.size() >= params.size())
            args = args.mid(0, params.size() - 1) + QStringList(args.mid(params.size() - 1).join(", "));
        else if (args.size() == params.size() - 1)
            args.append(QString());
    }
    if (args.size() != params.size())
        return false;
    // Each parameter of the body by its argument; the result is read again for macros.
    static const QRegularExpression word(QStringLiteral("[A-Za-z_]\\w*"));
    const QString macroBody = macroText.mid(paramsEnd).trimmed();
    QString result;
    int from = 0;
    // Whole words are replaced in a single pass over the body, so a parameter's name that comes in
    // with an argument is not replaced again.
    for (auto it = word.globalMatch(macroBody); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int k = params.indexOf(m.captured(0));
        if (k < 0)
            continue;
        result += macroBody.midRef(from, m.capturedStart(0) - from) + args.at(k);
        from = m.capturedEnd(0);
    }
    result += macroBody.midRef(from);
    *body = result;
    *end = callEnd;
    return true;
}

// Number of array elements that an initialiser gives: "{1, 2, 3,}" has 3, a string its characters
// and the terminator, anything else -1.
int initialiserCount(QStringView initialiser)
{
    // Counted in one pass over the text, nothing cut out of it: a table
    // written as one line of megabytes is one initialiser.
    const QStringView t = initialiser.trimmed();
    if (t.startsWith(QLatin1Char('"')))
        return stringLength(t);
    if (!t.startsWith(QLatin1Char('{')) || !t.endsWith(QLatin1Char('}')))
        return -1;
    int first = 1, end = t.size() - 1;   // the text inside the braces, blanks aside
    while (first < end && t.at(first).isSpace())
        ++first;
    while (end > first && t.at(end - 1).isSpace())
        --end;
    if (first == end)
        return 0;
    int commas = 0, lastComma = -1;
    // The scan starts behind the opening brace, so depth 0 is the level of the elements and commas
    // in nested braces do not count.
    scanTopLevel(t, [&](int i, QChar c, int depth) {
        if (i >= end)
            return false;
        if (c == ',' && depth == 0) {
            ++commas;
            lastComma = i;
        }
        return true;
    }, first);
    // A string alone in braces fills the array like a bare one: {"abc"} gives 4, not 1.
    if (commas == 0 && t.at(first) == '"')
        return stringLength(t.mid(first, end - first));
    // A comma after the last element adds none.
    bool trailing = commas > 0;
    for (int i = lastComma + 1; trailing && i < end; ++i)
        trailing = t.at(i).isSpace();
    return commas + 1 - (trailing ? 1 : 0);
}

// Places one member behind those added before, so the calls must come in declaration order. A
// width below 0 means an ordinary member, otherwise it is a bit field's width. A struct moves
// bitPos on, counted in bits from its start; in a union each member stays at offset 0 and only the
// largest size is kept.
void RecordLayout::add(const QString& name, TypeNode member, int width)
{
    // A maxAlign above 0 caps the alignment: 8 becomes 4 under a cap of 4.
    const int memberAlign = maxAlign > 0 ? qBound(1, member.align, maxAlign) : qMax(1, member.align);
    int offset = 0;
    if (width < 0) {
        if (kind == Struct) {
            // After a char, bitPos is 8; an int with alignment 4 moves it to 32, gets offset 4 and
            // leaves 64.
            bitPos = roundUp(bitPos, memberAlign * 8);
            offset = int(bitPos / 8);
            bitPos += qint64(member.size) * 8;
        }
        maxSize = qMax(maxSize, member.size);
        align = qMax(align, memberAlign);
    } else {
        const int unitBits = qMax(1, member.size) * 8;
        if (kind == Struct) {
            // Packed bit fields follow each other across unit boundaries.
            const bool straddles = maxAlign != 1 && (bitPos % unitBits) + width > unitBits;
            // A field that would cross its unit starts at the next aligned position: after 20 bits
            // of an int, another 20 go to bit 32. A width of 0 forces this step for the field that
            // follows.
            if (width == 0 || straddles)
                bitPos = roundUp(bitPos, memberAlign * 8);
            // Unnamed fields are padding: they use up bits, but are not listed and do not raise
            // the alignment.
            if (width == 0 || name.isEmpty()) {
                bitPos += width;
                return;
            }
            // The offset is given in steps of the member's size, at most 4 bytes, with the bit
            // range counted from there: 3 bits of an int at bit 40 get offset 4 and bits 8 to 10.
            const int representBytes = qMin(qMax(1, member.size), 4);
            offset = int(bitPos / (representBytes * 8)) * representBytes;
            member.bitLow = int(bitPos - qint64(offset) * 8);
            bitPos += width;
        } else {
            if (width == 0 || name.isEmpty())
                return;
            member.bitLow = 0;
            maxSize = qMax(maxSize, (width + 7) / 8);
        }
        member.bitHigh = qMin(31, member.bitLow + width - 1);
        member.kind = BitField;
        align = qMax(align, memberAlign);
    }
    // The three lists run in parallel, so an entry missing in one would give later members a wrong
    // type or offset.
    names.append(name);
    members.append(member);
    offsets.append(offset);
}

// The empty name marks a member whose own members count as those of the outer record; findMember
// looks through it.
void RecordLayout::addAnonymous(const TypeNode& member)
{
    add(QString(), member, -1);
}

// Searches in declaration order and enters unnamed structs and unions only; the outputs stay
// untouched if nothing is found.
bool findMember(const TypeNode& node, const QString& name, int* offset, TypeNode* member)
{
    for (int i = 0; i < node.names.size() && i < node.members.size(); ++i) {
        const TypeNode& m = node.members.at(i);
        if (node.names.at(i) == name) {
            *offset = node.offsets.value(i, 0);
            *member = m;
            return true;
        }
        if (node.names.at(i).isEmpty() && (m.kind == Struct || m.kind == Union) && findMember(m, name, offset, member)) {
            *offset += node.offsets.value(i, 0);
            return true;
        }
    }
    return false;
}

TypeNode RecordLayout::finish(const QString& typeName) const
{
    TypeNode node;
    node.name = typeName;
    node.kind = kind;
    node.count = 1;
    node.align = align;
    node.names = names;
    node.members = members;
    node.offsets = offsets;
    // The size is filled up to the alignment, so that in an array the next element is aligned too:
    // an int and a char use 40 bits, 5 bytes, and give 8.
    node.size = int(kind == Struct ? roundUp((bitPos + 7) / 8, align) : roundUp(maxSize, align));
    return node;
}

} // namespace CDecl
