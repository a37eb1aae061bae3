// The console's variable commands on the halted target: print a variable, a
// register, a memory word or a macro; set a variable; edit the watch list.
#include "tarvik.h"

#include "afterread.h"
#include "debugqueries.h"
#include "hexhelpers.h"
#include "mcurule.h"
#include "memorymap.h"
#include "ktproject.h"
#include "prompts.h"
#include "tablewindow.h"
#include "tarvikform.h"
#include "watchlist.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Base of a print format ("" and "/d" 10, "/b" 2, "/x" 16; the help's x, b
// and d without the slash too), 0 when unknown.
int formatBase(const QString& format)
{
    QString f = format;
    if (f.startsWith('/'))
        f.remove(0, 1);
    if (f.isEmpty() || f == "d")
        return 10;
    if (f == "b")
        return 2;
    if (f == "x")
        return 16;
    return 0;
}

// Bits in the chosen base, as an unsigned number (hexadecimal with its 0x).
QString formatValue(quint64 bits, int base)
{
    return (base == 16 ? "0x" : "") + QString::number(bits, base);
}

// A record's value as its type has it: in decimal signed for a signed type,
// unsigned for every other, at the type's whole width.
QString formatRecord(const VariableRecord& r, quint64 bits, int base)
{
    return base == 10 && r.isSigned ? QString::number(r.number(bits)) : formatValue(bits, base);
}

// Empty when count bytes from a target address lie in the technology's
// memory (a module register counts as one byte), else the refusal line:
// what + ": " + shown + " lies outside the memory map: ...".
QString outsideMemory(const Tarvik* w, const QString& what, const QString& shown, quint32 at, int bytes)
{
    const MemoryMap map = memoryMapOf(w);
    if (map.inRegisters(at, 1))
        return QString();
    return map.outside(what, shown, at, quint64(bytes));
}

// The aligned words that count bytes from a byte address cover.
quint32 firstWord(quint32 at)
{
    return at & ~3u;
}

int wordsCovered(quint32 at, int bytes)
{
    return int(((at + quint32(bytes) - 1) & ~3u) - firstWord(at)) / 4 + 1;
}

// Reads the words that count bytes from a byte address cover; false when
// the monitor gave fewer or other than words.
bool readWords(Tarvik* w, quint32 at, int bytes, QVector<quint32>& words)
{
    const int count = wordsCovered(at, bytes);
    const QStringList got = w->readMemory(MemoryMap::wire(firstWord(at)), QString::number(count));
    if (!w->primitiveOk || got.size() < count)
        return false;
    words.clear();
    for (int i = 0; i < count; ++i) {
        if (!Tarvik::isWireAddress(got.at(i)))
            return false;
        words.append(got.at(i).toUInt(nullptr, 16));
    }
    return true;
}

// Reads the aligned word that holds a byte address; false when no word came.
bool readAlignedWord(Tarvik* w, quint32 address, quint32& word)
{
    QVector<quint32> words;
    if (!readWords(w, address, 1, words))
        return false;
    word = words.first();
    return true;
}

// The watch list shows words at fixed addresses: globals and statics. A
// local (its frame slot moves with the frame) or a name the program does not
// have is not found; asked without a message of the lookup's own. Empty when
// the expression can be watched, else the text of the "Variable not found"
// box: the name, and for a local why it is not watched.
QString unwatchable(Tarvik* w, const QString& expression)
{
    static const QRegularExpression selector(QStringLiteral("[.\\[]|->"));
    const QString base = expression.section(selector, 0, 0).trimmed();
    if (w->haltOutsideDebugCode())
        return w->project->variableRecords(QString(), QString(), base).isEmpty() ? expression : QString();
    DebugQueries* queries = w->debugInfo();
    if (!queries)
        return expression;
    // In scope order: a local hides a global of its name.
    for (const VariableRecord& v : queries->extractLocalVariables(w->stopLocation)) {
        if (v.name.section(selector, 0, 0) != base)
            continue;
        if (!w->inFrame(v))
            return QString();
        return expression + " is a local variable" + (v.function.isEmpty() ? QString() : " of " + v.function)
            + ": its place moves with each call, so only globals and statics can be watched; p " + expression
            + " prints it at a halt";
    }
    return expression;
}

// The values of a variable expression seen from the stop location; empty,
// with the reason printed, when it names nothing.
QVector<VariableRecord> variablesAt(Tarvik* w, const QString& expression)
{
    DebugQueries* queries = w->debugInfo();
    return queries ? queries->extractVariables(w->stopLocation, expression) : QVector<VariableRecord>();
}

