// The user's source-line breakpoints, their gutter markers and the MCU's two
// hardware breakpoint registers; the per-project debug state and the jump to
// the assembly listing.
#include "tarvik.h"

#include "breakpointlines.h"

#include "functionbody.h"
#include "hexhelpers.h"
#include "kteditor.h"
#include "ktproject.h"
#include "mcurule.h"
#include "qcodeeditor.h"

#include <QFileInfo>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>

namespace {

// Register value that switches a hardware breakpoint off.
const QString BrkOff = QStringLiteral("1FFFFFFF");
// Tab of the info pane that shows the assembly listing.
const int AssemblyTab = 8;

// A breakpoint whose line has no code in the program on the MCU stays in
// the list unplaced (no address) and is not active.
bool isActive(const BreakpointRecord& bp)
{
    return bp.enabled && bp.line >= 0 && !bp.address.isEmpty();
}

enum class Marker { None, Enabled, Disabled };

// A file as the breakpoints keep it: a name relative to the project folder
// (a bare file name) becomes its full path, so that both spellings name one
// file and a tab opened by the full path shows the marker.
QString fullFileName(Tarvik* w, const QString& file)
{
    if (file.isEmpty() || QFileInfo(file).isAbsolute() || !w->project)
        return file;
    return w->project->getPath() + "/" + file;
}

// Shows the breakpoint's line in its file's tab with the given marker (or
// none), never twice, and repaints the tab.
void markBreakpoint(Tarvik* w, const BreakpointRecord& bp, Marker marker)
{
    // A line stands for every breakpoint on it (a header's copies): it shows
    // enabled while one of them is.
    if (marker != Marker::None) {
        marker = Marker::Disabled;
        for (int i = 1; i < w->breakpoints.size(); ++i) {
            const BreakpointRecord& other = w->breakpoints.at(i);
            if (isActive(other) && other.line == bp.line && fullFileName(w, other.file) == fullFileName(w, bp.file))
                marker = Marker::Enabled;
        }
    }
    KTEditor* tab = bp.file.isEmpty() ? nullptr : w->findEditor(bp.file);
    if (!tab)
        return;
    tab->removeDisabledBreakpointLine(bp.line);
    tab->removeBreakpointLine(bp.line);
    if (marker == Marker::Enabled)
        tab->addBreakpointLine(bp.line);   // refuses, with its message, in a file that is not debuggable
    else if (marker == Marker::Disabled)
        tab->addDisabledBreakpointLine(bp.line);
    tab->repaintMarkers();
    tab->update();
}

// The name a message gives a breakpoint.
QString breakpointName(const BreakpointRecord& bp)
{
    return QFileInfo(bp.file).fileName() + ":" + QString::number(bp.line);
}

// The breakpoints that the two registers leave off, named in one line.
QString leftOffText(const QStringList& names)
{
    return "Info: only two break points can be enabled, " + names.join(", ")
        + (names.size() == 1 ? " stays" : " stay") + " disabled; disable another one first";
}

// The one rule for the two hardware registers, and the only road to an
// enabled breakpoint: breakpoint n is enabled only while fewer than two
// others are; else it stays off, and the output names it (or leftOff
// collects its name). One without code in the program on the MCU waits,
// off, for an upload.
bool admitBreakpoint(Tarvik* w, int n, QStringList* leftOff = nullptr)
{
    BreakpointRecord& bp = w->breakpoints[n];
    if (!bp.enabled && bp.address.isEmpty()) {
        bp.pending = true;
        w->printOutput("Info: the program on the MCU has no code at " + breakpointName(bp)
                       + ": the breakpoint stays disabled and is enabled by the next upload of a program with "
                         "code there");
    } else if (!bp.enabled) {
        if (w->countActiveBreakpoints() < 2)
            bp.enabled = true;
        else if (leftOff)
            *leftOff << breakpointName(bp);
        else
            w->printOutput(leftOffText({breakpointName(bp)}));
    }
    markBreakpoint(w, bp, Marker::Enabled);
    return bp.enabled;
}

// Enables or disables breakpoint n, moves its marker and loads the registers.
void switchBreakpoint(Tarvik* w, int n, bool on)
{
    if (McuRule::refuse(w, McuRule::Ask::Breakpoint, on ? "en" : "dis") || !w->requireDebugState() || n < 1
        || n >= w->breakpoints.size())
        return;
    if (on) {
        admitBreakpoint(w, n);
    } else {
        w->breakpoints[n].enabled = false;
        w->breakpoints[n].pending = false;
        markBreakpoint(w, w->breakpoints[n], Marker::Disabled);
    }
    w->applyBreakpoints();
}

// Runs a numbered operation on the breakpoint of a file and line: -1 outside
// the debug state, else the number found (0: none, nothing done).
int actOnBreakpointAt(Tarvik* w, const QString& file, int line, void (Tarvik::*operation)(int))
{
    if (!w->requireDebugState())
        return -1;
    const int n = w->findBreakpoint(file, line);
    // A header's line stands in one breakpoint per copy of its code: all of
    // them, from the last one down.
    for (int i = w->breakpoints.size() - 1; n > 0 && i >= n; --i) {
        const BreakpointRecord& bp = w->breakpoints.at(i);
        if (bp.line == line && fullFileName(w, bp.file) == fullFileName(w, file))
            (w->*operation)(i);
    }
    return n;
}

// The register value that halts at the code of a line.
QString breakpointAddress(Tarvik* w, const QString& code)
{
    return hexAdd(code, w->project->getTechIndex() <= TechT5 ? "c" : "4");
}

// A breakpoint on a function's opening line halts where Step In into the
// function halts, past the prologue that builds its frame: there its
// arguments and locals are read through that frame (line: moved to the
// line of that word). Other code addresses stay.
QString pastPrologue(KTProject* project, const QString& code, int* line = nullptr)
{
    const int entry = project->wordIndex(code);
    const int body = functionBodyWord(*project, entry);
    if (body < 0 || body == entry)
        return code;
    if (line)
        *line = project->record().codeWords.at(body).line;
    return project->wordAddress(body);
}

// The code addresses of a line in the project's record in use, each with
// the line where it halts (past a function's prologue): the line's own
// code, else the copies of a header's line; none when the line itself has
// no code.
QVector<QPair<QString, int>> lineCode(KTProject* project, const QString& file, int line)
{
    QVector<QPair<QString, int>> codes;
    int at = line;
    const QString code = project->lineAddress(file, at);
    if (!code.isEmpty()) {
        if (at == line)
            codes.append({pastPrologue(project, code, &at), at});
        return codes;
    }
    at = line;
    for (const auto& copy : project->lineCopies(file, at)) {
        int halt = line;
        if (at == line)
            codes.append({pastPrologue(project, copy.first, &halt), halt});
    }
    return codes;
}

// Sets (or enables) the breakpoint of one code address of a line; its
// number, or 0 when both registers are taken. The registers are not loaded.
int setBreakpointAt(Tarvik* w, const QString& file, int line, const QString& code)
{
    BreakpointRecord record;
    record.file = fullFileName(w, file);
    // The breakpoint stands where its code is, so that its marker, the list
    // and the gutter menu all speak of the same line.
    record.line = line;
    record.address = breakpointAddress(w, code);
    for (int i = 1; i < w->breakpoints.size(); ++i) {
        if (w->breakpoints[i].address == record.address) {
            // Another line (or another spelling of the file) with the same code.
            return admitBreakpoint(w, i) ? i : 0;
        }
    }
    if (w->countActiveBreakpoints() >= 2)
        return 0;
    w->breakpoints.append(record);
    const int n = w->breakpoints.size() - 1;
    admitBreakpoint(w, n);
    return n;
}

// A line that has code in the project's latest build but not in the
// program on the MCU: the breakpoint is kept, off, for the upload of that
// build, and the output says so. Its number; 0 when that build has no code
// there either (or is the program on the MCU).
int keepForUpload(Tarvik* w, const QString& file, int line)
{
    KTProject* p = w->project;
    // Another program than this project's record in use runs on the MCU
    // when the window uploaded one and this project installed none.
    const bool otherProgram = !w->mcuProgram.isEmpty() && !p->isRecordInstalled();
    if (!p->isRecordPinned() && !otherProgram)
        return 0;
    const DebugRecord& reading = p->latestReading();
    if (!reading.debugTablesValid)
        return 0;
    QString name = file;
    if (!p->getPath().isEmpty())
        name.remove(p->getPath() + "/");
    int found = -1;
    const QVector<QString> lines = reading.lineAddresses.value(name);
    for (int i = qMax(line, 1); i < lines.size() && found < 0; ++i)
        if (!lines.at(i).isEmpty())
            found = i;
    // A header's line has code in the sources that compile a copy of it.
    for (const CodeWordRecord& word : reading.codeWords)
        if (found < 0 && word.file == name && word.line >= line)
            found = word.line;
    if (found < 0)
        return 0;
    BreakpointRecord record;
    record.file = fullFileName(w, file);
    record.line = found;
    record.pending = true;
    int n = w->findBreakpoint(file, found);
    if (n > 0) {
        w->breakpoints[n].pending = !w->breakpoints[n].enabled;
    } else {
        w->breakpoints.append(record);
        n = w->breakpoints.size() - 1;
    }
    markBreakpoint(w, record, Marker::Enabled);
    w->printOutput("Info: the program on the MCU is not the latest build of " + p->getName() + ": the breakpoint at "
                   + breakpointName(record) + " is kept, disabled, and is enabled by the upload of that build");
    return n;
}

} // namespace

