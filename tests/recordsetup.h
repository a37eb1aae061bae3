#ifndef RECORDSETUP_H
#define RECORDSETUP_H

// A project's two debug records, as tests set them up by hand: the reading
// that the parsers fill, and the record in use that the lookups read.

#include <QDir>

#include "ktproject.h"

struct RecordSetup
{
    static DebugRecord& reading(KTProject& p) { return p.reading; }
    static DebugRecord& inUse(KTProject& p) { return p.inUse; }
    // A reading made by hand is finished: an unpinned record in use takes it.
    static void publish(KTProject& p) { p.publishReading(); }
    // The compiler's view of a source that a read kept (its preprocessor
    // output; null when none), and the compiler with the flags it runs with.
    static QString compilerView(const KTProject& p, const QString& file) { return p.freshView(file); }
    static QStringList compilerCommand(const KTProject& p) { return p.preprocessCommand(); }
    // The size of the view held for a source of the project (0: none held yet).
    static qint64 heldViewBytes(const KTProject& p, const QString& file)
    {
        return p.views.heldBytes(QDir::cleanPath(QDir(p.getPath()).absoluteFilePath(file)));
    }
    // A record of a finished Build Debug is still being written beside the
    // window's thread.
    static bool writesRecord(const KTProject& p) { return p.records.writesRecord(); }
    // A file's statement lines as a sliced parse enters it (coming: lines
    // made, or still read, beside the window).
    static bool statementLinesOf(const KTProject& p, const QString& file, QStringList* lines, QVector<int>* numbers,
                                 class LinesBeside* coming)
    {
        return p.statementLinesOf(file, lines, numbers, coming);
    }
};

#endif // RECORDSETUP_H
