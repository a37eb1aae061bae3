#ifndef BUILDCOMMANDS_H
#define BUILDCOMMANDS_H

// The build's tool steps as plain data, and the pure functions that compose
// them (flags, compile, link, disassembly, conversion, library steps), judge a
// tool's error output and rewrite a converter image into the loadable layout.
// Nothing here touches a window or a project object.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

enum BuildStepKind : unsigned { Compile = 0, Assemble = 1, Link = 2, Archive = 3, Convert = 4, Disassemble = 5,
                                 Preprocess = 6 };

// One tool run: a program with its argument list (never a shell command line).
struct BuildStep
{
    QString program;
    QStringList arguments;
    QString stdoutFile;      // standard output is written to this file when set
    bool debug = false;
    unsigned kind = Compile;
    QString file;            // source of a compile or assemble step
    QString expectedOutput;  // file the step must write (the converter's image)
    QStringList writes;      // files the step writes, relative to the folder it runs in

    bool isEmpty() const { return program.isEmpty() && arguments.isEmpty(); }
    // The step as one printable line: program and arguments with blanks quoted.
    QString commandLine() const;
};

// The toolchain settings a build reads, copied from the global settings.
struct ToolchainSettings
{
    QString installDir;
    QString gccPath, gppPath, asPath, ldPath, objdumpPath, arPath, convertPath, flashConvertPath;
    QString gccOptions = "-EL -DPRT_UART -msoft-float -march=mips1 -std=gnu99 -G 0 -c";
    QString asOptions = "-EL -msoft-float";
    QString ldOptions = "-EL -eentry -s -N";
    QString arOptions = "rcs";
    QString optimizeOption = "-O2";
    QString debugCompileOptions = "-g -Wa,-adhls";
    QString listingCompileOption = "-Wa,-adhls";
    QString listingAsOption = "-adhls";
    QString mapLinkOption = "-M";
    bool buildForRom = false;
    bool optimizeEnabled = true;
};

// The toolchain settings as the program holds them now.
ToolchainSettings currentToolchain();

// What a build needs to know of the project and the main window.
struct BuildTarget
{
    QString projectPath;
    QString techFolder;      // technology folder name (D6 uses T4)
    int techIndex = 0;
    QString target;
    QString targetAddress = "0";
    QString dataAddress, rodataAddress;
    QVector<QString> includeDirs, libraries, customLibraries;
    int xtalFreq = 8;
    bool pllMode = false;
    int pllCode = 0;
    int mcuDivider = 0;
    int connectionKind = 0;  // 0 UART, 1 JTAG
    int loadMode = 0;        // 0 ROM, 1 FLASH, 2 FLASH_ROM, 3 ROM2, 4 PROG
    bool masterSlave = false;
    QVector<quint32> registerWords;   // the register table as the image carries it
};

