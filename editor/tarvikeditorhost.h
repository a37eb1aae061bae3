/*
 * Adapts the EditorHost virtual interface to a window type and a project type that are fixed at
 * compile time. Each trait tests whether one expression compiles, and the overrides branch on it
 * with if constexpr, so the branch not taken is discarded and may name members that do not exist.
 * Project calls first go through projectIfKnown() and give an empty answer when it returns null.
 * The host stores nothing but the window pointer, so its answers reflect the window's state at the
 * moment of the call.
 */
#ifndef TARVIKEDITORHOST_H
#define TARVIKEDITORHOST_H

// The editor's way into the main window and the open project.
//
// The main window's methods are written by several subsystems; the host calls
// each one that the window class declares and otherwise falls back on the
// window's members (or on doing nothing), so that the editor builds and works
// at every stage of the main window. W is the window class, P the project
// class (NoProjectClass while there is none to call).

#include <QDebug>
#include <QHash>
#include <QStatusBar>
#include <QStringList>
#include <QVector>
#include <type_traits>
#include <utility>

#include "editorhost.h"
#include "kteditor.h"

// Having no members, this type makes every project trait false, so the project overrides reduce to
// their empty answers.
struct NoProjectClass
{
};

namespace TarvikEditorHostDetail {


// The specialisation is chosen only when the expression compiles on a non-const T; otherwise
// substitution fails quietly and the trait is false. A private member therefore counts as missing,
// because access is checked from the trait. T must be a complete type where a trait is first used,
// since the answer is fixed from then on.
#define EDITOR_DETECT(trait, expression)                                                   \
    template <typename T, typename = void>                                                 \
    struct trait : std::false_type {};                                                     \
    template <typename T>                                                                  \
    struct trait<T, std::void_t<decltype(std::declval<T&>().expression)>> : std::true_type {};

// The QString() arguments are temporaries, so a method taking a non-const QString& would not be
// detected and the host would use its fallback.
EDITOR_DETECT(HasPrintError, printError(QString()))
EDITOR_DETECT(HasExchangeBusy, exchangeBusy(QString()))
EDITOR_DETECT(HasBusyState, busy.onMcu())
EDITOR_DETECT(HasPrintOutput, printOutput(QString()))
EDITOR_DETECT(HasGetBreakpoints, getBreakpoints())
EDITOR_DETECT(HasGetStopLocation, getStopLocation())
EDITOR_DETECT(HasShowAssemblyLine, showAssemblyLine(QString(), 0))
// The debugger's free function on the window (found by its argument).
template <typename T, typename = void>
struct HasBreakpointLinesMoved : std::false_type {};
// The call is unqualified and depends on T, so the function is looked up when the trait is
// instantiated. Its declaration may come after this header, but must be visible by then, or
// breakpoint moves are silently dropped.
template <typename T>
struct HasBreakpointLinesMoved<
    T, std::void_t<decltype(breakpointLinesMoved(std::declval<T&>(), QString(), QVector<int>()))>>
    : std::true_type {};
// Called from outside the host, whose own method of that name would hide it.
template <typename W>
void moveBreakpointLines(W& w, const QString& file, const QVector<int>& to)
{
    breakpointLinesMoved(w, file, to);
}
EDITOR_DETECT(HasRecord, record().debugSourceDigests)
EDITOR_DETECT(HasAddBreakpoint, addBreakpoint(QString(), 0))
EDITOR_DETECT(HasDisableBreakpointAt, disableBreakpointAt(QString(), 0))
EDITOR_DETECT(HasEnableBreakpointAt, enableBreakpointAt(QString(), 0))
EDITOR_DETECT(HasDeleteBreakpointAt, deleteBreakpointAt(QString(), 0))
EDITOR_DETECT(HasSymbolEditor, symbolEditor(QString()))
EDITOR_DETECT(HasGotoSymbol, gotoSymbol(QString()))
EDITOR_DETECT(HasRegisterSymbol, registerSymbol(QString(), static_cast<KTEditor*>(nullptr)))
EDITOR_DETECT(HasAddSymbol, addSymbol(QString()))
EDITOR_DETECT(HasFindEditor, findEditor(QString()))
EDITOR_DETECT(HasOpenFileInEditor, openFileInEditor(QString(), true))
EDITOR_DETECT(HasListFileInEditor, listFileInEditor(QString(), true))
EDITOR_DETECT(HasSetCurrentEditor, setCurrentEditor(0))
EDITOR_DETECT(HasIndexOfEditor, indexOfEditor(static_cast<KTEditor*>(nullptr)))
EDITOR_DETECT(HasGetPath, getPath())
EDITOR_DETECT(HasIsDebugFile, isDebugFile(QString()))
EDITOR_DETECT(HasIsBuiltForDebug, isBuiltForDebug())
EDITOR_DETECT(HasFindInclude, findInclude(QString()))
EDITOR_DETECT(HasGetHeaderDefines, getHeaderDefines())
EDITOR_DETECT(HasHeaderDefinesTable, headerDefines.value(QString()))
EDITOR_DETECT(HasParseDefinesList, parseDefines(std::declval<QStringList&>(), std::declval<QHash<QString, int>&>()))
EDITOR_DETECT(HasParseDefinesVector, parseDefines(std::declval<QVector<QString>&>(), std::declval<QHash<QString, int>&>()))
EDITOR_DETECT(HasParseDefinesListPointer, parseDefines(std::declval<QStringList&>(), std::declval<QHash<QString, int>*>()))
EDITOR_DETECT(HasParseDefinesVectorPointer, parseDefines(std::declval<QVector<QString>&>(), std::declval<QHash<QString, int>*>()))

// P::parseDefines is a plain function (no project object needed).
template <typename T, typename = void>
struct HasStaticParseDefines : std::false_type {};
// The address of a static member function is an ordinary pointer, while that of a non-static one
// is a pointer to member, for which is_pointer is false. An overloaded parseDefines has no single
// address here and also gives false.
template <typename T>
struct HasStaticParseDefines<T, std::void_t<decltype(&T::parseDefines)>>
    : std::is_pointer<decltype(&T::parseDefines)> {};

// Lets the callers accept whichever container the project class returns, provided its items
// convert to QString; order and duplicates are kept.
template <typename List>
QStringList toStringList(const List& list)
{
    QStringList result;
    for (const auto& item : list)
        result.append(item);
    return result;
}

// P is the project class, a parameter so that its members are looked up only
// when the host is made.
template <typename W, typename P>
class TarvikEditorHost : public EditorHost
{
public:
    explicit TarvikEditorHost(W* window) : w(window) {}

