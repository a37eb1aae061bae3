#ifndef KTCODEGENERATOR_H
#define KTCODEGENERATOR_H

#include <QDateTime>
#include <QString>
#include <QVector>

#include "ktchipview.h"

class KTBlock;
class KTProject;

// A file that code generation writes: its path and its whole text.
struct GeneratedFile
{
    QString path;
    QString text;
    QString shownName;    // the name in messages
    int dateLine = -1;    // a line that may differ without the file counting as changed
};

// Writes the main.c skeleton of a chip design and turns design files into C
// sources. It keeps no state.
class KTCodeGenerator
{
public:
    void writeMainSource(KTProject* project, KTChipView* view);
    void regenerateSources(const QString& designFile, KTProject* project, KTChipView* view);

    // The blocks that main.c configures, in the order it configures them.
    static QVector<const KTBlock*> configOrder(const QVector<KTBlock*>& blocks);
    // The text of main.c for a TARGET, a processor mode and the chip's blocks.
    static QString mainSourceText(const QString& target, ProcessorMode mode, const QVector<KTBlock*>& blocks,
                                  const QDateTime& when);

    // Writes the files together: each goes to a temporary file first, and
    // none replaces its old version unless all could be written. A file whose
    // text differs from the one on disk (beyond its date line) is kept as
    // a backup first (name.backup, never written over); an unchanged file is
    // left alone. The project's window is told of each file written. Reports
    // a failure in the "Application" warning and returns false.
    static bool writeFiles(const QVector<GeneratedFile>& files, KTProject* project = nullptr);

    // Adds a generated source or header to the project's lists and to the
    // entries of its project text.
    static void addSource(KTProject* project, const QString& name);
    static void addHeader(KTProject* project, const QString& name);
};

#endif // KTCODEGENERATOR_H
