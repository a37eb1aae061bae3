#ifndef COMPILERVIEWS_H
#define COMPILERVIEWS_H

// The compiler's view of each C source: its preprocessor output, kept with
// the one key that says it is still what the compiler would read. The key is
// the compiler with its flags, every file the output's line markers name and
// every folder a header is looked up in (a new header there may shadow one
// read before), each with its size and time. The output of a Build Debug
// and a run at a project read are kept and judged alike.

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class CompilerViews
{
public:
    // The output of source (an absolute path) as read by command while its
    // key holds; a null string otherwise.
    QString fresh(const QString& source, const QStringList& command) const;
    // Whether a view of source under command is kept and its key holds.
    bool hasFresh(const QString& source, const QStringList& command) const;
    // The size of the output held for source, fresh or not (0: none).
    qint64 heldBytes(const QString& source) const { return views.value(source).text.size(); }
    // Keeps output as the view of source under command, the files' stamps
    // taken now; a file changed after started (during the run) keeps nothing.
    void keep(const QString& source, const QStringList& command, const QString& output, const QDateTime& started);
    // The same in two steps: the view and its key made where the run ended
    // (any thread), then kept; adopt tells whether it was.
    struct Made;
    static std::shared_ptr<const Made> make(const QString& source, const QStringList& command, const QString& output,
                                            const QDateTime& started);
    bool adopt(const Made& made);
    void forget(const QString& source) { views.remove(source); }

    // The key of a kept view, written to keyFile beside its output (inside
    // folder, never through a link); and a view read back from its output
    // and key file (false when either is missing or unreadable).
    bool save(const QString& source, const QString& folder, const QString& keyFile) const;
    bool load(const QString& source, const QString& outputFile, const QString& keyFile);

    // The files an output's line markers ('# 12 "cfg.h" 2') name, the
    // compiler's own ("<built-in>") aside, absolute from base.
    static QStringList filesNamedIn(const QString& output, const QDir& base);

private:
    struct Stamp
    {
        QString path;
        qint64 size = -1;    // -1: a folder
        qint64 time = -1;    // last modified, ms since the epoch; -1: absent
    };
    struct View
    {
        QStringList command;
        QVector<Stamp> stamps;
        QByteArray text;   // the output as the compiler wrote it: half the size of its QString
    };
    static QVector<Stamp> stampsOf(const QString& source, const QStringList& command, const QString& output);
    static Stamp stampOf(const QString& path, bool folder);
    static bool holds(const View& view, const QStringList& command);
    QHash<QString, View> views;
};

#endif // COMPILERVIEWS_H
