#ifndef SOURCEDIGESTS_H
#define SOURCEDIGESTS_H

// The digests of a project's sources as a Build Debug records them: the
// SHA-1 of each file's bytes, empty for one that is not read. Plain inputs
// only, so that they can be made beside the window's thread.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

namespace SourceDigests {

// The digests of files, named relative to folder.
QHash<QString, QByteArray> of(const QString& folder, const QVector<QString>& files);

} // namespace SourceDigests

#endif // SOURCEDIGESTS_H
