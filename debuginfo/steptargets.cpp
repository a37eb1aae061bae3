// The stop location of a halted program counter and the breakpoint values
// that make a step over or a step in halt again at the next source line.

#include "ktproject.h"

#include "hexhelpers.h"
#include "projecthost.h"

namespace {

// Added to a code address to halt at it: the technologies T4 and T5 halt
// three words late, the others one word.
struct StepOffsets
{
    QString normal, call, last, secondToLast, thirdToLast;
};

StepOffsets stepOffsets(int techIndex)
{
    if (techIndex == TechT4 || techIndex == TechT5)
        return {"c", "14", "0", "4", "8"};
    return {"4", "8", "0", "4", "4"};
}

} // namespace

BreakpointRecord KTProject::findCurrentBreakpoint(const QString& pc) const
{
    BreakpointRecord r;
    r.line = -1;
    r.enabled = false;
    r.address = pc;
    const int i = isHex(pc) ? wordIndex(pc) : -1;
    if (i >= 0 && i < codeWords.size()) {
        const CodeWordRecord& w = codeWords.at(i);
        if (w.functionIndex >= 0 && w.functionIndex < functions.size())
            r.file = functions.at(w.functionIndex).file;
        // Static inline code of a header lies in a function of its includer.
        if (r.file.isEmpty() || (!w.file.isEmpty() && w.line >= 0))
            r.file = w.file;
        r.line = w.line;
        if (host)
            host->printInfo("find current breakpoint --> " + pc);
    } else if (host) {
        host->printError("current breakpoint " + pc + " is not correctly identified " + QString::number(i));
    }
    return r;
}

namespace {

// The walk of one step: from the halted word forward to where execution can
// leave its source line.
class StepWalk
{
public:
    StepWalk(const KTProject& project, bool stepIn, QString& brk0, QString& brk1, bool& endOfFunction)
        : p(project), stepIn(stepIn), brk0(brk0), brk1(brk1), endOfFunction(endOfFunction),
          n(project.codeWords.size()), off(stepOffsets(project.getTechIndex()))
    {
    }

    void run(int start);

private:
    enum Turn { Followed, Walked, Jumped, Entered };
    Turn visit(const CodeWordRecord& w, int& i, const QString& where);
    void info(const QString& text) const
    {
        if (p.getHost() && !text.isEmpty())
            p.getHost()->printInfo(text);
    }
    QString offsetInFile(const QString& address, const CodeWordRecord& w) const
    {
        return hexSub(address, p.textAddresses.value(w.file));
    }
    void report(const CodeWordRecord& w, bool wordTexts, const QString& what) const;
    int targetIndex(const CodeWordRecord& w) const;
    bool enterCall(const CodeWordRecord& w, const QString& what);
    void stopAt(int i);
    bool sameFile(const CodeWordRecord& a, const CodeWordRecord& b) const
    {
        return a.fileIndex == b.fileIndex && a.file == b.file;
    }

