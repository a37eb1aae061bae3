// The project's source set: start-up sources, system sources and modules,
// and the names that the project's C files define.

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QFileInfo>
#include <QTextStream>

#include "globals.h"
#include "ktproject.h"
#include "projecthost.h"
#include "projectsettings.h"
#include "definescan.h"
#include "namesharing.h"
#include "readbound.h"
#include "userfiles.h"

#include <algorithm>
#include <limits>

namespace {
const char* const entryVectored = "ktentryvec.s";
const char* const entryTable = "ktentrytab.s";
const char* const romLoadSet[] = {"ktentry4romload.s", "ktisr.s", "ktio.s"};
} // namespace

void KTProject::buildSourceSet(bool hadTargetAddress, const QString& lastTargetAddress,
                               bool hadDataAddress, const QString& lastDataAddress)
{
    // A listed file that is gone is said once in the output pane (the build
    // leaves it out), not read into an editor nor parsed.
    QVector<QString> presentCSources;
    for (const QVector<QString>* list : {&aSources, &cSources, &headers}) {
        for (const QString& file : *list) {
            if (QFileInfo(path + "/" + file).isFile()) {
                missingReported.remove(file);
                host->openFileInEditor(path + "/" + file, true);
                if (list == &cSources)
                    presentCSources << file;
            } else if (!missingReported.contains(file)) {
                missingReported.insert(file);
                host->printError(file + " is not loaded into system, file may not exist");
            }
        }
    }

    // Every C file and header of the folder belongs to the project, listed
    // or not: the names of those the text does not list are read as well,
    // so that completion offers them as it offers the listed ones'.
    for (const QVector<QString>* list : {&cSources, &headers}) {
        const QVector<QString>& listed = list == &cSources ? cSourceEntries : headerEntries;
        for (const QString& file : *list) {
            if (listed.contains(file) || !QFileInfo(path + "/" + file).isFile())
                continue;
            if (host->readsInBackground())
                readDefinesLater(file);
            else
                readDefines(file);
        }
    }

    // Types, macros and declarations as the installed compiler reads the
    // sources; their text is read only where it cannot.
    readSources(presentCSources);

    for (const char* startup : {entryVectored, entryTable, romLoadSet[0], romLoadSet[1], romLoadSet[2]})
        systemSources.removeAll(startup);

    if (buildForRom != 1) {
        const QString entry = interruptVectored == 1 ? entryVectored : entryTable;
        const int connection = host->getConnectionKind();
        const int mode = host->getLoadMode();
        bool romLoad = false;       // the boot-ROM-load start-up set
        bool romAddress = false;    // the code address for a boot-ROM load
        if (connection == 1 || mode == 1) {
            // JTAG, or UART with FLASH: entry source at the flash code address.
        } else if (techIndex <= TechY5) {
            romLoad = romAddress = true;
        } else if (mode == 3) {
            romLoad = romAddress = true;
        } else if (mode == 0) {
            romAddress = true;
        }
        setTargetAddress(romAddress ? host->getAppHandleAddrRomLoad() : host->getAppHandleAddr());
        if (romLoad) {
            for (const char* file : romLoadSet)
                systemSources.append(file);
        } else if (!systemSources.contains(entry)) {
            systemSources.append(entry);
        }

        const QString includeFolder = findCaseInsensitive(installDir + "/include", toolchainTech());
        const QString sourceFolder = findCaseInsensitive(installDir + "/src", toolchainTech());
        const QDir::SortFlags byName = QDir::Name | QDir::IgnoreCase;
        for (const QFileInfo& file : QDir(includeFolder).entryInfoList({"*.h"}, QDir::Files, byName)) {
            host->openFileInEditor(file.absoluteFilePath(), true);
            systemHeaders.append(file.fileName());
        }
        for (const QFileInfo& file : QDir(sourceFolder).entryInfoList({"*.c"}, QDir::Files, byName)) {
            host->openFileInEditor(file.absoluteFilePath(), true);
            systemCSources.append(file.fileName());
        }
        if (techIndex == TechT4)
            addSystemSource("interrupt");
        addSystemSource("ktinit");
        for (const QString& module : QVector<QString>(modules))
            addSystemSource(module);
    }

    host->addOpenFilesToTree();
    if (hadTargetAddress)
        setTargetAddress(lastTargetAddress);
    if (hadDataAddress)
        dataAddress = lastDataAddress;
    binaryPath = builtImage();
}

