/*
 * Decides whether a source's preprocessor output, held from an earlier compiler run, may stand in
 * for a new run. make finds the files that the output names, stamps them and the folders searched
 * for headers, and adopt stores the result in views under the source's path; keep does both in one
 * call. fresh and hasFresh compare the stored stamps with the disk when asked, so nothing has to
 * announce a changed file. save and load carry the key over to a later session, where a loaded
 * view is judged by the same comparison.
 */
#include "compilerviews.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

#include "userfiles.h"

// A key names the files a view was made from: a bigger file is no key.
static const qint64 keyLimit = qint64(16) << 20;

// Walks the output line by line without splitting it into a list. The set drops repeats, as a
// header is named again each time the compiler returns to it, but the names come back in no fixed
// order. With base /p, the marker '# 12 "cfg.h" 2' gives /p/cfg.h.
QStringList CompilerViews::filesNamedIn(const QString& output, const QDir& base)
{
    QSet<QString> files;
    int at = 0;
    while (at < output.size()) {
        int end = output.indexOf('\n', at);
        if (end < 0)
            end = output.size();
        // The length test comes first: it keeps the three character reads inside the line, and
        // inside the text when the last line has no newline.
        if (end - at > 3 && output.at(at) == '#' && output.at(at + 1) == ' ' && output.at(at + 2).isDigit()) {
            const int open = output.indexOf('"', at);
            // indexOf does not stop at the line's end, so both quotes are checked against end;
            // otherwise a marker without a name would borrow one from a later line.
            const int close = open < 0 || open > end ? -1 : output.indexOf('"', open + 1);
            if (close > open && close < end && output.at(open + 1) != '<')
                files.insert(QDir::cleanPath(base.absoluteFilePath(output.mid(open + 1, close - open - 1))));
        }
        at = end + 1;
    }
    return files.values();
}

CompilerViews::Stamp CompilerViews::stampOf(const QString& path, bool folder)
{
    const QFileInfo info(path);
    Stamp s;
    s.path = path;
    // A path that is missing, or is a file where a folder was expected, keeps the -1 defaults. A
    // folder has no size of its own here, so its time alone shows a header added or removed.
    if (info.exists() && info.isDir() == folder) {
        s.size = folder ? -1 : info.size();
        s.time = info.lastModified().toMSecsSinceEpoch();
    }
    return s;
}

namespace {

// The folder the compiler ran in, which its names are relative to: its
// output's first line marker names the source as it was handed over
// ('# 0 "src/main.c"'); the source's own folder when that says nothing.
QDir compilerFolder(const QString& source, const QString& output)
{
    // Only a marker at the very start of the output counts, and the newline test below keeps both
    // quotes on that first line.
    const int open = output.startsWith("# ") ? output.indexOf('"') : -1;
    const int close = open < 0 ? -1 : output.indexOf('"', open + 1);
    if (close > open && output.indexOf('\n') > close) {
        const QString given = QDir::cleanPath(output.mid(open + 1, close - open - 1));
        const QString full = QDir::cleanPath(source);
        // The slash makes the match begin at a whole path component. For source /p/src/main.c and
        // the marker name src/main.c, 10 characters and the slash are cut from 13, which leaves
        // /p.
        if (!given.isEmpty() && QFileInfo(given).isRelative() && full.endsWith("/" + given))
            return QDir(full.left(full.size() - given.size() - 1));
    }
    return QFileInfo(source).absoluteDir();
}

// The text as UTF-8, converted a piece at a time: a whole conversion
// takes room for three bytes a character before it gives back the rest.
QByteArray utf8Of(const QString& text)
{
    constexpr int piece = 1 << 16;
    QByteArray bytes;
    // Room for one byte a character and an eighth more: enough for text that is nearly all ASCII,
    // while other text makes the array grow. squeeze gives back what was not used.
    bytes.reserve(text.size() + text.size() / 8);
    for (int at = 0; at < text.size();) {
        int end = std::min(at + piece, int(text.size()));
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            ++end;   // a pair stays in one piece
        bytes += text.midRef(at, end - at).toUtf8();
        at = end;
    }
    bytes.squeeze();
    return bytes;
}

} // namespace

QVector<CompilerViews::Stamp> CompilerViews::stampsOf(const QString& source, const QStringList& command,
                                                      const QString& output)
{
    const QDir base = compilerFolder(source, output);
    QStringList files = filesNamedIn(output, base);
    // The source belongs to the key even when the output has no marker that names it.
    if (!files.contains(source))
        files << source;
    // A set has no fixed order; sorting here and for the folders below gives the same key for the
    // same files.
    files.sort();
    QSet<QString> folders;
    for (const QString& file : files)
        folders.insert(QFileInfo(file).absolutePath());
    // Both spellings of an option are taken: with base /p, "-I inc" as two words and "-Iinc" as
    // one both give /p/inc. The comparison is case-sensitive, so -iquote is not mistaken for -I.
    for (int i = 0; i < command.size(); ++i) {
        const QString& flag = command.at(i);
        for (const QString& option : {QStringLiteral("-I"), QStringLiteral("-iquote")}) {
            if (flag == option && i + 1 < command.size())
                folders.insert(QDir::cleanPath(base.absoluteFilePath(command.at(i + 1))));
            else if (flag.startsWith(option) && flag.size() > option.size())
                folders.insert(QDir::cleanPath(base.absoluteFilePath(flag.mid(option.size()))));
        }
    }
    QStringList folderList = folders.values();
    folderList.sort();
    QVector<Stamp> stamps;
    for (const QString& file : files)
        stamps << stampOf(file, false);
    for (const QString& folder : folderList)
        stamps << stampOf(folder, true);
    return stamps;
}