    const KTProject& p;
    const bool stepIn;
    QString& brk0;
    QString& brk1;
    bool& endOfFunction;
    const int n;
    const StepOffsets off;
};

void StepWalk::report(const CodeWordRecord& w, bool wordTexts, const QString& what) const
{
    if (wordTexts) {
        info("find next brkpt --> " + w.sourceText);
        info("find next brkpt --> " + w.codeText);
    }
    info("find next brkpt --> " + what + brk0 + " ==> " + offsetInFile(brk0, w));
}

// Word index of a branch's target; -1 when it has none.
int StepWalk::targetIndex(const CodeWordRecord& w) const
{
    bool ok = false;
    const QString diff = hexSub(w.targetAddress, p.targetAddress, &ok);
    if (!ok)
        return -1;
    const qint64 j = diff.toLongLong(&ok, 16) >> 2;
    return ok && j < n ? int(j) : -1;
}

// Step in at a call: brk0 at the callee's entry when its file is debuggable.
bool StepWalk::enterCall(const CodeWordRecord& w, const QString& what)
{
    info("find next brkpt --> " + w.sourceText);
    info("find next brkpt --> " + w.codeText);
    QString calleeFile;
    int callee = -1;
    if (!w.targetAddress.isEmpty()) {
        const int target = hexToInt(w.targetAddress);
        for (int k = 0; k < p.functions.size() && callee < 0; ++k)
            if (!p.functions.at(k).startAddress.isEmpty() && hexToInt(p.functions.at(k).startAddress) == target)
                callee = k;
    }
    if (callee >= 0)
        calleeFile = p.functions.at(callee).file;
    // Debuggable as the build sees it: a DEBUG file, or any source of a Build Debug.
    if (callee >= 0 && !calleeFile.isEmpty() && (p.isBuiltForDebug() || p.isDebugFile(calleeFile))) {
        brk0 = hexAdd(w.targetAddress, off.normal);
        report(w, false, what);
        return true;
    }
    if (p.getHost())
        p.getHost()->printError("function " + w.target + " in file <" + calleeFile + "> is not debuggable");
    return false;
}

void StepWalk::stopAt(int i)
{
    const CodeWordRecord& w = p.codeWords.at(i);
    QString offset = w.lineKind == CallLine ? off.call : off.normal;
    if (i == n - 1)
        offset = off.last;
    else if (i == n - 2)
        offset = off.secondToLast;
    else if (i == n - 3)
        offset = off.thirdToLast;
    const QString a = hexAdd(p.wordAddress(i), offset);
    if (brk0.isEmpty())
        brk0 = a;
    else
        brk1 = a;
    info("find next brkpt --> " + w.sourceText);
    info("find next brkpt --> " + w.codeText);
    info("find next brkpt --> " + brk0 + " " + brk1 + " ==> " + offsetInFile(brk0, w) + " "
         + offsetInFile(brk1, w));
}

// A word met on the walk, in the current line ("1 ") or starting the next
// line ("0 "): a forward branch is followed, other branches, jumps and an
// entered call set brk0.
StepWalk::Turn StepWalk::visit(const CodeWordRecord& w, int& i, const QString& where)
{
    switch (w.lineKind) {
    case BranchLine: {
        const int j = targetIndex(w);
        if (j > i) {
            i = j;
            return Followed;
        }
        brk0 = hexAdd(w.targetAddress, "8");
        report(w, true, where + "unconditional branch line type ");
        return Walked;
    }
    case CondBranchLine:
        brk0 = hexAdd(w.targetAddress, off.normal);
        report(w, true, where + "branch line type ");
        return Walked;
    case JumpLine:
        brk0 = hexAdd(w.targetAddress, off.normal);
        report(w, true, where + "jump line type ");
        return Jumped;
    case CallLine:
        return stepIn && enterCall(w, where + "function enter line type ") ? Entered : Walked;
    default:
        return Walked;
    }
}

void StepWalk::run(int i)
{
    const CodeWordRecord cur = p.codeWords.at(i);
    while (i < n) {
        const CodeWordRecord& w = p.codeWords.at(i);
        if (w.line == cur.line && sameFile(w, cur)) {
            const Turn turn = visit(w, i, "1 ");
            if (turn == Entered || turn == Jumped)
                return;
            if (turn == Walked)
                ++i;
            continue;
        }
        if (w.functionIndex != cur.functionIndex || !sameFile(w, cur)) {
            endOfFunction = true;
            info("find next brkpt --> " + w.sourceText);
            info("find next brkpt --> " + w.codeText);
            info("find next brkpt --> end of function");
            return;
        }
        const Turn turn = visit(w, i, "0 ");
        if (turn == Followed)
            continue;
        if (turn != Entered)
            stopAt(i);
        return;
    }
}

} // namespace

bool KTProject::findNextBreakpoint(const QString& pc, bool stepIn, QString& brk0, QString& brk1,
                                   bool& endOfFunction)
{
    brk0.clear();
    brk1.clear();
    endOfFunction = false;
    if (!host || host->countActiveBreakpoints() == 0)
        return true;
    const int i = isHex(pc) ? wordIndex(pc) : -1;
    host->printInfo("find next brkpt --> current at " + pc);
    if (i < 0 || i >= codeWords.size()) {
        host->printError("Could not find next breakpoint\r");
        return false;
    }
    const CodeWordRecord& cur = codeWords.at(i);
    host->printInfo("find next brkpt --> equive to " + hexSub(pc, textAddresses.value(cur.file)));
    host->printInfo("find next brkpt --> " + cur.sourceText);
    host->printInfo("find next brkpt --> " + cur.codeText);
    if (cur.line < 0) {
        host->printError("In a function not debuggable\r");
        return false;
    }
    StepWalk(*this, stepIn, brk0, brk1, endOfFunction).run(i);
    return true;
}
