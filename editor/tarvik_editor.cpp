#include "editorhost.h"

// Forwards the editor's requests to the main window.
EditorHost* createTarvikEditorHost(Tarvik*)
{
    return nullptr;
}
