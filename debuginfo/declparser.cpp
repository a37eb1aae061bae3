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

    StatementText text;
    statementLinesOf(file, &text.lines, &text.numbers);
    compilerView(file, &text);
    QStringList headers;
    scanDeclarations(file, text, headers);
    return true;
}

// Declares what the statement lines of file, or of a header it includes, declare
// in the scopes of file; headers that an #include names are read too (each once).
void KTProject::scanDeclarations(const QString& file, const StatementText& text, QStringList& headers,
                                 const QString& header)
{
    declarations[QString()][QString()];
    auto& fileScopes = declarations[file];
    fileScopes[QString()];
    CTypeReader reader(this, header.isEmpty() ? file : header);
    reader.setQuiet(true);
    QString function;
    int depth = 0;

    const auto record = [&](const QString& scopeFile, const QString& scopeFunction, const QString& name,
                            const TypeNode& node) { declarations[scopeFile][scopeFunction].insert(name, node); };

    const auto declare = [&](const CTypeReader::Specifiers& s, const QString& declarators, bool isParameter) {
        for (const QString& piece : CDecl::splitTopLevel(declarators, ',')) {
            if (piece.trimmed().isEmpty())
                continue;
            CDecl::Declarator d = CDecl::parseDeclarator(piece);
            if (d.ok && d.function)
                continue;   // a prototype
            if (isParameter && !d.dimensions.isEmpty()) {
                d.pointers += 1;   // an array parameter is a pointer
                d.dimensions.removeFirst();
            }
            TypeNode node;
            QString problem;
            reader.setQuiet(false);
            if (!d.ok || d.bitField) {
                reader.error("Can not handle declaration, ignore " + d.text);
            } else if (!reader.apply(s.node, d, false, &node, &problem)) {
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
            for (const QString& piece : CDecl::splitTopLevel(s.rest, ',')) {
                const CDecl::Declarator d = CDecl::parseDeclarator(piece);
                TypeNode node;
                QString problem;
                if (d.ok && !d.function && !declarations[QString()][QString()].contains(d.name)
                    && reader.apply(s.node, d, false, &node, &problem) && node.kind != Unresolved)
                    record(QString(), QString(), d.name, node);
            }
            return true;
        }
        declare(s, s.rest, false);
        return true;
    };

    // The function whose body a line at file level opens: its name and parameter
    // text from the declarator; empty for a control block or an initialiser.
    const auto functionHead = [&](const QString& line, QString* parameters) {
        const QString head = line.left(line.indexOf('{')).trimmed();
        const CTypeReader::Specifiers s = reader.read(head);
        CDecl::Declarator d = CDecl::parseDeclarator(s.found ? s.rest : head);
        if (d.ok && d.function && !isControlWord(d.name)) {
            *parameters = d.parameters;
            return d.name;
        }
        // A head the declarator does not explain (a macro round the name): the
        // word before its first parenthesis, so that its locals stay its own.
        static const QRegularExpression named(QStringLiteral("([A-Za-z_]\\w*)\\s*\\("));
        const int paren = head.indexOf('(');
        const QRegularExpressionMatch m = named.match(head);
        if (paren < 0 || head.left(paren).contains('=') || !m.hasMatch() || isControlWord(m.captured(1))
            || head.startsWith("struct") || head.startsWith("union") || head.startsWith("enum"))
            return QString();
        return m.captured(1);
    };

    for (int k = 0; k < text.lines.size(); ++k) {
        const QString& line = text.lines.at(k);
        reader.setPlace(text, k);
        if (line.startsWith('#')) {
            if (line.startsWith("#include") && !text.expanded) {
                bool compilerHeader = false;
                const QString found = reader.includePath(line, &compilerHeader);
                if (found.isEmpty() || headers.contains(found) || headers.size() > 512)
                    continue;
                headers.append(found);
                StatementText included;
                if (!statementLinesOf(found, &included.lines, &included.numbers))
                    continue;
                scanDeclarations(file, included, headers, found);
            } else if (line.startsWith("#define") && !reader.placeIsCompiler()) {
                const QStringList words = line.mid(8).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
                if (words.size() >= 2)
                    reader.defineLocal(words.first(), words.mid(1).join(' '));
            } else if (line.startsWith("#undef")) {
                reader.undefineLocal(line.mid(7).trimmed());
            } else {
                reader.readPragmaPack(line);
            }
            continue;
        }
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
}
