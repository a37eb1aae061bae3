// The variable declaration parser: the global, file-level and function-local
// variables of one C source with their types.

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <vector>

#include "ctypereader.h"
#include "ktproject.h"
#include "linesbeside.h"
#include "linescan.h"
#include "projecthost.h"
#include "slicedwalk.h"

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

// The statements of each statement expression "({ ... })" of a line, outer
// ones first: each expression's own text, the expressions nested in it left
// as "{}". One pass, however deep they nest.
QVector<QString> statementExpressions(const QString& line)
{
    QVector<bool> braces;                        // open braces: true for "({"
    QVector<QPair<int, QString>> expressions;    // open expressions: their brace and own text
    QVector<QPair<int, QString>> found;          // closed ones
    bool afterParen = false;                     // a "(" before the next "{", blanks between
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        QString* own = expressions.isEmpty() ? nullptr : &expressions.last().second;
        if (c == '"' || c == '\'') {
            int end = i + 1;
            for (; end < line.size() && line.at(end) != c; ++end)
                if (line.at(end) == '\\')
                    ++end;
            end = qMin(end, line.size() - 1);
            if (own)
                *own += line.midRef(i, end - i + 1);
            i = end;
            afterParen = false;
            continue;
        }
        if (c == '{') {
            braces.append(afterParen);
            if (own)
                *own += afterParen ? QStringLiteral("{}") : QStringLiteral("{");
            if (afterParen)
                expressions.append({i, QString()});
            afterParen = false;
            continue;
        }
        afterParen = c == '(' || (afterParen && (c == ' ' || c == '\t'));
        if (c == '}' && !braces.isEmpty()) {
            if (braces.takeLast()) {
                found.append(expressions.takeLast());
                continue;
            }
        }
        if (own)
            *own += c;
    }
    std::sort(found.begin(), found.end(),
              [](const QPair<int, QString>& a, const QPair<int, QString>& b) { return a.first < b.first; });
    QVector<QString> texts;
    for (const auto& f : found)
        texts.append(f.second);
    return texts;
}

} // namespace

bool KTProject::parseDeclarations(const QString& file, QStringList& parsedFiles)
{
    ReadingScope scope(this);
    if (parsedFiles.contains(file))
        return false;
    parsedFiles.append(file);

    StatementText text;
    statementLinesOf(file, &text.lines, &text.numbers, nullptr);
    compilerView(file, &text);
    QStringList headers;
    scanDeclarations(file, text, headers);
    return true;
}

// One scan of the statement lines of a source (or of a header it includes)
// for what they declare in the scopes of the source: the function and blocks
// open, and one function per kind of declaration.
class DeclarationScan
{
public:
    DeclarationScan(KTProject& project, const QString& file, const QString& header)
        : p(project), file(file), header(header), reader(&project, header.isEmpty() ? file : header)
    {
        reader.setQuiet(true);
        reader.setExpressionTypes([this](const QString& expression, TypeNode* node) { return typeOf(expression, node, 0); });
    }
    void run(const StatementText& text, QStringList& headers);
    // run in steps: begin, then each line; a line's step names the header
    // to read next (its scan is the included file's), empty when none.
    void begin();
    QString step(const StatementText& text, int k, QStringList& headers);
    // Frees a piece of the file's own macros (see CTypeReader::releasePiece).
    bool releasePiece(int& count) { return reader.releasePiece(count); }
    // What the next step's line was found to hold beside the window (a
    // line of megabytes); none: the step goes over its line itself.
    void setAhead(const LineScan* scan) { ahead = scan; }

private:
    void closeBlocks(int toDepth, int endLine);
    void closeForScopes(const QString& line, const QString& next, int nextLine);
    void record(const QString& scopeFile, const QString& scopeFunction, const QString& name, const TypeNode& node)
    {
        p.reading.declarations[scopeFile][scopeFunction].insert(name, node);
    }
    bool typeOf(const QString& expression, TypeNode* node, int nesting);
    void declare(const CTypeReader::Specifiers& s, const QString& rest, bool isParameter);
    void declareExtern(const CTypeReader::Specifiers& s);
    bool declareIn(QString statement);
    QStringList declarators(const QString& rest) const
    {
        return ahead ? ahead->splitDeclarators(rest) : CDecl::splitTopLevel(rest, ',');
    }
    CDecl::Declarator declarator(const QString& piece) const
    {
        if (!ahead)
            return CDecl::parseDeclarator(piece);
        return CDecl::parseDeclarator(piece, [this](QStringView initialiser) { return ahead->initialiserCount(initialiser); });
    }
    QString functionHead(const QString& line, QString* parameters);
    void declareFunction(const QString& line, const QString& head, const QString& parameters);
    void declareStatement(const QString& line);
    void declareStatementExpressions(const QString& line, int balance);
    QString readDirective(const QString& line, bool expanded, QStringList& headers);

