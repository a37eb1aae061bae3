/*
 * Turns toolchain settings and a build target into the argument lists and steps of a build;
 * nothing here starts a tool. Flags are put together first, then wrapped into a BuildStep that
 * also names what the tool writes, so the outputs can be checked around the run: prepareOutput
 * before a step, movedOutputs after it. Those checks answer with a message that stops the build,
 * or with an empty string when there is nothing to say. Separately, include lines are scanned to
 * find the newest file a source depends on, and register values are packed into a loadable image.
 * No state is kept between calls.
 */
#include "buildcommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "userfiles.h"

namespace BuildCommands {

// Blanks separate options except inside double quotes, so a quoted path with a space stays one
// argument; an empty setting gives an empty list and adds nothing.
QStringList splitOptions(const QString& options)
{
    return QProcess::splitCommand(options);
}

// For showing a command as text: a plain argument stays as it is, an empty one becomes "" so that
// it remains visible, and a "b" becomes "a \"b\"".
QString quoteArgument(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(QRegularExpression("[\\s\"]")))
        return argument;
    QString escaped = argument;
    escaped.replace("\"", "\\\"");
    return "\"" + escaped + "\"";
}

// The compiler searches -I folders in the order given, so an installed header wins over a project
// header of the same name. Option and folder are separate arguments, so a folder with spaces needs
// no quoting.
QStringList includeFlags(const ToolchainSettings& s, const BuildTarget& t)
{
    QStringList flags{"-I", s.installDir + "/include/" + t.techFolder, "-I", s.installDir + "/include/std",
                      "-I", s.installDir + "/include/core"};
    for (const QString& d : t.includeDirs)
        flags << "-I" << d;
    return flags;
}

QStringList assemblerFlags(const ToolchainSettings& s, bool listing)
{
    QStringList flags = splitOptions(s.asOptions);
    if (listing)
        flags += splitOptions(s.listingAsOption);
    return flags;
}

// The debug options and the listing and optimize options exclude each other: with debugFlags set,
// release has no effect.
QStringList compilerFlags(const ToolchainSettings& s, const BuildTarget& t, bool debugFlags, bool release)
{
    QStringList flags = splitOptions(s.gccOptions);
    if (debugFlags) {
        flags += splitOptions(s.debugCompileOptions);
    } else {
        flags += splitOptions(s.listingCompileOption);
        // Optimizing needs all three: a program not built for ROM, a release build and the setting
        // switched on.
        if (!s.buildForRom && release && s.optimizeEnabled)
            flags += splitOptions(s.optimizeOption);
    }
    // A ROM build gets neither the define nor the include folders from here; what it needs of them
    // has to stand in gccOptions.
    if (!s.buildForRom) {
        // The interrupt module takes its framed monitor build from this.
        if (t.masterSlave)
            flags << "-DKT_MASTER_SLAVE";
        flags += includeFlags(s, t);
    }
    return flags;
}

QStringList linkerFlags(const ToolchainSettings& s, const BuildTarget& t)
{
    QStringList flags = splitOptions(s.ldOptions);
    // A ROM build names no script here, so only its ldOptions can give one.
    if (!s.buildForRom)
        flags << "-T" << programLinkerScript(s, t);
    // Each address joined to its option: a value is never an argument of its own.
    flags << "-Ttext=" + t.targetAddress;
    // An empty data or rodata address adds no option, which leaves the placing of that section to
    // the linker script.
    if (!t.dataAddress.isEmpty())
        flags << "-Tdata=" + t.dataAddress;
    if (!t.rodataAddress.isEmpty())
        flags << "--section-start=.rodata=" + t.rodataAddress;
    return flags + splitOptions(s.mapLinkOption);
}

