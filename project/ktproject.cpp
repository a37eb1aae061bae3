/*
 * Sets up and takes down a project, empties its state, recreates its output folders, converts
 * between word indexes and addresses, and sorts the files of a folder tree into source lists.
 * Messages and editor state go through the host, which is either made here for a window or handed
 * in. Emptying is nested: clear calls clearSources, which calls resetDebugTables, each under its
 * own ReadingScope, so the emptied reading is published at most once, as the outermost scope ends.
 * The record in use is replaced only then, and not while it is pinned.
 */
#include "ktproject.h"
#include "readbound.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>

#include "hexhelpers.h"
#include "namesharing.h"
#include "processthread.h"
#include "projecthost.h"
#include "recordrelease.h"
#include "releasebeside.h"

const char* const releaseDirName = "release";
const char* const debugDirName = "debug";
const char* const libDirName = "lib";

ProjectHost* makeTarvikProjectHost(Tarvik* window);

static const char* const registerNames[] = {
    "MCU_USER_PRIVATEKEY_ADDR", "MCU_USER_CODE_ADDR", "MCU_USER_INTERRUPT_ADDR", "MCU_CTRL",
    "MCU_PLL_CTRL", "MCU_CLK_CTRL", "MCU_UART0_CTRL", "MCU_UART0_BRP", "MCU_UART1_CTRL",
    "MCU_UART1_BRP", "MCU_SPI_CTRL", "MCU_GPIO_RW", "MCU_GPIO_WRITE", "MCU_EXINT_EN",
    "MCU_EXINT_SET", "MCU_XTAL_FREQ_ADDR", "MCU_ROM_CTRL_ADDR", "MCU_TIMER0_CTRL",
    "MCU_TIMER0_REF", "MCU_TIMER0_CLK", "MCU_TIMER1_CTRL", "MCU_TIMER1_REF", "MCU_TIMER1_CLK",
    "MCU_CCU0_CTRL", "MCU_CCU0_REF", "MCU_CCU0_CONF", "MCU_CCU0_DT", "MCU_CCU0_DUTY0",
    "MCU_CCU0_DUTY1", "MCU_CCU0_TRIG", "MCU_CCU1_CTRL", "MCU_CCU1_REF", "MCU_CCU1_CONF",
    "MCU_CCU1_DT", "MCU_CCU1_DUTY0", "MCU_CCU1_DUTY1", "MCU_CCU1_TRIG", "MCU_CCU2_CTRL",
    "MCU_CCU2_REF", "MCU_CCU2_CONF", "MCU_CCU2_DT", "MCU_CCU2_DUTY0", "MCU_CCU2_DUTY1",
    "MCU_CCU2_TRIG", "MCU_AFE_CTRL", "MCU_ADC_CTRL"};

KTProject::KTProject(Tarvik* window, QObject* parent) : QObject(parent), mainWindow(window)
{
    // ownHost marks the host as this project's to delete; a host passed to the other constructor
    // stays with its caller.
    ownHost = makeTarvikProjectHost(window);
    host = ownHost;
    init();
}

KTProject::KTProject(ProjectHost* projectHost, QObject* parent) : QObject(parent), host(projectHost)
{
    init();
}

// Both constructors set host before this call, since the project editor is fetched from it.
void KTProject::init()
{
    buildQueue = new processThread(mainWindow);
    projectEditor = host->projectEditor();
    for (const char* reg : registerNames) {
        VariableRecord record;
        record.name = reg;
        record.value = QVariant(uint(0xffffffffu));
        registerTable.append(record);
    }
}

KTProject::~KTProject()
{
    NameSharing::withdraw(this);
    // The read under way ends before the tables it fills are handed over for release below.
    dropRead("the project was closed");
    ReadBound::forget(this);
    // A record of a million macros takes a second to free: beside the window,
    // before the reset below would free the tables it holds alone; so do the
    // names of the project's headers.
    releaseRecord(std::move(reading));
    releaseRecord(std::move(inUse));
    // Both records have been moved out by now, so this does not free large tables on this thread.
    clear();
    buildQueue->stop("Build stopped: the project was closed");
    // The queue's thread never runs; the queue object stays for the steps
    // that may still report to it.
    buildQueue->terminate();
    // Not before clear(): its ReadingScope may still ask the host whether a session holds the
    // record.
    delete ownHost;
    releaseBeside(headerDefines);
    releaseBeside(functionTexts);
}

