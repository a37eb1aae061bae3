// Variable lists: the address of a variable in a scope, every variable visible
// in a function, and the variables at the place where the target halted.

#include <algorithm>

#include "blockscope.h"
#include "ktproject.h"
#include "projecthost.h"

QString KTProject::variableRecords(const QString& file, const QString& function, const QString& variable) const
{
    // A local of inner blocks is none outside them: the name may be the file's or a global.
    if (!function.isEmpty() && outsideItsBlocks(inUse, file, function, variable, haltLine))
        return QString();
    // A name declared in several blocks: the declaration where the target halted.
    const QString scoped = function.isEmpty() ? QString() : scopedLocalAt(file, function, variable, haltLine);
    if (!scoped.isEmpty())
        return scoped;
    const auto fileScope = inUse.variables.constFind(file);
    if (fileScope == inUse.variables.constEnd())
        return QString();
    const auto functionScope = fileScope->constFind(function);
    if (functionScope == fileScope->constEnd())
        return QString();
    const auto found = functionScope->constFind(variable);
    if (found != functionScope->constEnd())
        return *found;
    // A static inside a function, which the compiler names "calls.0".
    if (!function.isEmpty()) {
        for (auto it = functionScope->constBegin(); it != functionScope->constEnd(); ++it) {
            if (it.key() != variable && staticBaseName(it.key()) == variable)
                return it.value();
        }
    }
    return QString();
}

QVector<VariableRecord> KTProject::buildVariableList(const QString& file, const QString& function) const
{
    QVector<VariableRecord> list;
    QVector<QPair<QString, QString>> scopes{{file, function}};
    if (!function.isEmpty())
        scopes.append({file, QString()});
    if (!file.isEmpty())
        scopes.append({QString(), QString()});
    for (const auto& scope : scopes) {
        const auto fileScope = inUse.variables.constFind(scope.first);
        if (fileScope == inUse.variables.constEnd())
            continue;
        const auto names = fileScope->constFind(scope.second);
        if (names == fileScope->constEnd())
            continue;
        for (auto it = names->constBegin(); it != names->constEnd(); ++it) {
            if (!scope.second.isEmpty() && outsideItsBlocks(inUse, scope.first, scope.second, it.key(), haltLine))
                continue;
            const TypeNode node = declaredTypeAt(scope.first, scope.second, it.key(), haltLine);
            quint64 mask = 0;
            int shift = 0;
            typeMask(node, &mask, &shift);
            const QString scoped =
                scope.second.isEmpty() ? QString() : scopedLocalAt(scope.first, scope.second, it.key(), haltLine);
            list.append(VariableRecord(scoped.isEmpty() ? it.value() : scoped, it.key(), scope.first, scope.second,
                                       node.kind, mask, shift));
            list.last().isSigned = node.isSigned;
        }
    }
    std::stable_sort(list.begin(), list.end());
    return list;
}

// The function in which the target halted. Outside the code-word table the
// halt is not identified: its message, and false with outside set. In code
// without lines or of no function: false with outside clear.
bool KTProject::haltFunction(const BreakpointRecord& stopLocation, FunctionRecord* function, bool* outside)
{
    *outside = true;
    haltLine = -1;
    const int index = wordIndex(stopLocation.address);
    if (index < 0 || index >= inUse.codeWords.size() || inUse.functions.isEmpty()) {
        host->printError("could not extract the variables since breakpoint is not correctly identified");
        return false;
    }
    *outside = false;
    // A word no listing describes (the runtime library's): globals only.
    const int functionIndex = inUse.codeWords.at(index).functionIndex;
    if (functionIndex < 0)
        return false;
    *function = inUse.functions.at(qMin(functionIndex, inUse.functions.size() - 1));
    haltLine = inUse.codeWords.at(index).line;
    // Code without lines (the runtime's): the window says where it halted,
    // and the globals are still read.
    return haltLine >= 0;
}

QVector<VariableRecord> KTProject::extractLocalVariables(const BreakpointRecord& stopLocation)
{
    FunctionRecord function;
    bool outside = false;
    QVector<VariableRecord> list;
    if (haltFunction(stopLocation, &function, &outside))
        list = buildVariableList(function.unitFile(), function.name);
    else if (!outside)
        list = buildVariableList(QString(), QString());
    // Structures and arrays show every member and element, as a print does.
    QVector<VariableRecord> shown;
    for (const VariableRecord& v : list) {
        const TypeNode node = declaredTypeAt(v.file, v.function, v.name, haltLine);
        const bool aggregate = node.kind == Struct || node.kind == Union || node.count > 1 || node.isArray;
        const QVector<VariableRecord> parts =
            aggregate ? expandVariable(v.location, v.name, node, QStringList(), v.file, v.function, v.name)
                      : QVector<VariableRecord>();
        if (parts.isEmpty())
            shown.append(v);
        else
            shown += parts;
    }
    return shown;
}

QVector<VariableRecord> KTProject::extractVariables(const BreakpointRecord& stopLocation, const QString& expression)
{
    FunctionRecord function;
    bool outside = false;
    if (!haltFunction(stopLocation, &function, &outside))
        return outside ? QVector<VariableRecord>() : findVariable(QString(), QString(), expression);
    return findVariable(function.unitFile(), function.name, expression);
}
