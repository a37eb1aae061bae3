#include "tarvik.h"

void Tarvik::registerSymbol(QString name, KTEditor* editor)
{
    if (name.isEmpty() || !editor)
        return;
    symbolEditors.insert(name, editor);
}

KTEditor* Tarvik::symbolEditor(QString name)
{
    // A name may be defined in a file still to be read.
    loadListedFiles();
    return symbolEditors.value(name, nullptr);
}

void Tarvik::addSymbol(QString name)
{
    symbolTree.insert(name);
}

QStringList Tarvik::symbolCompletions(QString prefix)
{
    loadListedFiles();
    return symbolTree.completions(prefix);
}