    KTProject& p;
    const QString file;
    const QString header;
    CTypeReader reader;
    QString function;
    int depth = 0;
    // The declarations of the function whose blocks are open, with their block's depth.
    QVector<QPair<int, int>> open;
    int lineNumber = -1;
    int previousLineNumber = -1;   // of the statement line before
    int blockDepth = 0;
    QVector<int> blockStarts;   // the line that opened the block of each depth
    bool ownLine = false;
    // A "for" whose first clause declares, its body not a block of its line:
    // the declarations (indexes in the function's list) live from its line
    // to the end of its body.
    struct ForScope
    {
        int depth = 0;
        QVector<int> declared;
    };
    QVector<ForScope> forScopes;
    ForScope* declaringFor = nullptr;
    const LineScan* ahead = nullptr;
};

// Ends the blocks deeper than toDepth at endLine.
void DeclarationScan::closeBlocks(int toDepth, int endLine)
{
    auto& list = p.reading.blockDeclarations[file][function];
    for (int i = open.size() - 1; i >= 0; --i) {
        if (open.at(i).second > toDepth) {
            // A scan that went on in slices may find the list made anew meanwhile.
            if (open.at(i).first < list.size())
                list[open.at(i).first].endLine = endLine;
            open.removeAt(i);
        }
    }
}

// Ends the scopes of "for" declarations whose statement ends on this line:
// a line that leaves the for's block, or one that completes a statement at
// its depth (not a control head, not one that an "else" continues). The
// statement may run on to the line before the next one ("else" and its
// statement below it).
void DeclarationScan::closeForScopes(const QString& line, const QString& next, int nextLine)
{
    const int endLine = nextLine > lineNumber ? nextLine - 1 : lineNumber;
    auto& list = p.reading.blockDeclarations[file][function];
    const QString ending = line.trimmed();
    static const QRegularExpression elseFollows(QStringLiteral("^else\\b"));
    const bool completes = (ending.endsWith(';') || ending.endsWith('}')) && !elseFollows.match(next).hasMatch();
    for (int i = forScopes.size() - 1; i >= 0; --i) {
        const ForScope& f = forScopes.at(i);
        if (depth < f.depth || (depth == f.depth && completes)) {
            for (int index : f.declared)
                if (index < list.size())
                    list[index].endLine = endLine;
            forScopes.removeAt(i);
        }
    }
}

