// The halted target: where it stopped, the saved register context its debug
// monitor left in RAM, the variables visible at the stop, the core and
// peripheral registers.
#include "tarvik.h"

#include <algorithm>

#include "afterread.h"
#include "debugqueries.h"
#include "globals.h"
#include "hexhelpers.h"
#include "kteditor.h"
#include "memorymap.h"
#include "ktproject.h"
#include "tablewindow.h"
#include "tarvikform.h"
#include "watchlist.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <iterator>

namespace {

const QString BrkOff = QStringLiteral("1FFFFFFF");
const QString IrqPc = QStringLiteral("01001ff8");
const QString IrqNest = QStringLiteral("01001ff4");
const int CoreWords = 22;
// The Variables view reads neighbouring words in runs of at most this many.
const int MaxWordsPerRead = 64;
// The interrupt service routine saves its context just below the program's
// stack pointer: the program's sp at the halt is the context address plus this.
const QString ContextSize = QStringLiteral("6c");

// One word read from the MCU; false when the monitor gave no word.
bool readOne(Tarvik* w, const QString& address, QString& word)
{
    const QStringList words = w->readMemory(address, "1");
    if (!w->primitiveOk || words.isEmpty() || words.first().isEmpty())
        return false;
    word = words.first();
    return true;
}

// The program counter lies 1 to 15 bytes below a loaded register value.
bool nearRegister(qint64 pc, const QString& value)
{
    if (value == BrkOff)
        return false;
    const qint64 b = hexToInt(value);
    return b - 15 <= pc && pc < b;
}

// The source of a stop's file: the project's own, else the installation's
// runtime source that the build compiled; empty when neither is there.
QString stopSourcePath(KTProject* project, const QString& file)
{
    if (file.isEmpty())
        return QString();
    const QString own = QDir(project->getPath()).filePath(file);
    if (QFileInfo(own).isFile())
        return own;
    const QString runtime = findCaseInsensitive(installDir + "/src", project->toolchainTech()) + "/" + file;
    return QFileInfo(runtime).isFile() ? runtime : QString();
}

// Once for each version of the tab and of its file at the halts of one
// program: the source of the halt's file changed since that program was
// built, and whether its tab still shows the text built.
void sayHaltSourceChanged(Tarvik* w, KTEditor* editor, const QByteArray& built, const QByteArray& onDisk,
                          bool marked)
{
    const QByteArray said = built + onDisk + (marked ? "+" : "-");
    if (editor->property("haltSourceSaid").toByteArray() == said)
        return;
    editor->setProperty("haltSourceSaid", said);
    const QString file = w->stopLocation.file;
    if (marked)
        w->printOutput("Info: " + file + " changed on disk since the Build Debug of the program on the MCU: its tab "
                       "keeps the text that program was built from; Build Debug and upload to debug the new text");
    else
        w->printOutput("Info: " + file + " changed since the Build Debug of the program on the MCU: the halt at " + file
                       + ":" + QString::number(w->stopLocation.line)
                       + " is not marked in its tab, which shows other text; Build Debug and upload to debug what "
                         "you see");
}

// The halt in a tab: the tab is read again only to the text the program on
// the MCU was built from (the record's digest of the source); the bar
// stands only on that text, and a line says when the source changed since.
void showHaltIn(Tarvik* w, KTEditor* editor)
{
    // A tab opened for the halt reads its file now, as going to a line does.
    if (editor->isLoadDeferred())
        editor->loadDeferred();
    const QByteArray built = w->project->record().debugSourceDigests.value(w->stopLocation.file);
    QByteArray onDisk;
    const bool changed = editor->changedOnDisk(&onDisk);
    if (built.isEmpty() || (changed && onDisk == built))
        KTEditor::catchUpWithDisk({editor});
    const bool marked = editor->currentDebugLine() == w->stopLocation.line;
    if (marked)
        editor->gotoLine(w->stopLocation.line);
    w->showEditor(editor);
    editor->paintDebugLine();
    if (!built.isEmpty() && !editor->isReadingInBackground() && (!marked || (changed && onDisk != built)))
        sayHaltSourceChanged(w, editor, built, changed ? onDisk : QByteArray(), marked);
}

} // namespace

