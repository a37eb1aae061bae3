#ifndef RECORDFILE_H
#define RECORDFILE_H

// The debug record of a Build Debug, kept beside the image it describes
// (debug/<target>.record beside debug/<target>.bin), so that an upload of
// that image in a later session, or by the project opened again, debugs it
// with the record of the build that wrote it. The file names the target and
// the image (relative to the project folder) of the build that wrote it and
// holds the image's digest and its own content's digest: a record of
// another target or image, or one changed since, is not taken. The project
// file's name is written too but owns nothing: a folder copied and its
// project file renamed keeps its records. The sources' digests in the
// record tell, after the upload, which source changed since its build.
//
// RecordKeeper is the one place that writes, reads and chooses a project's
// records: the kept one (the project opened again), the ones built in this
// session and the file beside an uploaded image.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "debugtables.h"

namespace RecordFile {

// Whose record a file is: the target and the image relative to the project
// folder, which a copied or moved folder keeps; the project's name (its
// project file's base name) is written for the reader of the file only.
struct Owner
{
    QString project;
    QString target;
    QString image;
};

// The largest record file taken, as large as any file read whole. A real
// project's record is far smaller; a larger file is taken as damaged, unread.
constexpr qint64 sizeLimit = qint64(64) << 20;
// The longest the window waits for the record read beside an upload; one
// not read by then is taken as one that cannot be read.
constexpr int readWaitMs = 10000;
// The most sources a record names (a program for 128 KB of flash has far
// fewer); one that names more is taken as damaged, so that an upload never
// walks a million of them on the window's thread.
constexpr int sourceLimit = 65536;
// The most sources the line of changed sources names; it counts the rest.
constexpr int changedNamesShown = 20;
// The deepest type a record may hold (members inside members); the type
// reader itself takes 64 bodies inside each other.
constexpr int typeDepthLimit = 1024;

// The record file of an image (an absolute path).
QString pathFor(const QString& image);

// SHA-1 of bytes, and of a file's bytes (empty when it cannot be read).
QByteArray digestOf(const QByteArray& bytes);
QByteArray digestOfFile(const QString& file);

// Writes the record of the image whose digest is given; false with the
// reason in *error.
bool write(const QString& projectPath, const QString& image, const Owner& owner, const QByteArray& imageDigest,
           const DebugRecord& record, QString* error);

enum class Found { None, Loaded, Moved, OtherImage, OtherProject, Damaged, TooLarge };
// The record kept beside image for the image bytes of imageDigest, written
// by owner. Reads the file in slices: its size bounds time and memory.
// Moved: the record of those bytes, written by a build of owner's target
// beside another path of the folder (moved there with its image); it is
// read, and whose sources it names decides whether it is taken.
Found read(const QString& image, const Owner& owner, const QByteArray& imageDigest, DebugRecord* record);

} // namespace RecordFile

class RecordKeeper
{
public:
    RecordKeeper();
    ~RecordKeeper();
    // A build of folder's project wrote image (an absolute path): its
    // reading is kept for this session and, with debug tables, in the file
    // beside it. The file is written beside the window's thread, from the
    // reading as it stands now; when the write ends without the file,
    // said is called on the window's thread with why it was not written.
    // A record kept for the session only then outlives this keeper (the
    // project closed by New Project and opened again) until the image is
    // built again.
    void built(const QString& folder, const QString& image, const RecordFile::Owner& owner,
               const DebugRecord& reading, std::function<void(const QString&)> said = {});
    // A record file still being written.
    bool writesRecord() const { return !writes.empty(); }
    // A write whose end the window's thread has not taken yet, whichever
    // keeper started it (one closed meanwhile too).
    static bool writesUnderWay();
    // A load of image (its bytes as read for the load) starts: the record
    // beside it is read meanwhile, beside the window's thread.
    void uploadStarts(const QString& folder, const QString& image, const RecordFile::Owner& owner,
                      const QByteArray& bytes);
    // The load did not end: its record is not wanted. A read still running
    // ends by itself; the window does not wait for it, here or at the next
    // upload.
    void uploadEnded();
    // A read started for a load is held, to be chosen or dropped.
    bool holdsRead() const { return bool(pending); }

    struct Choice
    {
        bool ours = true;   // the image is an output of the project
        QString said;       // the one line to print, if any
    };
    // The record for an upload of image (imageFile as the user named it)
    // whose bytes had the digest sent: kept (installed for it before), or
    // the one its Build Debug left, when the image is the project's own.
    Choice choose(const QString& folder, const RecordFile::Owner& owner, const QString& imageFile,
                  const QString& image, const QByteArray& sent, const DebugRecord* kept, DebugRecord* chosen);

    // The sources of record whose text differs from the one it was built
    // from, by now (digest of each), joined by commas in name order (the
    // first changedNamesShown, then how many more); empty when none does.
    static QString changedSources(const DebugRecord& record, const QHash<QString, QByteArray>& now);
    // The same, each source read on disk as the record names it (relative
    // to folder): a build in another window may have taken a file this
    // project's lists do not hold yet. Only files inside folder are read and
    // said, each once and by its plain name, however many ways it is spelt.
    static QString changedSources(const DebugRecord& record, const QString& folder);
    // The one line that names them at an upload and at the Debugger switch.
    static QString changedLine(const QString& sources);

private:
    struct BuiltImage
    {
        QByteArray digest;
        DebugRecord record;
        // The record file beside the image as this build left it (the
        // digest of its bytes; empty when there was none): another build
        // of the same image bytes from other sources (a second window of
        // the project) writes it anew, and its record is then the one of
        // the program on the MCU.
        QByteArray recordStamp;
    };
    QHash<QString, BuiltImage> builtImages;   // by absolute path
    // What a write of a record file beside the window's thread left.
    struct Written
    {
        QString image;
        BuiltImage done;
        bool lost = false;   // the file could not be written
        QString error;
    };
    struct Writing
    {
        std::shared_future<Written> done;
        std::function<void(const QString&)> said;
    };
    // The writes not taken yet, oldest first: each waits for the one
    // before it, so the last build's record is the one left in the file.
    std::vector<std::shared_ptr<Writing>> writes;
    // What a write's end finds of this keeper on the window's thread.
    struct Link;
    std::shared_ptr<Link> link;
    // Takes what a write left (on the window's thread): said only when
    // speak, never as the keeper goes.
    void take(const std::shared_ptr<Writing>& writing, bool speak);
    // Takes writing and those before it out of writes: into images when
    // given (the keeper's), into the session's records when lost.
    static void settle(std::vector<std::shared_ptr<Writing>>& writes, const std::shared_ptr<Writing>& writing,
                       QHash<QString, BuiltImage>* images, bool speak);
    // Takes every write, each waited for up to waitMs (the read's bound).
    void takeWrites(bool speak, int waitMs = RecordFile::readWaitMs);
    // The records of this run of the program whose file could not be
    // written, by image (links resolved), whichever keeper built them.
    static QHash<QString, BuiltImage>& sessionOnly();
    struct FileRead
    {
        QByteArray stamp;   // the record file's digest
        RecordFile::Found found = RecordFile::Found::None;
        std::shared_ptr<DebugRecord> record;
    };
    struct Pending
    {
        QString image;
        RecordFile::Owner owner;
        QByteArray digest;
        std::future<FileRead> read;
    };
    std::unique_ptr<Pending> pending;
};

#endif // RECORDFILE_H
