#ifndef RECORDFILE_H
#define RECORDFILE_H

// The debug record of a Build Debug, kept beside the image it describes
// (debug/<target>.record beside debug/<target>.bin), so that an upload of
// that image in a later session, or by the project opened again, debugs it
// with the record of the build that wrote it. The file holds the image's
// digest and its own content's digest: a record of another image, or one
// changed since, is not taken.

#include <QByteArray>
#include <QString>

struct DebugRecord;

namespace RecordFile {

// The record file of an image (an absolute path).
QString pathFor(const QString& image);

// SHA-1 of a file's bytes; empty when it cannot be read.
QByteArray digestOf(const QString& file);

// Writes the record of the image whose digest is given; false with the
// reason in *error.
bool write(const QString& projectPath, const QString& image, const QByteArray& imageDigest,
           const DebugRecord& record, QString* error);

enum class Found { None, Loaded, OtherImage, Damaged };
// The record kept beside image for the image bytes of imageDigest.
Found read(const QString& image, const QByteArray& imageDigest, DebugRecord* record);

} // namespace RecordFile

#endif // RECORDFILE_H