QString Tarvik::noDebugTablesText()
{
    // A record kept beside the image: after Open Project its upload is enough.
    return "no debug tables for this project, upload the image of its last Build Debug, or run Build Debug and "
           "upload the program";
}

int Tarvik::countActiveBreakpoints()
{
    int count = 0;
    for (int i = 1; i < breakpoints.size(); ++i)
        count += isActive(breakpoints[i]) ? 1 : 0;
    return count;
}

QStringList Tarvik::activeBreakpointAddresses()
{
    // No road enables more than two (admitBreakpoint).
    QStringList addresses;
    for (int i = 1; i < breakpoints.size() && addresses.size() < 2; ++i) {
        if (isActive(breakpoints[i]))
            addresses.append(breakpoints[i].address);
    }
    return addresses;
}

int Tarvik::findBreakpoint(QString file, int line)
{
    for (int i = 1; i < breakpoints.size(); ++i) {
        const BreakpointRecord& bp = breakpoints[i];
        if (bp.line >= 0 && bp.line == line && fullFileName(this, bp.file) == fullFileName(this, file))
            return i;
    }
    return 0;
}

int Tarvik::addBreakpoint(QString file, int line)
{
    // A breakpoint that could not reach its register would stand in the
    // list as if it halted: the rule names why (no link, the debugger off,
    // the program running).
    if (McuRule::refuse(this, McuRule::Ask::Breakpoint,
                        "breakpoint at " + QFileInfo(file).fileName() + ":" + QString::number(line)))
        return -1;
    if (!debugMonitorActive) {
        printError("fail to set breakpoint, please make sure the MCU is running in the customer code region\r");
        return -1;
    }
    // Without debug information of the program on the MCU no breakpoint
    // can be placed, not even one already in the list.
    if (!requireProject())
        return -1;
    // The window uploaded a program that is not this project's.
    if (!mcuProgram.isEmpty() && !project->isRecordInstalled()) {
        if (const int kept = keepForUpload(this, file, line))
            return kept;
        printError("cannot set breakpoint: " + noDebugTablesText());
        return -1;
    }
    if (!project->isDebugBuild()) {
        if (const int kept = keepForUpload(this, file, line))
            return kept;
        printError("cannot set breakpoint: " + noDebugTablesText());
        return -1;
    }
    const int existing = findBreakpoint(file, line);
    if (existing > 0) {
        // Every copy of a header's line, as Enable does.
        enableBreakpointAt(file, line);
        return existing;
    }
    if (countActiveBreakpoints() >= 2) {
        printOutput("Info: only two break points can be set, this one is ignored");
        return -1;
    }

    // The first line at or after the requested one that has code; a
    // header's line has code in every source that compiles a copy of it.
    int codeLine = line;
    const QString code = project->lineAddress(file, codeLine);
    QVector<QPair<QString, QString>> copies;
    if (code.isEmpty()) {
        codeLine = line;
        copies = project->lineCopies(file, codeLine);
    } else {
        copies.append({code, QString()});
    }
    if (copies.isEmpty()) {
        if (const int kept = keepForUpload(this, file, line))
            return kept;
        printError("cannot set breakpoint, no corresponding executable code associated with this");
        return -1;
    }
    int first = -1;
    QStringList covered;
    QStringList left;
    for (const auto& copy : copies) {
        int at = codeLine;
        const QString halt = pastPrologue(project, copy.first, &at);
        const int number = setBreakpointAt(this, file, at, halt);
        (number > 0 ? covered : left) << copy.second;
        if (first < 0 && number > 0)
            first = number;
    }
    if (first < 0) {
        printOutput("Info: only two break points can be set, this one is ignored");
        return -1;
    }
    if (copies.size() > 1) {
        const QString where = "Info: the breakpoint at " + QFileInfo(file).fileName() + ":" + QString::number(codeLine);
        if (left.isEmpty())
            printOutput(where + " halts in the copies of " + covered.join(", "));
        else
            printOutput(where + " halts in the copies of " + covered.join(", ") + " but not in those of "
                        + left.join(", ") + ": the MCU has only two hardware breakpoints");
    }
    applyBreakpoints();
    return first;
}