// The value of a record at a byte address, from every word it covers; false
// when the monitor gave no word.
bool readValue(Tarvik* w, const VariableRecord& r, quint32 at, quint64& value)
{
    const int span = valueSpan(r.mask);
    QVector<quint32> words;
    if (!readWords(w, at, span, words))
        return false;
    QByteArray bytes;
    for (quint32 b = at; b < at + quint32(span); ++b)
        bytes.append(char(words.at(int((b - firstWord(at)) / 4)) >> (8 * (b & 3u))));
    value = valueFromBytes(bytes, r.mask, r.shift);
    return true;
}

// The target address of a value record: a local's frame offset plus the
// frame base (read once per command, on demand); empty when there is none.
QString targetAddress(Tarvik* w, const VariableRecord& r, QString* frame, bool* frameRead)
{
    if (!w->inFrame(r))
        return r.location;
    if (!*frameRead) {
        *frame = w->stackBase();
        *frameRead = true;
    }
    return frame->isEmpty() ? QString() : hexAdd(r.location, *frame);
}

// A watched entry at a variable's address, read as its type says.
void placeWatch(VariableRecord& watched, const VariableRecord& found)
{
    watched.address = found.location;
    watched.location = found.location;
    watched.typeKind = found.typeKind;
    watched.mask = found.mask;
    watched.shift = found.shift;
    watched.isSigned = found.isSigned;
}

// Empty when a name that reads as hexadecimal is an address the watch list
// can read; else the line that refuses it, with the variable of that name
// the program may have.
QString watchedAddressRefusal(Tarvik* w, const QString& name)
{
    quint32 at = 0;
    QString refused;
    if (!MemoryMap::parseAddress(name, &at))
        refused = "mon add: " + name + " reads as a hexadecimal number, which is no 32-bit address";
    else
        refused = outsideMemory(w, "mon add", name + " reads as the address " + MemoryMap::wire(at) + ", which", at, 4);
    if (refused.isEmpty())
        return QString();
    // The variables seen from the halt, when it lies in the program's own code.
    if (w->project && w->project->isDebugBuild() && w->stopLocation.line > 0)
        for (const VariableRecord& v : w->project->extractLocalVariables(w->stopLocation))
            if (v.name == name || v.name.startsWith(name + ".") || v.name.startsWith(name + "["))
                return refused + "; nothing is watched (a name that reads as hexadecimal is an address: p " + name
                       + " prints the variable " + name + ")";
    return refused + "; nothing is watched";
}

} // namespace

void Tarvik::monitorVariable(QString name)
{
    if (McuRule::refuse(this, McuRule::Ask::Variable, "mon add") || !requireDebugState())
        return;
    if (!project || !project->isDebugBuild()) {
        Prompts::information(this, "Command mon is invalid", "Project not load, or not compiled for debug");
        return;
    }
    for (const VariableRecord& v : qAsConst(monitoredVars)) {
        if (v.name == name) {
            printOutput(name + " is already watched");
            return;
        }
    }
    if (!isHex(name) && !requireProgramRecord())
        return;
    QVector<VariableRecord> entries;
    if (isHex(name)) {
        // A name that reads as hexadecimal is an address: watched when the
        // monitor can read it, at the address in the form its command takes.
        const QString refused = watchedAddressRefusal(this, name);
        if (!refused.isEmpty()) {
            printError(refused);
            return;
        }
        quint32 at = 0;
        MemoryMap::parseAddress(name, &at);
        VariableRecord record;
        record.name = name;
        record.address = MemoryMap::wire(at);
        entries.append(record);
    } else if (const QString notWatched = unwatchable(this, name); !notWatched.isEmpty()) {
        Prompts::information(this, "Variable not found", notWatched);
    } else {
        // A halt in code built without debug information (a library routine)
        // has no scope of its own: the name is a global or a file's static.
        const QVector<VariableRecord> records =
            haltOutsideDebugCode() ? project->findVariable(QString(), QString(), name) : variablesAt(this, name);
        for (const VariableRecord& r : records) {
            VariableRecord record;
            record.name = records.size() == 1 ? name : r.name;
            // Where it was found, for the next program; read at its address all the same.
            record.file = r.file;
            record.function = r.function;
            placeWatch(record, r);
            bool watched = false;
            for (const VariableRecord& v : qAsConst(monitoredVars))
                watched = watched || v.name == record.name;
            if (!watched)
                entries.append(record);
        }
    }
    monitoredVars += entries;
    updateDebugView();
    ui->vartable->setTableType(0);
}

