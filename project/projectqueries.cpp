// Include resolution, the per-file queries and the clock configuration.

#include <QFileInfo>
#include <QRegExp>

#include "ktproject.h"
#include "projecthost.h"

void KTProject::addLibrary(const QString& library)
{
    // A library named again keeps its first place in the list.
    if (!libraries.contains(library))
        libraries.append(library);
}

void KTProject::addASource(const QString& file)
{
    // Unlike addLibrary, this keeps repeats: a file added twice is listed twice.
    aSources.append(file);
}

// Folder and name are joined as plain text, so each entry of includeDirs has to end with its own
// "/". The first folder that holds the file wins, and an empty result means none does.
QString KTProject::findInclude(const QString& header) const
{
    for (const QString& dir : includeDirs) {
        const QFileInfo candidate(dir + header);
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return QString();
}

void KTProject::openIncludedHeaders()
{
    static const QRegExp blanks("\\s*");
    for (const QString& source : cSources) {
        const QString full = findInclude(source);
        QStringList lines;
        // Only sources with an open tab are scanned, since the lines come from the editor and not
        // from disk.
        if (full.isEmpty() || !host->editorStatementLines(full, &lines))
            continue;
        for (const QString& line : lines) {
            if (!line.startsWith("#include"))
                continue;
            // Nine characters are the directive and the one after it: `#include "a.h"` leaves
            // `"a.h"`, and then a.h once the quotes go. Angle brackets stay in the name, so
            // `<a.h>` is looked up with them.
            QString header = line.mid(9);
            header.remove(blanks);
            header.remove('"');
            const QString found = findInclude(header);
            QStringList unused;
            // The call serves only to ask whether a tab already shows the header; its lines are
            // dropped.
            if (!found.isEmpty() && !host->editorStatementLines(found, &unused))
                host->openFileInEditor(found, true);
        }
    }
}

// The name relative to the project folder: every occurrence of the folder and
// its "/" is cut off as plain text.
QString KTProject::relativeName(QString file) const
{
    if (!path.isEmpty())
        file.remove(path + "/");
    return file;
}

bool KTProject::isDebugFile(QString file) const
{
    if (file.isEmpty())
        return false;
    return debugFiles.contains(relativeName(file));
}

bool KTProject::isDefined(const QString& macro) const
{
    return isDefinedIn(inUse, macro);
}

bool KTProject::isDefinedIn(const DebugRecord& record, const QString& macro)
{
    // Matches only names stored in decomposed form: an accented letter typed as one character is
    // looked up as the letter plus its combining mark.
    return record.defines.contains(macro.normalized(QString::NormalizationForm_D));
}

// 0 means that the file has no table or the line has no entry.
int KTProject::assemblyLine(QString file, int line)
{
    const auto table = inUse.assemblyLines.constFind(relativeName(file));
    if (table == inUse.assemblyLines.constEnd())
        return 0;
    return table->value(line, 0);
}

bool KTProject::isType(const QString& typeName) const
{
    return inUse.types.contains(typeName);
}

QString KTProject::fileTextAddress(const QString& file) const
{
    // The name is looked up as given, without relativeName, so it must equal the stored key.
    return inUse.textAddresses.value(file);
}

QString KTProject::assemblyText(QString file) const
{
    return inUse.assemblyTexts.value(relativeName(file));
}

// Moves line forward to the first line with an address: with addresses at 3 and 7, asking for 4
// returns that of 7 and sets line to 7. With none left, line becomes the table's last index and
// the result is empty; a line out of range stays unchanged.
QString KTProject::lineAddress(QString file, int& line) const
{
    if (file.isEmpty())
        return QString();
    const auto table = inUse.lineAddresses.constFind(relativeName(file));
    if (table == inUse.lineAddresses.constEnd() || table->isEmpty())
        return QString();
    const int last = table->size() - 1;
    if (line < 1 || line > last)
        return QString();
    for (int i = line; i <= last; ++i) {
        if (!table->at(i).isEmpty()) {
            line = i;
            return table->at(i);
        }
    }
    line = last;
    return QString();
}

// Gives one address and unit file for each function copy of a source line. The first pass finds
// the nearest line with code, the second collects its copies; line changes only when something was
// found.
QVector<QPair<QString, QString>> KTProject::lineCopies(const QString& file, int& line) const
{
    QVector<QPair<QString, QString>> copies;
    const QString name = relativeName(file);
    if (name.isEmpty() || line < 1)
        return copies;
    // The first line at or after the requested one that has code in some copy.
    int found = -1;
    for (const CodeWordRecord& w : inUse.codeWords) {
        // Code words need not be sorted by line, so all are checked for the smallest match: for a
        // request of 10, words at 15, 12 and 20 give 12.
        if (w.line >= line && (found < 0 || w.line < found) && w.file == name)
            found = w.line;
    }
    if (found < 0)
        return copies;
    QSet<int> seen;   // function copies
    for (int i = 0; i < inUse.codeWords.size(); ++i) {
        const CodeWordRecord& w = inUse.codeWords.at(i);
        if (w.line != found || w.file != name || seen.contains(w.functionIndex))
            continue;
        // The first word in list order stands for its function copy; later words of the same copy
        // are skipped.
        seen.insert(w.functionIndex);
        const bool known = w.functionIndex >= 0 && w.functionIndex < inUse.functions.size();
        copies.append({wordAddress(i), known ? inUse.functions.at(w.functionIndex).unitFile() : QString()});
    }
    line = found;
    return copies;
}

QString KTProject::nextLineAddress(const QString& file, int& line) const
{
    // line stays advanced even when no address follows, so repeated calls step through the lines
    // with code.
    ++line;
    return lineAddress(file, line);
}

void KTProject::checkClocks()
{
    if (techIndex == TechT4)
        return;
    const int ratio = pllFreq / xtalFreq;
    if (ratio == 1 || ratio == 2) {
        pllMode = true;
        pllCode = 4;
    } else if (ratio % 2 == 0 && ratio >= 4 && ratio <= 32) {
        pllMode = false;
        // For example, a ratio of 8 gives 3 ^ 5 = 6.
        pllCode = (ratio / 2 - 1) ^ 5;
    } else if (ratio % 2 == 1 && ratio >= 3 && ratio <= 15) {
        pllMode = true;
        pllCode = (ratio - 1) ^ 5;
    } else if (ratio % 2 == 1 && ratio >= 17 && ratio <= 31) {
        pllMode = true;
    } else if (ratio > 32) {
        host->printError("PLL frequency is too high for the XTAL frequency, it is lowered to 32x XTAL "
                         "frequency\n");
        pllMode = false;
        // The same code as the even branch gives for 32: 15 ^ 5 = 10.
        pllCode = 10;
    }
    switch (pllFreq / mcuFreq) {
    case 16: mcuDivider = 0; break;
    case 8: mcuDivider = 1; break;
    case 4: mcuDivider = 2; break;
    case 2: mcuDivider = 3; break;
    default:
        host->printError("can not generate MCU frequency from PLL frequency, PLL frequency must by "
                         "1x,2x,4x or 16x of MCU frequency\n");
    }
}
