// The C listing parser: the assembler's listing of one compiled C source
// ("-g -Wa,-adhls") into that source's code words, line addresses, functions,
// labels, assembly text, frame offsets of locals and data symbols.

#include "debugtables.h"
#include "hexhelpers.h"
#include "listingcommon.h"

#include <QRegularExpression>

using namespace Listing;

namespace {

using NameMap = QMap<QString, QString>;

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

// The parameter names of a C function header: the statement lines read
// before its ".ent", comments removed.
QStringList parameterNames(const QStringList& statements, const QString& function)
{
    QString text;
    bool inComment = false;
    for (const QString& s : statements) {
        QString line;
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
        text += ' ' + line;
    }
    text = text.simplified();
    static const QRegularExpression brace("\\s*\\{");
    text.remove(brace);
    QStringList params;
    if (function.isEmpty())
        return params;
    const QStringList pieces = text.split(function);
    if (pieces.size() < 2)
        return params;
    for (const QString& part : pieces.last().split(',')) {
        QString word = part.trimmed().section(' ', -1);
        word.remove('(');
        word.remove(')');
        // "char *s" and "int v[]" name s and v.
        while (word.startsWith('*'))
            word.remove(0, 1);
        word = word.section('[', 0, 0);
        if (!word.isEmpty() && word != "void")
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

// The left side of the assignment operator at end: back to the start of the
// expression, which must follow the start of the line, a statement or a
// bracket; a "*", "&" or "->" before it makes it no variable.
StoreTarget assignedBefore(const QString& text, int end)
{
    int i = end - 1;
    int depth = 0;
    for (; i >= 0; --i) {
        const QChar c = text.at(i);
        if (depth > 0) {
            if (c == ']')
                ++depth;
            else if (c == '[')
                --depth;
        } else if (c == ']') {
            ++depth;
        } else if (!isIdentifierChar(c) && c != '.' && c != ' ' && c != '\t') {
            break;
        }
    }
    if (i >= 0 && !QStringLiteral(";,(){}?:=").contains(text.at(i)))
        return StoreTarget();
    return lvalue(text.mid(i + 1, end - i - 1));
}

// What the code at a column of a source line (the position a ".loc" gives)
// stores to: the compiler places an assignment at its operator, an
// initialised declarator at its name, and sometimes an assignment of a call's
// result at the call.
StoreTarget storeTargetAt(const QString& text, int column)
{
    const int pos = column - 1;
    if (pos < 0 || pos >= text.size())
        return StoreTarget();
    const QChar c = text.at(pos);
    if (isIdentifierChar(c) && !c.isDigit() && (pos == 0 || !isIdentifierChar(text.at(pos - 1)))) {
        int i = pos;
        while (i < text.size() && isIdentifierChar(text.at(i)))
            ++i;
        const QString word = text.mid(pos, i - pos);
        i = skipBlanks(text, i);
        if (i < text.size() && text.at(i) == '(') {
            int j = pos - 1;
            while (j >= 0 && (text.at(j) == ' ' || text.at(j) == '\t'))
                --j;
            if (j < 1 || text.at(j) != '=' || QStringLiteral("=!<>").contains(text.at(j - 1)))
                return StoreTarget();
            while (j > 0 && QStringLiteral("+-*/%&|^<>").contains(text.at(j - 1)))
                --j;
            return assignedBefore(text, j);
        }
        while (i < text.size() && text.at(i) == '[') {
            i = pastBracket(text, i);
            if (i < 0)
                return StoreTarget();
            i = skipBlanks(text, i);
        }
        if (i < text.size() && text.at(i) == '=' && (i + 1 >= text.size() || text.at(i + 1) != '='))
            return StoreTarget{word, QString()};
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
        return assignedBefore(text, pos);
    return StoreTarget();
}

// The variables a C statement assigns, for listings without columns:
// "a = 1, b += 2;" gives a and b; "int *p = &x;" gives p. Stores through
// pointers and to members give nothing; elements keep their index ("a[2]").
QStringList assignedNames(const QString& text)
{
    QStringList names;
    static const char* const compound[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    bool declaration = false;
    bool first = true;
    for (QString part : text.section(';', 0, 0).split(',')) {
        for (const char* op : compound)
            part.replace(QLatin1String(op), QLatin1String("="));
        const QStringList pieces = part.split('=');
        if (pieces.size() < 2)
            continue;
        const QString left = pieces.first().trimmed();
        // Type words before the name: a declaration, whose later parts are
        // declarators too.
        if (first)
            declaration = left.contains(' ') && !left.contains('(');
        first = false;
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
    void recordTarget(const FrameAddress& address, bool call = false);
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
    bool haveColumn = false;
    StoreTarget target;
    QString placedName;
    qint64 placedOffset = 0;
    QHash<QString, FrameAddress> frameRegisters;
    QStringList parameters;
    NameMap locals;
    QMap<QString, NameMap> functionLocals;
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
            } else if (f.size() >= 3 && f.at(1) == ".local") {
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
            if (name != file && name != primaryName) {
                newStatement = true;    // inline code of a header
                continue;
            }
            if (number < 0 || number > MaxLine)
                return fail("parsing debug file error: source line out of range", listingLine, line);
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
    if (newStatement)
        statements.clear();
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
            word.fileIndex = fileIndex;
            word.line = fillLine ? -1 : currentLine;
            word.functionIndex = t.functions.size() - 1;
            word.sourceText = currentText;
            word.codeText = text.toString().replace('\t', ' ');
            word.file = file;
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
        FunctionRecord record;
        record.name = arg;
        record.file = file;
        t.functions.append(record);
        t.functionIndex[arg] = t.functions.size() - 1;
        parameters = parameterNames(statements, arg);
    } else if (d == ".frame") {
        bool ok = false;
        const int size = arg.section(',', 1, 1).toInt(&ok);
        QString offset = QString::number(ok ? size : 0, 16);
        for (const QString& p : parameters) {
            if (!locals.contains(p))
                locals.insert(p, offset);
            offset = hexAdd(offset, "4");
        }
    } else if (d == ".end") {
        closeFunction(t.functions, arg, file, words);
        if (!currentFunction.isEmpty() && !locals.isEmpty())
            functionLocals[currentFunction] = locals;
        locals.clear();
        currentFunction.clear();
    } else if (d == ".local") {
        if (!arg.isEmpty() && !fileVariables.contains(arg))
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
        if (text && isWord(f.at(2))) {
            CodeWordRecord word;
            word.fileIndex = fileIndex;
            word.line = fillLine ? -1 : currentLine;
            word.functionIndex = t.functions.size() - 1;
            word.sourceText = currentText;
            word.file = file;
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
    word.fileIndex = fileIndex;
    word.line = currentLine;
    word.functionIndex = t.functions.size() - 1;
    word.sourceText = currentText;
    word.codeText = currentRaw;
    word.file = file;
    if (labelPending) {
        t.labelAddresses[currentLabel] = offset;
        FunctionRecord* last = t.functions.isEmpty() ? nullptr : &t.functions.last();
        if (last && last->name == currentLabel && last->file == file) {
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
    if (currentLine >= 0 && currentLine < lineAddresses.size() && lineAddresses.at(currentLine).isEmpty())
        lineAddresses[currentLine] = offset;
    if (!recordStore(mnemonic, ops))
        return false;
    word.lineKind = classify(mnemonic, ops, word.lineKind, &word.target);
    if (word.lineKind == ReturnLine) {
        FunctionRecord* last = t.functions.isEmpty() ? nullptr : &t.functions.last();
        if (last && last->name == currentFunction && last->file == file) {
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
    if (!currentFunction.isEmpty() && isFunctionStaticName(symbol) && !locals.contains(symbol))
        locals.insert(symbol, QString());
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
        recordTarget(address);
    } else if (mnemonic == "jal" && placedName.isEmpty()) {
        // A copy into a variable, or a structure that a call returns: the
        // destination is the first argument.
        const auto destination = frameRegisters.constFind("$4");
        if (destination != frameRegisters.constEnd())
            recordTarget(*destination, ops != "memcpy" && ops != "memset");
    }
    trackRegister(mnemonic, ops);
    return true;
}

// A position of the compiler: file number, line and column of the code that
// follows. The target is what the line's text at that column assigns.
void CListingParser::handleLoc(const QStringList& f)
{
    frameRegisters.clear();
    placedName.clear();
    target = StoreTarget();
    bool ok = false;
    const int column = f.value(4).toInt(&ok);
    haveColumn = ok && column > 0;
    if (!haveColumn || !ownFileNumbers.contains(f.value(2)))
        return;
    const auto listed = firstListing.constFind(f.value(3).toInt());
    if (listed != firstListing.constEnd())
        target = storeTargetAt(listed->raw, column);
}

// ".file 1 "main.c"": the numbers that name this source in ".loc" lines.
void CListingParser::noteFileNumber(const QStringList& f, const QStringRef& line)
{
    bool number = false;
    f.value(2).toInt(&number);
    const QString name = quotedName(line);
    if (f.value(1) == ".file" && number && (name == file || name == primaryName))
        ownFileNumbers.insert(f.at(2));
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

// The store at address writes the target: a variable not yet placed gets
// the frame offset of its start. The stores of one position place one
// variable; its lowest store is its start. A call other than a copy places
// only a structure or union, which it returns through its first argument.
void CListingParser::recordTarget(const FrameAddress& address, bool call)
{
    if (target.name.isEmpty())
        return;
    int inner = 0;
    bool indexed = false;
    bool aggregate = false;
    if (!target.path.isEmpty() || call) {
        inner = host.storeOffset(file, currentFunction, target.path.isEmpty() ? target.name : target.path, &indexed,
                                 &aggregate);
        if (inner < 0 || (call && !aggregate))
            return;
    }
    const qint64 start = address.offset - inner;
    if (indexed != address.indexed || start < 0)
        return;
    if (!placedName.isEmpty()) {
        if (placedName == target.name && start < placedOffset) {
            placedOffset = start;
            locals.insert(target.name, QString::number(start, 16));
        }
        return;
    }
    if (locals.contains(target.name))
        return;
    locals.insert(target.name, QString::number(start, 16));
    placedName = target.name;
    placedOffset = start;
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
        const qint64 immediate = items.at(2).toLongLong(&ok);
        a.offset += immediate;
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

void CListingParser::appendWord(CodeWordRecord word, qint64 offset)
{
    if (offset < 0)
        return;
    if (offset / 4 != words.size())
        host.printError("GCC debug info corrupted");
    placeWord(words, offset, word);
}

// A line of the symbol table: "/tmp/x.s:16  .bss:00000000 counter".
void CListingParser::handleSymbol(const QStringList& f)
{
    if (f.size() < 3)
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
        for (auto it = functionLocals.begin(); it != functionLocals.end(); ++it) {
            if (it->contains(name)) {
                it->insert(name, located);
                symbol.scope = DataSymbol::Function;
                symbol.function = it.key();
                dataSymbols.insert(name, symbol);
                return;
            }
        }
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
    QVector<LocalLabel> noLocalLabels;
    resolveTargets(words, t.labelAddresses, noLocalLabels);
    t.fileCodeWords[file] = words;
    auto& fileVars = t.variables[file];
    fileVars.clear();
    for (auto it = functionLocals.constBegin(); it != functionLocals.constEnd(); ++it)
        fileVars[it.key()] = it.value();
    fileVars[QString()] = fileVariables;
    for (auto it = globalVariables.constBegin(); it != globalVariables.constEnd(); ++it)
        t.variables[QString()][QString()][it.key()] = it.value();
    t.lineAddresses[file] = lineAddresses;
    t.dataSymbols[file] = dataSymbols;
    QVector<QString> statics;
    for (const FunctionRecord& f : t.functions)
        if (f.file == file && !globals.contains(f.name))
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