void rebindWatches(Tarvik* w)
{
    // Only the debug tables of the program in use know its variables.
    KTProject* project = w->project;
    if (!project || !project->isDebugBuild() || (!w->mcuProgram.isEmpty() && !project->isRecordInstalled()))
        return;
    static const QRegularExpression selector(QStringLiteral("[.\\[]"));
    // The parts of each variable once, however many of them are watched.
    QHash<QString, QHash<QString, VariableRecord>> parts;
    for (VariableRecord& watched : w->monitoredVars) {
        if (isHex(watched.name))
            continue;   // an address
        const QString base = watched.name.section(selector, 0, 0).trimmed();
        const QString key = watched.file + '\n' + watched.function + '\n' + base;
        auto found = parts.find(key);
        if (found == parts.end()) {
            found = parts.insert(key, {});
            const bool known = !project->variableRecords(watched.file, watched.function, base).isEmpty()
                               || !project->variableRecords(watched.file, QString(), base).isEmpty()
                               || !project->variableRecords(QString(), QString(), base).isEmpty();
            if (known)
                for (const VariableRecord& r : project->findVariable(watched.file, watched.function, base))
                    found->insert(r.name, r);
        }
        auto part = found->constFind(watched.name);
        if (part == found->constEnd() && found->size() == 1 && base == watched.name.trimmed())
            part = found->constBegin();   // a scalar, by the name it was typed with
        if (part == found->constEnd()) {
            watched.address = QString();
            watched.value = QString("not in the program on the MCU");
            continue;
        }
        placeWatch(watched, *part);
    }
}

void Tarvik::unmonitorVariable(QString name)
{
    if (!requireDebugState())
        return;
    if (!project || !project->isDebugBuild()) {
        Prompts::information(this, "Command mon is invalid", "Project not load, or not compiled for debug");
        return;
    }
    // The entry of that name; else the members and elements one "mon add" of
    // a structure or an array put in.
    bool removed = false;
    for (int i = 0; i < monitoredVars.size() && !removed; ++i) {
        if (monitoredVars[i].name == name) {
            monitoredVars.remove(i);
            removed = true;
        }
    }
    if (!removed) {
        const int before = monitoredVars.size();
        auto part = [&name](const VariableRecord& v) {
            return v.name.startsWith(name + ".") || v.name.startsWith(name + "[");
        };
        monitoredVars.erase(std::remove_if(monitoredVars.begin(), monitoredVars.end(), part), monitoredVars.end());
        removed = monitoredVars.size() != before;
    }
    if (!removed)
        printError(name + " is not watched\n");
    updateDebugView();
    ui->vartable->setTableType(0);
}

void Tarvik::setVariable(QString name, QString value)
{
    if (McuRule::refuse(this, McuRule::Ask::SetVariable, "set var") || !requireDebugState() || !requireProject()
        || !requireProgramRecord())
        return;
    const QVector<VariableRecord> records = variablesAt(this, name);
    if (records.isEmpty()) {
        printError("variable name " + name + " does not exist!\r");
        return;
    }
    if (records.size() > 1) {
        printError("variable " + name + " has " + QString::number(records.size())
                   + " values, set one element or member\r");
        return;
    }
    const VariableRecord& found = records.first();

    bool ok = false;
    quint64 v = 0;
    if (value.startsWith("0x")) {
        const QString digits = value.mid(2);
        v = digits.toULongLong(&ok, 16);
        ok = ok && !digits.isEmpty() && !digits.startsWith("0x") && !digits.startsWith("0X");
    } else {
        v = value.toULongLong(&ok, 10);
    }
    if (!ok) {
        printError("variable value not valid\r");
        return;
    }
    if (v > (found.mask >> found.shift)) {
        printError("variable value " + value + " does not fit in " + name + "\r");
        return;
    }

    QString frame;
    bool frameRead = false;
    const QString address = targetAddress(this, found, &frame, &frameRead);
    if (!isWireAddress(address)) {
        printError("variable " + name + " has no address in the target\r");
        return;
    }
    // Only the variable's own bits change, in every word they cover: all 8
    // bytes of a 64-bit scalar.
    const quint32 at = quint32(hexToInt(address));
    const int span = valueSpan(found.mask);
    const int count = wordsCovered(at, span);
    const QString refused = outsideMemory(this, "set var", name + " at " + MemoryMap::wire(at), firstWord(at), 4 * count);
    if (!refused.isEmpty()) {
        printError(refused + "; nothing is written\r");
        return;
    }
    const int lead = int(at - firstWord(at));   // bytes of the first word before the variable
    QVector<quint32> words(count, 0);
    bool whole = lead == 0 && span == 4 * count;
    for (int b = 0; b < span; ++b)
        whole = whole && ((found.mask >> (8 * b)) & 0xffu) == 0xffu;
    if (!whole && !readWords(this, at, span, words)) {
        printError("variable " + name + " is not set: its words could not be read\r");
        return;
    }
    const quint64 bits = v << found.shift;
    for (int b = 0; b < span; ++b) {
        const quint32 keep = quint32((found.mask >> (8 * b)) & 0xffu);
        const quint32 byte = quint32((bits >> (8 * b)) & 0xffu);
        const int k = (lead + b) / 4;
        const int shiftInWord = 8 * ((lead + b) % 4);
        words[k] = (words[k] & ~(keep << shiftInWord)) | ((byte & keep) << shiftInWord);
    }
    QVector<QString> texts;
    for (quint32 word : qAsConst(words))
        texts.append(QString::number(word, 16));
    // One whole word typed in hexadecimal goes out as typed (the digits after 0x).
    const QString typed = value.mid(2);
    if (whole && count == 1 && value.startsWith("0x") && typed.size() <= 8)
        texts[0] = typed;
    const QString first = MemoryMap::wire(firstWord(at));
    if (!(count == 1 ? writeMemory(first, texts.first()) : writeMemoryBlock(first, texts)))
        return;
    // The Variables view shows the new value.
    if (refreshVariables())
        ui->vartable->setTableType(0);
}

