// The project's debug record: the record in use and the latest reading.

#include "ktproject.h"

#include "projecthost.h"
#include "userfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <utility>

namespace {

QByteArray fileDigest(const QString& path)
{
    QByteArray bytes;
    if (!UserFiles::read(path, &bytes))
        return QByteArray();
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

KTProject::ReadingScope::ReadingScope(KTProject* project) : p(project)
{
    p->beginReading();
}

KTProject::ReadingScope::~ReadingScope()
{
    p->endReading();
}

void KTProject::swapRecord()
{
    std::swap(static_cast<DebugRecord&>(*this), reading);
}

void KTProject::beginReading()
{
    // A session on a program of this project's debug record keeps it. The
    // steps of a build find the tables of the build under way: whether to
    // keep the record was decided as the build began.
    // A project read under way is pinned whole, at its end (completeRead).
    if (readingDepth == 0 && !recordPinned && !buildRunning && !pendingRead && debugTablesValid && host
        && host->sessionHoldsRecord())
        pinRecord();
    if (readingDepth++ > 0 || !recordPinned)
        return;
    if (host)
        host->recordSwapped(true);
    swapRecord();
    readingSwapped = true;
}

void KTProject::endReading()
{
    if (--readingDepth > 0 || !readingSwapped)
        return;
    swapRecord();
    readingSwapped = false;
    if (host)
        host->recordSwapped(false);
}

const DebugRecord& KTProject::latestReading() const
{
    return recordPinned && !readingSwapped ? reading : static_cast<const DebugRecord&>(*this);
}

void KTProject::pinRecord()
{
    if (recordPinned)
        return;
    // The record pinned holds the project read's types and declarations
    // (their reading may pin it already).
    awaitRead();
    if (recordPinned)
        return;
    recordPinned = true;
    // The record in use and the reading are one until now.
    reading = static_cast<const DebugRecord&>(*this);
    if (readingDepth > 0) {
        // A reading under way goes on in the project's members.
        if (host)
            host->recordSwapped(true);
        readingSwapped = true;
    }
}

void KTProject::holdRecordForSession()
{
    awaitRead();
    if (!recordPinned && !pendingRead && debugTablesValid)
        pinRecord();
}

QString KTProject::imagePath(const QString& file) const
{
    return QDir::cleanPath(QDir(path).absoluteFilePath(file));
}

void KTProject::buildFinished(bool imageWritten)
{
    if (libraryBuild)
        return;
    {
        ReadingScope scope(this);
        // No program was written: its tables describe nothing on disk.
        if (!imageWritten) {
            debugTablesValid = false;
            return;
        }
        const QString image = imagePath(binaryPath);
        builtImages.insert(image, BuiltImage{fileDigest(image), static_cast<const DebugRecord&>(*this)});
    }
    if (!recordPinned || !host)
        return;
    // What the debugger reads until the next upload.
    if (debugTablesValid)
        host->printOutput("The program on the MCU is older than this build: the debugger keeps the debug "
                          "information of the program on the MCU until the next upload. Upload to debug the new "
                          "build.");
    else if (reading.debugTablesValid)
        host->printOutput("Info: the program on the MCU has no debug information; upload this build to debug it");
}

bool KTProject::installRecord(const QString& imageFile)
{
    pinRecord();
    recordInstalled = true;
    const QString image = imagePath(imageFile);
    const auto built = builtImages.constFind(image);
    const bool same = built != builtImages.constEnd() && built->digest == fileDigest(image);
    DebugRecord& inUse = readingSwapped ? reading : static_cast<DebugRecord&>(*this);
    inUse = same ? built->record : DebugRecord();
    return inUse.debugTablesValid;
}
