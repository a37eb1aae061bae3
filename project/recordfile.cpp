// The debug record of a Build Debug in a file beside its image.

#include "recordfile.h"

#include "debugtables.h"
#include "recordrelease.h"
#include "userfiles.h"
#include "besidewindow.h"
#include "releasebeside.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QByteArray magic = "TARVIK DEBUG RECORD\n";
// Raised whenever the layout of what is written changes: an older file is
// then taken as damaged, and Build Debug writes it anew.
const qint32 formatVersion = 2;

// Writes or reads every field of a record, in one order for both.
class Archive
{
public:
    Archive(QDataStream& stream, bool reading) : s(stream), reading(reading) {}

    void io(QString& v) { reading ? void(s >> v) : void(s << v); }
    void io(QByteArray& v) { reading ? void(s >> v) : void(s << v); }
    void io(qint32& v) { reading ? void(s >> v) : void(s << v); }
    void io(bool& v) { reading ? void(s >> v) : void(s << v); }

    template <class T> void io(QVector<T>& v)
    {
        qint32 n = v.size();
        if (!count(n))
            return;
        if (reading) {
            // Grown as elements are read: every element takes bytes of the
            // file, so a count that says more than it holds ends at its end.
            v.clear();
            for (qint32 k = 0; k < n && ok(); ++k) {
                T element;
                io(element);
                v.append(std::move(element));
            }
            return;
        }
        // Written through const access: shared data is not copied.
        for (qint32 k = 0; k < n && ok(); ++k)
            io(const_cast<T&>(qAsConst(v)[k]));
    }
    template <class M> void ioMap(M& m)
    {
        qint32 n = m.size();
        if (!count(n))
            return;
        if (!reading) {
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                io(const_cast<typename M::key_type&>(it.key()));
                io(const_cast<typename M::mapped_type&>(it.value()));
            }
            return;
        }
        m.clear();
        for (qint32 k = 0; k < n && ok(); ++k) {
            typename M::key_type key;
            typename M::mapped_type value;
            io(key);
            io(value);
            m.insert(key, value);
        }
    }
    template <class K, class V> void io(QHash<K, V>& m) { ioMap(m); }
    template <class K, class V> void io(QMap<K, V>& m) { ioMap(m); }

    void io(TypeNode& n)
    {
        // Members inside members: a depth no type has ends the read.
        if (++depth > RecordFile::typeDepthLimit)
            s.setStatus(QDataStream::ReadCorruptData);
        if (ok()) {
            io(n.name), io(n.kind), io(n.size), io(n.count), io(n.bitLow), io(n.bitHigh), io(n.names);
            io(n.members), io(n.offsets), io(n.align), io(n.isArray), io(n.innerCounts), io(n.isSigned);
        }
        --depth;
    }
    void io(BlockDeclaration& d)
    {
        io(d.name), io(d.line), io(d.endLine), io(d.blockLine), io(d.node), io(d.isStatic);
    }
    void io(FunctionRecord& f)
    {
        io(f.name), io(f.file), io(f.line), io(f.endLine), io(f.startAddress), io(f.endAddress), io(f.unit);
    }
    void io(CodeWordRecord& w)
    {
        io(w.fileIndex), io(w.line), io(w.lineKind), io(w.functionIndex), io(w.targetAddress), io(w.target);
        io(w.sourceText), io(w.codeText), io(w.file), io(w.midLine), io(w.tableTargets);
    }
    void io(DataSymbol& d)
    {
        io(d.section), io(d.offset), io(d.scope), io(d.function), io(d.variable), io(d.line);
    }
    void io(ScopedLocal& l) { io(l.name), io(l.line), io(l.offset); }
    void io(DebugRecord& r)
    {
        io(r.debugSourceFiles), io(r.objectSources), io(r.lineAddresses), io(r.variables), io(r.functions);
        io(r.functionIndex), io(r.fileCodeWords), io(r.codeWords), io(r.labelAddresses), io(r.textAddresses);
        io(r.buildOutput), io(r.assemblyTexts), io(r.assemblyLines), io(r.dataSymbols), io(r.staticFunctions);
        io(r.scopedLocals), io(r.debugBuildStarted);
        io(r.declarations), io(r.types), io(r.blockDeclarations), io(r.defines), io(r.debugTablesValid);
        io(r.debugSourceDigests);
    }

    bool ok() const { return s.status() == QDataStream::Ok; }

