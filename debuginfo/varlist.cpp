// Variable lists: the address of a variable in a scope, every variable visible
// in a function, and the variables at the place where the target halted.

#include <algorithm>

#include "ktproject.h"
#include "projecthost.h"

QString KTProject::variableRecords(const QString& file, const QString& function, const QString& variable) const
{
    const auto fileScope = variables.constFind(file);
    if (fileScope == variables.constEnd())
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
        const auto fileScope = variables.constFind(scope.first);
        if (fileScope == variables.constEnd())
            continue;
        const auto names = fileScope->constFind(scope.second);
        if (names == fileScope->constEnd())
            continue;
        for (auto it = names->constBegin(); it != names->constEnd(); ++it) {
            const TypeNode node = declaredType(scope.first, scope.second, it.key());
            uint mask = 0;
            int shift = 0;
            typeMask(node, &mask, &shift);
            list.append(VariableRecord(it.value(), it.key(), scope.first, scope.second, node.kind, mask, shift));
        }
    }
    std::stable_sort(list.begin(), list.end());
    return list;
}

// The function in which the target halted; false when the halt lies outside
// every function of the debug tables (start-up or library code, no tables).
bool KTProject::haltFunction(const BreakpointRecord& stopLocation, FunctionRecord* function)
{
    const int index = wordIndex(stopLocation.address);
    if (index < 0 || index >= codeWords.size())
        return false;
    const CodeWordRecord& word = codeWords.at(index);
    int functionIndex = word.functionIndex;
    if (functionIndex < 0 || functions.isEmpty())
        return false;
    if (functionIndex >= functions.size())
        functionIndex = functions.size() - 1;
    *function = functions.at(functionIndex);
    if (word.line < 0) {
        host->printError("could not extract the variables since the file<" + function->file
                         + "> is not in debug mode");
        return false;
    }
    return true;
}

QVector<VariableRecord> KTProject::extractLocalVariables(const BreakpointRecord& stopLocation)
{
    FunctionRecord function;
    const QVector<VariableRecord> list = haltFunction(stopLocation, &function)
                                             ? buildVariableList(function.file, function.name)
                                             : buildVariableList(QString(), QString());
    // Structures and arrays show every member and element, as a print does.
    QVector<VariableRecord> shown;
    for (const VariableRecord& v : list) {
        const TypeNode node = declaredType(v.file, v.function, v.name);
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
    if (!haltFunction(stopLocation, &function))
        return findVariable(QString(), QString(), expression);
    return findVariable(function.file, function.name, expression);
}
