// The assembler source listing parser: the listing of one assembled source
// ("-adhls") into its code words, line addresses, functions and labels.

#include "debugtables.h"
#include "listingcommon.h"

using namespace Listing;

namespace {

// Turns the listing in t.buildOutput into tables for one source file. run goes through the lines
// in order, deals with labels, directives and continuation words itself, and gives the lines with
// an offset and bytes to handleCode. A label has no address when it is read, so it waits in
// currentLabel and labelPending for the next code word. Code words and line addresses gather in
// the parser and reach the tables after the last line, while functions and label addresses are
// entered as they are met and stay there if the parse fails.
class AsmListingParser
{
public:
    AsmListingParser(DebugTables& tables, const QString& file, DebugInfoHost& host)
        : t(tables), file(file), host(host), fileIndex(fileIndexOf(tables.debugSourceFiles, file))
    {
    }

    bool run();

private:
    bool fail(const QString& message, const QStringRef& text);
    bool handleCode(const QStringList& f, int first, const QStringRef& text);
    CodeWordRecord newWord(int line) const;

    DebugTables& t;
    const QString file;
    DebugInfoHost& host;
    const int fileIndex;

    QString currentLabel;
    bool labelPending = false;
    bool lastBytesInText = false;
    int lastLine = -1;
    qint64 lastOffset = 0;
    QSet<QString> globals;
    QVector<CodeWordRecord> words;
    QVector<QString> lineAddresses;
    QVector<LocalLabel> localLabels;
    SectionTracker sections;
    int listingLine = 0;
};

// Prints the message and the place, then returns false so that a caller can end with "return
// fail(...)". The number printed counts lines of the listing, not of the source.
bool AsmListingParser::fail(const QString& message, const QStringRef& text)
{
    host.printError(message);
    host.printError(file + ", listing line " + QString::number(listingLine) + ": " + text.toString());
    return false;
}

CodeWordRecord AsmListingParser::newWord(int line) const
{
    CodeWordRecord word;
    word.fileIndex = fileIndex;
    word.line = line;
    // The word belongs to the function added last: with three functions so far the index is 2,
    // with none it is -1.
    word.functionIndex = t.functions.size() - 1;
    return word;
}

bool AsmListingParser::run()
{
    // Removed at the start, so that a parse that fails leaves no line addresses of an earlier
    // build.
    t.lineAddresses.remove(file);
    for (const QStringRef& raw : lines(t.buildOutput)) {
        ++listingLine;
        const QStringRef line = stripLeading(raw);
        if (line.isEmpty())
            continue;
        const QStringList f = fields(line);
        // The size test comes first because f.at(1) needs a second field.
        if (f.size() == 1 || f.at(1).startsWith('#'))
            continue;
        if (f.first() == "DEFINED")
            break;  // the symbol table follows the source
        // A continuation line: one more data word of the line before.
        if (f.size() == 2 && isWord(f.at(1))) {
            // Each continuation line stands for four more bytes: after a line at offset 16, two of
            // them place words at 20 and 24. Outside the text section they are dropped.
            if (lastBytesInText) {
                lastOffset += 4;
                placeWord(words, lastOffset, newWord(lastLine));
            }
            continue;
        }
        const QString& f1 = f.at(1);
        if (f1.contains(':')) {
            const QString label = f1.left(f1.indexOf(':'));
            currentLabel = label;
            labelPending = true;
            continue;
        }
        if (f1 == ".ent") {
            const QString name = f.value(2);
            // Functions are indexed by name alone, so a name already in the table ends the parse,
            // even when it is static in both files.
            const int known = t.functionIndex.value(name, -1);
            if (known >= 0)
                return fail("function " + name + " defined in two files: " + t.functions.at(known).file
                                + " and " + file,
                            line);
            FunctionRecord record;
            record.name = name;
            record.file = file;
            t.functions.append(record);
            t.functionIndex[name] = t.functions.size() - 1;
            continue;
        }
        if (f1.startsWith('.')) {
            if (f1 == ".globl" || f1 == ".global")
                globals.insert(f.value(2));
            else if (f1 == ".end")
                closeFunction(t.functions, f.value(2), file, words);
            sections.directive(f1, f.mid(2).join(' '));
            // A directive without bytes ends the run of data, so a continuation line after it is
            // not placed behind the older word.
            lastBytesInText = false;
            continue;
        }
        if (offsetOf(f1) < 0 || f.size() < 3 || !isWord(f.at(2)))
            continue;
        bool ok = false;
        const int number = f.first().toInt(&ok);
        // The bound matters because handleCode grows lineAddresses up to this number.
        if (!ok || number < 0 || number > MaxLine)
            return fail("parsing debug file error", line);
        // Index of the mnemonic, moved on by one when a label stands before it on the same line.
        int first = 3;
        if (f.size() > first && f.at(first).endsWith(':')) {
            const QString label = f.at(first).left(f.at(first).size() - 1);
            const bool numeric = !label.isEmpty() && label.at(0).isDigit();
            if (numeric) {
                // Numeric labels may occur several times in a source, so they go into a list with
                // their positions instead of the table by name. A byte offset of 16 is word 4.
                localLabels.append({label, int(offsetOf(f1) / 4), f1});
            } else {
                currentLabel = label;
                labelPending = true;
            }
            ++first;
        }
        if (!handleCode(f, first, line))
            return false;
    }
    // Done after the loop, since a jump may name a label further down.
    resolveTargets(words, t.labelAddresses, localLabels);
    t.fileCodeWords[file] = words;
    t.lineAddresses[file] = lineAddresses;
    QVector<QString> statics;
    // A function counts as static when no .globl or .global named it. This too waits for the end,
    // as the directive may follow the function.
    for (const FunctionRecord& fn : t.functions)
        if (fn.file == file && !globals.contains(fn.name))
            statics.append(fn.name);
    t.staticFunctions[file] = statics;
    // Marks the listing as used: parseAsmListing returns at once on empty output.
    t.buildOutput.clear();
    return true;
}

// A line with an offset and bytes: "F0 offset word mnemonic operands".
bool AsmListingParser::handleCode(const QStringList& f, int first, const QStringRef& text)
{
    const int number = f.first().toInt();
    const QString& offset = f.at(1);
    const QString mnemonic = f.value(first);
    lastLine = number;
    lastOffset = offsetOf(offset);
    lastBytesInText = sections.inText();
    if (!lastBytesInText || mnemonic.isEmpty() || mnemonic.startsWith('.')) {
        // Data, fill or alignment: words of the section, no source line of code.
        if (mnemonic == ".end")
            closeFunction(t.functions, f.value(first + 1), file, words);
        // Fill belongs to no source line; the -1 also passes to the continuation lines that
        // follow.
        if (isFill(mnemonic))
            lastLine = -1;
        if (lastBytesInText)
            placeWord(words, lastOffset, newWord(lastLine));
        if (mnemonic.startsWith('.')) {
            sections.directive(mnemonic, f.mid(first + 1).join(' '));
            // A label before a data directive gets no code address.
            labelPending = false;
        }
        return true;
    }
    CodeWordRecord word = newWord(number);
    while (lineAddresses.size() <= number)
        lineAddresses.append(QString());
    lineAddresses[number] = offset;
    if (labelPending) {
        t.labelAddresses[currentLabel] = offset;
        FunctionRecord* last = t.functions.isEmpty() ? nullptr : &t.functions.last();
        // A label is a function's entry only when it bears the name of the function opened last in
        // this file; other labels just get their address.
        if (last && last->name == currentLabel && last->file == file) {
            last->line = number;
            last->startAddress = offset;
            word.lineKind = EntryLine;
        }
    }
    const QString ops = operands(f, first + 1);
    static const QSet<QString> needOperands{"sw", "jal", "jr", "j"};
    if (needOperands.contains(mnemonic) && ops.isEmpty())
        return fail("parsing debug file error", text);
    word.lineKind = classify(mnemonic, ops, word.lineKind, &word.target);
    if (word.lineKind == ReturnLine) {
        FunctionRecord* last = t.functions.isEmpty() ? nullptr : &t.functions.last();
        if (last && last->file == file) {
            // A later return overwrites an earlier one, so a function with several exits keeps its
            // last.
            last->endLine = number;
            last->endAddress = offset;
        }
    }
    placeWord(words, lastOffset, word);
    labelPending = false;
    return true;
}

} // namespace

bool parseAsmListing(DebugTables& tables, const QString& file, DebugInfoHost& host)
{
    if (tables.buildOutput.isEmpty())
        return true;
    return AsmListingParser(tables, file, host).run();
}