void Tarvik::enableBreakpoint(int n)
{
    switchBreakpoint(this, n, true);
}

void Tarvik::disableBreakpoint(int n)
{
    switchBreakpoint(this, n, false);
}

void Tarvik::deleteBreakpoint(int n)
{
    if (McuRule::refuse(this, McuRule::Ask::Breakpoint, "del") || !requireDebugState() || n < 1
        || n >= breakpoints.size())
        return;
    const BreakpointRecord gone = breakpoints.at(n);
    breakpoints.remove(n);
    // Another copy of a header's line may still stand there.
    markBreakpoint(this, gone, findBreakpoint(gone.file, gone.line) > 0 ? Marker::Disabled : Marker::None);
    applyBreakpoints();
}

int Tarvik::enableBreakpointAt(QString file, int line)
{
    return actOnBreakpointAt(this, file, line, &Tarvik::enableBreakpoint);
}

int Tarvik::disableBreakpointAt(QString file, int line)
{
    return actOnBreakpointAt(this, file, line, &Tarvik::disableBreakpoint);
}

int Tarvik::deleteBreakpointAt(QString file, int line)
{
    return actOnBreakpointAt(this, file, line, &Tarvik::deleteBreakpoint);
}

// The breakpoint registers take writes at a halt, or before the debug start;
// with the program running under the debugger its monitor does not answer.
static bool registersWritable(Tarvik* w, const QString& action)
{
    if (w->exchangeBusy(action))
        return false;
    if (McuRule::doing(w) == McuRule::Doing::RunsDebug) {
        // Over JTAG no break request reaches it.
        w->printOutput(action + ": the program runs; "
                       + (w->connectionKind == 1 ? "stop it first with Tool > Debugger" : "Interrupt it first"));
        return false;
    }
    return w->requireDebugState();
}

