// The variable declaration parser: the global, file-level and function-local
// variables of one C source with their types.

#include <QRegularExpression>

#include "ctypereader.h"
#include "ktproject.h"
#include "projecthost.h"

namespace {

bool isControlWord(const QString& word)
{
    static const QStringList words{"if", "else", "for", "while", "switch", "do", "return", "sizeof"};
    return words.contains(word);
}

// The name of the function whose definition this line opens; empty when the
// line opens no function (a control block, a definition or an initialiser).
QString functionHead(const QString& line, QString* parameters)
{
    static const QRegularExpression head(QStringLiteral("([A-Za-z_]\\w*)\\s*\\("));
    const QString prefix = line.left(line.indexOf('{'));
    const int paren = prefix.indexOf('(');
    if (paren < 0 || prefix.left(paren).contains('='))
        return QString();
    const QRegularExpressionMatch m = head.match(prefix);
    if (!m.hasMatch() || isControlWord(m.captured(1)))
        return QString();
    const int open = m.capturedEnd() - 1;
    const int close = prefix.lastIndexOf(')');
    if (close > open)
        *parameters = prefix.mid(open + 1, close - open - 1);
    return m.captured(1);
}

// The statement after the last brace of a line ("} else { int t = 1;" gives "int t = 1;").
QString afterBlockOpen(const QString& line)
{
    const int last = CDecl::lastBraceIndex(line);
    return last < 0 ? QString() : line.mid(last + 1);
}

} // namespace

bool KTProject::parseDeclarations(const QString& file, QStringList& parsedFiles)
{
    if (parsedFiles.contains(file))
        return false;
    parsedFiles.append(file);

    QStringList lines;
    QVector<int> numbers;
    statementLinesOf(file, &lines, &numbers);
    auto& fileScopes = declarations[file];
    fileScopes[QString()];
    declarations[QString()][QString()];

    CTypeReader reader(this, file);
    reader.setQuiet(true);
    QString function;
    int depth = 0;

    const auto record = [&](const QString& scopeFile, const QString& scopeFunction, const QString& name,
                            const TypeNode& node) { declarations[scopeFile][scopeFunction].insert(name, node); };

    const auto declare = [&](const CTypeReader::Specifiers& s, const QString& declarators, bool isParameter) {
        for (const QString& text : CDecl::splitTopLevel(declarators, ',')) {
            if (text.trimmed().isEmpty())
                continue;
            CDecl::Declarator d = CDecl::parseDeclarator(text);
            if (d.ok && d.function)
                continue;   // a prototype
            if (isParameter && !d.dimensions.isEmpty()) {
                d.pointers += 1;   // an array parameter is a pointer
                d.dimensions.removeFirst();
            }
            TypeNode node;
            QString problem;
            reader.setQuiet(false);
            if (d.ok && d.functionPointer) {
                reader.error("Can not handle function pointer variable, ignore " + d.text);
            } else if (!d.ok || d.bitField) {
                reader.error("Can not handle declaration, ignore " + d.text);
            } else if (!reader.apply(s.node, d, false, &node, &problem)) {
                if (problem == "two dimension array")
                    reader.error("Can not handle two dimension array variable, ignore " + d.text);
                else
                    reader.error("Can not handle declaration, ignore " + d.text);
            } else if (node.kind == Unresolved) {
                reader.error("Can not handle variable of unknown type " + s.node.name + ", ignore " + d.text);
            } else if (!function.isEmpty()) {
                record(file, function, d.name, node);
            } else {
                record(s.isStatic ? file : QString(), QString(), d.name, node);
            }
            reader.setQuiet(true);
        }
    };

    // Declares what a statement declares; false when it declares nothing.
    const auto declareIn = [&](QString statement) {
        statement = statement.trimmed();
        if (statement.endsWith(';'))
            statement.chop(1);
        const CTypeReader::Specifiers s = reader.read(statement);
        if (!s.found || s.isTypedef || s.rest.isEmpty())
            return false;
        if (s.isExtern) {
            // refers to a global defined elsewhere: its type, unless the definition is known
            for (const QString& text : CDecl::splitTopLevel(s.rest, ',')) {
                const CDecl::Declarator d = CDecl::parseDeclarator(text);
                TypeNode node;
                QString problem;
                if (d.ok && !d.function && !d.functionPointer && !declarations[QString()][QString()].contains(d.name)
                    && reader.apply(s.node, d, false, &node, &problem) && node.kind != Unresolved)
                    record(QString(), QString(), d.name, node);
            }
            return true;
        }
        declare(s, s.rest, false);
        return true;
    };

    for (int k = 0; k < lines.size(); ++k) {
        QString line = lines.at(k);
        reader.setLine(numbers.value(k, 0));
        if (line.startsWith('#'))
            continue;
        const int balance = CDecl::braceBalance(line);
        QString parameters;
        const QString head = depth == 0 && balance > 0 ? functionHead(line, &parameters) : QString();
        if (!head.isEmpty()) {
            function = head;
            fileScopes[function];
            const QString params = parameters.trimmed();
            if (!params.isEmpty() && params != "void") {
                for (const QString& parameter : CDecl::splitTopLevel(params, ',')) {
                    const CTypeReader::Specifiers s = reader.read(parameter);
                    if (s.found && !s.rest.isEmpty())
                        declare(s, s.rest, true);
                }
            }
            declareIn(afterBlockOpen(line));
        } else if (!declareIn(line)) {
            if (line.startsWith("for (") || line.startsWith("for(")) {
                const QString clauses = line.mid(line.indexOf('(') + 1);
                declareIn(CDecl::splitTopLevel(clauses, ';').value(0));
            } else if (line.contains('{') || line.contains('}')) {
                declareIn(afterBlockOpen(line));
            }
        }
        depth += balance;
        if (depth <= 0) {
            depth = 0;
            function.clear();
        }
    }
    return true;
}