int Tarvik::locateBreakpoint()
{
    if (!requireDebugState())
        return -1;
    QString pcText;
    if (!readOne(this, IrqPc, pcText))
        return -1;
    const qint64 pc = hexToInt(pcText);
    DebugQueries* q = debugInfo();
    if (!nearRegister(pc, brk0) && !nearRegister(pc, brk1)) {
        const int f = q ? q->functionIndexAt(pcText) : -1;
        const int f0 = q ? q->functionIndexAt(brk0) : -1;
        const int f1 = (q && brk1 != BrkOff) ? q->functionIndexAt(brk1) : -1;
        if (f != f0 && f != f1 && !interruptFlag)
            return 1;
    }
    BreakpointRecord found;
    found.address = pcText;
    // Another program than the record's halts at no line of it.
    if (q && programNotOfProject(this).isEmpty())
        found = q->findCurrentBreakpoint(pcText);
    stopLocation.file = found.file;
    stopLocation.line = found.line;
    stopLocation.enabled = found.enabled;
    stopLocation.address = found.address;
    return 0;
}

QString Tarvik::framePointer()
{
    if (!requireDebugState())
        return "0";
    QString count;
    if (!readOne(this, IrqNest, count))
        return QString();
    const QString twice = hexAdd(count, count);
    const QString slot = hexSub(IrqNest, hexAdd(twice, twice));
    QString context;
    if (slot.isEmpty() || !readOne(this, slot, context))
        return QString();
    bool ok = false;
    const qint64 v = context.toLongLong(&ok, 16);
    if (!ok || v < qint64(ramBase) || v > qint64(ramBase) + qint64(ramSize))
        return QString();
    return context;
}

QString Tarvik::stackBase()
{
    const QString context = framePointer();
    QString base;
    // No context in RAM: nothing to read, and no read without an address.
    if (!isWireAddress(context) || !readOne(this, hexAdd(context, decToHex("100")), base))
        return QString();
    return base;
}

bool Tarvik::haltOutsideDebugCode() const
{
    return stopLocation.line < 0 && isWireAddress(stopLocation.address);
}

bool Tarvik::inFrame(const VariableRecord& v)
{
    if (v.scope != VariableRecord::FunctionScope)
        return false;
    if (!project)
        return true;
    if (AfterRead::recordAwaitsRead(project))
        project->awaitRead();
    // A static inside a function lies at its own address.
    static const QRegularExpression selector(QStringLiteral("[.\\[]"));
    return project->inFrameAtHalt(v.file, v.function, v.name.section(selector, 0, 0));
}