// The image a build left last: the newer of the debug and the release image
// of the target; empty when neither is there.
QString KTProject::builtImage() const
{
    QString newest;
    QDateTime newestTime;
    for (const char* folder : {debugDirName, releaseDirName}) {
        const QString image = QString(folder) + "/" + target + ".bin";
        const QFileInfo info(path.isEmpty() ? image : path + "/" + image);
        if (info.isFile() && (newest.isEmpty() || info.lastModified() > newestTime)) {
            newest = image;
            newestTime = info.lastModified();
        }
    }
    return newest;
}

void KTProject::addSystemSource(const QString& module)
{
    const QString file = module + ".c";
    if (!systemCSources.contains(file) || usedSystemCSources.contains(file))
        return;
    usedSystemCSources.append(file);
    readDefines(findCaseInsensitive(installDir + "/src", toolchainTech()) + "/" + file);
}

void KTProject::addCSource(const QString& file)
{
    if (cSources.contains(file))
        return;
    cSources.append(file);
    readDefines(file);
}

void KTProject::addHeader(const QString& file)
{
    if (headers.contains(file))
        return;
    headers.append(file);
    readDefines(file);
}

namespace {

// A file's names are read this much at a time between looks at the clock.
const qint64 DefinesPiece = 64 * 1024;
// A file with a line this long is read on beside the window from there.
const int LongLine = 1024 * 1024;

DefinesQueue& definesQueue(std::shared_ptr<DefinesQueue>& queue)
{
    if (!queue)
        queue = std::make_shared<DefinesQueue>();
    return *queue;
}

// A project-relative name resolves against the project folder.
QString definesPath(const QString& file, const QString& projectPath)
{
    return QFileInfo(file).isRelative() && !projectPath.isEmpty() ? projectPath + "/" + file : file;
}

// The file's names as read: kept, and offered to the file's tab, whose read
// takes these strings when it finds the same names.
void keepNames(QHash<QString, QStringList>& table, const QString& file, const QString& projectPath,
               const void* project, const QVector<QString>& names)
{
    const QStringList list = names.toList();
    table.insert(file, list);
    NameSharing::offerList(project, definesPath(file, projectPath), list);
}

// Opens the file for its names; its size counts toward the project read's bound.
bool openDefines(DefinesRead& read, const QString& file, const QString& projectPath, const void* owner,
                 ProjectHost* host)
{
    read.file = file;
    read.scan.takeShared = true;
    const QString full = definesPath(file, projectPath);
    if (!UserFiles::openRead(full, &read.in))
        return false;
    read.left = read.in.size();
    if (!ReadBound::take(owner, read.left)) {
        host->printError(file + ": the names it defines are not read: " + ReadBound::reason());
        return false;
    }
    return true;
}

} // namespace

bool DefinesRead::readSome(qint64 bytes)
{
    while (bytes > 0 && left > 0) {
        const QByteArray piece = in.read(qMin(left, bytes));
        if (piece.isEmpty()) {
            left = 0;
            break;
        }
        left -= piece.size();
        bytes -= piece.size();
        // What was carried holds no line end: only the new piece is searched
        // (a file of one long line is read once, not again with every piece).
        const int fresh = carry.size();
        carry += piece;
        int from = 0;
        for (int end = carry.indexOf('\n', fresh); end >= 0; from = end + 1, end = carry.indexOf('\n', from)) {
            const int stop = end > from && carry.at(end - 1) == '\r' ? end - 1 : end;
            scan.addLine(QString::fromUtf8(carry.constData() + from, stop - from), nullptr);
        }
        carry.remove(0, from);
    }
    if (left > 0)
        return false;
    if (!carry.isEmpty())
        scan.addLine(QString::fromUtf8(carry), nullptr);
    carry.clear();
    in.close();
    return true;
}