bool CompilerViews::holds(const View& view, const QStringList& command)
{
    // The command is compared before any file is looked at, so a change of flags costs no disk
    // access.
    if (view.command != command)
        return false;
    for (const Stamp& s : view.stamps) {
        const Stamp now = stampOf(s.path, s.size < 0);
        // Any difference counts, not just a newer time: a file put back from an older copy also
        // ends the view.
        if (now.time != s.time || now.size != s.size)
            return false;
    }
    return true;
}

QString CompilerViews::fresh(const QString& source, const QStringList& command) const
{
    const auto view = views.constFind(source);
    if (view == views.constEnd() || !holds(*view, command))
        return QString();
    const QString text = QString::fromUtf8(view->text);
    // A null string means that no view holds, so an output without text is returned as empty but
    // not null.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Passes the same tests as fresh but spares the conversion of the whole text.
bool CompilerViews::hasFresh(const QString& source, const QStringList& command) const
{
    const auto view = views.constFind(source);
    return view != views.constEnd() && holds(*view, command);
}

struct CompilerViews::Made
{
    QString source;
    View view;
    bool changed = false;   // a file changed while it was read: read again next time
};

// Uses nothing of the object, which is what lets it run on another thread. The stamps are taken
// after the run, so started must be the time before the compiler began.
std::shared_ptr<const CompilerViews::Made> CompilerViews::make(const QString& source, const QStringList& command,
                                                               const QString& output, const QDateTime& started)
{
    auto made = std::make_shared<Made>();
    made->source = source;
    made->view = View{command, stampsOf(source, command, output), utf8Of(output)};
    const qint64 from = started.toMSecsSinceEpoch();
    for (const Stamp& s : made->view.stamps)
        made->changed = made->changed || s.time > from;
    return made;
}

// Changes views without a lock, so it belongs on the thread that reads them. A spoiled result also
// removes the view held before it.
bool CompilerViews::adopt(const Made& made)
{
    if (made.changed) {
        views.remove(made.source);
        return false;
    }
    views.insert(made.source, made.view);
    return true;
}

void CompilerViews::keep(const QString& source, const QStringList& command, const QString& output,
                         const QDateTime& started)
{
    adopt(*make(source, command, output, started));
}

bool CompilerViews::save(const QString& source, const QString& folder, const QString& keyFile) const
{
    const auto view = views.constFind(source);
    // Without a view, a key left on disk would let load take up an old output. remove also fails
    // when there was no file, hence the second test: the answer is true once no key file is left.
    if (view == views.constEnd())
        return QFile::remove(keyFile) || !QFile::exists(keyFile);
    QJsonArray stamps;
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far beyond real sizes
    // and millisecond times.
    for (const Stamp& s : view->stamps)
        stamps.append(QJsonObject{{"path", s.path}, {"size", double(s.size)}, {"time", double(s.time)}});
    const QJsonObject key{{"command", QJsonArray::fromStringList(view->command)}, {"files", stamps}};
    return UserFiles::write(folder, keyFile, QJsonDocument(key).toJson(QJsonDocument::Compact));
}

// Does not check the stamps against the disk: the view may be out of date already, and fresh or
// hasFresh finds that out. A failed load leaves a view held before as it was.
bool CompilerViews::load(const QString& source, const QString& outputFile, const QString& keyFile)
{
    QByteArray keyText;
    QByteArray outputText;
    if (!UserFiles::read(keyFile, &keyText, nullptr, keyLimit) || !UserFiles::read(outputFile, &outputText))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(keyText).object();
    View view;
    for (const QJsonValue& word : object.value("command").toArray())
        view.command << word.toString();
    for (const QJsonValue& entry : object.value("files").toArray()) {
        const QJsonObject s = entry.toObject();
        view.stamps << Stamp{s.value("path").toString(), qint64(s.value("size").toDouble(-1)),
                             qint64(s.value("time").toDouble(-1))};
    }
    // Text that is no JSON ends here too, as it gives an empty object. A view without stamps must
    // not get in: holds would find nothing to disagree with and accept it for good.
    if (view.command.isEmpty() || view.stamps.isEmpty())
        return false;
    view.text = outputText;
    views.insert(source, view);
    return true;
}