bool Tarvik::refreshVariables()
{
    if (!requireDebugState())
        return true;
    // The variables of the halt, then the watched words not among them.
    varList.clear();
    if (!haltOutsideDebugCode() && programNotOfProject(this).isEmpty()) {
        if (DebugQueries* q = debugInfo())
            varList = q->extractLocalVariables(stopLocation);
    }
    rebindWatches(this);
    for (const VariableRecord& watched : qAsConst(monitoredVars)) {
        const bool shown = std::any_of(varList.cbegin(), varList.cend(), [&watched](const VariableRecord& v) {
            return v.name == watched.name && v.address == watched.address;
        });
        if (!shown)
            varList.append(watched);
    }
    closeLargeAggregates();
    bool hasLocals = false;
    for (const VariableRecord& v : qAsConst(varList))
        hasLocals = hasLocals || inFrame(v);
    QString base;
    if (hasLocals) {
        base = stackBase();
        if (base.isEmpty()) {
            if (mcuState == 0 || !isPortOpen())
                return false;
            printError("Variables: the saved register context is not in RAM, local variables are not read");
        }
    }
    // Each aligned word once; neighbouring words in one read. A value outside
    // the technology's memory is not asked for.
    const MemoryMap map = memoryMapOf(this);
    QVector<QPair<int, quint32>> wanted;   // record, byte address
    QMap<quint32, QString> words;
    for (int i = 0; i < varList.size(); ++i) {
        VariableRecord& v = varList[i];
        QString address = v.address.toString();
        if (inFrame(v)) {
            if (base.isEmpty()) {
                v.value = QString(NotReadText);
                continue;
            }
            address = hexAdd(address, base);
            v.address = address;   // a closed aggregate too: at the address its opened rows start
        }
        if (v.value.toString().startsWith('{') || !isWireAddress(address))
            continue;
        const quint32 at = quint32(hexToInt(address));
        // Every word the value covers (a packed member may cross into the next).
        const quint32 last = at + quint32(valueSpan(v.mask)) - 1;
        if (!map.holds(at & ~3u, (last & ~3u) + 4 - (at & ~3u)) && !map.inRegisters(at, 1)) {
            v.value = QString(NotReadText);
            continue;
        }
        wanted.append({i, at});
        for (quint32 word = at & ~3u; word <= (last & ~3u) && word >= (at & ~3u); word += 4)
            words.insert(word, QString());
    }
    // A run the monitor did not answer, or answered with other than words,
    // ends the reads: its values and those of the runs after it are not read.
    bool allRead = true;
    for (auto it = words.begin(); it != words.end();) {
        auto last = it;
        int n = 1;
        while (n < MaxWordsPerRead && std::next(last) != words.end() && std::next(last).key() == last.key() + 4) {
            ++last;
            ++n;
        }
        const QStringList got = readMemory(QString::number(it.key(), 16), QString::number(n));
        bool answered = primitiveOk && got.size() >= n;
        for (int k = 0; answered && k < n; ++k)
            answered = isWireAddress(got.at(k));
        allRead = allRead && answered;
        for (int k = 0; k < n; ++k, ++it)
            it.value() = answered ? got.at(k) : QString();
        if (!answered)
            break;
    }
    for (const auto& slot : qAsConst(wanted)) {
        VariableRecord& v = varList[slot.first];
        const quint32 at = slot.second;
        const int span = valueSpan(v.mask);
        QByteArray bytes;
        for (quint32 b = at; b < at + quint32(span); ++b) {
            const QString word = words.value(b & ~3u);
            if (word.isEmpty())
                break;
            bytes.append(char(quint32(hexToInt(word)) >> (8 * (b & 3u))));
        }
        if (bytes.size() < span) {
            v.value = QString(NotReadText);
            continue;
        }
        // A whole aligned word shows as the monitor wrote it; a narrower or
        // wider value, or one across two words, is taken out of its bytes.
        QString word = words.value(at & ~3u);
        if ((at & 3u) != 0 || v.mask != 0xffffffffu || v.shift != 0)
            word = QString::number(valueFromBytes(bytes, v.mask, v.shift), 16);
        v.value = word;
    }
    return allRead;
}

// An array or structure of more rows than the view shows open becomes one
// row that says how many it holds; nothing of it is read until it is opened.
void Tarvik::closeLargeAggregates()
{
    static const QRegularExpression selector(QStringLiteral("[.\\[]"));
    QVector<VariableRecord> shown;
    for (int i = 0; i < varList.size();) {
        const VariableRecord& first = varList.at(i);
        const QString base = first.name.section(selector, 0, 0);
        int end = i + 1;
        while (end < varList.size() && varList.at(end).name.section(selector, 0, 0) == base
               && varList.at(end).file == first.file && varList.at(end).function == first.function)
            ++end;
        const int rows = end - i;
        if (rows > ClosedAggregateRows && base != first.name && !openedAggregates.contains(base)) {
            VariableRecord closed = first;
            closed.name = base;
            closed.value = QString("{%1 rows, double-click to open}").arg(rows);
            shown.append(closed);
        } else {
            for (int k = i; k < end; ++k)
                shown.append(varList.at(k));
        }
        i = end;
    }
    varList = shown;
}

