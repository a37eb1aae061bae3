// The project file: reader and writer of the KEY = value text.

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QBuffer>
#include <QSet>
#include <QTextCursor>
#include <QTextStream>

#include "buildcommands.h"
#include "filebackup.h"
#include "globals.h"
#include "ktproject.h"
#include "projecthost.h"
#include "projectsettings.h"
#include "projecttext.h"
#include "prompts.h"
#include "sourcedigests.h"
#include "userfiles.h"

// Turns the text of a project file into the settings of a KTProject and back into text. open reads
// the file's bytes and parse resets the settings, scans the folder and sends each key or
// continuation line to readKey, which passes list keys word by word to readListWord. toText
// composes the text from the members, and save reads the Project pane back through readProjectText
// before it writes that text. A read stopped at a bad line leaves readComplete false, and save
// then writes nothing. The four integers below are globals that parse resets, so they describe the
// project read last.
int buildForRom = 0;
int optimizeEnabled = 1;
int interruptVectored = 1;
int noStdLibrary = 0;

namespace {

// Tabs count as separators too, so the continuation lines that writeList indents with two tabs
// split into plain names again.
const QRegExp whiteSpace("\\s+");

// The project file is small: a bigger file is no project file.
const qint64 projectFileLimit = qint64(4) << 20;

// Taken over the raw bytes of the file, before line ends are converted. save compares it with the
// bytes on disk to notice that the file changed since this project last read or wrote it.
QByteArray fileDigestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

QString trimEnd(QString s)
{
    int n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    s.truncate(n);
    return s;
}

QString trimStart(const QString& s)
{
    int i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

// Removes a final backslash and the white space before it; says whether there was one.
bool chopContinuation(QString& s)
{
    // Only one backslash goes: "a.c b.c \" becomes "a.c b.c" with true. A value that is nothing
    // but the backslash becomes empty, still with true.
    if (!s.endsWith('\\'))
        return false;
    s.chop(1);
    s = trimEnd(s);
    return true;
}

// These keys take every word of their value and may run over several lines; the other keys use one
// line only. The comparison is case-sensitive, so callers pass the key in upper case.
bool isListKey(const QString& key)
{
    static const QStringList lists = {"C_SOURCES", "A_SOURCES",      "HEADERS", "INCLUDE_PATH",
                                      "MODULES",   "CUSTOM_LIBRARY", "DEBUG",   "LIBRARY"};
    return lists.contains(key);
}

// A name that stays inside the project folder: relative, no "..".
bool staysInside(const QString& name)
{
    if (name.startsWith('/') || name.startsWith('\\') || QDir::isAbsolutePath(name))
        return false;
    // A drive prefix such as "C:x.c" is refused on every platform, also where QDir does not take
    // it for an absolute path.
    static const QRegExp drive("^[A-Za-z]:");
    static const QRegExp separators("[/\\\\]");
    if (drive.indexIn(name) == 0)
        return false;
    // Only a whole part counts: "a..b.c" passes, while "src/../a.c" is refused although it would
    // end up inside the folder.
    return !name.split(separators).contains("..");
}

// An address as the linker and the converters take it: at most eight
// hexadecimal digits, optionally after 0x; never a sign, an option or a name.
bool isHexAddress(const QString& word)
{
    static const QRegularExpression hex(QStringLiteral("^(0[xX])?[0-9A-Fa-f]{1,8}$"));
    return hex.match(word).hasMatch();
}

// A library as the linker's -l takes it: a plain name, no folder, no file.
bool isLibraryName(const QString& word)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]*$"));
    return name.match(word).hasMatch();
}

// Both bounds are allowed. On failure value keeps what it held, so a refused number does not
// disturb the member it was meant for. The base is fixed at 10: "010" is ten and "0x10" is
// refused.
bool decimalInRange(const QString& word, int low, int high, int* value)
{
    bool ok = false;
    const int n = word.toInt(&ok, 10);
    if (!ok || n < low || n > high)
        return false;
    *value = n;
    return true;
}

} // namespace

// State of one read of project text, from line to line.
struct ProjectReadState
{
    // Counts blank lines and // lines as well, so that an error names the line as it stands in the
    // text, starting from 1.
    int lineNumber = 0;
    // True while the last key or continuation line ended in a backslash. Blank lines and // lines
    // between do not change it.
    bool continuation = false;
    // Kept as written, since register names are compared with their case; the built-in keys are
    // compared after readKey turns it to upper case.
    QString key;
    bool hadTargetAddress = false;
    QString lastTargetAddress;
    bool hadDataAddress = false;
    QString lastDataAddress;
    bool comRead = false;
    bool macRead = false;
    // What each list holds, so that a list of thousands of names is read in
    // proportion to its length.
    QHash<const QVector<QString>*, QSet<QString>> listed;

