// Where functions lie and which function holds a code address.

#include "ktproject.h"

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

const BlockDeclaration* KTProject::visibleDeclarationIn(const DebugRecord& record, const QString& file,
                                                        const QString& function, const QString& name, int line,
                                                        bool asWritten)
{
    const auto fileScope = record.blockDeclarations.constFind(file);
    if (fileScope == record.blockDeclarations.constEnd())
        return nullptr;
    const auto declared = fileScope->constFind(function);
    if (declared == fileScope->constEnd())
        return nullptr;
    int count = 0;
    const BlockDeclaration* visible = nullptr;
    for (const BlockDeclaration& d : *declared) {
        if (d.name != name)
            continue;
        ++count;
        // The code of a block starts after the line of its brace ("while (pad < 8) {").
        const int from = asWritten || d.blockLine < 0 ? d.line : qMin(d.line, d.blockLine + 1);
        if (from > line || (d.endLine >= 0 && line > d.endLine))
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
