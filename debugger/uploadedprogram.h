#ifndef UPLOADEDPROGRAM_H
#define UPLOADEDPROGRAM_H

#include <QByteArray>
#include <QString>

// The image that the last upload from a window wrote: its absolute path and
// the digest of its bytes as they went to the MCU (empty when the upload
// did not end, so that the MCU may hold part of it).
struct UploadedProgram
{
    QString path;
    QByteArray digest;
    // The MCU's boot ROM starts it at its reset: the load wrote the flash
    // header that names it (on Y6 and Y7 the boot ROM's greeting then says
    // nothing of it). False: not known (no such load since Connect).
    bool startsAtReset = false;

    bool isEmpty() const { return path.isEmpty(); }
};

class Tarvik;
// Why the open project's record does not describe the program on the MCU
// (another project's upload, an upload that did not end); empty when it does
// (debugger/tarvik_loadedtables.cpp).
QString programNotOfProject(Tarvik* w);

#endif // UPLOADEDPROGRAM_H