// The type of an expression of declared variables, members, elements,
// "&" and "*" ("&q->head", "*__atomic_load_ptr"); false when unknown.
// Nesting beyond a bound that no program reaches is refused (time and stack).
bool DeclarationScan::typeOf(const QString& expression, TypeNode* node, int nesting)
{
    static const QRegularExpression arrow(QStringLiteral("-\\s*>"));
    QString e = expression.trimmed().replace(arrow, QStringLiteral("->"));
    while (e.startsWith('(') && nesting++ < 64 && CDecl::groupEnd(e, 0) == e.size())
        e = e.mid(1, e.size() - 2).trimmed();
    if (nesting >= 64)
        return false;
    const QStringList parts = CDecl::splitTopLevel(e, ',');
    if (parts.size() > 1)
        return typeOf(parts.last(), node, nesting + 1);   // a comma expression: its last part
    if (e.startsWith('&')) {
        TypeNode target;
        if (!typeOf(e.mid(1), &target, nesting + 1))
            return false;
        *node = p.reading.types.value("*");
        node->name = target.name + " *";
        return true;
    }
    const auto pointee = [this](const TypeNode& pointer, TypeNode* target) {
        if (pointer.kind != Pointer || !pointer.name.endsWith(" *"))
            return false;
        const QString name = pointer.name.left(pointer.name.size() - 2);
        if (!p.reading.types.contains(name))
            return false;
        *target = p.reading.types.value(name);
        return true;
    };
    if (e.startsWith('*')) {
        TypeNode pointer;
        return typeOf(e.mid(1), &pointer, nesting + 1) && pointee(pointer, node);
    }
    static const QRegularExpression step(QStringLiteral("^\\s*(->|\\.)\\s*([A-Za-z_]\\w*)"));
    static const QRegularExpression first(QStringLiteral("^[A-Za-z_]\\w*"));
    const QRegularExpressionMatch m = first.match(e);
    if (!m.hasMatch())
        return false;
    const QString name = m.captured(0);
    bool known = false;
    for (const auto& scope : {qMakePair(file, function), qMakePair(file, QString()), qMakePair(QString(), QString())}) {
        const QMap<QString, TypeNode> names = p.reading.declarations.value(scope.first).value(scope.second);
        if (!known && names.contains(name)) {
            *node = names.value(name);
            known = true;
        }
    }
    if (!known)
        return false;
    for (int at = name.size(); at < e.size();) {
        const QRegularExpressionMatch s = step.match(e.midRef(at));
        if (!s.hasMatch())
            return false;
        TypeNode record = *node;
        if (s.captured(1) == "->" && !pointee(*node, &record))
            return false;
        int offset = 0;
        if (!CDecl::findMember(record, s.captured(2), &offset, node))
            return false;
        at += s.capturedLength(0);
    }
    return true;
}

// The variables of a declaration: globals and statics at file level, locals
// (with their block) in a function, parameters as their function sees them.
void DeclarationScan::declare(const CTypeReader::Specifiers& s, const QString& rest, bool isParameter)
{
    for (const QString& piece : declarators(rest)) {
        if (piece.trimmed().isEmpty())
            continue;
        CDecl::Declarator d = declarator(piece);
        if (d.ok && d.function)
            continue;   // a prototype
        if (isParameter && !d.dimensions.isEmpty()) {
            d.pointers += 1;   // an array parameter is a pointer
            d.dimensions.removeFirst();
        }
        TypeNode node;
        QString problem;
        TypeNode base = s.node;
        if (s.autoType && !typeOf(d.initialiser(), &base, 0))
            continue;   // a type only the compiler knows
        if (isParameter && d.dimensions.isEmpty() && d.pointers == 0 && base.isArray && base.innerCounts.isEmpty()) {
            // A parameter of an array typedef is a pointer to its element.
            base.isArray = false;
            base.size = base.elementSize();
            base.count = 0;
            d.pointers = 1;
        }
        reader.setQuiet(false);
        if (!d.ok || d.bitField) {
            reader.error("Can not handle declaration, ignore " + d.text);
        } else if (!reader.apply(base, d, false, &node, &problem) || !problem.isEmpty()) {
            // A length it can not fold would show a wrong row: said, and left out.
            reader.error("Can not handle declaration, ignore " + d.text);
        } else if (node.kind == Unresolved) {
            reader.limit("Can not handle variable of unknown type " + s.node.name + ", ignore " + d.text);
        } else if (!function.isEmpty()) {
            record(file, function, d.name, node);
            if (ownLine) {
                auto& list = p.reading.blockDeclarations[file][function];
                const int blockLine = declaringFor ? lineNumber : blockStarts.value(blockDepth, -1);
                list.append(BlockDeclaration{d.name, lineNumber, -1, blockLine, node, s.isStatic});
                if (declaringFor)
                    declaringFor->declared.append(list.size() - 1);
                else
                    open.append({list.size() - 1, blockDepth});
            }
        } else {
            record(s.isStatic ? file : QString(), QString(), d.name, node);
        }
        reader.setQuiet(true);
    }
}

