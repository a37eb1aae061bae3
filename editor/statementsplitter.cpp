#include "statementsplitter.h"

#include <QRegularExpression>

#include <utility>

namespace StatementSplitter {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\v')
           || c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

// A line that ends in a backslash (blanks after it allowed) goes on with the
// next. The places of the non-blank characters are kept on a stack, so that
// each appended line is looked at once, however many follow.
// A source list of its own is emptied as it is read.
QStringList joinContinuedLines(QStringList& source, QVector<int>& firstLines)
{
    QStringList joined;
    QVector<int> marks;
    const bool owned = source.isDetached();
    const auto take = [&source, owned](int i) { return owned ? std::exchange(source[i], QString()) : source.at(i); };
    for (int i = 0; i < source.size(); ++i) {
        firstLines.append(i + 1);
        QString line = take(i);
        line = line.trimmed();
        if (!line.endsWith(QLatin1Char('\\'))) {
            joined.append(line);
            continue;
        }
        marks.clear();
        const auto mark = [&line, &marks](int from) {
            for (int k = from; k < line.size(); ++k) {
                if (!isBlank(line.at(k)))
                    marks.append(k);
            }
        };
        mark(0);
        while (!marks.isEmpty() && line.at(marks.last()) == QLatin1Char('\\')) {
            line.truncate(marks.takeLast());
            if (i == source.size() - 1)
                break;
            ++i;
            const int from = line.size();
            line += take(i);
            mark(from);
        }
        joined.append(line);
    }
    return joined;
}

// The end of the string or character literal that opens at text[at] (the index after its closing quote).
int literalEnd(const QString& text, int at)
{
    const QChar quote = text.at(at);
    int i = at + 1;
    while (i < text.size() && text.at(i) != quote)
        i += text.at(i) == QLatin1Char('\\') ? 2 : 1;
    return qMin(i + 1, int(text.size()));
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The first "//" or "/*" at or after text[from] outside string and character
// literals; -1 when none.
int commentStart(const QString& text, int from)
{
    for (int i = from; i + 1 < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (isQuote(ch))
            i = literalEnd(text, i) - 1;
        else if (ch == QLatin1Char('/') && (text.at(i + 1) == QLatin1Char('/') || text.at(i + 1) == QLatin1Char('*')))
            return i;
    }
    return -1;
}

// The line without its comments, in one pass: what stripComments gives when
// called until it finds no more, without going back to the start each time.
QString withoutComments(const QString& line, bool& inBlock)
{
    int from = 0;
    if (inBlock) {
        const int c = line.indexOf(QLatin1String("*/"));
        if (c < 0)
            return QString();
        inBlock = false;
        from = c + 2;
    }
    int i = commentStart(line, from);
    if (i < 0 && from == 0)
        return line;   // shared, not copied: most lines hold no comment
    QString out;
    for (; i >= 0; i = commentStart(line, from)) {
        out += line.midRef(from, i - from);
        if (line.at(i + 1) == QLatin1Char('/'))
            return out;
        const int c = line.indexOf(QLatin1String("*/"), i + 2);
        if (c < 0) {
            inBlock = true;
            return out;
        }
        from = c + 2;
    }
    out += line.midRef(from);
    return out;
}

QStringList codeLinesOf(const QStringList& joined, QVector<int>& lineNumbers)
{
    QStringList code;
    QVector<int> codeLines;
    bool inBlock = false;
    for (int i = 0; i < joined.size(); ++i) {
        const QString line = withoutComments(joined.at(i), inBlock).trimmed();
        if (!line.isEmpty()) {
            code.append(line);
            codeLines.append(lineNumbers.value(i));
        }
    }
    lineNumbers = codeLines;
    return code;
}

// Blanks round the operators the parsers split at and one blank for every run
// of white space; string and character literals stay as written.
QString normalise(const QString& s)
{
    static const QRegularExpression spaced(QStringLiteral("([{}=/-])"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression rejoin(QStringLiteral("([-/])\\s+="));
    QString out;
    out.reserve(s.size() + 16);
    int from = 0;
    for (int i = 0; i <= s.size(); ++i) {
        if (i < s.size() && !isQuote(s.at(i)))
            continue;
        QString code = s.mid(from, i - from);
        code.replace(spaced, QStringLiteral(" \\1 ")).replace(blanks, QStringLiteral(" ")).replace(rejoin, QStringLiteral("\\1="));
        if (out.endsWith(QLatin1Char(' ')) && code.startsWith(QLatin1Char(' ')))
            code.remove(0, 1);
        out += code;
        if (i == s.size())
            break;
        const int end = literalEnd(s, i);
        out += s.midRef(i, end - i);
        from = end;
        i = end - 1;
    }
    // Kept without the room it was built in until the whole text is split.
    QString line = out.trimmed();
    line.squeeze();
    return line;
}

// The nesting of ( [ and of { outside string and character literals, read
// one character at a time.
class Depths
{
public:
    void read(QChar c)
    {
        if (!quote.isNull()) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++parens;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            --parens;
        } else if (c == QLatin1Char('{')) {
            ++braces;
        } else if (c == QLatin1Char('}')) {
            --braces;
        }
    }
    bool inLiteral() const { return !quote.isNull(); }

    int parens = 0;
    int braces = 0;

private:
    QChar quote;
    bool escaped = false;
};

// Cuts a statement after every ";" outside literals and parentheses (a for
// head stays whole); inside braces too unless keepBraces.
QStringList cutStatements(const QString& s, bool keepBraces)
{
    QStringList pieces;
    Depths depths;
    int start = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        depths.read(c);
        if (c == QLatin1Char(';') && !depths.inLiteral() && depths.parens <= 0
            && (!keepBraces || depths.braces <= 0)) {
            const QString piece = s.mid(start, i - start).trimmed();
            if (!piece.isEmpty())
                pieces.append(piece + QLatin1Char(';'));
            start = i + 1;
        }
    }
    if (pieces.isEmpty())
        return {s};   // no statement end outside parentheses (a for head)
    const QString last = s.mid(start).trimmed();
    if (!last.isEmpty())
        pieces.append(last + QLatin1Char(';'));
    return pieces;
}

bool isWordChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// A statement begun on one line and going on over the next ones. What decides
// whether it goes on is kept up to date as lines are added, so that a long
// statement (a table's initialiser, a struct of many members) is read once
// rather than again with every line.
class Statement
{
public:
    bool isEmpty() const { return s.isEmpty(); }
    const QString& text() const { return s; }
    int braces() const { return depths.braces; }

    void clear() { *this = Statement(); }

    void append(const QString& line)
    {
        const int from = s.size();
        if (!s.isEmpty())
            s += QLatin1Char(' ');
        s += line;
        scan(from);
        if (!typedefBlock && s.startsWith(QLatin1String("typedef"))) {
            static const QRegularExpression kinds(QStringLiteral("\\s(struct|union|enum)(\\s|$)"));
            typedefBlock = kinds.match(s, qMax(0, from - 8)).hasMatch();
        }
    }

    // A typedef of a struct, union or enum: read up to its closing ";".
    bool opensTypedefBlock() const { return typedefBlock; }

    // It goes on on the next line: an open parenthesis or bracket, a trailing
    // operator or comma, or only the words of a declaration so far ("static
    // unsigned short", "struct tag", a return type on its own line), attributes aside.
    bool continues() const
    {
        if (depths.parens > 0)
            return true;
        const QChar end = s.at(s.size() - 1);
        if (end == QLatin1Char(';') || end == QLatin1Char('{') || end == QLatin1Char('}'))
            return false;
        if (QStringLiteral(",=(+*/%&|^<>?!").contains(end)
            || (end == QLatin1Char('-') && s.size() > 1 && s.at(s.size() - 2) != QLatin1Char('-')))
            return true;
        return !wordsEmpty && !notWords;
    }

private:
    void scan(int from)
    {
        for (int i = from; i < s.size(); ++i) {
            const QChar c = s.at(i);
            depths.read(c);
            scanWords(i, c);
        }
    }

    // Whether the text, without its __attribute__((...)) groups, holds only
    // words, blanks and stars and begins with a letter or "_".
    void scanWords(int i, QChar c)
    {
        if (attributeDepth > 0) {
            if (c == QLatin1Char('('))
                ++attributeDepth;
            else if (c == QLatin1Char(')'))
                --attributeDepth;
            return;
        }
        if (isWordChar(c)) {
            if (wordStart < 0) {
                wordStart = i;
                attributeWord = false;
                emptyBeforeWord = wordsEmpty;
                if (wordsEmpty && c.isDigit())
                    notWords = true;
                wordsEmpty = false;
            }
            return;
        }
        if (wordStart >= 0) {
            const QStringRef word = s.midRef(wordStart, i - wordStart);
            attributeWord = word == QLatin1String("__attribute__") || word == QLatin1String("__attribute");
            wordStart = -1;
        }
        if (isBlank(c))
            return;
        if (c == QLatin1Char('(') && attributeWord) {
            attributeDepth = 1;
            wordsEmpty = emptyBeforeWord;   // the group and its word go
        } else {
            notWords = notWords || c != QLatin1Char('*') || wordsEmpty;
            wordsEmpty = false;
        }
        attributeWord = false;
    }

    QString s;
    Depths depths;
    bool typedefBlock = false;
    int attributeDepth = 0;
    int wordStart = -1;
    bool attributeWord = false;   // the last word read is an attribute name, blanks at most after it
    bool emptyBeforeWord = true;
    bool wordsEmpty = true;
    bool notWords = false;
};

} // namespace

bool stripComments(QString& line, bool& inBlock)
{
    if (inBlock) {
        const int c = line.indexOf(QLatin1String("*/"));
        if (c >= 0) {
            line.remove(0, c + 2);
            inBlock = false;
            return true;
        }
        line.clear();
        return false;
    }
    const int i = commentStart(line, 0);
    if (i < 0)
        return false;
    if (line.at(i + 1) == QLatin1Char('/')) {
        line.truncate(i);
        return false;
    }
    const int c = line.indexOf(QLatin1String("*/"), i + 2);
    if (c < 0) {
        line.truncate(i);
        inBlock = true;
        return false;
    }
    line.remove(i, c + 2 - i);
    return true;
}

QStringList split(const QStringList& sourceLines, QStringList* errors, QVector<int>* lineNumbers)
{
    return split(QStringList(sourceLines), errors, lineNumbers);
}

QStringList split(QStringList&& sourceLines, QStringList* errors, QVector<int>* lineNumbers)
{
    static const QRegularExpression braceWithSpace(QStringLiteral("^\\s*\\{"));

    QVector<int> codeLines;
    QStringList code = codeLinesOf(joinContinuedLines(sourceLines, codeLines), codeLines);
    QStringList statements;
    QVector<int> numbers;
    Statement statement;   // begun on an earlier line when not empty
    int first = 0;
    const auto add = [&](const QStringList& pieces) {
        statements += pieces;
        while (numbers.size() < statements.size())
            numbers.append(first);
        statement.clear();
    };
    for (int k = 0; k < code.size(); ++k) {
        const QString line = normalise(code.at(k));
        code[k] = QString();   // the line goes as its statement comes
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            const int begun = first;
            first = codeLines.value(k);
            statements.append(line);
            numbers.append(first);
            first = begun;
            continue;
        }
        if (statement.isEmpty())
            first = codeLines.value(k);
        statement.append(line);
        const QString& s = statement.text();
        const bool last = k == code.size() - 1;
        if (statement.opensTypedefBlock()) {
            if (statement.braces() > 0 || !s.endsWith(QLatin1Char(';'))) {
                if (!last)
                    continue;
                if (errors)
                    errors->append(s + " stuct missing end }");
                add({s});
                continue;
            }
            add(cutStatements(s, true));
        } else if (!last && statement.continues()) {
            continue;
        } else if (s.contains(QLatin1Char(';'))) {
            add(cutStatements(s, false));
        } else if (s.endsWith(QLatin1Char(')')) && !last && code.at(k + 1).startsWith(QLatin1Char('{'))) {
            add({s + " {"});
            code[k + 1].remove(braceWithSpace);
        } else {
            add({s});
        }
    }
    if (lineNumbers)
        *lineNumbers = numbers;
    // The lines are kept as long as the file's tab is open: none keeps the
    // spare room it was built in (a large header's would double them).
    for (QString& statement : statements)
        statement.squeeze();
    return statements;
}

} // namespace StatementSplitter