private:
    // A count read is at most the elements the bytes left can hold (each
    // takes four bytes or more): a damaged one ends the read.
    bool count(qint32& n)
    {
        io(n);
        if (reading && (n < 0 || n > s.device()->bytesAvailable() / 4))
            s.setStatus(QDataStream::ReadCorruptData);
        return ok();
    }

    QDataStream& s;
    const bool reading;
    int depth = 0;
};

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// A path with its links resolved, or cleaned when it does not exist.
QString realPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// A source name as one piece of a line (below).
QString oneLine(const QString& name);

// The image's path relative to the project folder, links resolved; empty
// when it lies outside the folder.
QString imageIn(const QString& folder, const QString& image)
{
    const QString base = realPath(folder) + "/";
    const QString file = realPath(image);
    return folder.isEmpty() || !file.startsWith(base) ? QString() : file.mid(base.size());
}

// Record writes under way, whichever keeper started them. The program's
// end waits for them (a bounded time): a write in flight at Exit completes,
// and no temporary file of it is left beside the record.
struct Flight
{
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
};
Flight& flight()
{
    static Flight writes;
    return writes;
}
// True once none is left, false when boundMs passed first.
bool writesEnd(int boundMs)
{
    std::unique_lock<std::mutex> hold(flight().lock);
    return flight().ended.wait_for(hold, std::chrono::milliseconds(boundMs), [] { return flight().count == 0; });
}
void waitForWritesInFlight()
{
    writesEnd(3 * RecordFile::readWaitMs);
}

// Writes started and not taken yet on the window's thread (any keeper's).
int unsettled = 0;

} // namespace

namespace RecordFile {

QString pathFor(const QString& image)
{
    const QFileInfo info(image);
    return info.path() + "/" + info.completeBaseName() + ".record";
}

QByteArray digestOf(const QByteArray& bytes)
{
    return sha1(bytes);
}

QByteArray digestOfFile(const QString& file)
{
    // A piece at a time: a header of many megabytes is never held whole.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    return UserFiles::readPieces(file, [&hash](const QByteArray& piece) { hash.addData(piece); }, nullptr,
                                 UserFiles::defaultReadLimit, UserFiles::Say::Quiet)
        ? hash.result()
        : QByteArray();
}

bool write(const QString& projectPath, const QString& image, const Owner& owner, const QByteArray& imageDigest,
           const DebugRecord& record, QString* error)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << owner.project << owner.target << owner.image;
        Archive(out, false).io(const_cast<DebugRecord&>(record));
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out.writeRawData(magic.constData(), magic.size());
    out << formatVersion << imageDigest << sha1(payload) << payload;
    return UserFiles::write(projectPath, pathFor(image), bytes, error);
}

Found read(const QString& image, const Owner& owner, const QByteArray& imageDigest, DebugRecord* record)
{
    const QString path = pathFor(image);
    if (!QFileInfo::exists(path))
        return Found::None;
    // A pipe or a device is never opened, also one put in the file's place
    // after the look: the open does not wait, and what it opened is looked at.
    QFile file;
    if (!UserFiles::openRead(path, &file, nullptr, std::numeric_limits<qint64>::max(), UserFiles::Say::Quiet))
        return Found::Damaged;
    if (file.size() > sizeLimit)
        return Found::TooLarge;
    if (file.read(magic.size()) != magic)
        return Found::Damaged;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_15);
    qint32 version = 0;
    QByteArray forImage, payloadDigest;
    quint32 length = 0;
    in >> version >> forImage >> payloadDigest >> length;
    const qint64 start = file.pos();
    if (in.status() != QDataStream::Ok || version != formatVersion || length != quint64(file.size() - start))
        return Found::Damaged;
    // The content's digest, a slice at a time, before a field is taken.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (QByteArray slice; !(slice = file.read(1 << 20)).isEmpty();)
        digest.addData(slice);
    if (digest.result() != payloadDigest || !file.seek(start))
        return Found::Damaged;
    QDataStream fields(&file);
    fields.setVersion(QDataStream::Qt_5_15);
    Owner writer;
    fields >> writer.project >> writer.target >> writer.image;
    if (fields.status() != QDataStream::Ok)
        return Found::Damaged;
    if (writer.target != owner.target)
        return Found::OtherProject;
    if (imageDigest.isEmpty() || forImage != imageDigest)
        return Found::OtherImage;
    DebugRecord loaded;
    Archive reader(fields, true);
    reader.io(loaded);
    if (!reader.ok() || !file.atEnd() || loaded.debugSourceDigests.size() > sourceLimit)
        return Found::Damaged;
    *record = std::move(loaded);
    return writer.image == owner.image ? Found::Loaded : Found::Moved;
}

} // namespace RecordFile