void DefinesRead::readBeside()
{
    beside.reset(QThread::create([this]() {
        while (!stopBeside && !readSome(DefinesPiece)) {
        }
        readWhole = !stopBeside;
    }));
    beside->start();
}

bool DefinesRead::besideEnded() const
{
    return !beside || beside->isFinished();
}

bool DefinesRead::endBeside(bool stop)
{
    if (!beside)
        return left == 0;
    stopBeside = stop;
    beside->wait();
    beside.reset();
    return readWhole;
}

DefinesRead::~DefinesRead()
{
    endBeside(true);
}

void KTProject::readDefinesLater(const QString& file)
{
    DefinesQueue& queue = definesQueue(queuedDefines);
    queue.files.append(file);
    if (queue.sliceQueued)
        return;
    queue.sliceQueued = true;
    QTimer::singleShot(0, this, &KTProject::readDefinesSlice);
}

bool KTProject::hasQueuedDefines() const
{
    return queuedDefines && !queuedDefines->files.isEmpty();
}

void KTProject::readDefinesSlice()
{
    DefinesQueue& queue = definesQueue(queuedDefines);
    queue.sliceQueued = false;
    QElapsedTimer slice;
    slice.start();
    // A file goes a piece at a time, the window answering between slices; one
    // with a line of a megabyte or more (one line is scanned at once) is read
    // on beside the window, and the next files wait for it.
    bool waiting = false;
    while (!queue.files.isEmpty() && slice.elapsed() < 8) {
        const QString file = queue.files.first();
        if (!queue.current && NameSharing::pending(definesPath(file, path))) {
            // Its tab is reading its names beside the window: the read
            // waits for them and takes the tab's strings.
            waiting = true;
            break;
        }
        if (!queue.current) {
            headerDefines.remove(file);
            queue.current.reset(new DefinesRead);
            if (!openDefines(*queue.current, file, path, this, host)) {
                queue.current.reset();
                queue.files.removeFirst();
                continue;
            }
        }
        if (!queue.current->besideEnded()) {
            waiting = true;
            break;
        }
        queue.current->endBeside(false);
        if (!queue.current->readSome(DefinesPiece)) {
            if (queue.current->carry.size() >= LongLine)
                queue.current->readBeside();
            continue;
        }
        if (!queue.current->scan.takeSharedBefore(&slice, 8))
            continue;
        keepNames(headerDefines, file, path, this, queue.current->scan.names);
        queue.current.reset();
        queue.files.removeFirst();
    }
    if (!queue.files.isEmpty()) {
        queue.sliceQueued = true;
        QTimer::singleShot(waiting ? 10 : 0, this, &KTProject::readDefinesSlice);
    }
}

void KTProject::readQueuedDefines()
{
    DefinesQueue& queue = definesQueue(queuedDefines);
    if (queue.current) {
        queue.current->endBeside(false);
        while (!queue.current->readSome(std::numeric_limits<qint64>::max() / 2)) {
        }
        queue.current->scan.takeSharedBefore(nullptr, 0);
        keepNames(headerDefines, queue.current->file, path, this, queue.current->scan.names);
        queue.current.reset();
        queue.files.removeFirst();
    }
    while (!queue.files.isEmpty())
        readDefines(queue.files.takeFirst());
}

void KTProject::forgetDefines(const QString& file)
{
    DefinesQueue& queue = definesQueue(queuedDefines);
    queue.files.removeAll(file);
    if (queue.current && (queue.files.isEmpty() || queue.files.first() != queue.current->file))
        queue.current.reset();
    headerDefines.remove(file);
    NameSharing::offerList(this, definesPath(file, path), QStringList());
}

QHash<QString, QStringList> KTProject::getHeaderDefines() const
{
    const_cast<KTProject*>(this)->readQueuedDefines();
    return headerDefines;
}