    // The set for a list is filled from the list on first use, so names the folder scan put there
    // already count as present. It is found by the list's address: a name appended to the list
    // past this function later in the same read would not be noticed.
    void appendOnce(QVector<QString>& list, const QString& item)
    {
        auto it = listed.find(&list);
        if (it == listed.end())
            it = listed.insert(&list, QSet<QString>(list.cbegin(), list.cend()));
        if (!it->contains(item)) {
            it->insert(item);
            list.append(item);
        }
    }
};

// The settings are emptied before the file is read, so after a failed read the project has its
// path and name but no settings of the file. The project folder becomes the current folder of the
// whole process, and the output folders are made if they are not there.
void KTProject::open(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    // Read anew: the lists the reader appends to would otherwise hold the
    // last read's entries too (each library twice on the link line).
    clear();
    tech.clear();
    target.clear();
    path.clear();
    name.clear();
    projectFile = fileName;

    // For "/home/demo/demo.tvk" the path becomes "/home/demo" and the name "demo". Without a slash
    // lastIndexOf gives -1: the path is the current folder and mid(0) takes the whole file name.
    const int slash = fileName.lastIndexOf('/');
    path = slash >= 0 ? fileName.left(slash) : QDir::currentPath();
    QDir::setCurrent(path);
    name = fileName.mid(slash + 1);
    if (name.endsWith(".tvk"))
        name.chop(4);
    for (const char* folder : {releaseDirName, debugDirName, libDirName})
        QDir().mkpath(path + "/" + folder);

    QByteArray bytes;
    QString problem;
    if (!UserFiles::read(fileName, &bytes, &problem, projectFileLimit, UserFiles::Say::Quiet)) {
        // The file is named with the reason: the system's (no permission,
        // none there), or a pipe, a device or a file too big.
        const QString text = problem.startsWith(fileName) ? problem
                             : problem.isEmpty()          ? fileName
                                                          : fileName + ": " + problem;
        Prompts::information(host->dialogParent(), "can not open project ", text);
        return;
    }
    // Must come before the line ends are converted, or a file with CR LF would look changed
    // elsewhere at the next save.
    projectFileDigest = fileDigestOf(bytes);
    QString text = QString::fromUtf8(bytes);
    text.replace("\r\n", "\n");
    QTextStream in(&text, QIODevice::ReadOnly);
    parse(in);
    // The pane gets the file's own text, not toText's, so the user's comments and layout show
    // until a save replaces them.
    if (projectEditor)
        projectEditor->setPlainText(text);
}

// Reads settings from text in memory, such as the Project pane; path and name stay. The source
// lists are emptied first because parse fills them again from the folder scan and then from the
// text. Empty text returns at once and changes nothing, readComplete included.
void KTProject::parseText(const QString& text)
{
    if (text.isEmpty())
        return;
    aSources.clear();
    cSources.clear();
    headers.clear();
    tech.clear();
    target.clear();
    // QTextStream reads from a QString it may modify, so it gets a copy.
    QString copy = text;
    QTextStream in(&copy, QIODevice::ReadOnly);
    parse(in);
}

