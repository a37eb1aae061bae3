// The project's debug record: the record in use and the latest reading.

#include "ktproject.h"

#include "projecthost.h"
#include "recordfile.h"
#include "recordrelease.h"

#include "afterread.h"
#include "besidewindow.h"

#include <QDir>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace {

// The files digests names that changed on disk (RecordKeeper::changedSources),
// read beside the window from copies.
QString changedSources(const QHash<QString, QByteArray>& digests, const QString& folder)
{
    DebugRecord named;
    named.debugSourceDigests = digests;
    return RecordKeeper::changedSources(named, folder);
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

void KTProject::publishReading(bool giveBack)
{
    // The record replaced may be the last holder of large tables (a project
    // read's, a million macros); at a build's end the memory its reading
    // freed is given back after them.
    DebugRecord replaced;
    if (!recordPinned) {
        replaced = std::move(inUse);
        inUse = reading;
    }
    releaseRecord(std::move(replaced), giveBack);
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
    // A read under way beside the window holds the record for the session as
    // it ends (completeRead).
    if (AfterRead::recordAwaitsRead(this) && host && host->readsInBackground())
        return;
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
        // Kept beside the image for its upload in a later session; the
        // file is written beside the window's thread.
        records.built(path, imagePath(binaryPath), RecordFile::Owner{name, target, {}}, reading,
                      [this](const QString& error) {
                          if (host)
                              host->printOutput("Info: the debug information of this build is kept for this "
                                                "session only: " + error);
                      });
    }
    publishReading(true);
    if (!recordPinned) {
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

void KTProject::uploadStarts(const QString& imageFile, const QByteArray& bytes)
{
    records.uploadStarts(path, imagePath(imageFile), RecordFile::Owner{name, target, {}}, bytes);
}

bool KTProject::installRecord(const QString& imageFile, const QByteArray& uploaded, const DebugRecord* kept)
{
    // The record in use is replaced whole: no project read need end first.
    recordPinned = true;
    recordDropped = false;
    const RecordKeeper::Choice choice = records.choose(path, RecordFile::Owner{name, target, {}}, imageFile,
                                                       imagePath(imageFile), uploaded, kept, &inUse);
    recordInstalled = choice.ours;
    if (!choice.said.isEmpty() && host)
        host->printOutput(choice.said);
    if (inUse.debugTablesValid && host) {
        // Breakpoints go into the tabs of the project's sources the program
        // was built from (a record naming a million others costs nothing).
        for (const QVector<QString>* list : {&cSources, &aSources, &headers})
            for (const QString& file : *list)
                if (inUse.debugSourceDigests.contains(file))
                    host->setEditorDebuggable(imagePath(file), true);
        // The files are read again beside the window (a record may name a
        // million, or one large file many ways); the line is said once that
        // read ends, while the record it was made for is still in use.
        const QHash<QString, QByteArray> digests = inUse.debugSourceDigests;
        QPointer<KTProject> self(this);
        // The project may outlive its window (and so its host).
        QPointer<QWidget> window(host->dialogParent());
        const bool windowed = !window.isNull();
        BesideWindow::run<QString>(
            [digests, folder = path]() { return changedSources(digests, folder); },
            [self = std::move(self), window = std::move(window), windowed, digests](const QString& changed) {
                if (!changed.isEmpty() && self && (!windowed || window) && self->host
                    && self->inUse.debugSourceDigests.isSharedWith(digests))
                    self->host->printOutput(RecordKeeper::changedLine(changed));
            });
    }
    return inUse.debugTablesValid;
}

QString KTProject::changedDebugSource(const DebugRecord& record) const
{
    return BesideWindow::await<QString>(
        [digests = record.debugSourceDigests, folder = path]() { return changedSources(digests, folder); });
}

void KTProject::dropRecord()
{
    records.uploadEnded();
    // Nothing of the read under way is kept: the record in use is emptied.
    recordPinned = true;
    recordInstalled = false;
    recordDropped = true;
    inUse = DebugRecord();
}