void Tarvik::printVariable(QString format, QString name)
{
    if (AfterRead::recordAwaitsRead(project))
        project->awaitRead();
    if (project && project->isDefined(name)) {
        printOutput(project->defineValue(name));
        return;
    }
    if (McuRule::refuse(this, McuRule::Ask::Variable, "p") || !requireDebugState())
        return;
    // Before a session, and before any upload of this session, the debugger
    // has no tables of the program on the MCU: no frame and no variable can
    // be found without them.
    if (!debugging && mcuProgram.isEmpty() && (!project || !project->isDebugBuild())) {
        printError("p: the program on the MCU has no debug information: " + noDebugTablesText());
        return;
    }
    const int base = formatBase(format);
    if (base == 0) {
        printError("Print format unknown, should be /b, /d or /x");
        return;
    }
    if (techDefines.contains(name))
        name = techDefines.value(name);

    if (name.startsWith("0x")) {
        const QString address = name.mid(2);
        if (!isWireAddress(address)) {
            printError("unrecognized address " + name);
            return;
        }
        const quint32 at = quint32(hexToInt(address));
        const QString refused = outsideMemory(this, "p", name, firstWord(at), 4);
        if (!refused.isEmpty()) {
            printError(refused + "; nothing is read");
            return;
        }
        quint32 word = 0;
        if (readAlignedWord(this, at, word))
            printOutput(formatValue(word >> (8 * (at & 3u)), base));
        return;
    }

    if (name.startsWith("$")) {
        if (!regAliases.contains(name)) {
            printError("unrecognized variable " + name);
            printError("variable " + name + " not exist\n");
            return;
        }
        const QString context = framePointer();
        if (!isWireAddress(context)) {
            printError("the saved register context is not in RAM, " + name + " is not read\n");
            return;
        }
        const quint32 at = quint32(hexToInt(hexAdd(context, QString::number(regAliases.value(name), 16))));
        quint32 word = 0;
        if (readAlignedWord(this, at, word))
            printOutput(formatValue(word, base));
        return;
    }

    if (!requireProject() || !requireProgramRecord())
        return;
    QString frame;
    bool frameRead = false;
    bool readFailed = false;
    for (const VariableRecord& r : variablesAt(this, name)) {
        if (r.location.isEmpty())
            continue;
        const QString location = targetAddress(this, r, &frame, &frameRead);
        if (!isWireAddress(location)) {
            printError("variable " + r.name + " has no address in the target\n");
            continue;
        }
        const quint32 at = quint32(hexToInt(location));
        const int span = valueSpan(r.mask);
        const QString refused =
            outsideMemory(this, "p", r.name + " at " + MemoryMap::wire(at), firstWord(at), 4 * wordsCovered(at, span));
        if (!refused.isEmpty()) {
            printError(refused + "; it is not read");
            continue;
        }
        // After a read without an answer the others are not asked for.
        quint64 bits = 0;
        readFailed = readFailed || !readValue(this, r, at, bits);
        if (readFailed) {
            // The read said why; the value shows as not read.
            printOutput(r.name + " = " + NotReadText);
            continue;
        }
        // As its type has it: signed or unsigned, at its whole width.
        printOutput(r.name + " = " + formatRecord(r, bits, base));
    }
}
