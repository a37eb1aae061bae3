#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFiles {

namespace {

QString kindOfMode(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

struct Reporter
{
    QMutex mutex;
    QPointer<QObject> owner;
    std::function<void(const QString&)> report;
    QSet<QString> said;
};

Reporter& reporter()
{
    static Reporter r;
    return r;
}

bool isUnder(const QString& folder, const QString& path)
{
    return path == folder || path.startsWith(folder + "/");
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'g', 3) + " MB";
}

} // namespace

QString strangeKind(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    struct stat lst;
    const bool linked = ::lstat(name.constData(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (::stat(name.constData(), &st) != 0)
        return linked ? "a symbolic link that leads nowhere" : QString();
    if (S_ISREG(st.st_mode))
        return QString();
    const QString kind = kindOfMode(st.st_mode);
    return linked ? "a symbolic link to " + QFileInfo(path).symLinkTarget() + ", which is " + kind : kind;
}

bool isRegularFile(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString notReadMessage(const QString& path, const QString& why)
{
    return path + " is not read: " + why + ".";
}

void setReporter(QObject* owner, std::function<void(const QString&)> report)
{
    Reporter& r = reporter();
    QMutexLocker lock(&r.mutex);
    r.owner = owner;
    r.report = std::move(report);
    r.said.clear();
}

bool sayOnce(const QString& message)
{
    Reporter& r = reporter();
    QPointer<QObject> owner;
    std::function<void(const QString&)> report;
    {
        QMutexLocker lock(&r.mutex);
        if (r.said.contains(message))
            return false;
        r.said.insert(message);
        owner = r.owner;
        report = r.report;
    }
    // Said on the owner's thread, outside the lock.
    if (owner && report)
        QMetaObject::invokeMethod(owner, [report, message] { report(message); }, Qt::AutoConnection);
    return true;
}

namespace {

// A file not read, for the reason why: said as the caller asks.
void refuseRead(const QString& path, const QString& why, QString* problem, Say say)
{
    if (problem)
        *problem = notReadMessage(path, why);
    if (say == Say::Once)
        sayOnce(notReadMessage(path, why));
}

// Opens a regular file of at most limit bytes for reading: its descriptor, or -1.
int openRegular(const QString& path, QString* problem, qint64 limit, Say say, qint64* size)
{
    auto refuse = [&](const QString& why) {
        refuseRead(path, why, problem, say);
        return -1;
    };
    const QString kind = strangeKind(path);
    if (!kind.isEmpty())
        return refuse("it is " + kind + ", not a regular file");
    // Never blocks in open(): what took the place of the file since the
    // look above is seen by fstat.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (problem)
            *problem = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("it is " + kindOfMode(st.st_mode) + ", not a regular file");
    }
    if (st.st_size > limit) {
        ::close(fd);
        return refuse("it is larger than " + megabytes(limit));
    }
    *size = st.st_size;
    return fd;
}

} // namespace

bool openRead(const QString& path, QFile* file, QString* problem, qint64 limit, Say say)
{
    qint64 size = 0;
    const int fd = openRegular(path, problem, limit, say, &size);
    return fd >= 0 && file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

bool read(const QString& path, QByteArray* bytes, QString* problem, qint64 limit, Say say)
{
    bytes->clear();
    qint64 size = 0;
    const int fd = openRegular(path, problem, limit, say, &size);
    if (fd < 0)
        return false;
    // One byte more than the file has: the read that fills the rest sees
    // its end, and the bytes are never moved to a larger buffer. A file that
    // grows meanwhile still grows the buffer.
    bytes->resize(int(qMin<qint64>(limit + 1, size + 1)));
    qint64 got = 0;
    for (;;) {
        if (got == bytes->size()) {
            if (bytes->size() > limit)
                break;
            bytes->resize(int(qMin<qint64>(limit + 1, qMax<qint64>(4096, 2 * got))));
        }
        const ssize_t n = ::read(fd, bytes->data() + got, size_t(bytes->size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > limit) {
        bytes->clear();
        refuseRead(path, "it is larger than " + megabytes(limit), problem, say);
        return false;
    }
    bytes->resize(int(got));
    return true;
}

bool readPieces(const QString& path, const std::function<void(const QByteArray&)>& take, QString* problem,
                qint64 limit, Say say)
{
    qint64 size = 0;
    const int fd = openRegular(path, problem, limit, say, &size);
    if (fd < 0)
        return false;
    // On the stack: no allocation, so a read beside the window never holds
    // the C library's lock that the window's allocations wait for.
    char piece[pieceBytes];
    qint64 got = 0;
    while (got <= limit) {
        const ssize_t n = ::read(fd, piece, size_t(qMin<qint64>(pieceBytes, limit + 1 - got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
        take(QByteArray::fromRawData(piece, int(n)));
    }
    ::close(fd);
    if (got > limit) {
        refuseRead(path, "it is larger than " + megabytes(limit), problem, say);
        return false;
    }
    return true;
}

QByteArray contents(const QString& path, qint64 limit)
{
    QByteArray bytes;
    read(path, &bytes, nullptr, limit);
    return bytes;
}

QString linkedFolder(const QString& base, const QString& folder, bool* outside)
{
    if (outside)
        *outside = false;
    if (base.isEmpty())
        return QString();
    const QString home = QFileInfo(base).canonicalFilePath();
    QString clean = QDir::cleanPath(folder);
    if (QDir::isAbsolutePath(clean))
        clean = QDir(base).relativeFilePath(clean);
    if (clean == ".." || clean.startsWith("../") || QDir::isAbsolutePath(clean)) {
        if (outside)
            *outside = true;
        return QString();
    }
    QString way;
    for (const QString& part : clean.split('/', Qt::SkipEmptyParts)) {
        if (part == ".")
            continue;
        way += (way.isEmpty() ? "" : "/") + part;
        const QFileInfo info(home + "/" + way);
        if (!info.isSymLink())
            continue;
        const QString target = info.canonicalFilePath();
        if (target.isEmpty() || !isUnder(home, target))
            return way;
    }
    return QString();
}

QString prepareWrite(const QString& base, const QString& path, QString* target)
{
    const QString full = QDir::cleanPath(QDir::isAbsolutePath(path) || base.isEmpty() ? path
                                                                                        : QDir(base).filePath(path));
    if (target)
        *target = full;
    const QFileInfo place(full);
    const QString home = base.isEmpty() ? QString() : QFileInfo(base).canonicalFilePath();
    bool outside = true;
    if (!home.isEmpty()) {
        const QString folder = linkedFolder(base, place.absolutePath(), &outside);
        if (!folder.isEmpty())
            return full + " is not written: the folder " + folder + " on its way is a symbolic link to "
                   + QFileInfo(QDir(base).filePath(folder)).symLinkTarget() + ", outside the folder " + base + ".";
    }
    const QString kind = strangeKind(full);
    if (!place.isSymLink()) {
        if (!kind.isEmpty())
            return full + " is not written: it is " + kind + ", not a regular file.";
        return QString();
    }
    // A link to a regular file of the folder (or, for a file outside it,
    // anywhere) is written through; any other is replaced.
    const QString leadsTo = place.canonicalFilePath();
    if (kind.isEmpty() && !leadsTo.isEmpty() && (outside || isUnder(home, leadsTo))) {
        if (target)
            *target = leadsTo;
        return QString();
    }
    const QString was = place.symLinkTarget();
    if (!QFile::remove(full))
        return full + " is not written: it is a symbolic link to " + was + " that cannot be replaced.";
    sayOnce(full + " was a symbolic link to " + was + (kind.isEmpty() ? ", outside the folder " + base : ", " + kind)
            + ": it is written as a file of its own.");
    return QString();
}

namespace {

thread_local int writeErrno = 0;

QString osError(int err)
{
    writeErrno = err;
    return QString::fromLocal8Bit(std::strerror(err));
}

// The folder a file is written in, held open: what is written lands in the
// folder that was checked, even when its name is taken by a link meanwhile.
struct Folder
{
    int fd = -1;
    QByteArray name;   // the file's name in it
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString openFolder(const QString& base, const QString& full, Folder* folder)
{
    const QFileInfo place(full);
    folder->name = QFile::encodeName(place.fileName());
    folder->fd = ::open(QFile::encodeName(place.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder->fd < 0)
        return full + " is not written: its folder " + place.absolutePath() + " cannot be opened ("
               + osError(errno) + ").";
    // A folder of base must still be one as it was opened (not as its name
    // reads now).
    const QString home = base.isEmpty() ? QString() : QFileInfo(base).canonicalFilePath();
    const QString named = QDir::cleanPath(QFileInfo(base).absoluteFilePath());
    if (home.isEmpty() || !isUnder(named, QDir::cleanPath(place.absolutePath())))
        return QString();
    const QString opened = QFileInfo(QString("/proc/self/fd/%1").arg(folder->fd)).symLinkTarget();
    if (!opened.isEmpty() && !isUnder(home, opened)) {
        writeErrno = 0;
        return full + " is not written: its folder is now " + opened + ", outside the folder " + base + ".";
    }
    return QString();
}

// The bytes in a new file of the folder under a name of its own; its name
// in *temp. mode: the permissions to give it, 0 for a new file's own.
bool writeTemp(const Folder& folder, const QByteArray& bytes, mode_t mode, QByteArray* temp, QString* error)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 64; ++attempt) {
        *temp = folder.name + ".";
        for (int k = 0; k < 6; ++k)
            *temp += digits[QRandomGenerator::global()->bounded(int(sizeof digits - 1))];
        fd = ::openat(folder.fd, temp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            *error = osError(errno);
            return false;
        }
    }
    if (fd < 0) {
        *error = osError(EEXIST);
        return false;
    }
    int failed = 0;
    if (mode != 0 && ::fchmod(fd, mode) != 0)
        failed = errno;
    for (qint64 done = 0; !failed && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed = n < 0 ? errno : EIO;
        else
            done += n;
    }
    if (!failed && ::fsync(fd) != 0)
        failed = errno;
    if (::close(fd) != 0 && !failed)
        failed = errno;
    if (failed) {
        ::unlinkat(folder.fd, temp->constData(), 0);
        *error = osError(failed);
        return false;
    }
    return true;
}

} // namespace

int lastWriteError()
{
    return writeErrno;
}

bool write(const QString& base, const QString& path, const QByteArray& bytes, QString* error)
{
    writeErrno = 0;
    QString target;
    const QString refusal = prepareWrite(base, path, &target);
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    Folder folder;
    QString problem = openFolder(base, target, &folder);
    // The file keeps its permissions; one that may not be written is not
    // replaced.
    struct stat st;
    mode_t mode = 0;
    if (problem.isEmpty() && ::fstatat(folder.fd, folder.name.constData(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
        if (::faccessat(folder.fd, folder.name.constData(), W_OK, 0) != 0)
            problem = "Existing file " + target + " is not writable (" + osError(errno) + ")";
    }
    QByteArray temp;
    // The new text takes the name whatever stands there now: a link planted
    // meanwhile is replaced, never written through.
    if (problem.isEmpty() && writeTemp(folder, bytes, mode, &temp, &problem)
        && ::renameat(folder.fd, temp.constData(), folder.fd, folder.name.constData()) != 0) {
        problem = osError(errno);
        ::unlinkat(folder.fd, temp.constData(), 0);
    }
    if (!problem.isEmpty() && error)
        *error = problem;
    return problem.isEmpty();
}

bool createNew(const QString& path, const QByteArray& bytes, QString* error, bool* taken)
{
    writeErrno = 0;
    if (taken)
        *taken = false;
    Folder folder;
    QString problem = openFolder(QString(), path, &folder);
    QByteArray temp;
    if (problem.isEmpty() && writeTemp(folder, bytes, 0, &temp, &problem)) {
        // Takes the name only while nothing has it: a link that appeared
        // meanwhile is neither replaced nor written through.
        int done = ::renameat2(folder.fd, temp.constData(), folder.fd, folder.name.constData(), RENAME_NOREPLACE);
        if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
            done = ::linkat(folder.fd, temp.constData(), folder.fd, folder.name.constData(), 0);
            if (done == 0)
                ::unlinkat(folder.fd, temp.constData(), 0);
        }
        if (done != 0) {
            const int err = errno;
            ::unlinkat(folder.fd, temp.constData(), 0);
            if (taken)
                *taken = err == EEXIST;
            problem = err == EEXIST ? path + " was taken meanwhile" : osError(err);
        }
    }
    if (!problem.isEmpty() && error)
        *error = problem;
    return problem.isEmpty();
}

bool moveRegular(const QString& from, const QString& to, QString* error)
{
    writeErrno = 0;
    Folder folder;
    QString problem = openFolder(QString(), from, &folder);
    const QByteArray target = QFile::encodeName(QFileInfo(to).fileName());
    struct stat there;
    if (problem.isEmpty()) {
        if (::fstatat(folder.fd, folder.name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there.st_mode))
            problem = from + " is not moved: it is no regular file";
        else if (::fstatat(folder.fd, target.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode))
            problem = to + " is not replaced: it is no regular file";
        else if (::renameat(folder.fd, folder.name.constData(), folder.fd, target.constData()) != 0)
            problem = from + " could not be moved to " + to + " (" + osError(errno) + ")";
    }
    if (!problem.isEmpty() && error)
        *error = problem;
    return problem.isEmpty();
}

namespace {
const char* const LogPathProperty = "userFilesLogPath";
}

bool openLog(QFile& file, const QString& path, bool append, QString* reason)
{
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (file.isOpen())
        file.close();
    const QString kind = strangeKind(path);
    if (!kind.isEmpty())
        return refuse(kind == "a folder" ? QString("Is a directory") : "it is " + kind + ", not a regular file");
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("it is " + (known ? kindOfMode(st.st_mode) : QString("no regular file")) + ", not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    // A file opened by its descriptor has no name of its own.
    file.setProperty(LogPathProperty, path);
    return true;
}

QString logPath(const QFile& file)
{
    if (!file.isOpen())
        return QString();
    return file.fileName().isEmpty() ? file.property(LogPathProperty).toString() : file.fileName();
}

} // namespace UserFiles
