#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QVariant>

#include <cerrno>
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

bool read(const QString& path, QByteArray* bytes, QString* problem, qint64 limit, Say say)
{
    bytes->clear();
    auto refuse = [&](const QString& why) {
        if (problem)
            *problem = notReadMessage(path, why);
        if (say == Say::Once)
            sayOnce(notReadMessage(path, why));
        return false;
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
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("it is " + kindOfMode(st.st_mode) + ", not a regular file");
    }
    if (st.st_size > limit) {
        ::close(fd);
        return refuse("it is larger than " + megabytes(limit));
    }
    bytes->resize(int(st.st_size));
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
        return refuse("it is larger than " + megabytes(limit));
    }
    bytes->resize(int(got));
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

bool write(const QString& base, const QString& path, const QByteArray& bytes, QString* error)
{
    QString target;
    const QString refusal = prepareWrite(base, path, &target);
    if (!refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush() || !out.commit()) {
        if (error)
            *error = out.errorString().isEmpty() ? QString("the file system refused the text") : out.errorString();
        out.cancelWriting();
        return false;
    }
    return true;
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