// Maps a source to its object's path, keeping the subfolders. With program "prog", "prog/main.c"
// becomes "prog.objects/main.o", because a folder "prog" could not stand beside a linked file of
// the same name.
QString objectName(const QString& source, bool assembler, const QString& program)
{
    // Compiled once: a project read asks for every source's object.
    static const QRegularExpression sSuffix("\\.s$"), cppSuffix("\\.cpp$"), cSuffix("\\.c$");
    QString object = source;
    const int folderEnd = object.indexOf('/');
    // A name without a slash gives -1 and one with a leading slash gives 0; neither has a first
    // folder to rename.
    if (!program.isEmpty() && folderEnd > 0) {
        // folder points into object's own text, so it is compared before the insert changes that
        // text and is not used afterwards.
        const QStringRef folder = object.leftRef(folderEnd);
        if (folder == program || folder.startsWith(program + "."))
            object.insert(folderEnd, ".objects");
    }
    if (assembler)
        return object.replace(sSuffix, ".o");
    if (source.contains(cppSuffix))
        return object.replace(cppSuffix, ".o");
    return object.replace(cSuffix, ".o");
}

// The suffix decides, case included; any other name gives a null string, which a caller would pass
// on as the step's program.
QString compilerFor(const ToolchainSettings& s, const QString& source)
{
    if (source.endsWith(QLatin1String(".cpp")))
        return s.gppPath;
    if (source.endsWith(QLatin1String(".c")))
        return s.gccPath;
    return QString();
}

static QString outsideLinkMessage(const QString& folder, const QFileInfo& link)
{
    return "Build stopped: the output folder " + folder + " is a symbolic link to " + link.symLinkTarget()
           + ", outside the project folder. The build writes only inside the project folder: remove the link "
             "or make " + folder + " a folder of its own.";
}

// Returns the reason to stop, or an empty string when folder is reached without a link and lies
// inside the project.
QString linkedOutputFolder(const QString& projectPath, const QString& folder)
{
    // Without a project folder there is no folder to keep the outputs in.
    if (projectPath.isEmpty())
        return QString();
    bool outside = false;
    const QString way = UserFiles::linkedFolder(projectPath, folder, &outside);
    // Tested before way, since a folder outside the project is refused whether or not a link leads
    // there.
    if (outside)
        return "Build stopped: the output " + folder + " lies outside the project folder.";
    if (!way.isEmpty())
        return outsideLinkMessage(way, QFileInfo(QDir(projectPath).filePath(way)));
    return QString();
}

// Tries the folder out instead of reading its permission bits, so a read-only or full file system
// is noticed too.
QString unwritableOutputFolder(const QString& projectPath, const QString& folder)
{
    if (projectPath.isEmpty())
        return QString();
    const QString full = QDir(projectPath).filePath(folder);
    const QByteArray name = QFile::encodeName(full);
    // mkdir makes one level only, so the parent must exist. EEXIST also comes back for a plain
    // file of that name; mkstemp then fails inside it and reports that.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
        return "Build stopped: the output folder " + folder + " cannot be made in " + projectPath + " ("
               + QString::fromLocal8Bit(std::strerror(errno)) + ").";
    // A file made and removed again: what the tools will meet.
    QByteArray probe = name + "/.tarvik-XXXXXX";
    // mkstemp writes the name it chose over the X's, so it needs the writable data(), and the
    // unlink below uses the changed name.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return "Build stopped: the output folder " + folder + " of " + projectPath + " cannot be written ("
               + QString::fromLocal8Bit(std::strerror(errno)) + ").";
    ::close(fd);
    ::unlink(probe.constData());
    return QString();
}