void Tarvik::on_actionSkip_All_Breakpoints_triggered()
{
    if (!registersWritable(this, "Skip All Breakpoints"))
        return;
    for (int i = 1; i < breakpoints.size(); ++i) {
        if (breakpoints[i].line >= 0)
            disableBreakpoint(i);
    }
}

void Tarvik::on_actionRemove_All_Breakpoints_triggered()
{
    if (!registersWritable(this, "Remove All Breakpoints"))
        return;
    // A deletion that does nothing (the MCU left the debug state while a
    // register write waited) ends the loop instead of repeating it forever.
    while (breakpoints.size() > 1) {
        const int before = breakpoints.size();
        deleteBreakpoint(before - 1);
        if (breakpoints.size() == before)
            break;
    }
}

void Tarvik::applyBreakpoints()
{
    if (!requireDebugState())
        return;
    const QStringList addresses = activeBreakpointAddresses();
    setHwBreakpoints(addresses.value(0, BrkOff), addresses.value(1, BrkOff));
}

void Tarvik::setHwBreakpoints(QString b0, QString b1)
{
    if (!requireDebugState() || !debugMonitorActive)
        return;
    if (b0.isEmpty() || b1.isEmpty()) {
        printError("cannot set breakpoint, invalid address");
        return;
    }
    if (!isHex(b0) || !isHex(b1)) {
        printError("cannot set breakpoint, invalid breakpoint format");
        return;
    }
    brk0 = b0;
    brk1 = b1;
    writeMemory(brk0RegAddr, brk0);
    writeMemory(brk1RegAddr, brk1);
    printInfo("set brk0 at " + brk0 + " set brk1 at " + brk1);
}

