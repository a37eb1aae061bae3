// The link-map parser: places each source's tables at the address the linker
// chose ("ld -M"), builds the program's code-word table, adds the functions
// that only the map knows, closes every function at its real end, resolves
// calls, and turns the data symbols of the listings into absolute addresses.

#include "debugtables.h"
#include "hexhelpers.h"
#include "listingcommon.h"

#include <algorithm>

using namespace Listing;

namespace {

// One line of the memory map, wrapped section names joined to their line.
struct MapLine
{
    bool outputSection = false;  // a line at column 0: an output section
    QStringList fields;
    QString object;              // the object of an input-section line
    int number = 0;              // line in the map, for messages
};

bool isAddress(const QString& text)
{
    return text.startsWith("0x") && offsetOf(text.mid(2).right(8)) >= 0 && text.size() <= 18;
}

qint64 addressValue(const QString& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 16);
    return ok ? v : -1;
}

// The object named by an input-section line: the rest of the line after its
// name, address and size (library paths may hold blanks).
QString restAfterFields(const QString& line, int count)
{
    int i = 0;
    for (int k = 0; k < count; ++k) {
        while (i < line.size() && line.at(i).isSpace())
            ++i;
        while (i < line.size() && !line.at(i).isSpace())
            ++i;
    }
    return line.mid(i).trimmed();
}

QVector<MapLine> readMap(const QString& text)
{
    QVector<MapLine> out;
    const QVector<QStringRef> raw = lines(text);
    // Sections discarded by the linker carry no address of the program.
    int start = 0;
    for (int i = 0; i < raw.size(); ++i)
        if (raw.at(i).startsWith(QLatin1String("Linker script and memory map"))) {
            start = i + 1;
            break;
        }
    for (int i = start; i < raw.size(); ++i) {
        const QStringRef r = raw.at(i);
        QString line = r.trimmed().toString();
        if (line.isEmpty())
            continue;
        MapLine m;
        m.number = i + 1;
        m.outputSection = !r.at(0).isSpace();
        // A section name of 15 or more characters stands alone; its address,
        // size and object follow on the next line.
        if (fields(QStringRef(&line)).size() == 1 && i + 1 < raw.size()) {
            const QStringList next = fields(raw.at(i + 1));
            if (!next.isEmpty() && isAddress(next.first())) {
                line += ' ' + raw.at(i + 1).trimmed().toString();
                ++i;
            }
        }
        m.fields = fields(QStringRef(&line));
        if (!m.outputSection && m.fields.size() >= 4 && isAddress(m.fields.at(1)))
            m.object = restAfterFields(line, 3);
        out.append(m);
    }
    return out;
}

bool isSymbolLine(const MapLine& m)
{
    if (m.outputSection || m.fields.size() != 2 || !isAddress(m.fields.first()))
        return false;
    const QString& name = m.fields.at(1);
    return !name.isEmpty() && (name.at(0).isLetter() || name.at(0) == '_' || name.at(0) == '$');
}

bool isDataSection(const QString& name)
{
    static const char* const prefixes[] = {".data", ".sdata", ".bss", ".sbss", ".rodata", ".rdata",
                                           ".scommon", "COMMON", ".lit"};
    for (const char* p : prefixes)
        if (name.startsWith(QLatin1String(p)))
            return true;
    return false;
}

QString normalised(qint64 value)
{
    return QString::number(quint32(value), 16);
}

class MapParser
{
public:
    MapParser(DebugTables& tables, const QString& targetAddress, DebugInfoHost& host)
        : t(tables), base(targetAddress), host(host)
    {
    }

    bool run();

private:
    bool codePass();
    void dataPass();
    void place(const QString& file, const QString& address);
    bool symbol(const QString& name, const QString& address);
    void closeFunctions();
    void stamp(int function, qint64 start, qint64 end);
    void resolveCalls();
    void resolveData(const QString& file, const QString& section, qint64 address);
    int wordIndex(qint64 address) const;
    bool grow(qint64 count);

    DebugTables& t;
    const QString base;
    DebugInfoHost& host;
    QVector<MapLine> map;
    QString currentFile;
    QSet<QString> placed;
    QSet<int> placedFunctions;
    QHash<QString, int> byFileAndName;
    QVector<QPair<qint64, qint64>> textSections;  // start, end of every code input section
};

int MapParser::wordIndex(qint64 address) const
{
    return int((address - addressValue(base)) / 4);
}