    void printError(const QString& text) override
    {
        if constexpr (HasPrintError<W>::value)
            w->printError(text);
        else
            qWarning().noquote() << "ERR:" << text;
    }

    void printOutput(const QString& text) override
    {
        if constexpr (HasPrintOutput<W>::value)
            w->printOutput(text);
        else
            qInfo().noquote() << text;
    }

    void showStatus(const QString& text, int ms) override { w->statusBar()->showMessage(text, ms); }

    // No trait guards this call or the status bar one, so the window class must provide both for
    // the host to compile.
    int mcuState() override { return w->getMCUState(); }

    // Without exchangeBusy() the answer is a constant false, so the action is reported as free to
    // go ahead.
    bool mcuBusy(const QString& action) override
    {
        if constexpr (HasExchangeBusy<W>::value)
            return w->exchangeBusy(action);
        else
            return false;
    }

    bool mcuBusyNow() override
    {
        if constexpr (HasBusyState<W>::value)
            return w->busy.onMcu();
        else
            return false;
    }

    // Copies the window's records field by field, so their type may differ from EditorBreakpoint
    // as long as it has file, line and enabled.
    QVector<EditorBreakpoint> breakpoints() override
    {
        QVector<EditorBreakpoint> result;
        const auto list = fetchBreakpoints();
        for (const auto& record : list)
            result.append({record.file, record.line, record.enabled});
        return result;
    }