// Every setting reset here falls back to its default when the text lacks its key, rather than
// keeping the value of the read before. Keys are handled in the order of the text; checks that
// need several keys wait until the last line is read.
void KTProject::parse(QTextStream& in)
{
    // This read replaces one still under way (and is waited for in its place).
    dropRead(QString(), true);
    ReadingScope scope(this);
    readComplete = false;
    mcuFreq = 6;
    useXtal = true;
    xtalFreq = 8;
    pllFreq = 96;
    pllMode = false;
    pllCode = 0;
    mcuDivider = 0;
    buildForRom = 0;
    noStdLibrary = 0;
    optimizeEnabled = 1;
    interruptVectored = 1;
    toolchainDir = defaultToolchainDir;
    compilerPathEntry.clear();
    // These flags remember that the text held the key, so that toText writes it back even when its
    // value equals the default.
    useXtalGiven = useEntryGiven = convertOptionGiven = loadTypeGiven = false;
    // The register values are those of this text: a key taken out of it
    // takes its value out of the next image.
    registerKeysGiven.clear();
    for (VariableRecord& reg : registerTable)
        reg.value = QVariant(uint(0xffffffffu));

    host->setMasterSlave(false);
    baseTypes();

    includeDirs.clear();
    includeDirs.append(path + "/");
    // The scan fills the lists before any key is read; appendOnce then keeps a file that the text
    // also names from standing there twice.
    if (!path.isEmpty())
        scanSources(path, cSources, headers, aSources, includeDirs, QString());

    // Mode 0 is ROM, the first name in the LOADTYPE list of readKey, and holds unless that key
    // chooses another.
    host->setLoadMode(0);
    ProjectReadState state;
    while (!in.atEnd()) {
        QString line = in.readLine();
        ++state.lineNumber;
        if (line.trimmed().startsWith("//"))
            continue;
        line = line.trimmed();
        if (line.isEmpty())
            continue;

        QStringList words;
        QString valueText;
        // A "=" is what tells a key line from a continuation line. "C_SOURCES = a.c \" followed by
        // "b.c c.c" reaches readKey twice with the same state.key: first with a.c, then with b.c
        // and c.c and keyLine false.
        bool keyLine = line.contains('=');
        if (keyLine) {
            if (state.continuation) {
                formatError(state, " : definition(=) followed a \\");
                return;
            }
            const QStringList parts = line.split('=');
            if (parts.size() != 2) {
                // The key and the value with its second "=" are named.
                formatError(state, " : the value of " + trimEnd(parts.at(0)) + ", \""
                                       + trimStart(line.mid(line.indexOf('=') + 1))
                                       + "\", holds a second \"=\"; a value cannot hold \"=\"");
                return;
            }
            state.key = trimEnd(parts.at(0));
            valueText = trimStart(parts.at(1));
            state.continuation = chopContinuation(valueText);
            // readKey takes words.first(), so it must not see an empty list. "HEADERS = \" also
            // ends up here, with continuation already set, and its names follow on the next lines.
            if (valueText.isEmpty())
                continue;
            words = valueText.split(whiteSpace, Qt::SkipEmptyParts);
        } else {
            if (!state.continuation) {
                formatError(state, " : should have a = or previous line should have \\ at end");
                return;
            }
            // The backslash is taken off before the key is looked at, so a run of continuation
            // lines is followed to its end even when its words are not used.
            state.continuation = chopContinuation(line);
            // For a key with a single value the continuation is passed over; otherwise its first
            // word would replace the value given on the key line.
            if (!isListKey(state.key.toUpper()))
                continue;
            words = line.split(whiteSpace, Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
        }
        if (!readKey(state, words, valueText, keyLine))
            return;
    }

    // Done after the loop because BUILD, USE_XTAL and the frequencies may stand in any order.
    if (buildForRom == 0 && useXtal)
        checkClocks();
    if (!state.comRead)
        host->setConnectionKind(0);
    // The build runs what it finds in the tool folder: one that a project file
    // names is used only when the user allows it, asked once for each real
    // folder. Declined, the tools come from the installation and the project
    // keeps its line.
    if (!isInstallationToolchain(toolchainDir)) {
        // A negative answer means this folder has not been asked about yet, 1 means allowed and 0
        // declined. The answer is remembered, so later reads of the same project do not ask again.
        int answer = host->toolchainAnswer(toolchainDir);
        if (answer < 0) {
            const QString text = "The project runs its compiler tools from\n" + toolchainDir
                                 + "\nwhich is not the compiler folder of the installation. Run the tools of this "
                                   "folder?";
            answer = Prompts::question(nullptr, "Compiler Path", text, QMessageBox::Yes | QMessageBox::No,
                                       QMessageBox::No)
                     == QMessageBox::Yes;
            host->rememberToolchainAnswer(toolchainDir, answer == 1);
        }
        if (answer != 1)
            toolchainDir = defaultToolchainDir;
    }
    // Follows the question, so the tool paths are set from the folder that was settled on, not
    // from the one the text named.
    setToolchainPaths();
    // Recorded after a declined folder has been replaced by the default. toText therefore sees no
    // change since the read and writes compilerPathEntry, the line the project came with.
    toolchainDirRead = toolchainDir;
    host->checkPortKind();
    // Set before the MAC_ADDRESS check: a master-slave project without that key counts as read and
    // can be saved, but its source set is not built.
    readComplete = true;
    if (host->isMasterSlave() && !state.macRead) {
        host->printError("Master-Slave architect project should have MAC_ADDRESS defined");
        return;
    }
    buildSourceSet(state.hadTargetAddress, state.lastTargetAddress, state.hadDataAddress,
                   state.lastDataAddress);
}

void KTProject::formatError(const ProjectReadState& state, const QString& what)
{
    host->printError("project file has format error at line " + QString::number(state.lineNumber) +
                     what);
}

// One key line or continuation line; false ends the read.
bool KTProject::readKey(ProjectReadState& state, const QStringList& words, const QString& valueText,
                        bool keyLine)
{
    // Built-in keys are matched in upper case, so "Tech" and "TECH" are the same key.
    const QString key = state.key.toUpper();
    if (keyLine) {
        // Register names are matched as written, and on key lines only: a continuation line
        // carries the old key and would overwrite the value.
        for (VariableRecord& reg : registerTable) {
            if (reg.name == state.key) {
                if (!BuildCommands::parseRegisterValue(words.first(), nullptr)) {
                    formatError(state, " : " + reg.name + " has to be a decimal number or a hexadecimal number "
                                                          "after 0x");
                    return false;
                }
                // The word itself is stored, not its number, so toText writes back 0x10 as 0x10
                // and 16 as 16.
                reg.value = words.first();
                if (!registerKeysGiven.contains(reg.name))
                    registerKeysGiven.append(reg.name);
            }
        }
    }
    // Keys with one value use this first word and ignore the rest: "TARGET = my app" gives "my".
    // COMPILER_PATH takes valueText instead, so a folder name with blanks stays whole.
    const QString w = words.first();
    const QString upper = w.toUpper();

    if (isListKey(key)) {
        for (const QString& word : words) {
            if (!readListWord(state, key, word))
                return false;
        }
    } else if (key == "TECH") {
        // One of the technologies, by its plain name: never a path, never a
        // name whose files the build would look for in vain.
        const QStringList technologies{"T4", "T5", "D6", "Y5", "Y6", "Y7"};
        if (!technologies.contains(w, Qt::CaseInsensitive)) {
            formatError(state, " : Technology " + w + " not exist; TECH is one of " + technologies.join(", "));
            return false;
        }
        setTech(w);
        includeDirs.append(findCaseInsensitive(installDir + "/include", toolchainTech()) + "/");
        if (techIndex == TechT5)
            host->setBreakpointRegisters("1f800c01", "1f800c02");
        else
            host->setBreakpointRegisters("1f800c04", "1f800c05");
        host->readTechFile(findCaseInsensitive(installDir + "/technology", toolchainTech() + ".tech"));
        // Taken after the technology file has been read. toText compares the project's addresses
        // with these defaults and writes only those that differ.
        defaultDataAddress = host->getAppDataHandleAddr();
        defaultTargetAddress = host->getAppHandleAddrRomLoad();
        defaultRodataAddress.clear();
    } else if (key == "BUILD") {
        // Other words are passed over without a message and leave the default that parse set;
        // OPTIMIZE and INTERRUPT below work the same way.
        if (upper == "ROM")
            buildForRom = 1;
    } else if (key == "OPTIMIZE") {
        if (upper == "NONE")
            optimizeEnabled = 0;
    } else if (key == "INTERRUPT") {
        if (upper == "TABLE")
            interruptVectored = 0;
    } else if (key == "LOADTYPE") {
        // The position in this list is the load mode, so "FLASH_ROM" gives 2. toText turns the
        // mode back into a word with a list of its own, and the two must keep the same order. An
        // unknown word leaves the mode alone.
        const int mode = QStringList({"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"}).indexOf(upper);
        if (mode >= 0)
            host->setLoadMode(mode);
        loadTypeGiven = true;
    } else if (key == "COM") {
        host->setConnectionKind(upper == "JTAG" ? 1 : 0);
        state.comRead = true;
        // The writer knows these two only: any other word would be saved as UART unsaid.
        if (upper != "JTAG" && upper != "UART")
            host->printError("project file line " + QString::number(state.lineNumber) + " : COM = " + w
                             + " names no connection; the project connects over UART and is saved with"
                               " COM = UART (COM takes UART or JTAG)");
    } else if (key == "COMPILER_PATH") {
        // Two forms are kept: the entry as written, for toText, and the resolved folder, for use.
        // Whether the tools really run from that folder is settled at the end of parse.
        compilerPathEntry = valueText;
        toolchainDir = realFolder(valueText, path);
    } else if (key == "TARGET_ADDRESS") {
        if (!isHexAddress(w)) {
            formatError(state, " : TARGET_ADDRESS has to be a hexadecimal address of at most 8 digits");
            return false;
        }
        setTargetAddress(w);
        state.hadTargetAddress = true;
        state.lastTargetAddress = w;
    } else if (key == "RODATA_ADDRESS") {
        if (!isHexAddress(w)) {
            formatError(state, " : RODATA_ADDRESS has to be a hexadecimal address of at most 8 digits");
            return false;
        }
        rodataAddress = w;
    } else if (key == "DATA_ADDRESS") {
        bool ok = false;
        const int address = w.toInt(&ok, 16);
        // toInt refuses numbers above 7fffffff, since they do not fit an int; isHexAddress refuses
        // what toInt would accept, such as a leading minus sign.
        if (!ok || !isHexAddress(w)) {
            formatError(state, " : DATA_ADDRESS has to be a hexadecimal number within 0, 7fffffff");
            return false;
        }
        // Uses buildForRom as it stands at this line, so BUILD = ROM has to come above
        // DATA_ADDRESS in the text; toText writes them in that order. Without it 1000060 is the
        // lowest address accepted.
        if (address <= 0x100005F && buildForRom != 1) {
            host->printError("DATA_ADDRESS has to be larger than 1000060");
            return false;
        }
        dataAddress = w;
        state.hadDataAddress = true;
        state.lastDataAddress = w;
    } else if (key == "TARGET") {
        if (!staysInside(w)) {
            formatError(state, " : TARGET has to be a name inside the project folder");
            return false;
        }
        target = w;
        host->resetFileTree(w);
    } else if (key == "ARCHITECT") {
        if (upper == "MASTER-SLAVE" || upper == "M-S")
            host->setMasterSlave(true);
        else if (upper == "STANDALONE" || upper == "STD")
            host->setMasterSlave(false);
    } else if (key == "MAC_ADDRESS") {
        int id = 0;
        if (upper == "BROADCAST_ID") {
            // BROADCAST_ID is stored as 0x20, which is 32. A project that says MAC_ADDRESS = 32
            // therefore means the same and is saved as BROADCAST_ID.
            macAddress = 0x20;
        } else if (decimalInRange(w, 1, 254, &id)) {
            macAddress = quint8(id);
        } else {
            formatError(state, " : mac address has to be larger than 0 and smaller than 256");
            return false;
        }
        state.macRead = true;
    } else if (key == "MCU_FREQ") {
        if (!decimalInRange(w, 1, 999, &mcuFreq)) {
            formatError(state, " : MCU frequency has to be within 0, 1000");
            return false;
        }
    } else if (key == "USE_XTAL") {
        // Only the first letter counts, in either case: "yes", "Y" and "YES" are equal.
        const QChar first = w.at(0).toUpper();
        if (first != 'Y' && first != 'N') {
            formatError(state, " : USE_XTAL has to be YES or NO");
            return false;
        }
        useXtal = first == 'Y';
        useXtalGiven = true;
    } else if (key == "XTAL_FREQ") {
        if (!decimalInRange(w, 1, 999, &xtalFreq)) {
            formatError(state, " : XTAL frequency has to be within 0, 1000");
            return false;
        }
    } else if (key == "PLL_FREQ") {
        if (!decimalInRange(w, 1, 999, &pllFreq)) {
            formatError(state, " : PLL frequency has to be within 0, 1000");
            return false;
        }
    } else if (key == "AUTOLOAD") {
        autoload = upper == "TRUE";
    } else if (key == "USE_ENTRY") {
        useEntry = upper == "TRUE";
        useEntryGiven = true;
    } else if (key == "CONVERT_OPTION") {
        convertOption = upper == "I" ? 'i' : upper == "L" ? 'l' : 'p';
        convertOptionGiven = true;
    }
    // A key that matches no branch is not an error; register names, handled at the top, pass
    // through here as well.
    return true;
}

// Handles one word of a list key. All refusals come before the first append, so a refused word
// changes no list, though words before it on the same line have been taken. The lists ending in
// Entries hold what the text named and are what toText writes; the others may also hold files from
// the folder scan.
bool KTProject::readListWord(ProjectReadState& state, const QString& key, const QString& word)
{
    const bool fileKey = key == "C_SOURCES" || key == "A_SOURCES" || key == "HEADERS" || key == "DEBUG";
    if (fileKey && !staysInside(word)) {
        formatError(state, " : " + word + " has to be a file inside the project folder");
        return false;
    }
    // The tools read a word beginning with @ or - as options, not as a name.
    if (key != "MODULES" && key != "DEBUG" && (word.startsWith('@') || word.startsWith('-'))) {
        formatError(state, " : " + key + " names " + word
                               + ", which the compiler tools would read as options: rename the file so that "
                                 "its name begins with another character");
        return false;
    }
    if ((key == "CUSTOM_LIBRARY" || (key == "LIBRARY" && word.toUpper() != "NONE")) && !isLibraryName(word)) {
        formatError(state, " : " + key + " names " + word
                               + ", which is no library name: a library is named by letters, digits and _ . + - "
                                 "only, never by a folder or a file");
        return false;
    }
    // Only regular files are read: a pipe or a device would hold the read up for good.
    if (key == "C_SOURCES" || key == "A_SOURCES" || key == "HEADERS") {
        const QFileInfo info(path.isEmpty() ? word : path + "/" + word);
        // A file that does not exist yet passes and is listed. One that exists but is not regular
        // goes into the entries only, so a save keeps its name in the project text while this read
        // does not open it.
        if (info.exists() && !info.isFile()) {
            host->printError("project file line " + QString::number(state.lineNumber) + " : " + key + " names "
                             + word + ", which is not a regular file: it is left out (sources and headers are "
                                      "read only from regular files)");
            state.appendOnce(key == "C_SOURCES" ? cSourceEntries
                             : key == "A_SOURCES" ? aSourceEntries : headerEntries, word);
            return true;
        }
    }
    if (key == "C_SOURCES") {
        state.appendOnce(cSourceEntries, word);
        state.appendOnce(cSources, word);
        state.appendOnce(reading.debugSourceFiles, word);
        // A window reads the names after the open returns.
        if (host->readsInBackground())
            readDefinesLater(word);
        else
            readDefines(word);
        // A source in a subfolder makes that folder an include folder: "src/uart/a.c" adds the
        // project path followed by "/src/uart/". A file directly in the project folder adds
        // nothing.
        const int slash = word.lastIndexOf('/');
        if (slash > 0)
            state.appendOnce(includeDirs, path + "/" + word.left(slash) + "/");
    } else if (key == "A_SOURCES") {
        state.appendOnce(aSourceEntries, word);
        state.appendOnce(aSources, word);
        state.appendOnce(reading.debugSourceFiles, word);
    } else if (key == "HEADERS") {
        state.appendOnce(headerEntries, word);
        state.appendOnce(headers, word);
        if (host->readsInBackground())
            readDefinesLater(word);
        else
            readDefines(word);
    } else if (key == "INCLUDE_PATH") {
        includePathEntries.append(word);
        QString folder = word;
        if (folder.endsWith('/'))
            folder.chop(1);
        const QString probe =
            QDir::isAbsolutePath(folder) || path.isEmpty() ? folder : path + "/" + folder;
        // An existing folder goes in as written, with one slash at its end. A relative one then
        // resolves only where the project folder is the current folder, as open makes it.
        const QString dir = QFileInfo(probe).isDir() ? folder + "/" : path + "/" + folder + "/";
        state.appendOnce(includeDirs, dir);
    } else if (key == "MODULES") {
        modules.append(word);
    } else if (key == "DEBUG") {
        debugFiles.insert(word, 0);
    } else if (key == "CUSTOM_LIBRARY") {
        customLibraries.append(word);
    } else if (key == "LIBRARY") {
        if (word.toUpper() == "NONE")
            noStdLibrary = 1;
        else
            libraries.append(word);
    }
    return true;
}

// An empty list writes no key at all. A backslash break follows items 4, 8 and so on, counted from
// 0, but never the last item, since a closing backslash would join the next key to the list. Six
// names give five on the first line and one on the second.
static void writeList(QString& text, const char* key, const QVector<QString>& items)
{
    if (items.isEmpty())
        return;
    text += QString(key) + " = ";
    for (int i = 0; i < items.size(); ++i) {
        text += items.at(i) + " ";
        if (i % 4 == 0 && i != 0 && i != items.size() - 1)
            text += " \\\n\t\t";
    }
    text += "\n";
}

// The order of the keys matters to the next read: TECH comes first because it sets the default
// addresses, and BUILD stands above DATA_ADDRESS, whose check depends on it.
QString KTProject::toText() const
{
    QString text = "TECH = " + tech + "\n";
    if (buildForRom == 1)
        text += "BUILD = ROM\n";
    if (optimizeEnabled == 0)
        text += "OPTIMIZE = NONE\n";
    if (interruptVectored == 0)
        text += "INTERRUPT = TABLE\n";
    static const char* const loadTypes[] = {"ROM", "FLASH", "FLASH_ROM", "ROM2", "PROG"};
    const int mode = host->getLoadMode();
    // The default ROM is written where the text gave a LOADTYPE line.
    if ((mode >= 1 && mode <= 4) || (mode == 0 && loadTypeGiven))
        text += QString("LOADTYPE = ") + loadTypes[mode] + "\n";
    text += host->getConnectionKind() == 1 ? "COM = JTAG\n" : "COM = UART\n";
    // The project's own line stays as written unless the compiler dialog
    // chose another folder since the read.
    if (toolchainDir != toolchainDirRead) {
        // A change back to the installation's folder writes no COMPILER_PATH line, and the next
        // read then falls back to that default.
        if (toolchainDir != defaultToolchainDir)
            text += "COMPILER_PATH = " + toolchainDir + "\n";
    } else if (!compilerPathEntry.isEmpty()) {
        text += "COMPILER_PATH = " + compilerPathEntry + "\n";
    }
    text += "TARGET = " + target + "\n";
    // A default address is left out, so the project follows its technology if TECH is changed
    // later.
    if (targetAddress != defaultTargetAddress)
        text += "TARGET_ADDRESS = " + targetAddress + "\n";
    if (dataAddress != defaultDataAddress)
        text += "DATA_ADDRESS = " + dataAddress + "\n";
    if (rodataAddress != defaultRodataAddress)
        text += "RODATA_ADDRESS = " + rodataAddress + "\n";
    text += "MCU_FREQ = " + QString::number(mcuFreq) + "\n";
    text += "XTAL_FREQ = " + QString::number(xtalFreq) + "\n";
    text += "PLL_FREQ = " + QString::number(pllFreq) + "\n";
    if (host->isMasterSlave()) {
        text += "ARCHITECT = master-slave\n";
        text += macAddress == 0x20 ? QString("MAC_ADDRESS = BROADCAST_ID\n")
                                   : "MAC_ADDRESS = " + QString::number(uint(macAddress)) + "\n";
    }
    if (autoload)
        text += "AUTOLOAD = true\n";
    writeList(text, "C_SOURCES", cSourceEntries);
    writeList(text, "A_SOURCES", aSourceEntries);
    writeList(text, "HEADERS", headerEntries);
    writeList(text, "INCLUDE_PATH", includePathEntries);
    writeList(text, "MODULES", modules);
    QStringList debugNames = debugFiles.keys();
    // Sorted so that the same set of names gives the same text at every save, whatever order the
    // container returns.
    debugNames.sort();
    writeList(text, "DEBUG", debugNames.toVector());
    writeList(text, "CUSTOM_LIBRARY", customLibraries);
    if (!libraries.isEmpty())
        writeList(text, "LIBRARY", libraries);
    else if (noStdLibrary == 1)
        text += "LIBRARY = NONE\n";

    // Keys the text gave that have no place above are kept, so a save loses nothing.
    if (useXtalGiven)
        text += useXtal ? "USE_XTAL = YES\n" : "USE_XTAL = NO\n";
    if (useEntryGiven)
        text += useEntry ? "USE_ENTRY = TRUE\n" : "USE_ENTRY = FALSE\n";
    if (convertOptionGiven)
        text += QString("CONVERT_OPTION = ") + convertOption + "\n";
    for (const VariableRecord& reg : registerTable) {
        if (registerKeysGiven.contains(reg.name))
            text += reg.name + " = " + reg.value.toString() + "\n";
    }
    return text;
}

// Replaces the pane's text with the current settings. setPlainText on the document also drops its
// undo history, unlike the replacement at the end of save.
void KTProject::showText()
{
    if (projectEditor)
        projectEditor->document()->setPlainText(toText());
}

// Writes the text, or what writer makes of it, in steps that each run only when the one before
// left no problem. If the backup cannot be kept, the old file is therefore not overwritten.
// Returns true on success, and error, when given, is then empty.
bool KTProject::writeFileKeepingBackup(const QString& fileName, const QString& text,
                                       const std::function<bool(QIODevice&, const QString&)>& writer,
                                       QString* error, bool changedElsewhere)
{
    // The new text is complete before anything on disk changes.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly | QIODevice::Text);
        bool written;
        if (writer) {
            written = writer(buffer, text);
        } else {
            QTextStream out(&buffer);
            out << text;
            // The stream holds text back until it is flushed; without this, bytes could be
            // incomplete and the status checked too early.
            out.flush();
            written = out.status() == QTextStream::Ok;
        }
        if (!written) {
            if (error)
                *error = "the text could not be composed";
            return false;
        }
    }
    const QString folder = QFileInfo(fileName).absolutePath();
    QString problem = UserFiles::prepareWrite(folder, fileName);
    if (problem.isEmpty() && !FileBackup::keep(fileName, FileBackup::Writer::Project, changedElsewhere, &problem))
        problem = "The project file " + fileName + " is not saved: " + problem + ".";
    if (problem.isEmpty() && !UserFiles::write(folder, fileName, bytes, &problem))
        problem = "The project file " + fileName + " is not saved: " + problem + ".";
    if (error)
        *error = problem;
    return problem.isEmpty();
}