void KTProject::setTargetAddress(const QString& address)
{
    targetAddress = address;
    host->setLoadAddress(address);
}

void KTProject::setTech(const QString& techName)
{
    tech = techName;
    // The position in this list becomes techIndex and is compared with TechY6 and TechY7, so the
    // order must agree with those constants. "y6" matches at index 4 and selects ROM version 3.
    static const char* const names[] = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
    int found = -1;
    for (int i = 0; i < 6 && found < 0; ++i) {
        if (techName.compare(names[i], Qt::CaseInsensitive) == 0)
            found = i;
    }
    if (found >= 0) {
        techIndex = found;
        if (found == TechY6)
            host->setRomVersion(3);
        else if (found == TechY7)
            host->setRomVersion(4);
    } else {
        // techIndex and the ROM version stay as they were, while tech and the host take the name
        // as given.
        host->printError("Technology not exist");
    }
    host->setTechnology(techName);
}

QString KTProject::toolchainTech() const
{
    // Technology names are matched without regard to case, d6 included.
    if (tech.compare("D6", Qt::CaseInsensitive) == 0)
        return "T4";
    return tech;
}

// Leaves an empty folder behind whether or not it existed before. The link test has to come ahead
// of the deletion.
void KTProject::recreateFolder(const char* folder)
{
    // Never outside a project folder: without a path there is nothing to clean.
    if (path.isEmpty())
        return;
    const QString dir = path + "/" + folder;
    // Deleting through a link would empty the folder it leads to.
    const QFileInfo info(dir);
    if (info.isSymLink()) {
        host->printError(QString("Clean left ") + folder + " as it is: it is a symbolic link to "
                         + info.symLinkTarget() + ", and Clean deletes nothing through a link.");
        return;
    }
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
}

// The two folders are handled separately, so a link in place of one does not keep the other from
// being emptied. The library folder is left to cleanLibrary.
void KTProject::clean()
{
    recreateFolder(releaseDirName);
    recreateFolder(debugDirName);
}

void KTProject::cleanLibrary()
{
    recreateFolder(libDirName);
}

// Words are four bytes long, counted from the target address; wordAddress goes the other way and
// must use the same size.
int KTProject::wordIndex(const QString& address) const
{
    return hexSubValue(address, targetAddress) / 4;
}

// With target address 1000 and index 3 the result is 100c: the address is read as hexadecimal and
// 3 * 4 = 12 is added. An address that cannot be read counts as 0.
QString KTProject::wordAddress(int index) const
{
    bool ok = false;
    qint64 base = targetAddress.trimmed().toLongLong(&ok, 16);
    if (!ok)
        base = 0;
    // The product is formed unsigned because signed overflow is undefined; the cast back restores
    // the sign, so index -1 gives -4.
    const qint64 sum = base + qint64(qint32(quint32(index) * 4u));
    // QString::number treats a negative value as unsigned in any base but 10, so the sign is
    // written by hand: -4 becomes "-4" and not a row of f digits.
    return sum < 0 ? "-" + QString::number(-sum, 16) : QString::number(sum, 16);
}

QStringList KTProject::modifiedFiles() const
{
    QStringList files = host->modifiedFiles();
    // The project file has an editor of its own, which is asked directly; its path is added after
    // the files the host reports.
    if (projectEditor && projectEditor->document()->isModified())
        files.append(path + "/" + name + ".tvk");
    return files;
}