// The code-word table reaches no further than the code the map placed.
bool MapParser::grow(qint64 count)
{
    qint64 end = 0;
    for (const auto& section : textSections)
        end = qMax(end, section.second);
    if (count > MaxWords || count > (end - addressValue(base) + 3) / 4)
        return false;
    if (t.codeWords.size() < count)
        t.codeWords.resize(int(count));
    return true;
}

bool MapParser::run()
{
    map = readMap(t.buildOutput);
    for (int i = 0; i < t.functions.size(); ++i)
        byFileAndName.insert(t.functions.at(i).unitFile() + '\n' + t.functions.at(i).name, i);
    if (!codePass())
        return false;
    closeFunctions();
    resolveCalls();
    dataPass();
    t.buildOutput.clear();
    return true;
}

// The code: the output sections .init, .text and .fini.
bool MapParser::codePass()
{
    bool inCode = false;
    for (const MapLine& m : map) {
        if (m.outputSection) {
            const QString& name = m.fields.first();
            inCode = name == ".init" || name == ".text" || name == ".fini";
            continue;
        }
        if (!inCode || m.fields.first().startsWith('*') || m.fields.first().startsWith('['))
            continue;
        if (!m.object.isEmpty()) {
            const qint64 start = addressValue(m.fields.at(1));
            const qint64 size = addressValue(m.fields.at(2));
            if (start >= 0 && size > 0)
                textSections.append({start, start + size});
            currentFile = t.objectSources.value(m.object);
            if (m.fields.first() == ".text" && !currentFile.isEmpty() && !placed.contains(currentFile))
                place(currentFile, m.fields.at(1));
            continue;
        }
        if (isSymbolLine(m) && !symbol(m.fields.at(1), m.fields.at(0)))
            return false;
    }
    return true;
}

// Moves one source's tables to the address of its code.
void MapParser::place(const QString& file, const QString& address)
{
    placed.insert(file);
    t.textAddresses[file] = address;
    auto lines = t.lineAddresses.find(file);
    if (lines != t.lineAddresses.end())
        for (QString& e : *lines)
            if (!e.isEmpty())
                e = hexAdd(e, address);
    for (int i = 0; i < t.functions.size(); ++i) {
        FunctionRecord& f = t.functions[i];
        // A function the map placed already (one of another code section,
        // listed first) holds an absolute address.
        if (f.unitFile() != file || placedFunctions.contains(i))
            continue;
        if (!f.startAddress.isEmpty())
            f.startAddress = hexAdd(f.startAddress, address);
        if (!f.endAddress.isEmpty())
            f.endAddress = hexAdd(f.endAddress, address);
        placedFunctions.insert(i);
    }
    auto words = t.fileCodeWords.find(file);
    if (words == t.fileCodeWords.end())
        return;
    for (CodeWordRecord& w : *words) {
        if (w.lineKind == BranchLine || w.lineKind == CondBranchLine || w.lineKind == JumpLine)
            w.targetAddress = hexAdd(w.targetAddress, address);
        for (QString& entry : w.tableTargets)
            entry = hexAdd(entry, address);
    }
    const int b = wordIndex(addressValue(address));
    if (!grow(qint64(b) + words->size()))
        return;
    for (int i = 0; i < words->size(); ++i)
        if (b + i >= 0)
            t.codeWords[b + i] = words->at(i);
}

// A symbol of the code: a function the listings know, or one only the map
// names (start-up, assembler or library code).
bool MapParser::symbol(const QString& name, const QString& address)
{
    const QString key = currentFile + '\n' + name;
    if (byFileAndName.contains(key)) {
        const int i = byFileAndName.value(key);
        if (t.functions.at(i).startAddress.isEmpty())
            t.functions[i].startAddress = address;
        placedFunctions.insert(i);
        return true;
    }
    const int known = t.functionIndex.value(name, -1);
    if (known >= 0) {
        const FunctionRecord& other = t.functions.at(known);
        if (!t.staticFunctions.value(other.unitFile()).contains(other.name)) {
            host.printError("function " + name + " defined in both files: " + currentFile + " and " + other.file);
            return false;
        }
    }
    FunctionRecord f;
    f.name = name;
    f.file = currentFile;
    f.startAddress = address;
    t.functions.append(f);
    const int index = t.functions.size() - 1;
    t.functionIndex[name] = index;
    byFileAndName.insert(key, index);
    placedFunctions.insert(index);
    return true;
}