QHash<QString, QByteArray> SourceDigests::of(const QString& folder, const QVector<QString>& files)
{
    // Each file a piece at a time: a header of many megabytes is never held whole.
    QHash<QString, QByteArray> digests;
    for (const QString& file : files) {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        const bool read = UserFiles::readPieces(QDir(folder).filePath(file),
                                                [&hash](const QByteArray& piece) { hash.addData(piece); });
        // A file that cannot be read gets an empty entry, which differs from the 20-byte digest of
        // an empty file, so the two cases can be told apart.
        digests.insert(file, read ? hash.result() : QByteArray());
    }
    return digests;
}

QHash<QString, QByteArray> KTProject::sourceDigests() const
{
    return SourceDigests::of(path, cSources + aSources + headers);
}

// Tries the given text first. If that read does not complete, the project is filled again from its
// file on disk, so it is not left half read. The result is false even when this second read
// succeeds, because it tells whether the given text was accepted.
bool readProjectText(KTProject* project, const QString& text)
{
    project->clear();
    project->parseText(text);
    if (project->readComplete)
        return true;
    QString stored =
        QString::fromUtf8(UserFiles::contents(project->getPath() + "/" + project->getName() + ".tvk"));
    stored.replace("\r\n", "\n");
    project->clear();
    project->parseText(stored);
    return false;
}

