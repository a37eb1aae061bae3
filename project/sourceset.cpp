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
#include "userfiles.h"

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

void KTProject::readDefinesLater(const QString& file)
{
    queuedDefines.append(file);
    if (definesSliceQueued)
        return;
    definesSliceQueued = true;
    QTimer::singleShot(0, this, &KTProject::readDefinesSlice);
}

void KTProject::readDefinesSlice()
{
    definesSliceQueued = false;
    QElapsedTimer slice;
    slice.start();
    while (!queuedDefines.isEmpty() && slice.elapsed() < 8)
        readDefines(queuedDefines.takeFirst());
    if (!queuedDefines.isEmpty()) {
        definesSliceQueued = true;
        QTimer::singleShot(0, this, &KTProject::readDefinesSlice);
    }
}

void KTProject::readQueuedDefines()
{
    while (!queuedDefines.isEmpty())
        readDefines(queuedDefines.takeFirst());
}

void KTProject::forgetDefines(const QString& file)
{
    queuedDefines.removeAll(file);
    headerDefines.remove(file);
}

QHash<QString, QStringList> KTProject::getHeaderDefines() const
{
    const_cast<KTProject*>(this)->readQueuedDefines();
    return headerDefines;
}

void KTProject::readDefines(const QString& file)
{
    headerDefines.remove(file);
    // A project-relative name resolves against the project folder.
    const QString full = QFileInfo(file).isRelative() && !path.isEmpty() ? path + "/" + file : file;
    QByteArray bytes;
    if (!UserFiles::read(full, &bytes))
        return;
    QString text = QString::fromUtf8(bytes);
    QVector<QString> lines;
    QTextStream stream(&text, QIODevice::ReadOnly);
    while (!stream.atEnd())
        lines.append(stream.readLine());
    QHash<QString, int> lineOf;
    headerDefines.insert(file, parseDefines(lines, lineOf).toList());
}

// Pass 1 of the name scanner: comments become blanks, white space is squeezed.
static QVector<QString> stripComments(const QVector<QString>& lines)
{
    static const QRegExp whiteRun("\\s+");
    QVector<QString> cleaned;
    bool inBlock = false;
    for (QString s : lines) {
        for (int i = 0; i < s.size(); ++i) {
            if (!inBlock) {
                if (s.at(i) == '/' && i + 1 < s.size()) {
                    if (s.at(i + 1) == '/') {
                        s.truncate(i);
                        break;
                    }
                    if (s.at(i + 1) == '*') {
                        s[i] = ' ';
                        inBlock = true;
                    }
                }
            } else if (s.at(i) == '*' && i + 1 < s.size() && s.at(i + 1) == '/') {
                s[i] = ' ';
                s[i + 1] = ' ';
                inBlock = false;
                ++i;
            } else {
                s[i] = ' ';
            }
        }
        s.replace(whiteRun, " ");
        if (s == " ")
            s.clear();
        cleaned.append(s);
    }
    return cleaned;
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

QVector<QString> KTProject::parseDefines(const QVector<QString>& lines, QHash<QString, int>& lineOf)
{
    const QVector<QString> cleaned = stripComments(lines);
    QVector<QString> names;
    auto found = [&](const QString& name, int i) {
        names.append(name);
        lineOf.insert(name, i);
    };
    for (int i = 0; i < cleaned.size(); ++i) {
        const QString& line = cleaned.at(i);
        if (line.contains("#define")) {
            const QStringList words = line.split(' ', Qt::SkipEmptyParts);
            for (int j = 1; j < words.size(); ++j) {
                if (words.at(j - 1) == "#define")
                    found(words.at(j), i);
            }
            continue;
        }
        const int brace = line.indexOf('{');
        if (brace < 0)
            continue;
        QString head = line.left(brace);
        if (!head.contains(')')) {
            head.clear();
            for (int j = i - 1; j >= 0; --j) {
                if (!cleaned.at(j).isEmpty()) {
                    if (cleaned.at(j).contains(')'))
                        head = cleaned.at(j);
                    break;
                }
            }
        }
        if (head.isEmpty())
            continue;
        const QString name = functionName(head);
        if (!name.isEmpty())
            found(name, i);
    }
    return names;
}
