#ifndef DISKSTAMP_H
#define DISKSTAMP_H

#include <QFile>
#include <QString>

#include <sys/stat.h>

// What the file system tells of a file without reading it: its size, the
// times of its last write and of its last change of any kind, and its node.
// Whatever a program sets the write time to, a write moves the change time
// on; a file whose stamp stayed is taken as the version it was, to the
// clock's step (a few milliseconds).
struct DiskStamp
{
    qint64 size = -1;   // -1: no regular file there
    qint64 writtenNs = 0;
    qint64 changedNs = 0;
    quint64 node = 0;
    quint64 device = 0;

    // The stamp of the file a path names, links followed.
    static DiskStamp of(const QString& path)
    {
        DiskStamp stamp;
        struct stat info = {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return stamp;
        stamp.size = info.st_size;
        stamp.writtenNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        stamp.node = info.st_ino;
        stamp.device = info.st_dev;
        return stamp;
    }

    bool operator==(const DiskStamp& other) const
    {
        return size == other.size && writtenNs == other.writtenNs && changedNs == other.changedNs
               && node == other.node && device == other.device;
    }
    bool operator!=(const DiskStamp& other) const { return !(*this == other); }
};

#endif // DISKSTAMP_H