namespace BuildCommands {

// A file name as a tool argument: a relative name beginning with @ or -
// goes as ./name, so that no tool reads it as options.
QString fileArgument(const QString& name);

// Makes an output of the build safe to write (a name relative to the project
// folder): a symbolic link standing at its place is removed, so that the tool
// writes a new file there. Returns the message refusing the output when a
// folder on its way is a symbolic link that leads out of the project folder
// (or nowhere); empty when it may be written.
QString prepareOutput(const QString& projectPath, const QString& output);
// The same test for a folder on the way of the outputs, without changing anything.
QString linkedOutputFolder(const QString& projectPath, const QString& folder);
// Makes the output folder when it is missing and tries a file in it: the
// message stopping the build with the system's reason when the tools could
// not write there; empty when they can.
QString unwritableOutputFolder(const QString& projectPath, const QString& folder);
// After a step: its outputs that did not land where the check saw them (a
// folder on their way, or the name itself, became a link meanwhile), each
// named with the place it was written to; empty when all are in place.
QString movedOutputs(const QString& projectPath, const QStringList& outputs);

// A user-editable option text as arguments (blanks separate, double quotes group).
QStringList splitOptions(const QString& options);
// The argument written for printing: quoted when empty or holding blanks or quotes.
QString quoteArgument(const QString& argument);

QStringList includeFlags(const ToolchainSettings& s, const BuildTarget& t);
QStringList assemblerFlags(const ToolchainSettings& s, bool listing);
// debugFlags: a debug source of a debug build; release: not a debug build.
QStringList compilerFlags(const ToolchainSettings& s, const BuildTarget& t, bool debugFlags, bool release);
QStringList linkerFlags(const ToolchainSettings& s, const BuildTarget& t);

// The object of a source, and the compiler that builds it ("" for neither .c nor .cpp).
// program: the linked program's name in the same output folder; a source
// folder of that name (or of one of its outputs' names) has its objects in
// a folder of another name, so that the program's own outputs have theirs.
QString objectName(const QString& source, bool assembler, const QString& program = QString());
QString compilerFor(const ToolchainSettings& s, const QString& source);

BuildStep assembleStep(const ToolchainSettings& s, const QStringList& flags, const QString& object,
                       const QString& place, const QString& source, bool debug);
BuildStep compileStep(const ToolchainSettings& s, const QStringList& flags, const QString& object,
                      const QString& place, const QString& source, bool debug);
// The flags of a preprocessor run, before its output and sources: the
// compile flags without compiling or debug output, macro definitions kept.
QStringList preprocessFlags(const QStringList& compileFlags);
// The compiler's preprocessor output of a C source for the debug tables,
// written to output.
BuildStep preprocessStep(const ToolchainSettings& s, const QStringList& compileFlags, const QString& output,
                         const QString& place, const QString& source);
// The preprocessor output of an object ("debug/main.o" -> "debug/main.i").
QString preprocessedName(const QString& object);
BuildStep linkStep(const ToolchainSettings& s, const BuildTarget& t, const QString& outDir,
                   const QStringList& objects, bool debug);
BuildStep disassembleStep(const ToolchainSettings& s, const QString& outDir, const QString& target);
QString entryAddress(const ToolchainSettings& s, const BuildTarget& t);
BuildStep convertStep(const ToolchainSettings& s, const BuildTarget& t, const QString& outDir);

// Library build: every project source into lib/, then the archive.
QVector<BuildStep> librarySteps(const ToolchainSettings& s, const BuildTarget& t, const QVector<QString>& aSources,
                                const QVector<QString>& cSources, QVector<QPair<QString, QString>>* objectSources);

// A step failed by its error output: " error:", " undefined reference" or a
// linker's "cannot find -l".
bool errorOutputFails(const QByteArray& stderrText);

// Number of converter header words the loadable layout keeps: 0 for a ROM
// build or the ROM2 load mode, else 9.
int headerWordCount(int loadMode, bool buildForRom);
// The loadable image: count word (big-endian), 11 header words, the register
// words (little-endian), then the converter's code words.
QByteArray loadableImage(const QByteArray& converterImage, const QVector<quint32>& registers, int headerWords);
// A register value as the project text gives it: decimal, or hexadecimal
// after "0x"; false when it is no 32-bit number.
bool parseRegisterValue(const QString& text, quint32* value);
// A register table value as its image word: unset 0xFFFFFFFF, text read by
// parseRegisterValue (0 when it is not a number).
quint32 registerWord(const QString& value, bool set);
// The linker script of a program (not of a ROM build): start-up first, data
// loaded inside the image and copied to RAM by the start-up.
QString programLinkerScript(const ToolchainSettings& s, const BuildTarget& t);

// The includes in double quotes or angle brackets of a C source or header text.
QStringList includedNames(const QByteArray& text);
// Newest modification time of a file and, transitively, of the headers it
// includes that are found in the include folders (each ending in "/"). An
// include that names a pipe, a device or a link to nowhere is not read; it is
// said in *strange. *computed tells whether a file read names its header by
// a macro (#include NAME), which the scan cannot follow.
QDateTime newestDependencyTime(const QString& file, const QStringList& includeDirs,
                               QStringList* strange = nullptr, bool* computed = nullptr);
// Whether a C text has an include that names its header by a macro.
bool hasComputedInclude(const QByteArray& text);

} // namespace BuildCommands

#endif // BUILDCOMMANDS_H
