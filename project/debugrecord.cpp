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

KTProject::ReadingScope::ReadingScope(KTProject* project, bool publish) : p(project), publish(publish)
{
    p->beginReading();
}

KTProject::ReadingScope::~ReadingScope()
{
    p->endReading(publish);
}

void KTProject::beginReading()
{
    // A session on a program of this project's debug record keeps it. The
    // steps of a build find the tables of the build under way: whether to
    // keep the record was decided as the build began.
    // A project read under way is pinned whole, at its end (completeRead).
    if (readingDepth == 0 && !recordPinned && !buildRunning && !pendingRead && inUse.debugTablesValid && host
        && host->sessionHoldsRecord())
        pinRecord();
    ++readingDepth;
}

void KTProject::endReading(bool publish)
{
    // A build's steps and a project read's slices leave a reading half
    // made: the build's end and the read's end publish it.
    if (--readingDepth == 0 && publish && !buildRunning && !pendingRead)
        publishReading();
}

void KTProject::publishReading()
{
    if (!recordPinned)
        inUse = reading;
}

void KTProject::pinRecord()
{
    if (recordPinned)
        return;
    // The record pinned holds the project read's types and declarations
    // (their reading may pin it already).
    awaitRead();
    recordPinned = true;
}

void KTProject::holdRecordForSession()
{
    awaitRead();
    if (!recordPinned && !pendingRead && inUse.debugTablesValid)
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
    // No program was written: its tables describe nothing on disk.
    if (!imageWritten) {
        reading.debugTablesValid = false;
    } else {
        const QString image = imagePath(binaryPath);
        builtImages.insert(image, BuiltImage{fileDigest(image), reading});
    }
    if (!recordPinned) {
        publishReading();
        // The probe window lists the program of the record in use.
        fillVariableTree();
        return;
    }
    if (!imageWritten || !host)
        return;
    // What the debugger reads until the next upload.
    if (inUse.debugTablesValid)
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
    recordDropped = false;
    const QString image = imagePath(imageFile);
    const auto built = builtImages.constFind(image);
    const bool same = built != builtImages.constEnd() && built->digest == fileDigest(image);
    inUse = same ? built->record : DebugRecord();
    return inUse.debugTablesValid;
}

void KTProject::dropRecord()
{
    pinRecord();
    recordInstalled = false;
    recordDropped = true;
    inUse = DebugRecord();
}