// The counterpart of prepareOutput for the time after a step: a link may have appeared between the
// check and the tool's write. It gathers every such output into one message instead of stopping at
// the first.
QString movedOutputs(const QString& projectPath, const QStringList& outputs)
{
    if (projectPath.isEmpty())
        return QString();
    QStringList moved;
    for (const QString& output : outputs) {
        // An empty name or "-" (standard output) stands for no file.
        if (output.isEmpty() || output == "-")
            continue;
        const QString clean = QDir::cleanPath(output);
        const int slash = clean.lastIndexOf('/');
        const QFileInfo place(QDir(projectPath).filePath(clean));
        // A name without a folder, such as "main.o", is checked against the project folder itself,
        // ".".
        const QString way = UserFiles::linkedFolder(projectPath, slash > 0 ? clean.left(slash) : QString("."));
        if (!way.isEmpty()) {
            // exists() follows links, so a linked folder is reported only if the output is really
            // found behind it; a step that wrote nothing is not blamed.
            if (place.exists())
                moved << output + " was written to " + place.canonicalFilePath() + ": the output folder " + way
                             + " became a symbolic link to "
                             + QFileInfo(QDir(projectPath).filePath(way)).symLinkTarget() + " while the step ran";
        } else if (place.isSymLink() && place.exists()) {
            moved << output + " was written through a symbolic link to " + place.symLinkTarget()
                         + " that appeared while the step ran";
        }
    }
    if (moved.isEmpty())
        return QString();
    return "Build stopped: " + moved.join("; ") + ". Check what was written there and build again.";
}

// Clears the way for one output before its step runs. The folder comes first, because removing a
// link at the end of a path that itself leads elsewhere would delete a file outside the project.
QString prepareOutput(const QString& projectPath, const QString& output)
{
    if (output.isEmpty() || output == "-")
        return QString();
    const QString clean = QDir::cleanPath(output);
    const int slash = clean.lastIndexOf('/');
    const QString problem = slash > 0 ? linkedOutputFolder(projectPath, clean.left(slash))
                                      : linkedOutputFolder(projectPath, ".");
    if (!problem.isEmpty())
        return problem;
    // QFile::remove deletes the link itself and leaves its target untouched.
    const QString place = QDir(projectPath).filePath(clean);
    // A tool writes a new file in the place of a link; a pipe or a device
    // is not written into.
    if (QFileInfo(place).isSymLink() && !QFile::remove(place))
        return "Build stopped: the output " + output + " is a symbolic link that cannot be replaced.";
    const QString kind = UserFiles::strangeKind(place);
    if (!kind.isEmpty())
        return "Build stopped: the output " + output + " is " + kind + ", not a regular file.";
    return QString();
}

// The GNU tools read "@name" as a file of further arguments and "-name" as an option. "./-x.c"
// names the same file as "-x.c" but is taken as an input.
QString fileArgument(const QString& name)
{
    return name.startsWith('@') || name.startsWith('-') ? "./" + name : name;
}

// place is the path the tool reads, while source is the name recorded in the step; the two may
// differ.
static BuildStep toolStep(const QString& program, const QStringList& flags, const QString& object,
                          const QString& place, const QString& source, bool debug, unsigned kind)
{
    BuildStep step;
    step.program = program;
    step.arguments = flags;
    step.arguments << "-o" << object << fileArgument(place);
    step.writes << object;
    step.debug = debug;
    step.kind = kind;
    step.file = source;
    return step;
}

BuildStep assembleStep(const ToolchainSettings& s, const QStringList& flags, const QString& object,
                       const QString& place, const QString& source, bool debug)
{
    return toolStep(s.asPath, flags, object, place, source, debug, Assemble);
}

// The compiler is chosen by the suffix of source, not of place.
BuildStep compileStep(const ToolchainSettings& s, const QStringList& flags, const QString& object,
                      const QString& place, const QString& source, bool debug)
{
    return toolStep(compilerFor(s, source), flags, object, place, source, debug, Compile);
}

// Derives the flags from those of the compile, so that -I and -D stay and the preprocessor sees
// the same headers and macros. What is dropped concerns later stages; -dD keeps the #define lines
// in the output.
QStringList preprocessFlags(const QStringList& compileFlags)
{
    QStringList flags;
    for (const QString& flag : compileFlags) {
        if (flag != "-c" && flag != "-g" && !flag.startsWith("-Wa,"))
            flags << flag;
    }
    flags << "-E" << "-dD";
    return flags;
}

BuildStep preprocessStep(const ToolchainSettings& s, const QStringList& compileFlags, const QString& output,
                         const QString& place, const QString& source)
{
    return toolStep(compilerFor(s, source), preprocessFlags(compileFlags), output, place, source, true, Preprocess);
}