// With readPane the pane's text is read into the project first, so what gets written is toText's
// rendering of it, not the text as typed. Refused text leaves the file untouched and the project
// with the settings of the file.
bool KTProject::save(bool readPane)
{
    if (name.isEmpty() || path.isEmpty()) {
        host->printError("unable to save project, no filename specified");
        return false;
    }
    bool paneRefused = false;
    // Without readPane the pane shows the text of the lists already (showText).
    if (projectEditor && readPane) {
        ReadingScope scope(this);
        // The debug tables of the last Build Debug stay while the sources
        // they were made from are as they were (read beside the window
        // first: the tables kept are those after the wait).
        const QString changed = reading.debugTablesValid ? changedDebugSource(reading) : QString();
        const bool hadTables = reading.debugTablesValid;
        DebugTables tables;
        if (hadTables)
            tables = reading;
        readComplete = true;
        paneRefused = !readProjectText(this, projectEditor->toPlainText());
        if (hadTables && changed.isEmpty()) {
            // The cast copies back only the DebugTables part, so everything else in reading stays
            // as the pane's text has just set it.
            static_cast<DebugTables&>(reading) = tables;
            reading.debugTablesValid = true;
        } else if (hadTables) {
            host->printError("The debug information is out of date: " + changed
                             + " changed since the last Build Debug. Build Debug and upload again to debug it.");
        }
    }
    // Both conditions are needed: after refused text the second read from disk can set
    // readComplete again, and without readPane only readComplete tells of an earlier read that
    // stopped.
    if (paneRefused || !readComplete) {
        host->printError("project not saved: correct the project text first, the file keeps its "
                         "previous settings");
        return false;
    }
    const QString text = toText();
    const QString file = path + "/" + name + ".tvk";
    // An empty digest means this project has neither read nor written its file yet, as with a
    // newly made one, so there is nothing to compare.
    const bool changedElsewhere =
        !projectFileDigest.isEmpty() && fileDigestOf(UserFiles::contents(file)) != projectFileDigest;
    QString error;
    if (!writeFileKeepingBackup(file, text, nullptr, &error, changedElsewhere)) {
        // Why, and where the text is: still in the Project pane.
        Prompts::information(host->dialogParent(), "can not save project ",
                             name + "\n" + error + "\nThe project's text is still in the Project pane.");
        return false;
    }
    // Taken from the file read back, not from text, because line ends on disk may differ from
    // those in memory and the next comparison is made on the bytes of the file.
    projectFileDigest = fileDigestOf(UserFiles::contents(file));
    if (projectEditor) {
        // The pane shows what the file now holds; an undo brings the text
        // the user typed back.
        if (projectEditor->toPlainText() != text) {
            QTextCursor all(projectEditor->document());
            all.select(QTextCursor::Document);
            all.insertText(text);
        }
        // Comes after the insertion, which itself marks the document as modified.
        projectEditor->document()->setModified(false);
    }
    return true;
}