// What a write's end finds of its keeper, on the window's thread: the
// keeper, until it goes; then the writes it left unfinished, oldest first.
struct RecordKeeper::Link
{
    RecordKeeper* keeper = nullptr;
    std::vector<std::shared_ptr<Writing>> left;
};

RecordKeeper::RecordKeeper() : link(std::make_shared<Link>())
{
    link->keeper = this;
}

RecordKeeper::~RecordKeeper()
{
    link->keeper = nullptr;
    // The writes ended by now are taken; one still running ends beside the
    // window, into a temporary file renamed whole, and is taken once its
    // thread has ended (a record the file could not take then stays for the
    // session): the window does not wait for it.
    takeWrites(false, 0);
    link->left = std::move(writes);
    // The records of this session's builds share the project's tables: the
    // last holder frees them beside the window too.
    for (BuiltImage& built : builtImages)
        releaseRecord(std::move(built.record));
}

QHash<QString, RecordKeeper::BuiltImage>& RecordKeeper::sessionOnly()
{
    static QHash<QString, BuiltImage> images;
    return images;
}

void RecordKeeper::built(const QString& folder, const QString& image, const RecordFile::Owner& owner,
                         const DebugRecord& reading, std::function<void(const QString&)> said)
{
    RecordFile::Owner writer = owner;
    writer.image = imageIn(folder, image);
    auto writing = std::make_shared<Writing>();
    writing->said = std::move(said);
    std::shared_future<Written> before;
    if (!writes.empty())
        before = writes.back()->done;
    // The tables are shared with the reading, not copied: a later change
    // of the reading copies what it changes.
    std::packaged_task<Written()> task([folder, image, writer, record = reading, before]() {
        if (before.valid())
            before.wait();
        Written written;
        written.image = image;
        written.done.digest = RecordFile::digestOfFile(image);
        written.lost = record.debugTablesValid && !writer.image.isEmpty()
            && !RecordFile::write(folder, image, writer, written.done.digest, record, &written.error);
        written.done.record = record;
        written.done.recordStamp = RecordFile::digestOfFile(RecordFile::pathFor(image));
        return written;
    });
    writing->done = task.get_future().share();
    writes.push_back(writing);
    std::weak_ptr<Writing> posted = writing;
    // The program's end waits for the write (Exit during a write).
    if (QCoreApplication::instance()) {
        qRemovePostRoutine(waitForWritesInFlight);
        qAddPostRoutine(waitForWritesInFlight);
    }
    {
        const std::lock_guard<std::mutex> hold(flight().lock);
        ++flight().count;
    }
    ++unsettled;
    ++BesideWindow::underWay;
    QThread* const thread = QThread::create([task = std::move(task)]() mutable {
        while (BesideWindow::held)
            QThread::msleep(1);
        task();
        --BesideWindow::underWay;
        const std::lock_guard<std::mutex> hold(flight().lock);
        --flight().count;
        flight().ended.notify_all();
    });
    thread->start();
    // Its end is taken on the window's thread once the thread has ended,
    // by this keeper or, when it has gone, with the writes it left.
    ReleaseBeside::whenEnded(thread, [thread, link = link, posted]() {
        if (const std::shared_ptr<Writing> writing = posted.lock()) {
            if (link->keeper)
                link->keeper->take(writing, true);
            else
                settle(link->left, writing, nullptr, false);
        }
        delete thread;
    });
}

bool RecordKeeper::writesUnderWay()
{
    return unsettled > 0;
}