QString preprocessedName(const QString& object)
{
    // Only the ending is replaced: "out/main.o" gives "out/main.i", and a name without ".o" comes
    // back unchanged.
    static const QRegularExpression oSuffix("\\.o$");
    QString name = object;
    return name.replace(oSuffix, ".i");
}

// Objects must come before the libraries: the linker takes from a static library only the members
// that resolve symbols still undefined at that point.
BuildStep linkStep(const ToolchainSettings& s, const BuildTarget& t, const QString& outDir,
                   const QStringList& objects, bool debug)
{
    BuildStep step;
    step.program = s.ldPath;
    step.arguments = linkerFlags(s, t);
    step.arguments << "-o" << outDir + "/" + t.target;
    step.writes << outDir + "/" + t.target;
    step.arguments += objects;
    if (!t.libraries.isEmpty()) {
        step.arguments << "-L" << s.installDir + "/lib/" + t.techFolder;
        for (const QString& lib : t.libraries)
            step.arguments << "-l" << lib;
    }
    for (const QString& lib : t.customLibraries)
        step.arguments << "-l" << lib;
    step.debug = debug;
    step.kind = Link;
    return step;
}

BuildStep disassembleStep(const ToolchainSettings& s, const QString& outDir, const QString& target)
{
    BuildStep step;
    step.program = s.objdumpPath;
    step.arguments << "-D" << outDir + "/" + target;
    // objdump prints to standard output, so the file is named here for whoever runs the step, not
    // among the arguments.
    step.stdoutFile = outDir + "/" + target + ".s";
    step.kind = Disassemble;
    return step;
}

// The target address is read as hexadecimal, with or without 0x, and the result has no prefix:
// "80000000" gives "8000002c", or "80000008" for ROM. An unreadable address counts as 0.
QString entryAddress(const ToolchainSettings& s, const BuildTarget& t)
{
    bool ok = false;
    const qulonglong base = t.targetAddress.toULongLong(&ok, 16);
    return QString::number((ok ? base : 0) + (s.buildForRom ? 0x8 : 0x2c), 16);
}

// The first matching case wins, so the order matters: connection kind 1 gets "-p" with the clock
// arguments whatever the load mode or the ROM setting. Only the last case uses the other
// converter.
BuildStep convertStep(const ToolchainSettings& s, const BuildTarget& t, const QString& outDir)
{
    const QStringList clock{"-c", t.targetAddress, "-u", entryAddress(s, t), "-x", QString::number(t.xtalFreq),
                            "-d", QString::number(t.pllMode ? 1 : 0), "-r", QString::number(t.pllCode),
                            "-m", QString::number(t.mcuDivider)};
    const bool rom = s.buildForRom;
    BuildStep step;
    step.kind = Convert;
    step.program = s.flashConvertPath;
    if (t.connectionKind == 1) {
        step.arguments << "-p" << clock;
    } else if (t.loadMode == 3) {
        step.arguments << "-l";
    } else if (t.loadMode == 1) {
        step.arguments << (rom ? "-l" : "-p") << clock;
    } else if (t.techIndex >= 3) {
        // Y5 to Y7: the flash image with its header, which the loadable
        // layout keeps in its header words.
        step.arguments << (rom ? "-l" : "-p") << clock;
    } else {
        step.program = s.convertPath;
        step.arguments << (rom ? "-l" : "-m");
    }
    step.arguments << outDir + "/" + t.target;
    // The output's path is not among the arguments: the converter names the file itself, so the
    // step only records where it is expected.
    step.expectedOutput = outDir + "/" + t.target + ".bin";
    return step;
}