void KTProject::resetDebugTables()
{
    // Must stand before the first change: opening the scope may pin the record in use for a
    // running session, which then keeps its tables while these are emptied.
    ReadingScope scope(this);
    reading.objectSources.clear();
    reading.lineAddresses.clear();
    reading.variables.clear();
    reading.functions.clear();
    reading.functionIndex.clear();
    reading.fileCodeWords.clear();
    reading.codeWords.clear();
    reading.labelAddresses.clear();
    reading.textAddresses.clear();
    reading.assemblyTexts.clear();
    reading.assemblyLines.clear();
    reading.scopedLocals.clear();
    reading.dataSymbols.clear();
    reading.staticFunctions.clear();
    reading.debugBuildStarted = false;
    reading.buildOutput.clear();
    reading.debugTablesValid = false;
    // Belongs to the project and not to the record, so it is emptied even when the record in use
    // is pinned.
    compilerViewSources.clear();
}

void KTProject::clearSources()
{
    ReadingScope scope(this);
    includeDirs.clear();
    includePathEntries.clear();
    cSourceEntries.clear();
    aSourceEntries.clear();
    headerEntries.clear();
    cSources.clear();
    aSources.clear();
    headers.clear();
    libraries.clear();
    customLibraries.clear();
    // Declarations and the list of debug sources go only here: resetDebugTables alone leaves them
    // in the reading.
    reading.debugSourceFiles.clear();
    debugFiles.clear();
    reading.declarations.clear();
    reading.blockDeclarations.clear();
    resetDebugTables();
}

// Also drops the addresses and the system file lists, which clearSources keeps. The target address
// is set directly, so the host is not told of a new load address as it is by setTargetAddress.
void KTProject::clear()
{
    ReadingScope scope(this);
    targetAddress = "0";
    dataAddress.clear();
    rodataAddress.clear();
    autoload = false;
    systemSources.clear();
    usedSystemCSources.clear();
    systemCSources.clear();
    systemHeaders.clear();
    modules.clear();
    clearSources();
}

// Lists the files of a folder first and then descends, so a folder's own files come before those
// below it, by name without regard to case. folder is the place on disk and relPath the same place
// seen from the project folder; both grow together. A file a.c in src/drv is listed as
// src/drv/a.c.
void KTProject::scanSources(const QString& folder, QVector<QString>& cList, QVector<QString>& hList,
                            QVector<QString>& aList, QVector<QString>& includeList,
                            const QString& relPath)
{
    const QString prefix = relPath.isEmpty() ? QString() : relPath + "/";
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // The patterns are case-sensitive: a file named MAIN.C goes into none of the lists.
    static const QRegExp cFile("\\.c$"), hFile("\\.h$"), sFile("\\.s$");
    bool hasHeader = false;
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile())
            continue;
        const QString n = entry.fileName();
        if (cFile.indexIn(n) >= 0) {
            cList.append(prefix + n);
        } else if (hFile.indexIn(n) >= 0) {
            hList.append(prefix + n);
            hasHeader = true;
        } else if (sFile.indexIn(n) >= 0) {
            aList.append(prefix + n);
        }
    }
    // Only a folder that holds a header itself becomes an include folder, written in full with a
    // closing slash: src in project /p gives /p/src/. The caller's list may already hold it, hence
    // the test.
    if (hasHeader) {
        const QString dir = path + "/" + prefix;
        if (!includeList.contains(dir))
            includeList.append(dir);
    }
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir())
            continue;
        const QString n = entry.fileName();
        // Only the project's own output folders, at the top of its folder,
        // are passed over: a src/lib or drivers/debug of the user's is scanned.
        if (relPath.isEmpty() && (n == releaseDirName || n == debugDirName || n == libDirName))
            continue;
        scanSources(folder + "/" + n, cList, hList, aList, includeList, prefix + n);
    }
}

// Finds a file or folder directly in base whose name may be written in another case: Main.c finds
// main.c. The exact spelling wins if it exists; among several others the first in the sorted
// listing is taken. A name with a slash can match only exactly, as the listing holds plain names.
QString findCaseInsensitive(const QString& base, const QString& name)
{
    const QString exact = base + "/" + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(base).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                                     QDir::Name | QDir::IgnoreCase);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return base + "/" + entry;
    }
    // Nothing matched: the path returned does not exist, so the caller has to test for that
    // itself.
    return exact;
}
