#ifndef FILEBACKUP_H
#define FILEBACKUP_H

// The one backup rule of every writer of the user's files: a backup is never
// written over. The version a write replaces goes to name.backup, or when
// that holds another text, to the first free name.backup2, name.backup3 ...;
// a version kept already is not kept twice.

#include <QString>

namespace FileBackup {

// The backup that holds, or would hold, the current version of the file.
QString nameFor(const QString& path);
// Keeps the current version of the file (nothing when there is no file or it
// is kept already); false when the copy failed.
bool keep(const QString& path);

} // namespace FileBackup

#endif // FILEBACKUP_H