// An extern declaration refers to a global defined elsewhere: its type,
// unless the definition is known.
void DeclarationScan::declareExtern(const CTypeReader::Specifiers& s)
{
    for (const QString& piece : declarators(s.rest)) {
        const CDecl::Declarator d = declarator(piece);
        TypeNode node;
        QString problem;
        if (d.ok && !d.function && !p.reading.declarations[QString()][QString()].contains(d.name)
            && reader.apply(s.node, d, false, &node, &problem) && node.kind != Unresolved)
            record(QString(), QString(), d.name, node);
    }
}

// Declares what a statement declares; false when it declares nothing (a
// typedef counts as declared).
bool DeclarationScan::declareIn(QString statement)
{
    statement = statement.trimmed();
    const CTypeReader::Specifiers s = reader.readStatement(statement);
    if (s.found && s.isTypedef && s.node.kind == Unresolved) {
        // An alias of a tag defined later: pointers to it are declared with it.
        for (const QString& piece : declarators(s.rest)) {
            const CDecl::Declarator d = declarator(piece);
            if (d.ok && d.pointers == 0 && d.dimensions.isEmpty() && !d.function && !d.functionPointer)
                reader.deferAlias(s.node.name, d.name);
        }
    }
    // A type defined ("typedef struct { ... } ring_t[1]") declares no
    // variable, nor does what follows its braces.
    if (s.found && s.isTypedef)
        return true;
    if (!s.found || s.rest.isEmpty())
        return false;
    if (s.isExtern)
        declareExtern(s);
    else
        declare(s, s.rest, false);
    return true;
}

// The function whose body a line at file level opens: its name and parameter
// text from the declarator; empty for a control block or an initialiser.
QString DeclarationScan::functionHead(const QString& line, QString* parameters)
{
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
}

// A function's head: its scope, its parameters, and what its first line declares.
void DeclarationScan::declareFunction(const QString& line, const QString& head, const QString& parameters)
{
    function = head;
    p.reading.declarations[file][function];
    const QString params = parameters.trimmed();
    if (!params.isEmpty() && params != "void") {
        for (const QString& parameter : CDecl::splitTopLevel(params, ',')) {
            const CTypeReader::Specifiers s = reader.read(parameter);
            if (s.found && !s.rest.isEmpty())
                declare(s, s.rest, true);
        }
    }
    declareIn(afterBlockOpen(line));
}

// A statement line: a declaration, a "for" whose first clause declares, or a
// declaration after a brace of the line.
void DeclarationScan::declareStatement(const QString& line)
{
    if (declareIn(line))
        return;
    if (line.startsWith("for (") || line.startsWith("for(")) {
        const QString clauses = line.mid(line.indexOf('(') + 1);
        // A body that its line opens is a block of its own; else the
        // statement's declarations get a scope of their own.
        ForScope scope{depth, {}};
        if (CDecl::braceBalance(line) <= 0)
            declaringFor = &scope;
        declareIn(CDecl::splitTopLevel(clauses, ';').value(0));
        declaringFor = nullptr;
        if (!scope.declared.isEmpty())
            forScopes.append(scope);
    } else if (line.contains('{') || line.contains('}')) {
        declareIn(afterBlockOpen(line));
    }
}

// Statement expressions ("({ __auto_type p = (x); ... })", as macros of the
// compiler's headers write them): their locals, visible on this line only.
void DeclarationScan::declareStatementExpressions(const QString& line, int balance)
{
    blockDepth = depth + qMax(balance, 0) + 1;
    for (const QString& own : statementExpressions(line))
        for (const QString& statement : CDecl::splitTopLevel(own, ';'))
            declareIn(statement);
}

