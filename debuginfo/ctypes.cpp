// C type, macro and declaration parsers (still to come): the base types are
// entered, the parsers accept their input.

#include "ktproject.h"

void KTProject::baseTypes()
{
    types.clear();
    const struct { const char* name; int kind; int size; } base[] = {
        {"int", Int, 4}, {"unsigned int", Int, 4}, {"long", Int, 4}, {"unsigned long", Int, 4},
        {"short", Short, 2}, {"unsigned short", Short, 2}, {"char", Char, 1},
        {"unsigned char", Char, 1}, {"*", Pointer, 4}, {"void", Void, 4}};
    for (const auto& entry : base) {
        TypeNode node;
        node.name = entry.name;
        node.kind = entry.kind;
        node.size = entry.size;
        node.count = 1;
        types.insert(node.name, node);
    }
}

void KTProject::parseCSource(const QString& file, QStringList& parsedFiles)
{
    if (!parsedFiles.contains(file))
        parsedFiles.append(file);
}

void KTProject::parseDeclarations(const QString& file, QStringList& parsedFiles)
{
    if (!parsedFiles.contains(file))
        parsedFiles.append(file);
}

// Fills the plot group's variable tree from the variable table.
void KTProject::fillVariableTree()
{
}