// Gives one step per source and the archive step last, since that one needs all the objects. Paths
// are relative and start with "lib/", so the steps must run in the folder that holds it.
QVector<BuildStep> librarySteps(const ToolchainSettings& s, const BuildTarget& t, const QVector<QString>& aSources,
                                const QVector<QString>& cSources, QVector<QPair<QString, QString>>* objectSources)
{
    QVector<BuildStep> steps;
    QStringList objects;
    const QStringList asFlags = splitOptions(s.asOptions);
    for (const QString& src : aSources) {
        // Without a program name objectName renames no folder: "a/b.s" becomes "lib/a/b.o".
        const QString object = "lib/" + objectName(src, true);
        steps << assembleStep(s, asFlags, object, src, src, false);
        objects << object;
        // objectSources may be null; otherwise pairs are added to what it already holds.
        if (objectSources)
            objectSources->append({object, src});
    }
    QStringList ccFlags = splitOptions(s.gccOptions);
    ccFlags << "-g" << "-I" << s.installDir + "/include/" + t.techFolder << "-I" << s.installDir + "/include/std"
            << "-I" << s.installDir + "/include/core";
    for (const QString& src : cSources) {
        const QString object = "lib/" + objectName(src, false);
        steps << compileStep(s, ccFlags, object, src, src, false);
        objects << object;
        if (objectSources)
            objectSources->append({object, src});
    }
    BuildStep archive;
    archive.program = s.arPath;
    archive.arguments = splitOptions(s.arOptions);
    archive.arguments << "lib/lib" + t.target + ".a" << objects;
    archive.writes << "lib/lib" + t.target + ".a";
    archive.kind = Archive;
    steps << archive;
    return steps;
}

// Judges a step by its messages. The blank before "error:" lets "main.c:3:5: error: x" and "fatal
// error:" match, while a warning does not.
bool errorOutputFails(const QByteArray& stderrText)
{
    return stderrText.contains(" error:") || stderrText.contains(" undefined reference")
           || stderrText.contains("cannot find -l");
}

int headerWordCount(int loadMode, bool buildForRom)
{
    return (loadMode == 3 || buildForRom) ? 0 : 9;
}

// Builds the image as a count word, eleven header words, the register values and the rest of the
// converter's image. With 2 registers, 9 header words and an image of 100 bytes: the count is 13,
// then come 36 bytes of header, 8 bytes of 0xff, 8 bytes of registers and the remaining 64 bytes,
// 120 in all.
QByteArray loadableImage(const QByteArray& converterImage, const QVector<quint32>& registers, int headerWords)
{
    // The bound keeps 11 - h from going negative below.
    const int h = qBound(0, headerWords, 11);
    const int words = converterImage.size() / 4;
    QByteArray out;
    out.reserve(48 + 4 * registers.size() + converterImage.size());
    uchar word[4];
    // The count is big-endian, unlike the register values, which are written little-endian.
    qToBigEndian<quint32>(quint32(registers.size() + 11), word);
    out.append(reinterpret_cast<const char*>(word), 4);
    QByteArray header = converterImage.left(4 * h);
    // An image shorter than the header is filled up with zeros, so the registers start at byte 48
    // in every case.
    header.append(QByteArray(4 * h - header.size(), '\0'));
    out.append(header);
    out.append(QByteArray(4 * (11 - h), '\xff'));
    for (quint32 value : registers) {
        qToLittleEndian<quint32>(value, word);
        out.append(reinterpret_cast<const char*>(word), 4);
    }
    if (words > h)
        out.append(converterImage.mid(4 * h, 4 * (words - h)));
    return out;
}