void KTProject::readDefines(const QString& file)
{
    headerDefines.remove(file);
    DefinesRead read;
    if (!openDefines(read, file, path, this, host))
        return;
    while (!read.readSome(std::numeric_limits<qint64>::max() / 2)) {
    }
    read.scan.takeSharedBefore(nullptr, 0);
    keepNames(headerDefines, file, path, this, read.scan.names);
}

// The name of the function whose head this is, or an empty text.
static QString functionName(const QString& head)
{
    int depth = 0;
    int open = -1;
    for (int k = head.lastIndexOf(')'); k >= 0; --k) {
        if (head.at(k) == ')')
            ++depth;
        else if (head.at(k) == '(' && --depth == 0) {
            open = k;
            break;
        }
    }
    if (open < 0)
        return QString();
    const QStringList words = head.left(open).trimmed().split(' ', Qt::SkipEmptyParts);
    const QString name = words.isEmpty() ? QString() : words.last();
    static const QStringList keywords = {"if", "for", "while", "switch"};
    return keywords.contains(name) ? QString() : name;
}

bool DefineScan::takeSharedBefore(const QElapsedTimer* clock, qint64 ms)
{
    // A tab that began its read after this one offered its names part way:
    // the names found before its offer are taken now, so each is held once.
    while (takenBefore < firstShared) {
        if (clock && clock->elapsed() >= ms)
            return false;
        for (const int end = std::min(firstShared, takenBefore + 1024); takenBefore < end; ++takenBefore)
            names[takenBefore] = NameSharing::take(names.at(takenBefore));
    }
    return true;
}

void DefineScan::addLine(QString s, QHash<QString, int>* lineOf)
{
    const int i = number++;
    // Comments become blanks, white space is squeezed; written in place, a
    // character at a time (a file of one line of megabytes is one line).
    QChar* text = s.data();
    int size = s.size();
    for (int k = 0; k < size; ++k) {
        if (!inBlock) {
            if (text[k] == '/' && k + 1 < size) {
                if (text[k + 1] == '/') {
                    size = k;
                    break;
                }
                if (text[k + 1] == '*') {
                    text[k] = ' ';
                    inBlock = true;
                }
            }
        } else if (text[k] == '*' && k + 1 < size && text[k + 1] == '/') {
            text[k] = ' ';
            text[k + 1] = ' ';
            inBlock = false;
            ++k;
        } else {
            text[k] = ' ';
        }
    }
    QString line(size, Qt::Uninitialized);
    QChar* out = line.data();
    int kept = 0;
    bool space = false;
    for (int k = 0; k < size; ++k) {
        const QChar c = text[k];
        if (!c.isSpace())
            out[kept++] = c;
        else if (!space)
            out[kept++] = QLatin1Char(' ');
        space = c.isSpace();
    }
    line.resize(kept);
    if (line == QLatin1String(" "))
        line.clear();

    const QString before = lastText;
    if (!line.isEmpty())
        lastText = line;
    auto found = [&](const QString& name) {
        if (!takeShared) {
            names.append(name);
        } else {
            const QString kept = NameSharing::take(name);
            if (firstShared < 0 && kept.constData() != name.constData())
                firstShared = names.size();
            names.append(kept);
        }
        if (lineOf)
            lineOf->insert(name, i);
    };
    if (line.contains("#define")) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        for (int j = 1; j < words.size(); ++j) {
            if (words.at(j - 1) == "#define")
                found(words.at(j));
        }
        return;
    }
    const int brace = line.indexOf('{');
    if (brace < 0)
        return;
    QString head = line.left(brace);
    if (!head.contains(')'))
        head = before.contains(')') ? before : QString();
    if (head.isEmpty())
        return;
    const QString name = functionName(head);
    if (!name.isEmpty())
        found(name);
}

QVector<QString> KTProject::parseDefines(const QVector<QString>& lines, QHash<QString, int>& lineOf)
{
    DefineScan scan;
    for (const QString& line : lines)
        scan.addLine(line, &lineOf);
    return scan.names;
}
