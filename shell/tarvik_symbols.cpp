#include "tarvik.h"

void Tarvik::registerSymbol(QString name, KTEditor* editor)
{
    if (name.isEmpty() || !editor)
        return;
    symbolEditors.insert(name, editor);
}

KTEditor* Tarvik::symbolEditor(QString name)
{
    return symbolEditors.value(name, nullptr);
}

void Tarvik::addSymbol(QString name)
{
    symbolTree.insert(name);
}

QStringList Tarvik::symbolCompletions(QString prefix)
{
    return symbolTree.completions(prefix);
}