void RecordKeeper::take(const std::shared_ptr<Writing>& writing, bool speak)
{
    settle(writes, writing, &builtImages, speak);
}

void RecordKeeper::settle(std::vector<std::shared_ptr<Writing>>& writes, const std::shared_ptr<Writing>& writing,
                          QHash<QString, BuiltImage>* images, bool speak)
{
    const auto at = std::find(writes.begin(), writes.end(), writing);
    if (at == writes.end())
        return;
    // The ones before it ended first.
    const std::vector<std::shared_ptr<Writing>> ended(writes.begin(), at + 1);
    writes.erase(writes.begin(), at + 1);
    // A record replaced may be the last holder of its tables (a million macros).
    const auto replace = [](QHash<QString, BuiltImage>& images, const QString& key) {
        const auto at = images.find(key);
        if (at != images.end())
            releaseRecord(std::move(at->record));
        return at;
    };
    for (const std::shared_ptr<Writing>& each : ended) {
        --unsettled;
        // Taken once, here: what the write left is moved out of it.
        Written written = std::move(const_cast<Written&>(each->done.get()));
        if (images) {
            replace(*images, written.image);
            images->insert(written.image, written.done);
        }
        const auto kept = replace(sessionOnly(), realPath(written.image));
        if (written.lost)
            sessionOnly().insert(realPath(written.image), written.done);
        else if (kept != sessionOnly().end())   // the file holds it now (or the build left no tables to debug with)
            sessionOnly().erase(kept);
        if (speak && written.lost && each->said)
            each->said(written.error);
        // Its keeper gone, the write may hold the last of the build's tables.
        if (!images && !written.lost)
            releaseRecord(std::move(written.done.record));
    }
}

void RecordKeeper::takeWrites(bool speak, int waitMs)
{
    while (!writes.empty()) {
        const std::shared_ptr<Writing> last = writes.back();
        if (last->done.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) {
            // Not written within the bound: the upload reads what the file
            // holds, and the write is taken when it ends.
            return;
        }
        take(last, speak);
    }
}

void RecordKeeper::uploadStarts(const QString& folder, const QString& image, const RecordFile::Owner& owner,
                                const QByteArray& bytes)
{
    pending.reset();
    RecordFile::Owner expected = owner;
    expected.image = imageIn(folder, image);
    if (expected.image.isEmpty())
        return;
    auto next = std::make_unique<Pending>();
    next->image = image;
    next->owner = expected;
    next->digest = sha1(bytes);
    // A thread of its own, left to end by itself: neither a new upload nor
    // the window's wait for the record ever waits for it without a bound.
    // After the record file this keeper still writes: the file the read
    // finds is the one the last build left.
    std::shared_future<Written> written;
    if (!writes.empty())
        written = writes.back()->done;
    std::packaged_task<FileRead()> task([image, expected, digest = next->digest, written]() {
        // A write the keeper of this project closed meanwhile left too.
        writesEnd(RecordFile::readWaitMs);
        if (written.valid())
            written.wait();
        FileRead done;
        done.stamp = RecordFile::digestOfFile(RecordFile::pathFor(image));
        done.record = std::make_shared<DebugRecord>();
        done.found = RecordFile::read(image, expected, digest, done.record.get());
        return done;
    });
    next->read = task.get_future();
    std::thread(std::move(task)).detach();
    pending = std::move(next);
}

void RecordKeeper::uploadEnded()
{
    // The read's thread is detached and its future never blocks when it
    // goes: dropping it leaves the read to end by itself.
    pending.reset();
}

