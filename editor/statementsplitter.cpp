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

QStringList codeLinesOf(const QStringList& joined, QVector<int>& lineNumbers)
{
    QStringList code;
    QVector<int> codeLines;
    bool inBlock = false;
    for (int i = 0; i < joined.size(); ++i) {
        QString line = joined.at(i);
        while (stripComments(line, inBlock)) {
        }
        if (!line.isEmpty()) {
            code.append(line);
            codeLines.append(lineNumbers.value(i));
        }
    }
    lineNumbers = codeLines;
    return code;
}

QString normalise(QString s)
{
    static const QRegularExpression rejoin(QStringLiteral("([-/])\\s+="));
    for (const QChar ch : {QChar('{'), QChar('}'), QChar('='), QChar('-'), QChar('/')})
        s.replace(ch, QString(' ') + ch + ' ');
    s.replace(rejoin, QStringLiteral("\\1="));
    return s.simplified();
}

bool opensTypedefBlock(const QString& s)
{
    static const QRegularExpression kinds(QStringLiteral("\\s(struct|union|enum)(\\s|$)"));
    return s.startsWith(QLatin1String("typedef")) && kinds.match(s).hasMatch();
}

} // namespace

bool stripComments(QString& line, bool& inBlock)
{
    const int a = line.indexOf(QLatin1String("/*"));
    const int b = line.indexOf(QLatin1String("//"));
    const int c = line.indexOf(QLatin1String("*/"));
    if (inBlock) {
        if (c >= 0) {
            line.remove(0, c + 2);
            inBlock = false;
            return true;
        }
        line.clear();
        return false;
    }
    if (a < 0 && b < 0)
        return false;
    if (a >= 0 && (b < 0 || a < b)) {
        if (c <= a) {
            line.truncate(a);
            inBlock = true;
            return false;
        }
        line.remove(a, c + 2 - a);
        return true;
    }
    line.truncate(b);
    return false;
}

QStringList split(const QStringList& sourceLines, QStringList* errors, QVector<int>* lineNumbers)
{
    static const QRegularExpression semicolon(QStringLiteral("\\s*;\\s*"));
    static const QRegularExpression braceWithSpace(QStringLiteral("\\s*\\{"));

    QVector<int> codeLines;
    QStringList code = codeLinesOf(joinContinuedLines(sourceLines, codeLines), codeLines);
    QStringList statements;
    QVector<int> numbers;
    for (int k = 0; k < code.size(); ++k) {
        const int first = codeLines.value(k);
        QString s = normalise(code.at(k));
        if (s.startsWith(QLatin1Char('#'))) {
            statements.append(s);
        } else if (opensTypedefBlock(s)) {
            while (!(s.contains(QLatin1Char('}')) && s.endsWith(QLatin1Char(';')))) {
                if (k == code.size() - 1) {
                    if (errors)
                        errors->append(s + " stuct missing end }");
                    break;
                }
                ++k;
                s += QLatin1Char(' ') + code.at(k);
            }
            statements.append(s);
        } else if (s.contains(QLatin1Char(';')) && !s.contains(QLatin1String("for "))) {
            for (const QString& piece : s.split(semicolon)) {
                if (!piece.isEmpty())
                    statements.append(piece + QLatin1Char(';'));
            }
        } else if (s.endsWith(QLatin1Char(')')) && k + 1 < code.size()
                   && code.at(k + 1).contains(QLatin1Char('{'))) {
            statements.append(s + " {");
            code[k + 1].remove(braceWithSpace);
        } else {
            statements.append(s);
        }
        while (numbers.size() < statements.size())
            numbers.append(first);
    }
    if (lineNumbers)
        *lineNumbers = numbers;
    return statements;
}

} // namespace StatementSplitter