void Tarvik::placeBreakpoints()
{
    if (!project)
        return;
    const bool tables = project->isDebugBuild();
    QVector<BreakpointRecord> placed{BreakpointRecord()};
    QStringList unplaced;
    QStringList leftOff;
    QSet<QString> lines;
    QVector<int> admitted;   // wanted, with code: enabled by the rule
    for (int i = 1; i < breakpoints.size(); ++i) {
        const BreakpointRecord& bp = breakpoints.at(i);
        // A header's line stands in one breakpoint per copy: placed again as one.
        const QString where = fullFileName(this, bp.file) + ":" + QString::number(bp.line);
        if (bp.line < 0 || lines.contains(where))
            continue;
        lines.insert(where);
        // Enabled by the user, or waiting for a program with code at its line.
        const bool wanted = bp.enabled || bp.pending;
        BreakpointRecord again = bp;
        const auto codes = tables ? lineCode(project, bp.file, bp.line) : QVector<QPair<QString, int>>();
        if (codes.isEmpty()) {
            again.address.clear();
            again.enabled = false;
            again.pending = wanted;
            placed.append(again);
            unplaced << breakpointName(bp);
        }
        for (const auto& code : codes) {
            // A function's opening line halts in its body: the breakpoint
            // stands there, once.
            const QString halt = fullFileName(this, bp.file) + ":" + QString::number(code.second);
            if (code.second != bp.line && lines.contains(halt))
                continue;
            lines.insert(halt);
            again.line = code.second;
            again.address = breakpointAddress(this, code.first);
            again.pending = false;
            again.enabled = false;
            placed.append(again);
            if (wanted)
                admitted << placed.size() - 1;
        }
    }
    // The markers of the lines left go first.
    for (int i = 1; i < breakpoints.size(); ++i)
        markBreakpoint(this, breakpoints.at(i), Marker::None);
    breakpoints = placed;
    for (int i = 1; i < breakpoints.size(); ++i)
        markBreakpoint(this, breakpoints.at(i), Marker::Enabled);
    // The registers take the first two in list order, a line named once.
    for (int n : qAsConst(admitted)) {
        QStringList left;
        admitBreakpoint(this, n, &left);
        for (const QString& name : qAsConst(left))
            if (!leftOff.contains(name))
                leftOff << name;
    }
    if (!leftOff.isEmpty())
        printOutput(leftOffText(leftOff));
    // An upload that did not end says its own line.
    if (unplaced.isEmpty() || project->isRecordDropped())
        return;
    if (tables)
        printOutput("Info: the uploaded program has no code at " + unplaced.join(", ")
                    + ": the breakpoint stays in the list, disabled, and is enabled by the next upload of a "
                      "program with code there");
    else
        printOutput("Info: the uploaded program has no debug information, the breakpoints at " + unplaced.join(", ")
                    + " stay disabled: " + noDebugTablesText());
}