    // The file and the line are fetched by separate calls, so a caller that needs a matching pair
    // must read both before the window can move the stop location.
    QString stopFile() override { return fetchStopLocation().file; }
    int stopLine() override { return fetchStopLocation().line; }
    QByteArray stopVersion() override
    {
        // Looks up the digest recorded for the file where the program is stopped; the result is
        // empty when there is no project or its class keeps no such record.
        if constexpr (HasRecord<P>::value) {
            if (P* p = projectIfKnown())
                return p->record().debugSourceDigests.value(stopFile());
        }
        return QByteArray();
    }

    void breakpointLinesMoved(const QString& file, const QVector<int>& to) override
    {
        if constexpr (HasBreakpointLinesMoved<W>::value)
            moveBreakpointLines(*w, file, to);
    }

    void showAssemblyLine(const QString& file, int line) override
    {
        if constexpr (HasShowAssemblyLine<W>::value)
            w->showAssemblyLine(file, line);
    }

    // The result is the window's own, or -1 when it does not declare the method; the disable,
    // enable and delete calls below follow the same rule.
    int addBreakpoint(const QString& file, int line) override
    {
        if constexpr (HasAddBreakpoint<W>::value)
            return w->addBreakpoint(file, line);
        return -1;
    }

    int disableBreakpointAt(const QString& file, int line) override
    {
        if constexpr (HasDisableBreakpointAt<W>::value)
            return w->disableBreakpointAt(file, line);
        return -1;
    }

    int enableBreakpointAt(const QString& file, int line) override
    {
        if constexpr (HasEnableBreakpointAt<W>::value)
            return w->enableBreakpointAt(file, line);
        return -1;
    }

    int deleteBreakpointAt(const QString& file, int line) override
    {
        if constexpr (HasDeleteBreakpointAt<W>::value)
            return w->deleteBreakpointAt(file, line);
        return -1;
    }

    // In the fallback, value() returns null for an unknown name and adds no entry to the table.
    KTEditor* symbolEditor(const QString& name) override
    {
        if constexpr (HasSymbolEditor<W>::value)
            return w->symbolEditor(name);
        else
            return w->symbolEditors.value(name);
    }

    void gotoSymbol(const QString& name) override
    {
        // The fallback asks the tab that registered the name for its line, moves there and then
        // makes that tab current. A name without a tab does nothing.
        if constexpr (HasGotoSymbol<W>::value) {
            w->gotoSymbol(name);
        } else if (KTEditor* tab = symbolEditor(name)) {
            tab->gotoLine(tab->symbolLine(name));
            setCurrentEditor(tab);
        }
    }

    void registerSymbol(const QString& name, KTEditor* editor) override
    {
        // The fallback ignores empty names and null editors, and insert() replaces an earlier
        // entry: if two tabs register the same name, the later one owns it. A window with its own
        // registerSymbol() receives the arguments unfiltered.
        if constexpr (HasRegisterSymbol<W>::value)
            w->registerSymbol(name, editor);
        else if (!name.isEmpty() && editor)
            w->symbolEditors.insert(name, editor);
    }

    // The count is of names to come, on top of those held: with 600 held and 500 expected, room is
    // made for 1100 unless the capacity already suffices. This uses symbolEditors directly, so the
    // window needs that member even if it declares its own symbol methods.
    void expectSymbols(int count) override
    {
        // Grown a doubling at a time, the table of a million names is copied
        // whole at each step, tens of milliseconds on the window's thread.
        if (w->symbolEditors.size() + count > w->symbolEditors.capacity())
            w->symbolEditors.reserve(w->symbolEditors.size() + count);
    }

