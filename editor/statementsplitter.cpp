#include "statementsplitter.h"

#include <QRegularExpression>

namespace StatementSplitter {

namespace {

QStringList joinContinuedLines(const QStringList& source, QVector<int>& firstLines)
{
    static const QRegularExpression trailingBackslash(QStringLiteral("\\\\\\s*$"));
    QStringList joined;
    for (int i = 0; i < source.size(); ++i) {
        firstLines.append(i + 1);
        QString line = source.at(i).trimmed();
        for (;;) {
            const QRegularExpressionMatch m = trailingBackslash.match(line);
            if (!m.hasMatch())
                break;
            line.truncate(m.capturedStart());
            if (i == source.size() - 1)
                break;
            ++i;
            line += source.at(i);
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

QStringList codeLinesOf(const QStringList& joined, QVector<int>& lineNumbers)
{
    QStringList code;
    QVector<int> codeLines;
    bool inBlock = false;
    for (int i = 0; i < joined.size(); ++i) {
        QString line = joined.at(i);
        while (stripComments(line, inBlock)) {
        }
        line = line.trimmed();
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
    return out.trimmed();
}

// Counts of ( and [ and of { outside literals.
void depths(const QString& s, int* parens, int* braces)
{
    *parens = 0;
    *braces = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (isQuote(c)) {
            i = literalEnd(s, i) - 1;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++*parens;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            --*parens;
        } else if (c == QLatin1Char('{')) {
            ++*braces;
        } else if (c == QLatin1Char('}')) {
            --*braces;
        }
    }
}

// Cuts a statement after every ";" outside literals and parentheses (a for
// head stays whole); inside braces too unless keepBraces.
QStringList cutStatements(const QString& s, bool keepBraces)
{
    QStringList pieces;
    int parens = 0;
    int braces = 0;
    int start = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (isQuote(c)) {
            i = literalEnd(s, i) - 1;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++parens;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            --parens;
        } else if (c == QLatin1Char('{')) {
            ++braces;
        } else if (c == QLatin1Char('}')) {
            --braces;
        } else if (c == QLatin1Char(';') && parens <= 0 && (!keepBraces || braces <= 0)) {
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

bool opensTypedefBlock(const QString& s)
{
    static const QRegularExpression kinds(QStringLiteral("\\s(struct|union|enum)(\\s|$)"));
    return s.startsWith(QLatin1String("typedef")) && kinds.match(s).hasMatch();
}

// The text without its __attribute__((...)) groups.
QString withoutAttributes(QString s)
{
    static const QRegularExpression word(QStringLiteral("\\b(__attribute__|__attribute)\\s*\\("));
    for (QRegularExpressionMatch m = word.match(s); m.hasMatch(); m = word.match(s)) {
        int i = m.capturedEnd();
        for (int depth = 1; i < s.size() && depth > 0; ++i)
            depth += s.at(i) == QLatin1Char('(') ? 1 : s.at(i) == QLatin1Char(')') ? -1 : 0;
        s.remove(m.capturedStart(), i - m.capturedStart());
    }
    return s;
}

// A statement that goes on on the next line: an open parenthesis or bracket,
// a trailing operator or comma, or only the words of a declaration so far
// ("static unsigned short", "struct tag", a return type on its own line).
bool continues(const QString& s)
{
    static const QRegularExpression declarationWords(QStringLiteral("^[A-Za-z_][\\w\\s*]*$"));
    static const QRegularExpression trailingOperator(QStringLiteral("([,=(+*/%&|^<>?!]|[^-]-)$"));
    int parens = 0;
    int braces = 0;
    depths(s, &parens, &braces);
    if (parens > 0)
        return true;
    if (s.endsWith(QLatin1Char(';')) || s.endsWith(QLatin1Char('{')) || s.endsWith(QLatin1Char('}')))
        return false;
    if (trailingOperator.match(s).hasMatch())
        return true;
    const QString words = withoutAttributes(s).trimmed();
    return !words.isEmpty() && declarationWords.match(words).hasMatch();
}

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
    for (int i = 0; i + 1 < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (isQuote(ch)) {
            i = literalEnd(line, i) - 1;
            continue;
        }
        if (ch != QLatin1Char('/'))
            continue;
        if (line.at(i + 1) == QLatin1Char('/')) {
            line.truncate(i);
            return false;
        }
        if (line.at(i + 1) == QLatin1Char('*')) {
            const int c = line.indexOf(QLatin1String("*/"), i + 2);
            if (c < 0) {
                line.truncate(i);
                inBlock = true;
                return false;
            }
            line.remove(i, c + 2 - i);
            return true;
        }
    }
    return false;
}

QStringList split(const QStringList& sourceLines, QStringList* errors, QVector<int>* lineNumbers)
{
    static const QRegularExpression braceWithSpace(QStringLiteral("^\\s*\\{"));

    QVector<int> codeLines;
    QStringList code = codeLinesOf(joinContinuedLines(sourceLines, codeLines), codeLines);
    QStringList statements;
    QVector<int> numbers;
    QString pending;   // a statement begun on an earlier line
    int first = 0;
    const auto add = [&](const QStringList& pieces) {
        statements += pieces;
        while (numbers.size() < statements.size())
            numbers.append(first);
    };
    for (int k = 0; k < code.size(); ++k) {
        const QString line = normalise(code.at(k));
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            const int begun = first;
            first = codeLines.value(k);
            add({line});
            first = begun;
            continue;
        }
        if (pending.isEmpty())
            first = codeLines.value(k);
        const QString s = pending.isEmpty() ? line : pending + QLatin1Char(' ') + line;
        pending.clear();
        const bool last = k == code.size() - 1;
        if (opensTypedefBlock(s)) {
            int parens = 0;
            int braces = 0;
            depths(s, &parens, &braces);
            if (braces > 0 || !s.endsWith(QLatin1Char(';'))) {
                if (!last) {
                    pending = s;
                    continue;
                }
                if (errors)
                    errors->append(s + " stuct missing end }");
                add({s});
                continue;
            }
            add(cutStatements(s, true));
        } else if (!last && continues(s)) {
            pending = s;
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
    return statements;
}

} // namespace StatementSplitter
