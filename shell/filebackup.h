#ifndef FILEBACKUP_H
#define FILEBACKUP_H

// The one backup rule of every writer of the user's files.
//
// Where: the first version a write replaces goes to name.backup, which is
// never written over; the later ones go to name.backup2 (the newest),
// name.backup3 and name.backup4: each save moves these one name on, and the
// oldest of them goes, once the new one is complete under a name of its own
// (name.backup-new), so that a write that fails leaves every backup as it was. A name taken by anything but a regular file (a link,
// a pipe, a device) is passed over, never written through or moved. The
// backups are found by these names alone, and only a backup of the file's
// size is read (to see whether it holds the version already).
//
// When: a write keeps the version on disk unless that version is kept
// already (name.backup or the newest backup holds the same bytes), and only
// - the project file: the file's first version (the file has no backup
//   yet), and any version another program wrote since it was read or
//   written;
// - the editor and generated sources: every version they replace, since an
//   Undo or a paste can empty a text as easily as a generator can replace
//   the user's own: a second such write keeps the text the first replaced.
//
// A write that needs a backup writes nothing unless the backup is made.

#include <QString>

namespace FileBackup {

enum class Writer { Editor, Project, Generator };

// Whether the version on disk is to be kept before this writer replaces it.
// changedElsewhere: the version on disk is not the one the writer read or
// wrote last.
bool needed(Writer who, const QString& path, bool changedElsewhere);
// The backup that holds, or would hold, the current version of the file.
QString nameFor(const QString& path);
// Keeps the current version of the file when the rule asks for it. False
// when a needed backup could not be made, with the reason in *error (the
// backup's name included) and the system's error number, when there is
// one, in *osError.
bool keep(const QString& path, Writer who, bool changedElsewhere, QString* error = nullptr, int* osError = nullptr);
// What the user can do when a backup could not be made for this system's
// error number (no room, no permission, a name taken).
QString advice(int osError);
// The backup that holds the version the last write of the file replaced;
// empty when that write kept none.
QString lastKept(const QString& path);

} // namespace FileBackup

#endif // FILEBACKUP_H