void breakpointLinesMoved(Tarvik& w, const QString& file, const QVector<int>& to)
{
    QVector<BreakpointRecord> kept{w.breakpoints.value(0)};
    QStringList lost;
    bool wasActive = false;
    for (int i = 1; i < w.breakpoints.size(); ++i) {
        BreakpointRecord bp = w.breakpoints.at(i);
        if (bp.line > 0 && fullFileName(&w, bp.file) == file) {
            if (to.value(bp.line) <= 0) {
                if (!lost.contains(breakpointName(bp)))
                    lost << breakpointName(bp);
                wasActive = wasActive || isActive(bp);
                continue;
            }
            bp.line = to.value(bp.line);
        }
        kept.append(bp);
    }
    // The tab takes its markers from the list next.
    w.breakpoints = kept;
    if (lost.isEmpty())
        return;
    w.printOutput("Info: " + file + " was read again and the code of the breakpoint" + (lost.size() == 1 ? "" : "s")
                + " at " + lost.join(", ") + " is gone from it: " + (lost.size() == 1 ? "it is" : "they are")
                + " removed from the list");
    // A register that still holds a removed breakpoint is written now
    // when the MCU takes it (its debug monitor answers, as the kept state
    // says), else at the next Continue or step.
    const McuRule::Doing now = McuRule::doing(&w);
    if (wasActive && (now == McuRule::Doing::Debugger || now == McuRule::Doing::Halted) && w.debugMonitorActive
        && w.busy.debugOps == 0 && (!w.debugging || w.debugPhase == Tarvik::DebugHalted))
        w.applyBreakpoints();
}

void Tarvik::clearBreakpoints()
{
    for (const BreakpointRecord& bp : qAsConst(breakpoints))
        markBreakpoint(this, bp, Marker::None);
    breakpoints = {BreakpointRecord()};
}

void Tarvik::resetDebugData()
{
    monitoredVars.clear();
    varList.clear();
    breakpoints = {BreakpointRecord()};
}

void Tarvik::showAssemblyLine(QString file, int line)
{
    if (!project)
        return;
    ui->tabWidget->setCurrentIndex(AssemblyTab);
    const int k = project->assemblyLine(file, line);
    const QTextBlock block = ui->assemblyBrowser->document()->findBlockByNumber(k - 1);
    if (k < 1 || !block.isValid()) {
        statusBar()->showMessage(QString("No assembly code for line %1").arg(line), 2000);
        return;
    }
    QTextCursor cursor(block);
    ui->assemblyBrowser->setTextCursor(cursor);
    ui->assemblyBrowser->ensureCursorVisible();
}

BreakpointRecord Tarvik::getClosetBrkpt4Cont(QString pc, int* which, BreakpointRecord* other)
{
    const BreakpointRecord none;
    *which = -1;
    QVector<BreakpointRecord> active;
    for (int i = 1; i < breakpoints.size(); ++i) {
        if (isActive(breakpoints[i]))
            active.append(breakpoints[i]);
    }
    if (active.isEmpty()) {
        *other = none;
        printInfo("getClosetBrkpt4Cont --> no existing brkpts");
        return none;
    }
    const BreakpointRecord& first = active[0];
    if (active.size() == 1) {
        *which = 0;
        *other = none;
        printInfo("getClosetBrkpt4Cont --> one existing brkpt " + first.address);
        return first;
    }
    const BreakpointRecord& second = active[1];
    auto isClose = [&pc](const BreakpointRecord& bp) {
        const int distance = hexSubValue(bp.address, pc);
        return distance >= 0 && distance <= 12;
    };
    if (isClose(first)) {
        *which = 0;
        *other = second;
        printInfo("getClosetBrkpt4Cont --> two existing brkpt --> close to " + first.address + " other "
                  + second.address);
        return first;
    }
    if (isClose(second)) {
        *which = 1;
        *other = first;
        printInfo("getClosetBrkpt4Cont --> two existing brkpt --> close to " + second.address + " other "
                  + first.address);
        return second;
    }
    *other = second;
    printInfo("getClosetBrkpt4Cont --> two existing brkpt --> no close one --> " + first.address + " other "
              + second.address);
    return first;
}
