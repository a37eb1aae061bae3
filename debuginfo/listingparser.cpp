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
bool sourceLine(const QStringRef& line, int* number, QString* name, QString* text)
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
        if (!word.isEmpty() && word != "void")
            params << word;
    }
    return params;
}

// The names a C statement assigns: "a = 1, b += 2;" gives a and b.
QStringList assignedNames(const QString& text)
{
    QStringList names;
    static const char* const compound[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    for (QString part : text.section(';', 0, 0).split(',')) {
        for (const char* op : compound)
            part.replace(QLatin1String(op), QLatin1String("="));
        const QStringList pieces = part.split('=');
        if (pieces.size() < 2)
            continue;
        const QString left = pieces.first().trimmed();
        QString word = left.section(' ', -1);
        const int paren = word.indexOf('(');
        if (paren >= 0)
            word = word.mid(paren + 1);
        // "int a[3] = {...}" declares the array: its first store is element 0.
        if (word.contains('[') && left.contains(' ') && !left.contains('('))
            word = word.section('[', 0, 0) + "[0]";
        names << word;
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
    bool handleSourceLine(int number, const QString& name, const QString& text);
    bool handleLine(const QStringList& f, const QStringRef& text);
    void handleDirective(const QStringList& f, const QStringRef& text);
    bool handleBytes(const QStringList& f);
    bool handleInstruction(const QStringList& f, int first);
    void handleSymbol(const QStringList& f);
    bool recordStore(const QString& mnemonic, const QString& ops);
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
    QHash<int, QPair<QString, QString>> firstListing;  // source line -> (listed line, text)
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
        QString name, text;
        if (sourceLine(line, &number, &name, &text)) {
            if (name != file && name != primaryName) {
                newStatement = true;    // inline code of a header
                continue;
            }
            if (number < 0 || number > MaxLine)
                return fail("parsing debug file error: source line out of range", listingLine, line);
            handleSourceLine(number, line.toString().replace('\t', ' '), text);
            continue;
        }
        if (!handleLine(f, line))
            return false;
    }
    finish();
    return true;
}

bool CListingParser::handleSourceLine(int number, const QString& listed, const QString& text)
{
    if (newStatement)
        statements.clear();
    currentLine = number;
    listingLines[number] = listingCount;
    // The assembler may list a line again with the text of the line after
    // it; the first listing of a line holds its own text.
    auto first = firstListing.constFind(number);
    if (first == firstListing.constEnd())
        first = firstListing.insert(number, qMakePair(listed, text));
    currentText = first->first;
    currentSource = first->second;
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

// Frame offsets of locals from the stores that the assigning line compiles
// to, and the statics that a function refers to.
bool CListingParser::recordStore(const QString& mnemonic, const QString& ops)
{
    const QString symbol = relocatedSymbol(ops);
    if (!currentFunction.isEmpty() && isFunctionStaticName(symbol) && !locals.contains(symbol))
        locals.insert(symbol, QString());
    if (mnemonic != "sw" && mnemonic != "sb")
        return true;
    const QStringList items = ops.split(',');
    if (items.size() < 2) {
        error = "parsing debug file error 7";
        return false;
    }
    if (!ops.contains("($fp)") || !currentSource.contains('='))
        return true;
    QString base = items.at(1);
    base.remove("($fp)");
    const qint64 offset = base.toLongLong();
    const QString hexOffset = QString::number(offset, 16);
    for (QString name : assignedNames(currentSource)) {
        if (name.contains('[')) {
            name.chop(1);
            const QString array = name.section('[', 0, 0);
            const qint64 index = name.section('[', 1).toLongLong();
            if (locals.contains(array) || fileVariables.contains(array) || globalVariables.contains(array))
                continue;
            const int size = index == 0 ? 0 : host.declaredSize(file, currentFunction, array);
            if (size >= 0)
                locals.insert(array, QString::number(offset - index * size, 16));
        } else if (locals.contains(name)) {
            if (locals.value(name) == hexOffset)
                break;
        } else if (!name.isEmpty()) {
            locals.insert(name, hexOffset);
        }
    }
    return true;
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
