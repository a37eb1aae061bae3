/*
 * Decides which tool steps a build needs and in what order, without running them. plan derives
 * flags and object names from the settings, asks isOutOfDate about each usable source, and adds
 * the link, disassembly and conversion when something changed. It relies on file times and on a
 * text record at stampPath, whose first line holds the compile options. The new record is returned
 * in stampContent, not written here, so the next comparison depends on it being stored after a
 * successful build.
 */
#include "buildplan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "userfiles.h"

namespace BuildPlanner {

static QString inProject(const QString& projectPath, const QString& name)
{
    return QDir::isAbsolutePath(name) ? name : projectPath + "/" + name;
}

// True when the object is missing or older than the source or a header it includes. Equal times
// count as up to date, and so does an existing object whose newest time is invalid. Passing
// strange forces the header scan even without an object, so that a first build also reports
// unreadable includes.
bool isOutOfDate(const QString& projectPath, const QString& source, const QString& object,
                 const QStringList& includeDirs, QStringList* strange)
{
    const QFileInfo obj(inProject(projectPath, object));
    if (obj.exists() || strange) {
        const QDateTime newest =
            BuildCommands::newestDependencyTime(inProject(projectPath, source), includeDirs, strange);
        if (obj.exists())
            return newest.isValid() && obj.lastModified() < newest;
    }
    // Never through a folder linked out of the project: the queue refuses the step then.
    const int slash = object.lastIndexOf('/');
    // Reached only when the object is missing: for "debug/sub/main.o" this creates "debug/sub", so
    // that the tool finds its output folder.
    if (slash > 0 && BuildCommands::linkedOutputFolder(projectPath, object.left(slash)).isEmpty())
        QDir(projectPath).mkpath(object.left(slash));
    return true;
}

// Each folder ends in "/" because newestDependencyTime expects it. A ROM build leaves out the
// installed include folders, so headers found only there do not make an object out of date.
QStringList dependencyDirs(const ToolchainSettings& s, const BuildTarget& t)
{
    QStringList dirs;
    for (const QString& d : t.includeDirs)
        dirs << (d.endsWith('/') ? d : d + "/");
    if (!s.buildForRom)
        dirs << s.installDir + "/include/" + t.techFolder + "/" << s.installDir + "/include/std/"
             << s.installDir + "/include/core/";
    return dirs;
}

// The first line of a link record: the compiler options the objects were
// built with; other options rebuild every object.
static QByteArray compileRecord(const QStringList& ccFlags, const QStringList& ccDebugFlags,
                                const QStringList& asFlags)
{
    // Must stay one line ending in a newline, since compileOptionsChanged compares exactly the
    // first line of the stored record.
    return ("compile " + ccFlags.join(' ') + " | " + ccDebugFlags.join(' ') + " | " + asFlags.join(' ') + "\n")
        .toUtf8();
}

// The link record is small: a bigger file is no record of ours.
static const qint64 recordLimit = 1 << 20;

static bool compileOptionsChanged(const QString& stampFile, const QByteArray& record)
{
    QByteArray text;
    if (!UserFiles::read(stampFile, &text, nullptr, recordLimit))
        return false;   // no record: the objects' dates decide
    // The newline is part of the comparison. A record without any gives indexOf -1, hence left(0),
    // an empty text that differs and rebuilds everything.
    return text.left(text.indexOf('\n') + 1) != record;
}

// Reads back the "source " rows that plan puts into the record; mid(7) drops that prefix, so
// "source src/a.c" yields "src/a.c". An unreadable record gives an empty list.
QStringList linkedSources(const QString& projectPath, const QString& stampPath)
{
    QByteArray text;
    QStringList names;
    if (!UserFiles::read(inProject(projectPath, stampPath), &text, nullptr, recordLimit))
        return names;
    for (const QByteArray& row : text.split('\n'))
        if (row.startsWith("source "))
            names << QString::fromUtf8(row.mid(7));
    return names;
}

BuildPlan plan(const ToolchainSettings& s, const BuildTarget& target, const BuildSources& sources, bool debug)
{
    // The interrupt module's monitor calls the runtime library CORE.
    BuildTarget t = target;
    // Compared without case, so that a project already listing "core" does not get the library
    // twice. The addition goes to the copy t, which the flags and the link step below use.
    const bool core = std::any_of(t.libraries.cbegin(), t.libraries.cend(),
                                  [](const QString& l) { return l.compare("CORE", Qt::CaseInsensitive) == 0; });
    if (sources.usedSystemCSources.contains("interrupt.c") && !core)
        t.libraries.append("CORE");

    BuildPlan p;
    p.outDir = debug ? "debug" : "release";
    const QString systemDir = s.installDir + "/src/" + t.techFolder + "/";
    const QStringList asFlags = BuildCommands::assemblerFlags(s, false);
    const QStringList asListFlags = BuildCommands::assemblerFlags(s, true);
    const QStringList ccFlags = BuildCommands::compilerFlags(s, t, false, !debug);
    const QStringList ccDebugFlags = BuildCommands::compilerFlags(s, t, true, !debug);
    const QStringList deps = dependencyDirs(s, t);
    p.stampPath = p.outDir + "/" + t.target + ".link";
    const QByteArray compiled = compileRecord(ccFlags, ccDebugFlags, asListFlags);
    const bool rebuildAll = compileOptionsChanged(inProject(t.projectPath, p.stampPath), compiled);

    struct List
    {
        const QVector<QString>& names;
        bool assembler;
        bool system;
    };
    // The order here is the order of the objects on the link line, with the system assembler
    // sources first.
    const List lists[] = {{sources.systemSources, true, true},
                          {sources.aSources, true, false},
                          {sources.usedSystemCSources, false, true},
                          {sources.cSources, false, false}};
    QStringList objects;
    QVector<BuildStep> preprocessing;   // before every compile: the debug tables read them first
    for (const List& list : lists) {
        for (const QString& src : list.names) {
            const QString place = list.system ? systemDir + src : src;
            const QString kind = list.system ? QString() : UserFiles::strangeKind(inProject(t.projectPath, src));
            // The existence test leaves missing files and links to nowhere to the next branch,
            // which counts them as gone instead of refusing the build.
            if (!kind.isEmpty() && QFileInfo::exists(inProject(t.projectPath, src))) {
                // A refusal does not end the planning: steps for other sources are still added, so
                // the caller has to look at refused before running them.
                p.refused << "Build stopped: the source " + src + " is " + kind + ", not a regular file.";
                continue;
            }
            if (!list.system && !QFileInfo::exists(inProject(t.projectPath, src))) {
                // Its old object is not linked; the changed link makes the program out of date.
                p.goneSources << src;
                continue;
            }
            // Marks the step as a debug source even in a release build; the debug flags below also
            // need a debug build.
            const bool debugSource = sources.builtForDebug || sources.debugFiles.contains(src);
            if (sources.builtForDebug)
                p.debuggableFiles << (list.system ? place : t.projectPath + "/" + src);
            const QString object = p.outDir + "/" + BuildCommands::objectName(src, list.assembler, t.target);
            const bool debugFlags = debugSource && debug;
            const BuildStep step = list.assembler
                ? BuildCommands::assembleStep(s, debugFlags ? asListFlags : asFlags, object, place, src, debugSource)
                : BuildCommands::compileStep(s, debugFlags ? ccDebugFlags : ccFlags, object, place, src, debugSource);
            // Added even when the object is up to date, because the link needs the full set.
            objects << object;
            p.objectSources.append({object, src});
            QStringList strange;
            // Called before rebuildAll is looked at, since it also creates the object folder and
            // collects strange includes. System sources pass null and are not reported.
            const bool outOfDate = isOutOfDate(t.projectPath, place, object, deps, list.system ? nullptr : &strange);
            for (const QString& include : strange)
                p.refused << "Build stopped: " + include + "; the compiler would wait on it. Make it a file.";
            if (outOfDate || rebuildAll) {
                p.steps << step;
                if (debugFlags && !list.assembler && !list.system && src.endsWith(".c"))
                    preprocessing << BuildCommands::preprocessStep(s, ccDebugFlags,
                                                                   BuildCommands::preprocessedName(object), place, src);
            }
        }
    }
    p.steps = preprocessing + p.steps;

    const BuildStep link = BuildCommands::linkStep(s, t, p.outDir, objects, debug);
    const BuildStep disassemble = BuildCommands::disassembleStep(s, p.outDir, t.target);
    const BuildStep convert = BuildCommands::convertStep(s, t, p.outDir);
    p.binaryPath = p.outDir + "/" + t.target + ".bin";
    // Values are written in hexadecimal, so 255 and 16 give "registers ff 10". They are not in the
    // compile line: a changed value repeats the link and conversion but rebuilds no object.
    QByteArray registers = "registers";
    for (quint32 w : t.registerWords)
        registers += " " + QByteArray::number(w, 16);
    // The compile line has to come first for compileOptionsChanged. Gone sources get no row below,
    // so deleting one changes the record and forces a relink; a name with a line break is left out
    // because it would split its row.
    p.stampContent = compiled + (link.commandLine() + "\n" + convert.commandLine() + "\n").toUtf8() + registers + "\n";
    // A source found in the folder, not listed, leaves the lists when it is
    // deleted: the last link's record names it.
    for (const QVector<QString>* list : {&sources.aSources, &sources.cSources})
        for (const QString& src : *list)
            if (!p.goneSources.contains(src) && !src.contains('\n'))
                p.stampContent += "source " + src.toUtf8() + "\n";
    // A source merely taken off the lists is not gone while its file still exists.
    for (const QString& src : sources.linkedBefore)
        if (!sources.aSources.contains(src) && !sources.cSources.contains(src) && !p.goneSources.contains(src)
            && !QFileInfo::exists(inProject(t.projectPath, src)))
            p.goneSources << src;

    // Relink also when the link, the conversion or the register values changed
    // since the last successful build (target, addresses, libraries,
    // converter), or the image is gone.
    bool relink = !p.steps.isEmpty();
    // The stored record is read only when no object is rebuilt. It must match byte for byte, so a
    // missing record or a different order of sources also relinks.
    if (!relink) {
        QByteArray stamp;
        relink = !UserFiles::read(inProject(t.projectPath, p.stampPath), &stamp, nullptr, recordLimit)
                 || stamp != p.stampContent
                 || !QFileInfo::exists(inProject(t.projectPath, p.binaryPath));
    }
    if (relink)
        p.steps << link << disassemble << convert;
    return p;
}

} // namespace BuildPlanner
