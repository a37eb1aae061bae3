// Where functions lie and which function holds a code address.

#include "ktproject.h"

#include "blockscope.h"
#include "hexhelpers.h"
#include "projecthost.h"

QString KTProject::functionStart(const QString& name) const
{
    const int i = inUse.functionIndex.value(name, -1);
    return i >= 0 && i < inUse.functions.size() ? inUse.functions.at(i).startAddress : QString();
}

QString KTProject::functionFile(const QString& name, int& line) const
{
    const int i = inUse.functionIndex.value(name, -1);
    if (i < 0 || i >= inUse.functions.size())
        return QString();
    line = inUse.functions.at(i).line;
    return inUse.functions.at(i).file;
}

// The first function in table order whose range, both ends included, holds
// the address (compared unsigned); a function without an end holds only 0.
int KTProject::functionIndexAt(const QString& address) const
{
    const quint32 a = quint32(hexToInt(address));
    for (int i = 0; i < inUse.functions.size(); ++i) {
        const FunctionRecord& f = inUse.functions.at(i);
        if (quint32(hexToInt(f.startAddress)) <= a && a <= quint32(hexToInt(f.endAddress)))
            return i;
    }
    return -1;
}

QString KTProject::functionStartAt(const QString& address) const
{
    const int i = functionIndexAt(address);
    return i < 0 ? QString() : inUse.functions.at(i).startAddress;
}

QString KTProject::functionEndAt(const QString& address) const
{
    const int i = functionIndexAt(address);
    return i < 0 ? QString() : inUse.functions.at(i).endAddress;
}

QString KTProject::functionAt(const QString& address) const
{
    const int i = functionIndexAt(address);
    return i < 0 ? QString() : inUse.functions.at(i).file + "::" + inUse.functions.at(i).name;
}

bool KTProject::dumpFunctionMap() const
{
    for (const FunctionRecord& f : inUse.functions)
        if (host)
            host->printOutput(f.file + ":" + f.name + " " + f.startAddress + "\n");
    return true;
}

const BlockDeclaration* KTProject::visibleDeclaration(const QString& file, const QString& function,
                                                      const QString& name, int line, bool asWritten) const
{
    return visibleDeclarationIn(inUse, file, function, name, line, asWritten);
}

namespace {

// Every declaration inside a function, in source order; none when unknown.
const QVector<BlockDeclaration>* declarationsOf(const DebugRecord& record, const QString& file, const QString& function)
{
    const auto fileScope = record.blockDeclarations.constFind(file);
    if (fileScope == record.blockDeclarations.constEnd())
        return nullptr;
    const auto declared = fileScope->constFind(function);
    return declared == fileScope->constEnd() ? nullptr : &*declared;
}

// The source line of a function's first word (where its body's code
// begins), -1 when the function is not known.
int entryLine(const DebugRecord& record, const QString& file, const QString& function)
{
    const int i = record.functionIndex.value(function, -1);
    if (i >= 0 && i < record.functions.size() && record.functions.at(i).name == function
        && record.functions.at(i).unitFile() == file)
        return record.functions.at(i).line;
    for (const FunctionRecord& f : record.functions)
        if (f.name == function && f.unitFile() == file)
            return f.line;
    return -1;
}

// The first line of a declaration's block whose code can hold it: its own
// line, or the line after the brace of its block ("while (pad < 8) {").
int blockFrom(const BlockDeclaration& d, bool asWritten)
{
    return asWritten || d.blockLine < 0 ? d.line : qMin(d.line, d.blockLine + 1);
}

} // namespace

bool outsideItsBlocks(const DebugRecord& record, const QString& file, const QString& function, const QString& name,
                      int line)
{
    const QVector<BlockDeclaration>* declared = line < 0 ? nullptr : declarationsOf(record, file, function);
    const int bodyLine = declared ? entryLine(record, file, function) : -1;
    if (bodyLine < 0)
        return false;
    bool any = false;
    for (const BlockDeclaration& d : *declared) {
        if (d.name != name)
            continue;
        any = true;
        // The function's own body opens on or before the line of its first word.
        if (d.blockLine >= 0 && d.blockLine <= bodyLine)
            return false;
        if (blockFrom(d, false) <= line && (d.endLine < 0 || line <= d.endLine))
            return false;
    }
    return any;
}

const BlockDeclaration* KTProject::visibleDeclarationIn(const DebugRecord& record, const QString& file,
                                                        const QString& function, const QString& name, int line,
                                                        bool asWritten)
{
    const QVector<BlockDeclaration>* declared = declarationsOf(record, file, function);
    if (!declared)
        return nullptr;
    int count = 0;
    const BlockDeclaration* visible = nullptr;
    for (const BlockDeclaration& d : *declared) {
        if (d.name != name)
            continue;
        ++count;
        if (blockFrom(d, asWritten) > line || (d.endLine >= 0 && line > d.endLine))
            continue;
        // The innermost block's, and in one block the later declaration.
        if (!visible || d.blockLine > visible->blockLine || (d.blockLine == visible->blockLine && d.line >= visible->line))
            visible = &d;
    }
    return count > 1 ? visible : nullptr;
}

TypeNode KTProject::declaredTypeAt(const QString& file, const QString& function, const QString& variable,
                                   int line) const
{
    const BlockDeclaration* d = function.isEmpty() ? nullptr : visibleDeclaration(file, function, variable, line);
    return d ? d->node : declaredType(file, function, variable);
}

bool KTProject::inFrameAtHalt(const QString& file, const QString& function, const QString& name) const
{
    if (const BlockDeclaration* d = visibleDeclaration(file, function, name, haltLine))
        return !d->isStatic;
    // A static of the function is a data symbol of its source.
    const QHash<QString, DataSymbol> symbols = inUse.dataSymbols.value(file);
    for (auto it = symbols.constBegin(); it != symbols.constEnd(); ++it) {
        if (it->scope == DataSymbol::Function && it->function == function && it->variable == name)
            return false;
    }
    return true;
}

// A local declared in several blocks of its function with one name: the
// frame offset of the declaration visible at line (a static's own address);
// empty when the name has no such declarations.
QString KTProject::scopedLocalAt(const QString& file, const QString& function, const QString& name, int line) const
{
    if (line < 0)
        return QString();
    const auto fileScope = inUse.scopedLocals.constFind(file);
    if (fileScope == inUse.scopedLocals.constEnd())
        return QString();
    const auto declared = fileScope->constFind(function);
    if (declared == fileScope->constEnd())
        return QString();
    if (const BlockDeclaration* visible = visibleDeclaration(file, function, name, line)) {
        for (const ScopedLocal& d : *declared) {
            if (d.name == name && d.line == visible->line)
                return d.offset;
        }
        return QString();
    }
    QString offset;
    int from = -1;
    for (const ScopedLocal& d : *declared) {
        if (d.name == name && d.line <= line && d.line >= from) {
            offset = d.offset;
            from = d.line;
        }
    }
    return offset;
}