RecordKeeper::Choice RecordKeeper::choose(const QString& folder, const RecordFile::Owner& owner,
                                          const QString& imageFile, const QString& image, const QByteArray& sent,
                                          const DebugRecord* kept, DebugRecord* chosen)
{
    const std::shared_ptr<Pending> started = std::move(pending);
    Choice choice;
    *chosen = DebugRecord();
    if (kept) {
        *chosen = *kept;
        return choice;
    }
    // The record of a build whose file is still written (by this keeper,
    // or by the keeper of this project closed meanwhile and opened again):
    // this upload may be of its image. Its end is waited for beside the
    // window, within the read's bound.
    if (!writes.empty() || unsettled > 0) {
        BesideWindow::await<bool>([]() { return writesEnd(RecordFile::readWaitMs); });
        takeWrites(true, 0);
    }
    // Only the project's own output: never an image of another folder,
    // whatever record lies beside it.
    RecordFile::Owner expected = owner;
    expected.image = imageIn(folder, image);
    const QString notOurs = "Info: the program on the MCU is not an upload of " + owner.project + " (" + imageFile;
    const QString readsNothing = "): p and the Variables tab read nothing of it; upload its Build Debug to debug it";
    if (expected.image.isEmpty()) {
        choice.ours = false;
        choice.said = notOurs + " lies outside its folder" + readsNothing;
        return choice;
    }
    // The image's digest and the record file beside it (read as the load
    // began, or its digest now), beside the window: the read may take up
    // to its bound.
    struct Looked
    {
        QByteArray digest;
        bool readAtStart = false;
        FileRead read;
    };
    const Looked looked = BesideWindow::await<Looked>([started, image, sent, expected]() {
        Looked l;
        l.digest = sent.isEmpty() ? RecordFile::digestOfFile(image) : sent;
        l.readAtStart = started && started->image == image && started->digest == l.digest
            && started->owner.target == expected.target && started->owner.image == expected.image;
        if (l.readAtStart
            && started->read.wait_for(std::chrono::milliseconds(RecordFile::readWaitMs)) == std::future_status::ready) {
            l.read = started->read.get();
        } else {
            // A read not done within its bound is taken as a record that
            // cannot be read.
            if (l.readAtStart)
                l.read.found = RecordFile::Found::Damaged;
            l.read.stamp = RecordFile::digestOfFile(RecordFile::pathFor(image));
        }
        return l;
    });
    const QByteArray& digest = looked.digest;
    const FileRead& read = looked.read;
    // Built by this project object, or kept for the session only by an
    // earlier one of the same folder, while no later build of the same
    // bytes (another window's) wrote the record file since.
    const auto builtHere = [&](const QHash<QString, BuiltImage>& images, const QString& key) {
        const auto built = images.constFind(key);
        if (built == images.constEnd() || built->digest != digest || digest.isEmpty()
            || built->recordStamp != read.stamp)
            return false;
        *chosen = built->record;
        return true;
    };
    if (builtHere(builtImages, image) || builtHere(sessionOnly(), realPath(image)))
        return choice;
    // The record of the Build Debug that wrote the image, in whichever
    // session or project object that build ran, read beside the window;
    // one moved with its image is taken when every source it names is a
    // file of this project's folder.
    struct Taken
    {
        RecordFile::Found found = RecordFile::Found::None;
        std::shared_ptr<DebugRecord> record;
        QStringList missing;
    };
    Taken taken = BesideWindow::await<Taken>([looked, image, expected, folder]() {
        Taken t;
        t.found = looked.read.found;
        t.record = looked.read.record;
        if (!looked.readAtStart) {
            t.record = std::make_shared<DebugRecord>();
            t.found = RecordFile::read(image, expected, looked.digest, t.record.get());
        }
        if (t.found != RecordFile::Found::Moved || !t.record)
            return t;
        const QString base = realPath(folder) + "/";
        for (auto it = t.record->debugSourceDigests.constBegin(); it != t.record->debugSourceDigests.constEnd();
             ++it) {
            const QString source = QDir::cleanPath(QDir(folder).absoluteFilePath(it.key()));
            if (!QFileInfo(source).isFile() || !realPath(source).startsWith(base))
                t.missing << oneLine(it.key());
        }
        return t;
    });
    const RecordFile::Found found = taken.found;
    if (taken.record
        && (!looked.readAtStart || found == RecordFile::Found::Loaded || found == RecordFile::Found::Moved))
        *chosen = std::move(*taken.record);
    const QString record = QDir(folder).relativeFilePath(RecordFile::pathFor(image));
    const QString fix = ": the debugger has no debug information for the program on the MCU; run Build Debug "
                        "and upload the program";
    switch (found) {
    case RecordFile::Found::Moved: {
        // Moved with its image: taken when every source it names is a
        // file of this project's folder (looked at above).
        QStringList& missing = taken.missing;
        if (missing.isEmpty())
            break;
        missing.sort();
        const int shown = qMin(int(missing.size()), RecordFile::changedNamesShown);
        QString names = QStringList(missing.mid(0, shown)).join(", ");
        if (missing.size() > shown)
            names += " and " + QString::number(missing.size() - shown) + " more";
        *chosen = DebugRecord();
        choice.said = "Info: the debug record " + record + " of " + imageFile + " moved with it, but names sources "
            + "that are not files of " + owner.project + " (" + names + ")" + fix;
        break;
    }
    case RecordFile::Found::OtherProject:
        choice.ours = false;
        choice.said = notOurs + " was built by another project" + readsNothing;
        break;
    case RecordFile::Found::OtherImage:
        choice.said = "Info: " + imageFile + " is not the image its Build Debug left" + fix;
        break;
    case RecordFile::Found::Damaged:
        choice.said = "Info: the debug record " + record + " of " + imageFile + " cannot be read" + fix;
        break;
    case RecordFile::Found::TooLarge:
        choice.said = "Info: the debug record " + record + " of " + imageFile + " is larger than "
            + QString::number(RecordFile::sizeLimit >> 20) + " MB and is taken as damaged" + fix;
        break;
    default:
        break;
    }
    return choice;
}