    void addSymbol(const QString& name) override
    {
        if constexpr (HasAddSymbol<W>::value)
            w->addSymbol(name);
    }

    KTEditor* findEditor(const QString& file) override
    {
        if constexpr (HasFindEditor<W>::value) {
            return w->findEditor(file);
        } else {
            // A tab matches by the exact name given or by that name under the project folder: with
            // the project in /p, main.c finds a tab named main.c or /p/main.c. The first match in
            // tab order wins.
            const QString inProject = hasProject() ? projectPath() + "/" + file : QString();
            // Iterating through a const view keeps the shared list from detaching, which would
            // copy it.
            for (KTEditor* tab : qAsConst(w->editors)) {
                if (!tab)
                    continue;
                if (tab->getFileName() == file || (!inProject.isEmpty() && tab->getFileName() == inProject))
                    return tab;
            }
            return nullptr;
        }
    }

    // An included header is read later, not while its includer loads.
    void openFileInEditor(const QString& file, bool makeCurrent) override
    {
        // When the window declares both methods, listFileInEditor() takes precedence; when it
        // declares neither, the request is dropped.
        if constexpr (HasListFileInEditor<W>::value)
            w->listFileInEditor(file, makeCurrent);
        else if constexpr (HasOpenFileInEditor<W>::value)
            w->openFileInEditor(file, makeCurrent);
    }

    void setCurrentEditor(KTEditor* editor) override
    {
        // The window works with tab positions, so the pointer is first turned into an index. In
        // the fallback, an editor that is not in the list gives -1, which currentEditor() reads as
        // no editor.
        int index;
        if constexpr (HasIndexOfEditor<W>::value)
            index = w->indexOfEditor(editor);
        else
            index = w->editors.indexOf(editor);
        if constexpr (HasSetCurrentEditor<W>::value)
            w->setCurrentEditor(index);
        else
            w->currentEditorIndex = index;
    }

    KTEditor* currentEditor() override
    {
        const int index = w->currentEditorIndex;
        // The stored index can be -1 or lie past the end, for instance 2 with only two tabs left,
        // so both bounds are checked before at().
        return index >= 0 && index < w->editors.size() ? w->editors.at(index) : nullptr;
    }

    bool hasProject() override { return projectIfKnown() != nullptr; }

    QString projectPath() override
    {
        if constexpr (HasGetPath<P>::value) {
            if (P* p = projectIfKnown())
                return p->getPath();
        }
        return QString();
    }

    bool isDebugFile(const QString& file) override
    {
        if constexpr (HasIsDebugFile<P>::value) {
            if (P* p = projectIfKnown())
                return p->isDebugFile(file);
        }
        // Reached in builds where the branch above is discarded and the parameter would otherwise
        // be reported as unused.
        Q_UNUSED(file);
        return false;
    }

    bool isBuiltForDebug() override
    {
        if constexpr (HasIsBuiltForDebug<P>::value) {
            if (P* p = projectIfKnown())
                return p->isBuiltForDebug();
        }
        return false;
    }

    QString findInclude(const QString& header) override
    {
        if constexpr (HasFindInclude<P>::value) {
            if (P* p = projectIfKnown())
                return p->findInclude(header);
        }
        Q_UNUSED(header);
        return QString();
    }

