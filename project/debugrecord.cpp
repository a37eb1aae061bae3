// The project's debug record: the record in use and the latest reading.

#include "ktproject.h"

#include "projecthost.h"
#include "recordfile.h"

#include <QDir>
#include <utility>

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
        const QByteArray digest = RecordFile::digestOf(image);
        builtImages.insert(image, BuiltImage{digest, reading});
        // Kept beside the image for its upload in a later session.
        QString error;
        if (reading.debugTablesValid && !path.isEmpty() && host
            && !RecordFile::write(path, image, digest, reading, &error))
            host->printOutput("Info: the debug information of this build is kept for this session only: " + error);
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

bool KTProject::installRecord(const QString& imageFile, const QByteArray& uploaded, const DebugRecord* kept)
{
    // The record in use is replaced whole: no project read need end first.
    recordPinned = true;
    recordInstalled = true;
    recordDropped = false;
    const QString image = imagePath(imageFile);
    const QByteArray digest = uploaded.isEmpty() ? RecordFile::digestOf(image) : uploaded;
    const auto built = builtImages.constFind(image);
    inUse = DebugRecord();
    if (kept) {
        inUse = *kept;
    } else if (built != builtImages.constEnd() && built->digest == digest && !digest.isEmpty()) {
        inUse = built->record;
    } else {
        // The record of the Build Debug that wrote the image, in whichever
        // session or project object that build ran.
        const RecordFile::Found found = RecordFile::read(image, digest, &inUse);
        const QString fix = ": the debugger has no debug information for the program on the MCU; run Build Debug "
                            "and upload the program";
        if (found == RecordFile::Found::OtherImage && host)
            host->printOutput("Info: " + imageFile + " is not the image its Build Debug left" + fix);
        else if (found == RecordFile::Found::Damaged && host)
            host->printOutput("Info: the debug record " + QDir(path).relativeFilePath(RecordFile::pathFor(image))
                              + " of " + imageFile + " cannot be read" + fix);
    }
    // Breakpoints go into the tabs of the sources the program was built from.
    if (inUse.debugTablesValid && host)
        for (auto it = inUse.debugSourceDigests.cbegin(); it != inUse.debugSourceDigests.cend(); ++it)
            host->setEditorDebuggable(imagePath(it.key()), true);
    return inUse.debugTablesValid;
}

void KTProject::dropRecord()
{
    pinRecord();
    recordInstalled = false;
    recordDropped = true;
    inUse = DebugRecord();
}