namespace {

// A source name as one piece of a line: a control character (a line end
// in a crafted record) is shown by its code.
QString oneLine(const QString& name)
{
    QString shown;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += "\\x" + QString::number(c.unicode(), 16).rightJustified(2, '0');
        else
            shown += c;
    }
    return shown;
}

} // namespace

QString RecordKeeper::changedSources(const DebugRecord& record, const QString& folder)
{
    // Only the project's own files, each read once however the record
    // spells its name (./a.c, .//a.c); a name outside the folder (/etc/passwd,
    // ../../outside.c) is neither read nor said.
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    DebugRecord own;
    QHash<QString, QByteArray> now;
    for (auto it = record.debugSourceDigests.constBegin(); it != record.debugSourceDigests.constEnd(); ++it) {
        const QString clean = QDir::cleanPath(QDir::isAbsolutePath(it.key()) ? it.key() : root + "/" + it.key());
        if (!clean.startsWith(root + "/"))
            continue;
        const QString name = clean.mid(root.size() + 1);
        if (!now.contains(name))
            now.insert(name, RecordFile::digestOfFile(clean));
        // Spelt two ways with two digests: one of them is not the file's.
        const auto known = own.debugSourceDigests.constFind(name);
        if (known == own.debugSourceDigests.constEnd())
            own.debugSourceDigests.insert(name, it.value());
        else if (*known != it.value())
            own.debugSourceDigests.insert(name, now.value(name) == it.value() ? *known : it.value());
    }
    return changedSources(own, now);
}

QString RecordKeeper::changedSources(const DebugRecord& record, const QHash<QString, QByteArray>& now)
{
    // The first names in name order, and how many more: a record of a
    // million sources neither sorts them all nor makes a line of them.
    std::vector<QString> first;
    qint64 changed = 0;
    for (auto it = record.debugSourceDigests.constBegin(); it != record.debugSourceDigests.constEnd(); ++it) {
        if (now.value(it.key()) == it.value())
            continue;
        ++changed;
        if (first.size() < size_t(RecordFile::changedNamesShown)) {
            first.push_back(it.key());
            std::push_heap(first.begin(), first.end());
        } else if (it.key() < first.front()) {
            std::pop_heap(first.begin(), first.end());
            first.back() = it.key();
            std::push_heap(first.begin(), first.end());
        }
    }
    std::sort_heap(first.begin(), first.end());
    QStringList names;
    for (const QString& name : first)
        names << oneLine(name);
    QString line = names.join(", ");
    if (changed > qint64(first.size()))
        line += " and " + QString::number(changed - qint64(first.size())) + " more";
    return line;
}

QString RecordKeeper::changedLine(const QString& sources)
{
    return "Info: " + sources + " changed since the Build Debug of the program on the MCU: the yellow bar and the "
           "breakpoints in it may not match its text; Build Debug and upload to debug what you see";
}
