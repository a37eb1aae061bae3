#ifndef DEFINESCAN_H
#define DEFINESCAN_H

// The names a C file defines (its macros and the functions it gives a body),
// found a line at a time, and a file's names read a piece at a time, so that
// a large file costs the window no more than a slice and its size in memory
// stays out of the read.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <QThread>

#include <atomic>
#include <memory>

class DefineScan
{
public:
    // The next line of the file; a name found is recorded with its line (from
    // 0) in lineOf, when given.
    void addLine(QString line, QHash<QString, int>* lineOf);
    QVector<QString> names;
    // A name a tab holds too is kept as the tab's string (namesharing.h).
    bool takeShared = false;
    // The names found before the file's tab offered its names are the scan's
    // own strings: once the read ends they take the tab's, until clock passes
    // ms (no clock: all at once); true once none is left.
    bool takeSharedBefore(const QElapsedTimer* clock, qint64 ms);

private:
    bool inBlock = false;   // inside a block comment
    QString lastText;       // the last line with text, comments blanked
    int number = 0;
    int firstShared = -1;   // the first name found as a tab's string
    int takenBefore = 0;    // of those before it, the ones taken since
};

// One file whose names are read in pieces.
struct DefinesRead
{
    QString file;
    QFile in;
    QByteArray carry;     // the unfinished last line
    DefineScan scan;   // the names only: what the project keeps of the file
    qint64 left = 0;      // bytes still to read (the size the file had when opened)
    // Reads up to about `bytes`; true once the whole file is read.
    bool readSome(qint64 bytes);

    // The rest of a file is read on a thread of its own (a line of megabytes
    // is one line of the scan); the window takes the names once it has ended.
    void readBeside();
    bool besideEnded() const;
    // Waits for the thread, ended early when stop; true when the file was read.
    bool endBeside(bool stop);
    ~DefinesRead();

private:
    std::unique_ptr<QThread> beside;
    std::atomic<bool> stopBeside{false};
    bool readWhole = false;
};

// The files whose names are still to be read, in order, the first under way.
struct DefinesQueue
{
    QStringList files;
    std::unique_ptr<DefinesRead> current;
    bool sliceQueued = false;
};

#endif // DEFINESCAN_H
