/*
 * Builds the editor's host for the concrete window, choosing the project class by whether its
 * header is found.
 */
#include "tarvikeditorhost.h"
#include "tarvik.h"

#if __has_include("breakpointlines.h")
#include "breakpointlines.h"
#endif

#if __has_include("ktproject.h")
#include "ktproject.h"
using ProjectClass = KTProject;
#else
using ProjectClass = NoProjectClass;
#endif

EditorHost* createTarvikEditorHost(Tarvik* window)
{
    return new TarvikEditorHost<Tarvik, ProjectClass>(window);
}
