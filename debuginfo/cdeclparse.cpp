#include "cdeclparse.h"

#include <QRegularExpression>

#include <limits>

namespace CDecl {

namespace {

qint64 roundUp(qint64 value, int to)
{
    return to > 1 ? (value + to - 1) / to * to : value;
}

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

void joinBlocks(QStringList& lines, QVector<int>& numbers)
{
    // The lines are kept as they are (shared, not copied) until the first join.
    int first = 0;
    for (; first < lines.size(); ++first) {
        const QString& line = lines.at(first);
        if (line.startsWith('#'))
            continue;
        const int balance = braceBalance(line);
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
    while (joinedNumbers.size() < first)
        joinedNumbers.append(0);
    for (int k = first; k < lines.size(); ++k) {
        QString line = lines.at(k);
        const int number = numbers.value(k, 0);
        if (!line.startsWith('#')) {
            int balance = braceBalance(line);
            if (line.endsWith('=') && k + 1 < lines.size() && lines.at(k + 1).startsWith('{')) {
                ++k;
                line += ' ' + lines.at(k);
                balance += braceBalance(lines.at(k));
            }
            if (balance > 0 && opensDefinition(line)) {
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

QRegularExpression::MatchOptions checkOption(bool textValid)
{
    // An invalid text keeps the check, so that a match on it fails at once.
    return textValid ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption;
}

} // namespace

QRegularExpressionMatch matchAt(const QRegularExpression& re, const QString& text, int at, bool textValid)
{
    return re.match(text, at, QRegularExpression::NormalMatch,
                    QRegularExpression::AnchoredMatchOption | checkOption(textValid));
}

QRegularExpressionMatch matchFrom(const QRegularExpression& re, const QString& text, int from, bool textValid)
{
    return re.match(text, from, QRegularExpression::NormalMatch, checkOption(textValid));
}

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

bool isIdentifier(const QString& word)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(word).hasMatch();
}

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
        d.initialiserText = t;
        d.initialiserAt = int(initialiser.data() - t.constData());
        d.initialiserSize = int(initialiser.size());
        d.initialiserElements = countOf ? countOf(initialiser) : initialiserCount(initialiser);
        t = t.left(eq).trimmed();
    }
    // Parentheses before any bracket make a function or a function pointer;
    // inside a dimension they only group its expression.
    if (t.left(t.indexOf('[')).contains('(')) {
        QRegularExpressionMatch m = functionPointer.match(t);
        if (m.hasMatch()) {
            static const QRegularExpression inner(QStringLiteral("\\[([^\\]]*)\\]"));
            d.name = m.captured(2);
            auto dims = inner.globalMatch(m.captured().left(m.captured().lastIndexOf(')')));
            while (dims.hasNext())
                d.pointerDimensions.append(dims.next().captured(1).trimmed());
            d.functionPointer = true;
            d.ok = true;
            return d;
        }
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
    for (;;) {
        const QRegularExpressionMatch dm = nextAt(dimensionAt, at);
        if (!dm.hasMatch())
            break;
        d.dimensions.append(dm.captured(1).trimmed());
        at = dm.capturedEnd();
    }
    t = t.mid(at);
    if (t.startsWith(':')) {
        d.bitField = true;
        d.widthText = t.mid(1).trimmed();
        t.clear();
    }
    d.ok = t.isEmpty() && (!d.name.isEmpty() || d.bitField);
    return d;
}

namespace {

// A small recursive-descent reader of integer constant expressions.
class ConstReader
{
public:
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
        static const QRegularExpression token(
            QStringLiteral("\\s*(0[xX][0-9A-Fa-f]+|[0-9]+|[A-Za-z_]\\w*|'(?:\\\\.|[^'])'|<<|>>|[-+*/%()&|^~])"));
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
            pos = m.capturedEnd();
            // Integer suffixes.
            while (pos < text.size() && QString("uUlL").contains(text.at(pos)) && !tokens.last().isEmpty()
                   && tokens.last().at(0).isDigit())
                ++pos;
        }
    }

    bool read(qint64* value)
    {
        if (bad)
            return false;
        *value = orExpr();
        return !bad && at == tokens.size();
    }

private:
    QString peek() const { return at < tokens.size() ? tokens.at(at) : QString(); }
    bool take(const char* op)
    {
        if (peek() == QLatin1String(op)) {
            ++at;
            return true;
        }
        return false;
    }
    qint64 orExpr()
    {
        qint64 v = xorExpr();
        while (take("|"))
            v |= xorExpr();
        return v;
    }
    qint64 xorExpr()
    {
        qint64 v = andExpr();
        while (take("^"))
            v ^= andExpr();
        return v;
    }
    qint64 andExpr()
    {
        qint64 v = shiftExpr();
        while (take("&"))
            v &= shiftExpr();
        return v;
    }
    qint64 shiftExpr()
    {
        qint64 v = sum();
        for (;;) {
            if (take("<<"))
                v = qint64(quint64(v) << (sum() & 63));
            else if (take(">>"))
                v >>= (sum() & 63);
            else
                return v;
        }
    }
    qint64 sum()
    {
        qint64 v = product();
        for (;;) {
            if (take("+"))
                bad = __builtin_add_overflow(v, product(), &v) || bad;
            else if (take("-"))
                bad = __builtin_sub_overflow(v, product(), &v) || bad;
            else
                return v;
        }
    }
    qint64 product()
    {
        qint64 v = unary();
        for (;;) {
            if (take("*")) {
                bad = __builtin_mul_overflow(v, unary(), &v) || bad;
            } else if (take("/") || take("%")) {
                const bool divide = tokens.at(at - 1) == "/";
                const qint64 d = unary();
                // Division by zero, and the most negative value by -1, have no value.
                if (d == 0 || (d == -1 && v == std::numeric_limits<qint64>::min())) {
                    bad = true;
                    return 0;
                }
                v = divide ? v / d : v % d;
            } else {
                return v;
            }
        }
    }
    qint64 unary()
    {
        // Deep nesting would exhaust the stack; no compiler takes it either.
        if (++depth > MaxDepth || bad) {
            bad = true;
            return 0;
        }
        const qint64 v = unaryAt();
        --depth;
        return v;
    }
    qint64 unaryAt()
    {
        if (take("-")) {
            qint64 v = 0;
            bad = __builtin_sub_overflow(qint64(0), unary(), &v) || bad;
            return v;
        }
        if (take("+"))
            return unary();
        if (take("~"))
            return ~unary();
        if (take("(")) {
            const qint64 v = orExpr();
            if (!take(")"))
                bad = true;
            return v;
        }
        const QString t = peek();
        if (t.isEmpty()) {
            bad = true;
            return 0;
        }
        ++at;
        if (t.at(0).isDigit()) {
            bool ok = false;
            qint64 v = 0;
            if (t.startsWith("0x") || t.startsWith("0X"))
                v = t.mid(2).toLongLong(&ok, 16);
            else if (t.size() > 1 && t.startsWith('0'))
                v = t.toLongLong(&ok, 8);
            else
                v = t.toLongLong(&ok, 10);
            bad = bad || !ok;
            return v;
        }
        if (t.startsWith('\'')) {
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
        QString macro;
        if (level > 16 || !lookup || !lookup(t, &macro)) {
            bad = true;
            return 0;
        }
        qint64 v = 0;
        ConstReader inner(macro, lookup, level + 1, budget);
        if (!inner.read(&v))
            bad = true;
        return v;
    }

    static constexpr int MaxDepth = 256;
    const std::function<bool(const QString&, QString*)>& lookup;
    int level;
    int* budget;
    QStringList tokens;
    int at = 0;
    int depth = 0;
    bool bad = false;
};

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

bool evalConstant(const QString& text, const std::function<bool(const QString&, QString*)>& lookup,
                  qint64* value)
{
    int budget = 1 << 20;  // characters read, macro texts included
    ConstReader reader(text, lookup, 0, &budget);
    return reader.read(value);
}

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
    scanTopLevel(t, [&](int i, QChar c, int depth) {
        if (i >= end)
            return false;
        if (c == ',' && depth == 0) {
            ++commas;
            lastComma = i;
        }
        return true;
    }, first);
    if (commas == 0 && t.at(first) == '"')
        return stringLength(t.mid(first, end - first));
    // A comma after the last element adds none.
    bool trailing = commas > 0;
    for (int i = lastComma + 1; trailing && i < end; ++i)
        trailing = t.at(i).isSpace();
    return commas + 1 - (trailing ? 1 : 0);
}

void RecordLayout::add(const QString& name, TypeNode member, int width)
{
    const int memberAlign = maxAlign > 0 ? qBound(1, member.align, maxAlign) : qMax(1, member.align);
    int offset = 0;
    if (width < 0) {
        if (kind == Struct) {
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
            if (width == 0 || straddles)
                bitPos = roundUp(bitPos, memberAlign * 8);
            if (width == 0 || name.isEmpty()) {
                bitPos += width;
                return;
            }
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
    names.append(name);
    members.append(member);
    offsets.append(offset);
}

void RecordLayout::addAnonymous(const TypeNode& member)
{
    add(QString(), member, -1);
}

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
    node.size = int(kind == Struct ? roundUp((bitPos + 7) / 8, align) : roundUp(maxSize, align));
    return node;
}

} // namespace CDecl
