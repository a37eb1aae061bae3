#ifndef PREPROCESSEDWALK_H
#define PREPROCESSEDWALK_H

// A Build Debug's read of one preprocessor output that leaves the window
// free: the text is cut into statement lines beside the window, then its
// types, macros and declarations are read in slices on the window's thread.
// Dropping the walk drops the read (what it has read so far stays).

#include <QElapsedTimer>

#include <memory>

#include "ktproject.h"

struct KTProject::PreprocessedWalk
{
    // Reads on until the walk ends (true) or clock passes sliceMs (-1: no
    // bound); false at once while the text is still being cut.
    bool step(const QElapsedTimer& clock, qint64 sliceMs);
    bool cutting() const;
    // The source's read begins (the first of a build starts the tables
    // afresh); false when the build has read it already.
    static bool enter(KTProject* p, const QString& file);

    struct Cut;                  // the output and its statement lines, made beside the window
    KTProject* p = nullptr;
    QString file;
    QString keyFile;             // where the view's key is kept
    std::shared_ptr<Cut> cut;
    bool begun = false;
    QStringList visited, parsed;
    std::shared_ptr<TypeWalk> types;
    std::shared_ptr<DeclarationWalk> declarations;
};

#endif // PREPROCESSEDWALK_H