// Every placed function ends at its last return word, but never at or past
// the next function's start or the end of its code section; one without a
// return word ends just before them.
void MapParser::closeFunctions()
{
    QVector<qint64> starts;
    for (int i : placedFunctions) {
        const qint64 s = addressValue(t.functions.at(i).startAddress);
        if (s >= 0)
            starts.append(s);
    }
    std::sort(starts.begin(), starts.end());
    QList<int> order = placedFunctions.values();
    std::sort(order.begin(), order.end());
    for (int i : order) {
        FunctionRecord& f = t.functions[i];
        const qint64 s = addressValue(f.startAddress);
        if (s < 0)
            continue;
        qint64 limit = -1;
        const auto next = std::upper_bound(starts.constBegin(), starts.constEnd(), s);
        if (next != starts.constEnd())
            limit = *next;
        for (const auto& section : textSections)
            if (section.first <= s && s < section.second && (limit < 0 || section.second < limit))
                limit = section.second;
        if (limit < 0)
            continue;
        const qint64 end = addressValue(f.endAddress);
        if (f.endAddress.isEmpty() || end < s || end >= limit)
            f.endAddress = normalised(limit - 4);
        stamp(i, s, addressValue(f.endAddress));
    }
}

void MapParser::stamp(int function, qint64 start, qint64 end)
{
    const int s = wordIndex(start);
    const int e = wordIndex(end);
    if (e < s || !grow(qint64(e) + 1))
        return;
    for (int k = qMax(s, 0); k <= e; ++k)
        t.codeWords[k].functionIndex = function;
}

// A call's target is the start of the called function, preferring one of
// the caller's own source (a static function); unknown names stay empty.
void MapParser::resolveCalls()
{
    for (CodeWordRecord& w : t.codeWords) {
        if (w.lineKind != CallLine)
            continue;
        const QString file = w.functionIndex >= 0 && w.functionIndex < t.functions.size()
                                 ? t.functions.at(w.functionIndex).file
                                 : QString();
        int callee = byFileAndName.value(file + '\n' + w.target, -1);
        if (callee < 0)
            callee = t.functionIndex.value(w.target, -1);
        w.targetAddress = callee >= 0 ? t.functions.at(callee).startAddress : QString();
    }
}

// The data: the sources' globals and statics at their input sections'
// addresses, and the globals that the map names in its data sections.
void MapParser::dataPass()
{
    bool inData = false;
    for (const MapLine& m : map) {
        if (m.outputSection) {
            inData = isDataSection(m.fields.first());
            continue;
        }
        if (!inData)
            continue;
        if (!m.object.isEmpty()) {
            const QString file = t.objectSources.value(m.object);
            if (!file.isEmpty())
                resolveData(file, m.fields.first(), addressValue(m.fields.at(1)));
            continue;
        }
        if (isSymbolLine(m)) {
            const qint64 a = addressValue(m.fields.first());
            if (a >= 0 && a <= 0x7fffffff)
                t.variables[QString()][QString()][m.fields.at(1)] = normalised(a);
        }
    }
}

void MapParser::resolveData(const QString& file, const QString& section, qint64 address)
{
    if (address < 0)
        return;
    const QHash<QString, DataSymbol> symbols = t.dataSymbols.value(file);
    for (auto it = symbols.constBegin(); it != symbols.constEnd(); ++it) {
        const DataSymbol& s = it.value();
        if (s.section != section)
            continue;
        const qint64 offset = addressValue(s.offset);
        if (offset < 0)
            continue;
        const QString absolute = normalised(address + offset);
        switch (s.scope) {
        case DataSymbol::Global:
            t.variables[QString()][QString()][it.key()] = absolute;
            break;
        case DataSymbol::File:
            t.variables[file][QString()][it.key()] = absolute;
            break;
        default: {
            const QString name = s.variable.isEmpty() ? it.key() : s.variable;
            t.variables[file][s.function][name] = absolute;
            // One of several statics of the name in the function: its address by its declaration.
            if (s.line >= 0)
                t.scopedLocals[file][s.function].append(ScopedLocal{name, s.line, absolute});
            break;
        }
        }
    }
}

} // namespace

bool parseLinkMap(DebugTables& tables, const QString& targetAddress, DebugInfoHost& host)
{
    if (tables.buildOutput.isEmpty())
        return true;
    return MapParser(tables, targetAddress, host).run();
}