// Accepts decimal or 0x-prefixed digits with blanks around them: "31" and "0x1F" both give 31, and
// "010" gives 10. A number beyond 32 bits fails. value may be null and is written only on success.
bool parseRegisterValue(const QString& text, quint32* value)
{
    const QString t = text.trimmed();
    const bool hex = t.startsWith("0x", Qt::CaseInsensitive);
    // "0x" alone has no digits and is refused like an empty text.
    if (hex ? t.size() == 2 : t.isEmpty())
        return false;
    // toUInt by itself would also take a leading plus sign, so each character is checked first.
    for (const QChar c : t.mid(hex ? 2 : 0))
        if (!(hex ? isxdigit(c.toLatin1()) : c.isDigit()))
            return false;
    bool ok = false;
    const quint32 v = hex ? t.mid(2).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

// A register that is not set yields all ones; one that is set but unreadable yields 0.
quint32 registerWord(const QString& value, bool set)
{
    if (!set)
        return 0xFFFFFFFFu;
    quint32 v = 0;
    return parseRegisterValue(value, &v) ? v : 0;
}

QString programLinkerScript(const ToolchainSettings& s, const BuildTarget& t)
{
    return s.installDir + "/lib/" + t.techFolder + "/program.ld";
}

namespace {

// Calls take(line) for each line of text that can be an include, "#" and
// "include" with blanks only before and between them (a byte-order mark
// before the first line aside), until take says false. The text ends at its
// first zero byte, as its conversion to a string ends it; no other line is
// converted (a line of megabytes, a million #defines).
template <typename Take>
void includeLines(const QByteArray& text, Take take)
{
    const char* const data = text.constData();
    // The first zero byte, found a word at a time (qstrnlen steps a byte).
    const void* const zero = std::memchr(data, 0, size_t(text.size()));
    const int size = zero ? int(static_cast<const char*>(zero) - data) : text.size();
    for (int from = 0; from < size;) {
        const void* const lineEnd = std::memchr(data + from, '\n', size_t(size - from));
        const int end = lineEnd ? int(static_cast<const char*>(lineEnd) - data) : size;
        int at = from;
        // Only the scan position skips the mark. take still gets the line from its first byte, and
        // fromUtf8 drops a leading mark.
        if (from == 0 && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
            at = 3;
        const auto skipBlanks = [data, end](int i) {
            while (i < end && (data[i] == ' ' || data[i] == '\t'))
                ++i;
            return i;
        };
        at = skipBlanks(at);
        if (at < end && data[at] == '#') {
            at = skipBlanks(at + 1);
            // The length is tested first so that memcmp stays within the line. Words such as
            // "include_next" pass too; the callers' patterns decide about them.
            if (end - at >= 7 && std::memcmp(data + at, "include", 7) == 0
                && !take(QString::fromUtf8(data + from, end - from)))
                return;
        }
        // A last line without a line feed has end equal to size, so this steps past size and ends
        // the loop.
        from = end + 1;
    }
}

} // namespace

// Names come in the order of the text, duplicates included. Conditions and comments are not
// evaluated: an include inside "#if 0" is listed as well.
QStringList includedNames(const QByteArray& text)
{
    static const QRegularExpression re("^[ \\t]*#[ \\t]*include[ \\t]*[\"<]([^\">\\r\\n]+)[\">]");
    QStringList names;
    includeLines(text, [&names](const QString& line) {
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            names << m.captured(1).trimmed();
        return true;
    });
    return names;
}

// True for "#include HEADER", whose file only the preprocessor can tell, and also for
// "#include_next <a.h>"; false for "#include <a.h>". The scan ends at the first hit.
bool hasComputedInclude(const QByteArray& text)
{
    static const QRegularExpression re("^[ \\t]*#[ \\t]*include(?![ \\t]*[\"<])");
    bool found = false;
    includeLines(text, [&found](const QString& line) {
        found = re.match(line).hasMatch();
        return !found;
    });
    return found;
}

namespace {

// What includedNames and hasComputedInclude find in a file's text, the file
// read a piece at a time: a header of many megabytes is never held whole.
// The lines go on in batches of whole lines; each batch after the first
// starts with the line end before it, so that its first line is no start of
// the text (a byte-order mark there is no mark). False when the file is not
// read.
bool includesOfFile(const QString& file, QStringList* names, bool* computed)
{
    // Holds the text not handed on yet: an unfinished line, preceded by its line feed once a batch
    // has gone out.
    QByteArray lines;
    bool ended = false;   // the text ends at a zero byte
    bool byMacro = false;
    const auto takeLines = [&](int end) {
        // The batch shares the bytes of lines without copying, so lines must not change until both
        // scans are done.
        const QByteArray batch = QByteArray::fromRawData(lines.constData(), end);
        *names += includedNames(batch);
        if (computed && !byMacro)
            byMacro = hasComputedInclude(batch);
    };
    const bool read = UserFiles::readPieces(file, [&](const QByteArray& piece) {
        if (ended)
            return;
        const void* const zero = std::memchr(piece.constData(), 0, size_t(piece.size()));
        ended = zero != nullptr;
        const int from = lines.size();
        lines.append(piece.constData(), ended ? int(static_cast<const char*>(zero) - piece.constData()) : piece.size());
        // Looked for in the new bytes only: a line of megabytes is not searched again each piece.
        const void* const lineEnd =
            ended ? nullptr : ::memrchr(lines.constData() + from, '\n', size_t(lines.size() - from));
        if (lineEnd) {
            const int lastEnd = int(static_cast<const char*>(lineEnd) - lines.constData());
            // The batch includes its last line feed, but the removal below leaves that byte in
            // place. "#include <a.h>\n#inc" hands on the first line and keeps "\n#inc", which the
            // next piece completes.
            takeLines(lastEnd + 1);
            lines.remove(0, lastEnd);
        }
    });
    if (!read) {
        // Names found before the read failed are discarded, so the caller gets the whole list or
        // none.
        names->clear();
        return false;
    }
    // What remains is the last line without a line feed, or everything left before the zero byte.
    takeLines(lines.size());
    // Only ever set to true, so that one flag can gather the answer over many files; the caller
    // clears it first.
    if (computed && byMacro)
        *computed = true;
    return true;
}

} // namespace

// Walks the includes breadth first from file and returns the latest modification time met, or a
// null time when file does not exist. A source of 10:00 that includes a header of 10:05 gives
// 10:05.
QDateTime newestDependencyTime(const QString& file, const QStringList& includeDirs, QStringList* strange,
                               bool* computed)
{
    if (computed)
        *computed = false;
    QFileInfo info(file);
    if (!info.exists())
        return QDateTime();
    QDateTime newest = info.lastModified();
    // Absolute paths already queued; without them two headers that include each other would keep
    // the loop going forever.
    QSet<QString> seen{info.absoluteFilePath()};
    QStringList pending{info.absoluteFilePath()};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        QStringList names;
        // A file that cannot be read adds no includes, but its own time has already been counted.
        if (!includesOfFile(current, &names, computed))
            continue;
        const QString ownDir = QFileInfo(current).absolutePath() + "/";
        for (const QString& name : names) {
            // The including file's own folder comes first and the first hit wins. Folder and name
            // are simply joined, so each entry of includeDirs must end with a slash.
            for (const QString& dir : QStringList(ownDir) + includeDirs) {
                QFileInfo header(dir + name);
                const QString kind = UserFiles::strangeKind(header.filePath());
                if (!kind.isEmpty() && header.exists() && !header.isDir()) {
                    // A pipe or a device would hold the compiler: named, not waited for.
                    if (strange)
                        strange->append(QFileInfo(current).fileName() + " includes " + name + ", which is " + kind
                                        + ", not a regular file");
                    break;
                }
                // A missing file or a folder of that name sends the search on to the next place; a
                // header found nowhere is passed over.
                if (!header.isFile())
                    continue;
                const QString path = header.absoluteFilePath();
                if (!seen.contains(path)) {
                    seen.insert(path);
                    pending << path;
                    if (header.lastModified() > newest)
                        newest = header.lastModified();
                }
                // Also reached for a header seen before, so a file of the same name in a later
                // folder is not taken in its stead.
                break;
            }
        }
    }
    return newest;
}

} // namespace BuildCommands

// The command as one line of text. The redirection is shown as a shell would write it, although
// stdoutFile is not one of the arguments.
QString BuildStep::commandLine() const
{
    QString line = "\"" + program + "\"";
    for (const QString& a : arguments)
        line += " " + BuildCommands::quoteArgument(a);
    if (!stdoutFile.isEmpty())
        line += " > " + BuildCommands::quoteArgument(stdoutFile);
    return line;
}