// A preprocessor line: headers an #include names are read too (each once),
// macros of the file defined and undefined, packing set.
QString DeclarationScan::readDirective(const QString& line, bool expanded, QStringList& headers)
{
    if (line.startsWith("#include") && !expanded) {
        bool compilerHeader = false;
        const QString found = reader.includePath(line, &compilerHeader);
        if (found.isEmpty() || headers.contains(found) || headers.size() > 512)
            return QString();
        headers.append(found);
        return found;
    } else if (line.startsWith("#define")) {
        // The compiler's output has its macros expanded where they are used.
        if (expanded || reader.placeIsCompiler())
            return QString();
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QStringList words = line.mid(8).split(space, Qt::SkipEmptyParts);
        if (words.size() >= 2)
            reader.defineLocal(words.first(), words.mid(1).join(' '));
    } else if (line.startsWith("#undef")) {
        reader.undefineLocal(line.mid(7).trimmed());
    } else {
        reader.readPragmaPack(line);
    }
    return QString();
}

void DeclarationScan::run(const StatementText& text, QStringList& headers)
{
    begin();
    for (int k = 0; k < text.lines.size(); ++k) {
        const QString found = step(text, k, headers);
        StatementText included;
        if (!found.isEmpty() && p.statementLinesOf(found, &included.lines, &included.numbers, nullptr))
            p.scanDeclarations(file, included, headers, found);
    }
}

void DeclarationScan::begin()
{
    p.reading.declarations[QString()][QString()];
    p.reading.declarations[file][QString()];
    if (header.isEmpty())
        p.reading.blockDeclarations.remove(file);
}

QString DeclarationScan::step(const StatementText& text, int k, QStringList& headers)
{
    const QString& line = text.lines.at(k);
    reader.setPlace(text, k);
    if (line.startsWith('#'))
        return readDirective(line, text.expanded, headers);
    lineNumber = text.numbers.value(k, -1);
    const int balance = ahead && ahead->covers(line) ? ahead->noteBlockStarts(depth, lineNumber, &blockStarts)
                                                     : noteBlockStarts(line, depth, lineNumber, &blockStarts);
    // A macro of a system header expanded in the file is marked as the header's text.
    QString place = text.files.value(k);
    if (place.startsWith('<') && place.endsWith('>'))
        place = place.mid(1, place.size() - 2);
    ownLine = header.isEmpty() && (place.isEmpty() || place == file || place.endsWith("/" + file));
    // Braces that begin the line close their inner blocks first ("} else {
    // char c;"): on the line before when the line holds no statement before
    // them. The function's own closing brace has its return code.
    int leading = 0;
    for (int i = 0; i < line.size() && (line.at(i) == '}' || line.at(i) == ' '); ++i)
        leading += line.at(i) == '}' ? 1 : 0;
    if (leading > 0 && !function.isEmpty())
        closeBlocks(qMax(depth - leading, 1), previousLineNumber >= 0 && previousLineNumber < lineNumber
                                                  ? lineNumber - 1 : lineNumber);
    previousLineNumber = lineNumber;
    // A declaration after a brace of its line is in the block the line leaves open.
    blockDepth = line.contains('{') || line.contains('}') ? depth + balance : depth;
    QString parameters;
    // A function whose body opens, or opens and closes on its line ("static void idle(void) {}").
    const bool bodyOpens = balance > 0 || (balance == 0 && line.contains('{') && line.endsWith('}'));
    const QString head = depth == 0 && bodyOpens ? functionHead(line, &parameters) : QString();
    if (!head.isEmpty())
        declareFunction(line, head, parameters);
    else
        declareStatement(line);
    if (!function.isEmpty() && line.contains("( {"))
        declareStatementExpressions(line, balance);
    depth += balance;
    if (!function.isEmpty()) {
        closeBlocks(qMax(depth, 0), lineNumber);
        if (!forScopes.isEmpty()) {
            int after = k + 1;
            while (after < text.lines.size() && text.lines.at(after).startsWith('#'))
                ++after;
            closeForScopes(line, text.lines.value(after), text.numbers.value(after, -1));
        }
    }
    if (depth <= 0) {
        depth = 0;
        function.clear();
        open.clear();
        forScopes.clear();
    }
    return QString();
}

