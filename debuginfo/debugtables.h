#ifndef DEBUGTABLES_H
#define DEBUGTABLES_H

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "debugrecords.h"

// Where a data symbol of one source lies before the link: its section as the
// assembler names it (".bss", ".data", ...) and its offset in that section.
struct DataSymbol
{
    enum Scope { Global, File, Function };
    QString section;
    QString offset;
    int scope = Global;
    QString function;   // for a static inside a function
    QString variable;   // its name in the source ("calls" of "calls.0")
    int line = -1;      // its declaration's line, when the function declares the name more than once
};

// A local declared in more than one block of its function with one name
// ("for (int i" twice): each declaration's frame offset, from its line on.
struct ScopedLocal
{
    QString name;
    int line = -1;
    QString offset;
};

// The debug tables of the last build. The project owns them; the listing and
// link-map parsers fill them from the tools' output, the lookups read them.
// Addresses are hexadecimal text: file offsets after a listing, absolute after
// the link map.
struct DebugTables
{
    QVector<QString> debugSourceFiles;
    QHash<QString, QString> objectSources;
    QHash<QString, QVector<QString>> lineAddresses;
    QMap<QString, QMap<QString, QMap<QString, QString>>> variables;
    QVector<FunctionRecord> functions;
    QHash<QString, int> functionIndex;
    QHash<QString, QVector<CodeWordRecord>> fileCodeWords;
    QVector<CodeWordRecord> codeWords;
    QHash<QString, QString> labelAddresses;
    QHash<QString, QString> textAddresses;
    QString buildOutput;
    QHash<QString, QString> assemblyTexts;
    QHash<QString, QHash<int, int>> assemblyLines;
    // Per source: its data symbols (globals and statics) by name, and the
    // functions it defines without ".globl" (the link map does not list them).
    QHash<QString, QHash<QString, DataSymbol>> dataSymbols;
    QHash<QString, QVector<QString>> staticFunctions;
    // Per source and function: its locals declared more than once.
    QHash<QString, QHash<QString, QVector<ScopedLocal>>> scopedLocals;
    // A debug build has started; the success of its link-map parse makes
    // the tables valid.
    bool debugBuildStarted = false;
};

// Everything the debugger reads of one program: the tables of its build and
// the types, declarations (with their blocks) and macro values of the
// sources it was built from. The project holds the record in use (the
// program on the MCU) and the reading of its latest build or read.
struct DebugRecord : DebugTables
{
    QMap<QString, QMap<QString, QMap<QString, TypeNode>>> declarations;
    QMap<QString, TypeNode> types;
    // Per source and function: every declaration inside the function, in source order.
    QMap<QString, QMap<QString, QVector<BlockDeclaration>>> blockDeclarations;
    QMap<QString, QString> defines;
    // The tables come from a debug build whose image was written.
    bool debugTablesValid = false;
    // The project's own sources as the Build Debug compiled them (path
    // relative to the project folder, digest of the content).
    QHash<QString, QByteArray> debugSourceDigests;
};

// How a declared value lies in memory: its size and alignment in bytes, and
// whether it is a structure or union.
struct DeclaredLayout
{
    int size = 4;
    int align = 4;
    bool aggregate = false;
};

// What the parsers need of their owner: printers and the place of a store's
// target ("buf[i]", "r.pts[2].y") within its declared variable.
class DebugInfoHost
{
public:
    virtual ~DebugInfoHost() = default;
    virtual void printError(const QString& text) = 0;
    // Byte offset of path within the variable it names, declared in file and
    // function; an index that is no constant counts as 0 and sets indexed;
    // aggregate tells a structure or union (stored by a copy or a call).
    // -1 when the declaration is not known or the path does not fit it.
    // Size and alignment of a parameter as declared in file and function, or
    // of a type by its name, and whether it is a structure or union; false,
    // leaving layout as it is, when it is not known.
    virtual bool parameterLayout(const QString& file, const QString& function, const QString& name,
                                 DeclaredLayout* layout)
    {
        Q_UNUSED(file) Q_UNUSED(function) Q_UNUSED(name) Q_UNUSED(layout)
        return false;
    }
    virtual bool typeLayout(const QString& type, DeclaredLayout* layout)
    {
        Q_UNUSED(type) Q_UNUSED(layout)
        return false;
    }
    // The lines of a source or header by the name the compiler gave it (its
    // listing's), relative to the project; false when it cannot be read.
    virtual bool sourceLines(const QString& name, QStringList* lines)
    {
        Q_UNUSED(name) Q_UNUSED(lines)
        return false;
    }
    // A file as the project names it: a header the compiler found through
    // the include path, named with the project's folder, relative to it.
    virtual QString projectName(const QString& name) { return name; }
    // The line of the declaration of name that is visible at line of the
    // function, when the function declares name more than once; -1 otherwise.
    virtual int declarationLine(const QString& file, const QString& function, const QString& name, int line,
                                bool* isStatic)
    {
        Q_UNUSED(file) Q_UNUSED(function) Q_UNUSED(name) Q_UNUSED(line)
        *isStatic = false;
        return -1;
    }
    // The names declared on a line of the function, in order.
    virtual QStringList declaredOnLine(const QString& file, const QString& function, int line)
    {
        Q_UNUSED(file) Q_UNUSED(function) Q_UNUSED(line)
        return QStringList();
    }
    virtual int storeOffset(const QString& file, const QString& function, const QString& path, bool* indexed,
                            bool* aggregate)
    {
        Q_UNUSED(file) Q_UNUSED(function) Q_UNUSED(path)
        *indexed = *aggregate = false;
        return -1;
    }
    // The text of each line as the compiler reads a source (macros
    // expanded, attributes removed), by file and line: the source's own
    // lines under its name, those of the files it includes under theirs as
    // the project names them; false when the compiler's view is not at hand.
    virtual bool compilerLines(const QString& file, CompilerLines* lines)
    {
        Q_UNUSED(file) Q_UNUSED(lines)
        return false;
    }
    // Whether name, written in the function, is a variable of the file or
    // the program rather than one the function declares.
    virtual bool declaredOutside(const QString& file, const QString& function, const QString& name)
    {
        Q_UNUSED(file) Q_UNUSED(function) Q_UNUSED(name)
        return false;
    }
    // Whether name, written in the function, is a macro rather than a
    // variable the function declares ("PUMP_PWM" of a register).
    virtual bool isMacro(const QString& file, const QString& function, const QString& name)
    {
        Q_UNUSED(file) Q_UNUSED(function) Q_UNUSED(name)
        return false;
    }
};

// Parsers. Each reads tables.buildOutput, fills the tables and empties the
// output when it succeeds; false after a failure, whose message went to host.
bool parseCListing(DebugTables& tables, const QString& file, DebugInfoHost& host);
bool parseAsmListing(DebugTables& tables, const QString& file, DebugInfoHost& host);
bool parseLinkMap(DebugTables& tables, const QString& targetAddress, DebugInfoHost& host);

#endif // DEBUGTABLES_H
