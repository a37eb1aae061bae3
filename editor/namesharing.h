#ifndef NAMESHARING_H
#define NAMESHARING_H

// The names a large file defines are read by its tab (its table of name
// lines), by the project (its list of the file's names) and by the debug
// record (its macros). The tab offers its table here; the project's and the
// record's readers take the tab's string for each name they meet, so that
// a name's text is held once whichever tables hold it (a copied QString
// shares its data; a change to one copy makes that copy its own).
//
// When the project's read of a file ends before the tab's read does, the
// tab takes the project's strings instead (its read finds them here).
//
// A tab's table is a copy of the tab's own (sharing its data): nothing here
// points into a tab. A tab withdraws its table before it changes it, so that
// the change does not copy the whole table, and when it goes.

#include <QHash>
#include <QString>
#include <QStringList>

namespace NameSharing
{
// The tab starts reading the names of file beside the window: a reader of
// the same file's names may wait for them (pending) rather than make its own.
// The table it offered before is still offered until the read ends.
void expect(const void* tab, const QString& file);
// The tab's names are read: a table of many is offered; pending ends. A
// read beside the window offers its table as it ends, the tab again once it
// has taken the read up.
void offer(const void* tab, const QString& file, const QHash<QString, int>& names);
// The tab's table changes or goes, or its read was dropped; or the project
// that offered lists goes.
void withdraw(const void* owner);
// A tab is reading file's names beside the window.
bool pending(const QString& file);
// name's text as a tab holds it, when one holds that name; else name.
QString take(const QString& name);

// The project has read file's names before its tab did: a tab's read that
// finds the same names takes these strings (lists of few are not kept).
void offerList(const void* project, const QString& file, const QStringList& names);
// The names a project offered for file; empty when none.
QStringList listOf(const QString& file);

// A table of fewer names is not offered: the strings it would save are few
// and each reader's name would be looked up in it.
constexpr int ManyNames = 1024;
} // namespace NameSharing

#endif // NAMESHARING_H
