#ifndef USERFILES_H
#define USERFILES_H

// The one reader and the one writer of the files in the user's folders
// (sources, headers, the project file, build records, kept compiler views
// and their keys, backups, generated sources, build outputs).
//
// Reading takes regular files only: a symbolic link is followed to what it
// names, which must be a regular file; a pipe, a device, a socket, a folder
// or a link that leads nowhere is never opened (so nothing can block the
// reader), and no more than a bound is read. Such a name is said once, as
// the reporter's message, and is taken as absent.
//
// Writing never goes through a link out of the folder it belongs to, never
// into a pipe or a device, and replaces the file only once the new text is
// complete beside it.

#include <QByteArray>
#include <QString>

#include <functional>

class QFile;
class QObject;

namespace UserFiles {

// The most a read takes of one file by default.
constexpr qint64 defaultReadLimit = qint64(64) << 20;

// What stands at the path when it is not a regular file ("a pipe", "a
// device", "a folder", "a socket", "a symbolic link that leads nowhere");
// empty for a regular file (through its links) and for nothing at all.
QString strangeKind(const QString& path);
// True when the path names a regular file, links followed.
bool isRegularFile(const QString& path);

// Reads the file whole (at most limit bytes). False when it is absent, is no
// regular file or is larger than the limit; the two last are said once and
// *problem tells why.
// Quiet: the caller says *problem itself (in a box of its own).
enum class Say { Once, Quiet };
bool read(const QString& path, QByteArray* bytes, QString* problem = nullptr, qint64 limit = defaultReadLimit,
          Say say = Say::Once);
// Reads the file a piece at a time, with read()'s checks and bound, never
// holding it whole: take sees each piece in order (at most pieceBytes, in a
// buffer that is reused: copy what is kept). False as read() says it; what
// take saw is then no text of the file.
constexpr int pieceBytes = 64 << 10;
bool readPieces(const QString& path, const std::function<void(const QByteArray&)>& take,
                QString* problem = nullptr, qint64 limit = defaultReadLimit, Say say = Say::Once);
// Opens the file for reading a piece at a time, with read()'s checks (a
// regular file of at most limit bytes when opened).
bool openRead(const QString& path, QFile* file, QString* problem = nullptr, qint64 limit = defaultReadLimit,
              Say say = Say::Once);
// The file's bytes, empty for anything read() refuses.
QByteArray contents(const QString& path, qint64 limit = defaultReadLimit);

// The message for a name that is taken for absent.
QString notReadMessage(const QString& path, const QString& why);

// Where the messages about names that were not read go (the output pane);
// each name with its reason is said once. The owner's going ends it.
void setReporter(QObject* owner, std::function<void(const QString&)> report);
// Says a message once (for the reporter's owner); false when said before.
bool sayOnce(const QString& message);

// The first folder on the way from base to folder (relative to base, or
// absolute inside it) that is a symbolic link leading out of base or
// nowhere: its name relative to base; empty when there is none. *outside
// is set when the folder itself lies outside base.
QString linkedFolder(const QString& base, const QString& folder, bool* outside = nullptr);

// Makes a place safe to write (an absolute path, or one relative to base):
// a folder on its way may not be a link that leads out of base; a link at
// the place that leads to a regular file inside base (or anywhere, when the
// file lies outside base) is written through, any other link is removed so
// that a file of the folder's own takes its place. *target is the file the
// bytes go to. Returns the refusal, empty when the place may be written.
QString prepareWrite(const QString& base, const QString& path, QString* target = nullptr);

// Writes the bytes to the file through prepareWrite: the new text is
// complete beside the file before it takes the file's place, in the folder
// that was checked; a link that appears at the name meanwhile is replaced,
// never written through. False with the reason in *error.
bool write(const QString& base, const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Makes a new file with the bytes; never replaces or writes through what
// has the name (a link that appears meanwhile included). False with the
// reason in *error; *taken when the name was taken.
bool createNew(const QString& path, const QByteArray& bytes, QString* error = nullptr, bool* taken = nullptr);

// Moves a regular file to another name of its folder, replacing a regular
// file or nothing there; a link, a pipe or a device at either name is
// neither moved nor replaced. False with the reason in *error.
bool moveRegular(const QString& from, const QString& to, QString* error = nullptr);

// The system's error number of the last write, createNew or moveRegular of this thread
// that failed on one (0 when the refusal was the writer's own).
int lastWriteError();
// Opens a log for writing (the UART log), from its start or appending: a
// regular file or a new one only. A pipe or a device is never opened, and
// the open never blocks (what took the file's place since the look is seen
// after it). False with the reason in *reason; the file stays closed then.
bool openLog(QFile& file, const QString& path, bool append, QString* reason);
// The path of a log that openLog opened; empty when it is not open.
QString logPath(const QFile& file);

} // namespace UserFiles

#endif // USERFILES_H
