#ifndef SIMLINES_H
#define SIMLINES_H

// Where a halt must be, from outside the debugger: the compiler's line table
// of the image (objdump of the build's own link, kept unstripped) and the
// instructions the simulated core ran.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <vector>

#include "ktproject.h"
#include "simmcu.h"
#include "tarvik.h"

namespace simlines {

// The compiler's line table of one source: each row's start address and line.
class LineTable
{
public:
    bool read(const QString& elf, const QString& source, QString* error)
    {
        return read(elf, QStringList{source}, error);
    }
    // The rows of several sources, by the names the table gives them (a
    // file's name without its folder).
    bool read(const QString& elf, const QStringList& sources, QString* error)
    {
        QProcess objdump;
        objdump.start("mipsel-linux-gnu-objdump", {"--dwarf=decodedline", elf});
        if (!objdump.waitForFinished(30000) || objdump.exitCode() != 0) {
            *error = "objdump: " + objdump.errorString() + objdump.readAllStandardError();
            return false;
        }
        const QString table = QString::fromLocal8Bit(objdump.readAllStandardOutput());
        for (const QString& row : table.split('\n')) {
            const QStringList f = row.simplified().split(' ');
            if (f.size() < 3 || !sources.contains(f.at(0)) || !f.at(2).startsWith("0x"))
                continue;
            rows[f.at(2).toUInt(nullptr, 16)] = f.at(1) == "-" ? 0 : f.at(1).toInt();
        }
        if (rows.isEmpty())
            *error = "no rows of " + sources.join(", ") + " in " + elf + ":\n" + table.left(1500);
        return !rows.isEmpty();
    }
    int lineAt(uint32_t address) const
    {
        auto it = rows.upperBound(address);
        if (it == rows.begin())
            return -1;
        --it;
        return it.value() > 0 ? it.value() : -1;
    }
    bool isRowStart(uint32_t address) const { return rows.value(address, 0) > 0; }
    // Every line with code, but the lines of the functions' entries (where a
    // step never halts: Step In goes past the prologue).
    QSet<int> bodyLines(const SimMcu& linked, const QStringList& functions) const
    {
        QSet<int> all;
        for (int line : rows)
            if (line > 0)
                all.insert(line);
        for (const QString& f : functions)
            all.remove(lineAt(linked.symbol(f)));
        return all;
    }

private:
    QMap<uint32_t, int> rows;
};

// The words of a command line as the build writes it (quoted where needed).
inline QStringList commandWords(const QString& line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == '\\' && quoted && i + 1 < line.size() && line.at(i + 1) == '"') {
            word += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

enum Action { Over, In, Out };

inline bool isCall(uint32_t insn)
{
    const uint32_t op = insn >> 26;
    return op == 3 || (op == 0 && (insn & 0x3f) == 9) || (op == 1 && ((insn >> 16) & 0x1e) == 0x10);
}

inline bool isReturn(uint32_t insn)
{
    return insn == 0x03e00008u; // jr $ra
}

inline bool isBranch(uint32_t insn)
{
    const uint32_t op = insn >> 26;
    return (op >= 1 && op <= 7) || (op == 0 && ((insn & 0x3f) == 8 || (insn & 0x3f) == 9));
}

// Where a step from run[0] must halt, from the instructions the program ran
// (run) and the word the debugger halted before (its last element): the
// first line start of another line in the step's frame, or in the frame it
// returned to (there the line that made the call is the one left); for Step
// Out only after the return; for Step In also a callee's first line start
// after its entry (in a function written on one line, on that line). 0 when
// the run reaches none; *at is its place in the run.
inline uint32_t expectedHalt(const std::vector<uint32_t>& run, const LineTable& lines, const SimMcu& mcu, Action action,
                      size_t* at)
{
    int refLine = lines.lineAt(run.front());
    int depth = 0;
    int base = 0;
    QVector<uint32_t> entries;   // of the frames entered during the run
    int changeAt = -1;
    int change = 0;
    for (size_t k = 0; k < run.size(); ++k) {
        const uint32_t pc = run[k];
        if (int(k) == changeAt) {
            depth += change;
            if (change > 0) {
                entries.append(pc);
            } else if (!entries.isEmpty()) {
                entries.removeLast();
            }
            if (depth < base) {
                base = depth;
                refLine = lines.lineAt(pc - 8);
            }
        }
        const bool slot = k > 0 && isBranch(mcu.word(run[k - 1]));
        if (k > 0 && !slot && lines.isRowStart(pc)) {
            const int line = lines.lineAt(pc);
            if ((depth == base && line != refLine && (action != Out || base < 0))
                || (action == In && depth > base && !entries.isEmpty() && pc != entries.last())) {
                *at = k;
                return pc;
            }
        }
        const uint32_t insn = mcu.word(pc);
        if (isCall(insn) || isReturn(insn)) {
            changeAt = int(k) + 2;
            change = isCall(insn) ? 1 : -1;
        }
    }
    return 0;
}

// Where a step from `from` must halt: expectedHalt of the run the core made
// during it (trace, the instructions it ran) up to the word it halted
// before (haltPc). *runLength is the run's length.
inline uint32_t expectedStepHalt(uint32_t from, const std::vector<uint32_t>& trace, uint32_t haltPc,
                                 const LineTable& lines, const SimMcu& mcu, Action action, size_t* at,
                                 size_t* runLength = nullptr)
{
    std::vector<uint32_t> run{from};
    run.insert(run.end(), trace.begin(), trace.end());
    if (run.size() > 1 && run[1] == from)
        run.erase(run.begin());
    run.push_back(haltPc);
    if (runLength)
        *runLength = run.size();
    return expectedHalt(run, lines, mcu, action, at);
}

// The build's own link again into elf, keeping the symbols and the line
// table that it strips from the image: the command line as the build
// recorded it beside the image (binaryPath, relative to the project folder
// dir). Empty, or what went wrong.
inline QString relinkWithSymbols(const QString& dir, const QString& binaryPath, const QString& elf)
{
    const QFileInfo image(binaryPath);
    QFile stamp(QDir(dir).filePath(image.path() + "/" + image.completeBaseName() + ".link"));
    if (!stamp.open(QIODevice::ReadOnly))
        return "no link record " + stamp.fileName();
    QStringList link;
    for (const QString& row : QString::fromUtf8(stamp.readAll()).split('\n'))
        if (row.contains("-ld\""))
            link = commandWords(row);
    if (link.size() <= 2 || !link.contains("-s") || !link.contains("-o"))
        return "no link in the record: " + link.join(' ');
    link.removeAll("-s");
    link[link.indexOf("-o") + 1] = elf;
    QProcess ld;
    ld.setWorkingDirectory(dir);
    ld.start(link.takeFirst(), link);
    if (!ld.waitForFinished(30000) || ld.exitCode() != 0)
        return "link: " + QString::fromLocal8Bit(ld.readAllStandardError());
    return QString();
}

// The same for the window's project.
inline bool linkWithSymbols(Tarvik& w, const QString& elf, QString* error)
{
    *error = relinkWithSymbols(w.project->getPath(), w.project->getBinaryPath(), elf);
    return error->isEmpty();
}

} // namespace simlines

#endif // SIMLINES_H