    QStringList parseDefines(const QStringList& lines, QHash<QString, int>& symbolLines) override
    {
        // The traits are tried in a fixed order and the first matching signature is used. Each
        // form may modify its line list, so it gets a copy and the caller's lines stay unchanged,
        // while symbolLines is passed through to be filled. Without a project the result is empty
        // and symbolLines is left untouched.
        if (P* p = projectIfKnown()) {
            if constexpr (HasParseDefinesList<P>::value) {
                QStringList copy = lines;
                return toStringList(p->parseDefines(copy, symbolLines));
            } else if constexpr (HasParseDefinesVector<P>::value) {
                QVector<QString> copy(lines.begin(), lines.end());
                return toStringList(p->parseDefines(copy, symbolLines));
            } else if constexpr (HasParseDefinesListPointer<P>::value) {
                QStringList copy = lines;
                return toStringList(p->parseDefines(copy, &symbolLines));
            } else if constexpr (HasParseDefinesVectorPointer<P>::value) {
                QVector<QString> copy(lines.begin(), lines.end());
                return toStringList(p->parseDefines(copy, &symbolLines));
            }
        }
        Q_UNUSED(lines);
        Q_UNUSED(symbolLines);
        return {};
    }

    DefinesParser definesParser() override
    {
        // Only a static parseDefines taking a vector and a table by reference qualifies. The
        // lambda captures nothing, so it can be kept and called without the host, the window or
        // the project object. In other cases the result is null and parseDefines() is the
        // remaining way.
        if constexpr (HasParseDefinesVector<P>::value && HasStaticParseDefines<P>::value) {
            if (projectIfKnown()) {
                return [](const QStringList& lines, QHash<QString, int>& symbolLines) {
                    QVector<QString> copy(lines.begin(), lines.end());
                    return toStringList(P::parseDefines(copy, symbolLines));
                };
            }
        }
        return nullptr;
    }

    QStringList completionWords() override
    {
        QStringList words;
        if constexpr (HasGetHeaderDefines<P>::value) {
            if (P* p = projectIfKnown()) {
                // The table is held in a local so that both iterators belong to the same
                // container; two separate calls could return two different copies. A word listed
                // under several headers appears once for each.
                const auto defines = p->getHeaderDefines();
                for (auto it = defines.cbegin(); it != defines.cend(); ++it)
                    words += toStringList(it.value());
            }
        }
        return words;
    }

    QStringList projectNames(const QString& file) override
    {
        if constexpr (HasHeaderDefinesTable<P>::value && HasGetPath<P>::value) {
            if (P* p = projectIfKnown()) {
                // A file of the project's folder is known by its name there.
                const QString folder = p->getPath() + "/";
                // With the project in /p, the file /p/inc/a.h is looked up as inc/a.h, and a path
                // outside the folder is looked up unchanged. The slash added to the folder keeps
                // /p2/a.h from matching.
                const auto it = p->headerDefines.constFind(file.startsWith(folder) ? file.mid(folder.size()) : file);
                if (it != p->headerDefines.constEnd())
                    return toStringList(it.value());
            }
        }
        Q_UNUSED(file);
        return {};
    }

private:
    // Null means that no project is open, so callers test the result before using it. With
    // NoProjectClass the window's project member is never named, and the window need not have one.
    P* projectIfKnown()
    {
        if constexpr (std::is_same_v<P, NoProjectClass>)
            return nullptr;
        else
            return w->project;
    }

    // The return type is deduced from the branch that is kept, so the window may use any list type
    // of its own. Plain auto drops references, which gives the caller a copy that later changes to
    // the window's list do not disturb.
    auto fetchBreakpoints()
    {
        if constexpr (HasGetBreakpoints<W>::value)
            return w->getBreakpoints();
        else
            return w->breakpoints;
    }

    // Works like fetchBreakpoints(): the type only needs the file and line members that are read
    // above.
    auto fetchStopLocation()
    {
        if constexpr (HasGetStopLocation<W>::value)
            return w->getStopLocation();
        else
            return w->stopLocation;
    }

    // Borrowed and never deleted or checked for null here, so the window must exist for as long as
    // the host is used.
    W* w;
};

} // namespace TarvikEditorHostDetail

// Makes the host available at global scope while the traits and helpers stay inside the detail
// namespace.
template <typename W, typename P>
using TarvikEditorHost = TarvikEditorHostDetail::TarvikEditorHost<W, P>;

#endif // TARVIKEDITORHOST_H
