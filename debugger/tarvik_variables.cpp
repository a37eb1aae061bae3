// The console's variable commands on the halted target: print a variable, a
// register, a memory word or a macro; set a variable; edit the watch list.
#include "tarvik.h"

#include "debugqueries.h"
#include "hexhelpers.h"
#include "ktproject.h"
#include "prompts.h"
#include "tablewindow.h"
#include "tarvikform.h"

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

// A value in the chosen base: hexadecimal and binary unsigned (hexadecimal
// with its 0x), decimal as the signed number the caller made.
QString formatValue(qint64 value, int base)
{
    if (base == 16)
        return "0x" + QString::number(quint32(value), 16);
    if (base == 2)
        return QString::number(quint32(value), 2);
    return QString::number(value);
}

// Reads the aligned word that holds a byte address; false when no word came.
bool readAlignedWord(Tarvik* w, quint32 address, quint32& word)
{
    const QStringList words = w->readMemory(QString::number(address & ~3u, 16), "1");
    if (!w->primitiveOk || words.isEmpty())
        return false;
    bool ok = false;
    word = words.first().toUInt(&ok, 16);
    return ok;
}

// The address text of a global variable of the last build, empty when none.
QString globalAddress(const KTProject* project, const QString& name)
{
    const auto files = project->variables.constFind(QString());
    if (files == project->variables.constEnd())
        return QString();
    const auto functions = files->constFind(QString());
    return functions == files->constEnd() ? QString() : functions->value(name);
}

// The records of a variable seen from the stop location: those visible there
// that carry the name.
QVector<VariableRecord> variablesNamed(Tarvik* w, const QString& name)
{
    QVector<VariableRecord> found;
    DebugQueries* queries = w->debugInfo();
    if (!queries)
        return found;
    for (const VariableRecord& r : queries->extractLocalVariables(w->stopLocation)) {
        if (r.name == name)
            found.append(r);
    }
    return found;
}

} // namespace

void Tarvik::monitorVariable(QString name)
{
    if (!requireDebugState())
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
    const QString address = isHex(name) ? name : globalAddress(project, name);
    if (address.isEmpty()) {
        Prompts::information(this, "Variable not found", name);
    } else {
        VariableRecord record;
        record.name = name;
        record.address = address;
        record.scope = VariableRecord::GlobalScope;
        monitoredVars.append(record);
    }
    updateDebugView();
    ui->vartable->setTableType(0);
}

void Tarvik::unmonitorVariable(QString name)
{
    if (!requireDebugState())
        return;
    if (!project || !project->isDebugBuild()) {
        Prompts::information(this, "Command mon is invalid", "Project not load, or not compiled for debug");
        return;
    }
    bool found = false;
    for (int i = 0; i < monitoredVars.size() && !found; ++i) {
        if (monitoredVars[i].name == name) {
            monitoredVars.remove(i);
            found = true;
        }
    }
    if (!found)
        printError(name + " is not watched\n");
    updateDebugView();
    ui->vartable->setTableType(0);
}

void Tarvik::setVariable(QString name, QString value)
{
    if (!requireDebugState() || !requireProject())
        return;
    const QVector<VariableRecord> records = variablesNamed(this, name);
    const VariableRecord* found = records.isEmpty() ? nullptr : &records.first();
    if (!found) {
        printError("variable name " + name + " does not exist!\r");
        return;
    }

    bool ok = false;
    quint32 v = 0;
    if (value.startsWith("0x")) {
        const QString digits = value.mid(2);
        v = digits.toUInt(&ok, 16);
        ok = ok && !digits.isEmpty() && !digits.startsWith("0x") && !digits.startsWith("0X");
    } else {
        v = value.toUInt(&ok, 10);
    }
    if (!ok) {
        printError("variable value not valid\r");
        return;
    }

    QString address = found->address.toString();
    if (found->scope == VariableRecord::FunctionScope)
        address = hexAdd(address, stackBase());
    if (!isWireAddress(address)) {
        printError("variable " + name + " has no address in the target\r");
        return;
    }
    // Only the variable's own bits change, in its aligned word.
    const quint32 at = quint32(hexToInt(address));
    const int byte = int(at & 3u);
    const quint32 fieldMask = found->mask << (8 * byte);
    const quint32 bits = (v << found->shift) << (8 * byte);
    // A whole word goes out as typed (the hexadecimal digits after 0x).
    QString text = value.startsWith("0x") ? value.mid(2) : QString::number(v, 16);
    if (fieldMask != 0xffffffffu) {
        quint32 old = 0;
        if (!readAlignedWord(this, at, old)) {
            printError("variable " + name + " is not set: its word could not be read\r");
            return;
        }
        text = QString::number((old & ~fieldMask) | (bits & fieldMask), 16);
    }
    writeMemory(QString::number(at & ~3u, 16), text);
}

void Tarvik::printVariable(QString format, QString name)
{
    if (project && project->isDefined(name)) {
        printOutput(project->defines.value(name.normalized(QString::NormalizationForm_D)));
        return;
    }
    if (!requireDebugState())
        return;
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

    if (!requireProject())
        return;
    const QVector<VariableRecord> records = variablesNamed(this, name);
    QString frame;
    bool frameRead = false;
    for (const VariableRecord& r : records) {
        if (r.location.isEmpty())
            continue;
        QString location = r.location;
        if (r.scope == VariableRecord::FunctionScope) {
            if (!frameRead) {
                frame = stackBase();
                frameRead = true;
            }
            location = hexAdd(location, frame);
        }
        if (!isWireAddress(location)) {
            printError("variable " + r.name + " has no address in the target\n");
            continue;
        }
        const quint32 at = quint32(hexToInt(location));
        quint32 word = 0;
        if (!readAlignedWord(this, at, word))
            continue;
        const int byte = int(at & 3u);
        qint64 value;
        if (base == 10) {
            const qint32 shifted = qint32(word) >> (8 * byte);
            value = (shifted & qint32(r.mask)) >> r.shift;
        } else {
            value = ((word >> (8 * byte)) & r.mask) >> r.shift;
        }
        printOutput(r.name + " = " + formatValue(value, base));
    }
}