void Tarvik::openAggregate(const QString& name)
{
    openedAggregates.insert(name);
    if (debugging && mcuState == 3 && busy.debugOps == 0 && refreshVariables())
        ui->vartable->setTableType(0);
}

int Tarvik::updateDebugView()
{
    if (!requireDebugState())
        return 1;
    const int located = locateBreakpoint();
    if (located == 1)
        return 1;
    if (located < 0 || !refreshVariables())
        return -1;
    if (stopLocation.line > 0 && project) {
        const QString path = stopSourcePath(project, stopLocation.file);
        if (path.isEmpty())
            printError("Halt at " + stopLocation.address + " in " + stopLocation.file + " line "
                       + QString::number(stopLocation.line) + ": the code has no source file here to show");
        const QString canonical = QFileInfo(path).canonicalFilePath();
        KTEditor* editor = nullptr;
        for (int i = 0; i < editors.size() && !editor && !path.isEmpty(); ++i) {
            if (editors[i]->getFileName() == path || QFileInfo(editors[i]->getFileName()).canonicalFilePath() == canonical) {
                editor = editors[i];
                setCurrentEditor(i);
            }
        }
        if (!editor && !path.isEmpty()) {
            openFileInEditor(path, true);
            editor = editors.isEmpty() ? nullptr : editors.last();
        }
        if (editor)
            showHaltIn(this, editor);
    } else if (stopLocation.line <= 0) {
        showHaltWithoutLine();
    }
    interruptFlag = false;
    return 0;
}

// A halt in code the debug tables give no line (a runtime function without
// debug information): no line is marked, and the output says where it is
// and how to get back to the program's own code.
void Tarvik::showHaltWithoutLine()
{
    for (KTEditor* editor : qAsConst(editors))
        editor->paintDebugLine();
    QString where = stopLocation.address;
    const QString otherProgram = programNotOfProject(this);
    if (!otherProgram.isEmpty()) {
        printOutput("Halted at " + where + ": " + otherProgram);
        return;
    }
    if (project) {
        const int f = project->functionIndexAt(stopLocation.address);
        if (f >= 0 && f < project->record().functions.size()) {
            const FunctionRecord& function = project->record().functions.at(f);
            where += " in " + function.name;
            if (!function.file.isEmpty())
                where += " (" + function.file + ")";
        }
    }
    // A step plans with the breakpoints: without one enabled it has no target.
    if (countActiveBreakpoints() == 0)
        printOutput("Halted at " + where + ", code without debug information: a step needs an enabled breakpoint;"
                    " set one in your code and Continue");
    else
        printOutput("Halted at " + where + ", code without debug information: Step Over, Step In or Step Out runs"
                    " on to the calling line of your code, Continue to the next breakpoint");
}

bool Tarvik::refreshCoreRegs()
{
    if (!requireDebugState())
        return true;
    const QString context = framePointer();
    if (!isWireAddress(context)) {
        if (mcuState != 0 && isPortOpen())
            printError("Core registers: the saved register context is not in RAM, registers are not read");
        return false;
    }
    coreRegs[22].value = hexAdd(context, ContextSize).toUpper();
    const QStringList words = readMemory(hexAdd(context, "10"), QString::number(CoreWords));
    if (!primitiveOk) {
        // No register shows a value of an earlier halt as this one's.
        for (int i = 0; i < CoreWords; ++i)
            coreRegs[i].value = QString(NotReadText);
        return false;
    }
    // A short reply fills what it holds; the other registers show nothing.
    for (int i = 0; i < CoreWords; ++i)
        coreRegs[i].value = i < words.size() ? words[i] : QString();
    return true;
}

bool Tarvik::refreshPeriRegs()
{
    if (!requireDebugState())
        return true;
    bool allRead = true;
    for (VariableRecord& reg : periRegs) {
        QString word;
        if (!isWireAddress(reg.address.toString()))
            continue;
        // After a read without an answer the others are not asked for.
        if (!allRead || !readOne(this, reg.address.toString(), word)) {
            reg.value = QString(NotReadText);
            allRead = false;
            continue;
        }
        reg.value = word;
    }
    return allRead;
}