// Declares what the statement lines of file, or of a header it includes, declare
// in the scopes of file; headers that an #include names are read too (each once).
void KTProject::scanDeclarations(const QString& file, const StatementText& text, QStringList& headers,
                                 const QString& header)
{
    DeclarationScan(*this, file, header).run(text, headers);
}

// One source's declaration scan that stops between lines and goes on later:
// the scans open in it, the source's first, the included header's last.
struct KTProject::DeclarationWalk
{
    struct Frame
    {
        StatementText text;
        LinesBeside coming;   // the file's lines, while they are made beside the window
        std::unique_ptr<DeclarationScan> scan;
        int k = 0;
        bool ready(bool wait)
        {
            if (!coming.pending())
                return true;
            if (!coming.arrived(text, wait))
                return false;
            scanAhead();
            return true;
        }
        // The long lines' scans beside the window, by line, started with the frame.
        QHash<int, std::shared_ptr<LineScan>> ahead;
        void scanAhead()
        {
            std::vector<std::weak_ptr<LineScan>> scans;
            for (int i = 0; i < text.lines.size(); ++i) {
                if (text.lines.at(i).size() >= LineScan::LongLine && !text.lines.at(i).startsWith('#')) {
                    const auto scan = std::make_shared<LineScan>(text.lines.at(i));
                    ahead.insert(i, scan);
                    scans.push_back(scan);
                }
            }
            LineScan::runBeside(std::move(scans));
        }
        bool releasePiece(int count)
        {
            return ::releasePiece(text.lines, count) && ::releasePiece(text.files, count)
                   && scan->releasePiece(count);
        }
    };
    QString file;
    QStringList headers;
    std::vector<std::unique_ptr<Frame>> frames;
};

std::shared_ptr<KTProject::DeclarationWalk> KTProject::startDeclarationWalk(const QString& file,
                                                                          QStringList& parsedFiles,
                                                                          StatementText* text)
{
    // As parseDeclarations begins.
    if (parsedFiles.contains(file))
        return nullptr;
    parsedFiles.append(file);
    auto walk = std::make_shared<DeclarationWalk>();
    walk->file = file;
    auto frame = std::make_unique<DeclarationWalk::Frame>();
    if (text) {
        frame->text = std::move(*text);   // read already (a preprocessor output)
    } else {
        statementLinesOf(file, &frame->text.lines, &frame->text.numbers, nullptr);
        compilerView(file, &frame->text);
    }
    frame->scan = std::make_unique<DeclarationScan>(*this, file, QString());
    frame->scan->begin();
    frame->scanAhead();
    walk->frames.push_back(std::move(frame));
    return walk;
}

bool KTProject::stepDeclarationWalk(DeclarationWalk& walk, const QElapsedTimer& clock, qint64 sliceMs)
{
    return stepFrames(walk.frames, clock, sliceMs, [&](DeclarationWalk::Frame& frame) {
        const std::shared_ptr<LineScan> ahead = frame.ahead.take(frame.k);
        if (ahead && !ahead->ready() && sliceMs >= 0) {
            // Not gone over yet: the slice ends, and a later one comes back to it.
            frame.ahead.insert(frame.k, ahead);
            return false;
        }
        frame.scan->setAhead(ahead && ahead->ready() ? ahead.get() : nullptr);
        const QString found = frame.scan->step(frame.text, frame.k++, walk.headers);
        frame.scan->setAhead(nullptr);
        if (found.isEmpty())
            return true;
        auto included = std::make_unique<DeclarationWalk::Frame>();
        if (!statementLinesOf(found, &included->text.lines, &included->text.numbers,
                              sliceMs >= 0 ? &included->coming : nullptr))
            return true;
        included->scan = std::make_unique<DeclarationScan>(*this, walk.file, found);
        included->scan->begin();
        if (!included->coming.pending())
            included->scanAhead();
        walk.frames.push_back(std::move(included));
        return true;
    });
}
