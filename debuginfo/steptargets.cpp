// The stop location of a halted program counter and the breakpoint values
// that make a step over or a step in halt again at the next source line.

#include "ktproject.h"

#include "hexhelpers.h"
#include "projecthost.h"
#include "stepplan.h"
#include "functionbody.h"

#include <QRegularExpression>
#include <QSet>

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

// Step In enters a function of a source listed under DEBUG, or in a Build
// Debug of one of the project's own sources (listed or found in its folder,
// as that build compiled them); the installation's runtime and start-up
// code it steps over.
bool isDebuggable(const KTProject& p, const FunctionRecord& f)
{
    const QString& unit = f.unitFile();
    return p.isDebugFile(unit) || (p.record().debugTablesValid && p.record().debugSourceDigests.contains(unit));
}

} // namespace

BreakpointRecord KTProject::findCurrentBreakpoint(const QString& pc) const
{
    BreakpointRecord r;
    r.line = -1;
    r.enabled = false;
    r.address = pc;
    const int i = isHex(pc) ? wordIndex(pc) : -1;
    if (i >= 0 && i < inUse.codeWords.size()) {
        const CodeWordRecord& w = inUse.codeWords.at(i);
        if (w.functionIndex >= 0 && w.functionIndex < inUse.functions.size())
            r.file = inUse.functions.at(w.functionIndex).file;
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
          n(project.record().codeWords.size()), off(stepOffsets(project.getTechIndex()))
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
        return hexSub(address, p.record().textAddresses.value(w.file));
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
        for (int k = 0; k < p.record().functions.size() && callee < 0; ++k)
            if (!p.record().functions.at(k).startAddress.isEmpty() && hexToInt(p.record().functions.at(k).startAddress) == target)
                callee = k;
    }
    if (callee >= 0)
        calleeFile = p.record().functions.at(callee).file;
    if (callee >= 0 && !calleeFile.isEmpty() && isDebuggable(p, p.record().functions.at(callee))) {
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
    const CodeWordRecord& w = p.record().codeWords.at(i);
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
    const CodeWordRecord cur = p.record().codeWords.at(i);
    while (i < n) {
        const CodeWordRecord& w = p.record().codeWords.at(i);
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
    if (i < 0 || i >= inUse.codeWords.size()) {
        host->printError("Could not find next breakpoint\r");
        return false;
    }
    const CodeWordRecord& cur = inUse.codeWords.at(i);
    host->printInfo("find next brkpt --> equive to " + hexSub(pc, inUse.textAddresses.value(cur.file)));
    host->printInfo("find next brkpt --> " + cur.sourceText);
    host->printInfo("find next brkpt --> " + cur.codeText);
    if (cur.line < 0) {
        host->printError("In a function not debuggable\r");
        return false;
    }
    StepWalk(*this, stepIn, brk0, brk1, endOfFunction).run(i);
    return true;
}

namespace {

// MIPS-I register numbers the planner names.
const int RegSp = 29;
const int RegFp = 30;
const int RegRa = 31;

// A register of a code text: "$sp", "$29" and so on.
QString regPattern(const char* name, int number)
{
    return QStringLiteral("\\$(?:%1|%2)\\b").arg(QLatin1String(name)).arg(number);
}

// "addiu $sp,$sp,N" of a code text: true and N.
bool stackAdjust(const QString& code, int& amount)
{
    static const QRegularExpression re("\\baddiu\\s+" + regPattern("sp", 29) + "\\s*,\\s*" + regPattern("sp", 29)
                                       + "\\s*,\\s*(-?\\d+)");
    const QRegularExpressionMatch m = re.match(code);
    if (!m.hasMatch())
        return false;
    amount = m.captured(1).toInt();
    return true;
}

// The frame pointer made the stack pointer ("move $fp,$sp").
bool setsFramePointer(const QString& code)
{
    static const QRegularExpression re("\\b(?:move|addu|or)\\s+" + regPattern("fp", 30) + "\\s*,\\s*"
                                       + regPattern("sp", 29) + "(?:\\s*,\\s*\\$(?:0|zero))?\\s*$");
    return re.match(code.trimmed()).hasMatch();
}

// "sw $31,N($sp)" (store) or "lw $31,N($sp)" (load) of a register: true and N.
bool stackSlot(const QString& code, const char* op, const char* name, int number, int& offset)
{
    const QRegularExpression re(QStringLiteral("\\b%1\\s+").arg(QLatin1String(op)) + regPattern(name, number)
                                + "\\s*,\\s*(-?\\d+)\\(" + regPattern("sp", 29) + "\\)");
    const QRegularExpressionMatch m = re.match(code);
    if (!m.hasMatch())
        return false;
    offset = m.captured(1).toInt();
    return true;
}

// The prologue of a function as its code shows it: the word that
// allocates the frame and its size, the word that sets the frame pointer
// and the slot of the saved return address.
struct Prologue
{
    int first = -1;      // the function's first word
    int alloc = -1;
    int size = 0;
    int setFp = -1;
    int saveRa = -1;
    int raOffset = 0;
};

// The prologue of the function the word j belongs to.
Prologue prologueOf(const QVector<CodeWordRecord>& words, int j)
{
    Prologue pro;
    const int fn = words.at(j).functionIndex;
    int k = j;
    while (k > 0 && words.at(k - 1).functionIndex == fn)
        --k;
    pro.first = k;
    for (int e = qMin(words.size(), k + 12); k < e && words.at(k).functionIndex == fn; ++k) {
        const QString& code = words.at(k).codeText;
        int amount = 0;
        if (pro.alloc < 0 && stackAdjust(code, amount) && amount < 0) {
            pro.alloc = k;
            pro.size = -amount;
        } else if (pro.alloc >= 0 && pro.setFp < 0 && setsFramePointer(code)) {
            pro.setFp = k;
        } else if (pro.alloc >= 0 && pro.saveRa < 0 && stackSlot(code, "sw", "ra", RegRa, amount)) {
            pro.saveRa = k;
            pro.raOffset = amount;
        }
    }
    return pro;
}

// One planning turn of a step (see stepplan.h).
class StepPlanner
{
public:
    StepPlanner(const KTProject& project, StepSession& session, QString& brk0, QString& brk1)
        : p(project), s(session), brk0(brk0), brk1(brk1), n(project.record().codeWords.size()),
          offset(stepOffsets(project.getTechIndex()).normal)
    {
    }

    int start(const HaltedProgram& h);
    int halted(const HaltedProgram& h);

private:
    int goOn(const HaltedProgram& h, int j, int kind);
    const CodeWordRecord& word(int j) const { return p.record().codeWords.at(j); }
    uint32_t address(int j) const { return uint32_t(hexToInt(p.wordAddress(j))); }
    int index(uint32_t a) const
    {
        const int j = p.wordIndex(QString::number(a, 16));
        return j >= 0 && j < n && address(j) == a ? j : -1;
    }
    int branchTarget(int j) const
    {
        const QString& t = word(j).targetAddress;
        return t.isEmpty() || !isHex(t) ? -1 : index(uint32_t(hexToInt(t)));
    }
    // The words of a jump table's entries; empty when the word has no table
    // or an entry lies outside the code.
    QVector<int> tableTargets(int j) const
    {
        QVector<int> targets;
        for (const QString& a : word(j).tableTargets) {
            const int t = isHex(a) ? index(uint32_t(hexToInt(a))) : -1;
            if (t < 0)
                return {};
            targets.append(t);
        }
        return targets;
    }
    // A word of the line being left: its own line, code of no line, or the
    // rest of another line's row entered in its middle (a step halts only
    // where a line starts).
    bool inRef(int j) const
    {
        const CodeWordRecord& r = word(s.refWord);
        const CodeWordRecord& w = word(j);
        return w.functionIndex == r.functionIndex && w.fileIndex == r.fileIndex && w.file == r.file
               && (w.line == r.line || w.line < 0 || w.midLine);
    }
    int plan(int from, const HaltedProgram* h);
    int staged(int from, int decided, const HaltedProgram* h);
    bool evaluate(int j, const HaltedProgram& h, uint32_t& next);
    int returnTo(uint32_t ra, const HaltedProgram& h);
    int calleeBody(uint32_t target) const;
    Prologue prologue(int j) const;
    int64_t frameAddress(int j, const HaltedProgram& h) const;
    bool returnAddress(int j, const HaltedProgram& h, uint32_t& ra) const;
    int outOfTables(const HaltedProgram& h, int j);
    bool unwind(const HaltedProgram& h, uint32_t pc, uint32_t sp, bool innermost, uint32_t& cfa,
                uint32_t& ra) const;
    bool isCallerWord(int c) const { return c >= 2 && word(c - 2).line >= 0 && word(c - 2).lineKind == CallLine; }
    int fail(const QString& text) const
    {
        say(true, text);
        return StepFailed;
    }
    // What the turn says is held until it ends: a turn that asked for a word
    // not read yet is planned again once it has been, and only that one says it.
    void say(bool error, const QString& text) const { said.append({error, text}); }
    int load(const QVector<StepSession::Target>& targets);
    // Step In over a call of the project's own code it cannot enter: said
    // once per callee. Calls of the runtime and the start-up code are
    // stepped over without a word.
    void notDebuggable(const CodeWordRecord& call)
    {
        const int callee = p.record().functionIndex.value(call.target, -1);
        const QString file = callee >= 0 && callee < p.record().functions.size() ? p.record().functions.at(callee).file : QString();
        if (told.contains(call.target) || !p.record().debugSourceDigests.contains(file))
            return;
        told.insert(call.target);
        say(true, "function " + call.target + " in file <" + file + "> is not debuggable");
    }
    QSet<QString> told;

public:
    mutable QVector<QPair<bool, QString>> said;  // error or information, in order

private:

    const KTProject& p;
    StepSession& s;
    QString& brk0;
    QString& brk1;
    const int n;
    const QString offset;
};

bool isDeciding(int kind)
{
    return kind == CondBranchLine || kind == BranchLine || kind == JumpLine || kind == ReturnLine
           || kind == CallLine;
}

Prologue StepPlanner::prologue(int j) const
{
    return prologueOf(p.record().codeWords, j);
}

// The stack pointer at the entry of the function running at word j: what
// tells one call of a function from a deeper one. Inside the body it comes
// from the frame pointer the prologue set, so that what the body allocates
// on the stack (a variable-length array, alloca) does not count as a
// deeper frame. -1 when unknown.
int64_t StepPlanner::frameAddress(int j, const HaltedProgram& h) const
{
    uint32_t sp = 0;
    if (j < 0 || !h.reg(RegSp, sp))
        return -1;
    const Prologue pro = prologue(j);
    if (pro.alloc < 0 || j <= pro.alloc)
        return sp;
    // After the epilogue: the frame given back, or the frame pointer restored.
    bool fpRestored = false;
    for (int back = 1; back <= 3 && j - back > pro.alloc; ++back) {
        int amount = 0;
        const QString& code = word(j - back).codeText;
        if (stackAdjust(code, amount) && amount > 0)
            return sp;
        fpRestored = fpRestored || stackSlot(code, "lw", "fp", RegFp, amount);
    }
    uint32_t fp = 0;
    if (pro.setFp >= 0 && j > pro.setFp && !fpRestored && h.reg(RegFp, fp))
        return int64_t(fp) + pro.size;
    return int64_t(sp) + pro.size;
}

// The address the function running at word j returns to: the register
// until the prologue has saved it (and after the epilogue reloaded it),
// else the frame's slot read from memory.
bool StepPlanner::returnAddress(int j, const HaltedProgram& h, uint32_t& ra) const
{
    const Prologue pro = prologue(j);
    bool reloaded = false;
    for (int back = 1; back <= 3 && j - back > pro.saveRa; ++back) {
        int slot = 0;
        reloaded = reloaded || stackSlot(word(j - back).codeText, "lw", "ra", RegRa, slot);
    }
    if (pro.saveRa < 0 || j <= pro.saveRa || reloaded)
        return h.reg(RegRa, ra);
    const int64_t cfa = frameAddress(j, h);
    if (cfa < 0 || !h.readWord)
        return false;
    return h.readWord(uint32_t(cfa - pro.size + pro.raOffset), ra);
}

// Where Step In into the function at `target` halts: its body's first word
// (functionBodyWord); -1 when the target is no debuggable function, -2
// when the call is stepped over.
int StepPlanner::calleeBody(uint32_t target) const
{
    const int si = index(target);
    if (si < 0)
        return -1;
    const CodeWordRecord& entry = word(si);
    if (entry.functionIndex < 0 || entry.functionIndex >= p.record().functions.size() || entry.line < 0)
        return -1;
    const FunctionRecord& f = p.record().functions.at(entry.functionIndex);
    if (f.file.isEmpty() || !isDebuggable(p, f))
        return -1;
    const int body = functionBodyWord(p, si);
    return body == -1 ? -2 : body;
}

// Where the word at j sends the program, from the registers saved at the halt.
bool StepPlanner::evaluate(int j, const HaltedProgram& h, uint32_t& next)
{
    const uint32_t pc = address(j);
    if (!h.haveInsn || h.pc != pc) {
        fail("Step: the code word at " + QString::number(pc, 16) + " could not be read");
        return false;
    }
    const uint32_t insn = h.insn;
    const int op = int(insn >> 26);
    const int rs = int((insn >> 21) & 31);
    const int rt = int((insn >> 16) & 31);
    const uint32_t taken = pc + 4 + uint32_t(int32_t(int16_t(insn & 0xffff)) * 4);
    uint32_t a = 0;
    uint32_t b = 0;
    const auto need = [&](int r, uint32_t& v) {
        if (h.reg(r, v))
            return true;
        fail("Step: register $" + QString::number(r) + " is not in the saved context");
        return false;
    };
    bool jump = false;
    switch (op) {
    case 0: // jr, jalr
        if ((insn & 0x3f) != 8 && (insn & 0x3f) != 9)
            break;
        if (!need(rs, a))
            return false;
        next = a;
        return true;
    case 1: // bltz, bgez, bltzal, bgezal
        if (!need(rs, a))
            return false;
        jump = (rt & 1) ? int32_t(a) >= 0 : int32_t(a) < 0;
        next = jump ? taken : pc + 8;
        return true;
    case 2: // j, jal
    case 3:
        next = (pc & 0xf0000000u) | ((insn & 0x03ffffffu) << 2);
        return true;
    case 4: // beq, bne
    case 5:
        if (!need(rs, a) || !need(rt, b))
            return false;
        jump = (a == b) == (op == 4);
        next = jump ? taken : pc + 8;
        return true;
    case 6: // blez, bgtz
    case 7:
        if (!need(rs, a))
            return false;
        jump = (int32_t(a) <= 0) == (op == 6);
        next = jump ? taken : pc + 8;
        return true;
    default:
        break;
    }
    fail("Step: the word at " + QString::number(pc, 16) + " is no branch or jump");
    return false;
}

// Every plan ends here, and a step resumes the program only with what this
// loads: one or two words of the tables that the program cannot pass
// without halting. A callee's halt is its body's first word, which every
// call reaches (functionBodyWord); anything else leaves the target halted.
int StepPlanner::load(const QVector<StepSession::Target>& targets)
{
    if (targets.isEmpty() || targets.size() > 2)
        return fail("Step: no place to halt on the way from here; the target stays halted");
    for (const StepSession::Target& t : targets) {
        const int j = index(t.address);
        if (j < 0 || (t.kind == StepSession::Entry && functionBodyWord(p, prologueOf(p.record().codeWords, j).first) != j))
            return fail("Step: the program would not halt at " + QString::number(t.address, 16)
                        + " on every way from here; the target stays halted");
    }
    s.targets = targets;
    brk0 = hexAdd(QString::number(targets.at(0).address, 16), offset);
    brk1 = targets.size() > 1 ? hexAdd(QString::number(targets.at(1).address, 16), offset) : QString();
    say(false, "find next brkpt --> " + brk0 + " " + brk1);
    return StepLoad;
}

// The function returns to ra: the step goes on in the caller, from the rest
// of the line that made the call. h holds the registers at the return, or
// at ra itself when the program has returned.
int StepPlanner::returnTo(uint32_t ra, const HaltedProgram& h)
{
    const int c = index(ra);
    if (!isCallerWord(c))
        return fail("Step: the function returns to " + QString::number(ra, 16)
                    + ", code without debug information; the target stays halted");
    s.refWord = c - 2;
    // Returned to the start of another line (the call ended its line, a
    // loop's next round starts there): the step is there. A breakpoint at
    // the word the program stands at would only halt at its next pass.
    if (h.pc == ra && !inRef(c))
        return StepArrived;
    if (s.mode == StepSession::Out)
        s.mode = StepSession::Over;
    HaltedProgram caller;
    uint32_t value = 0;
    for (int r : {RegSp, RegFp})
        if (h.reg(r, value))
            caller.setReg(r, value);
    s.refCfa = frameAddress(c, caller);
    return plan(c, nullptr);
}

// Every way the program can leave the reference line from word `from`:
// line starts it reaches with targets known from the tables, and the words
// whose way on only the registers tell (a register jump, a return, a call
// through a pointer for Step In). Up to two of them together: load them
// all; the halt at a deciding word goes on from the way the program takes.
// With h, the program stands at `from` and its word is decided now.
int StepPlanner::plan(int from, const HaltedProgram* h)
{
    QVector<StepSession::Target> exits;
    const auto addExit = [&](int j, int kind) {
        for (const StepSession::Target& t : exits)
            if (t.address == address(j))
                return;
        exits.append({address(j), kind});
    };
    int decided = -1;   // where the word at `from` sends the program
    QSet<int> seen;
    QVector<int> work{from};
    while (!work.isEmpty()) {
        const int j = work.takeLast();
        if (j < 0 || j >= n)
            return fail("Step: the program leaves the code of the debug tables");
        // The word the program stands at is decided even outside the line
        // (the return that Step Out halted at).
        if (!inRef(j) && !(h && j == from)) {
            addExit(j, StepSession::Line);
            continue;
        }
        if (seen.contains(j))
            continue;
        const CodeWordRecord& w = word(j);
        // Decided now for this once; met again (a loop), it may go another way.
        if (h && j == from && isDeciding(w.lineKind) && decided < 0) {
            uint32_t next = 0;
            if (!evaluate(j, *h, next))
                return StepFailed;
            if (w.lineKind == ReturnLine)
                return returnTo(next, *h);
            if (w.lineKind == CallLine) {
                const int body = s.mode == StepSession::In ? calleeBody(next) : -1;
                if (body >= 0) {
                    addExit(body, StepSession::Entry);
                    continue;
                }
                decided = j + 2;
            } else {
                decided = index(next);
                if (decided < 0)
                    return fail("Step: the program jumps to " + QString::number(next, 16)
                                + ", outside the code of the debug tables");
            }
            work.append(decided);
            continue;
        }
        seen.insert(j);
        const int t = branchTarget(j);
        switch (w.lineKind) {
        case CondBranchLine:
            if (t < 0)
                addExit(j, StepSession::Decide);
            else
                work.append(t);
            work.append(j + 2);
            break;
        case BranchLine:
        case JumpLine: {
            const QVector<int> table = tableTargets(j);
            if (!table.isEmpty())
                work += table;
            else if (t < 0)
                addExit(j, StepSession::Decide);
            else
                work.append(t);
            break;
        }
        case ReturnLine:
            addExit(j, StepSession::Decide);
            break;
        case CallLine:
            if (s.mode == StepSession::In) {
                if (w.targetAddress.isEmpty()) {
                    addExit(j, StepSession::Decide);
                    break;
                }
                const int body = calleeBody(uint32_t(hexToInt(w.targetAddress)));
                if (body >= 0) {
                    addExit(body, StepSession::Entry);
                    break;
                }
                if (body == -1)
                    notDebuggable(w);
            }
            work.append(j + 2);
            break;
        default:
            work.append(j + 1);
            break;
        }
    }
    if (!exits.isEmpty() && exits.size() <= 2)
        return load(exits);
    return staged(from, decided, h);
}

// More ways out than two registers hold: halt first at the word where the
// program's one path from `from` divides.
int StepPlanner::staged(int from, int decided, const HaltedProgram* h)
{
    QSet<int> walked;
    int k = from;
    for (;;) {
        if (k < 0 || k >= n)
            return fail("Step: the program leaves the code of the debug tables");
        if (!inRef(k) && !(h && k == from))
            return load({{address(k), StepSession::Line}});
        if (walked.contains(k))
            break;
        walked.insert(k);
        if (k == from && decided >= 0) {
            k = decided;
            continue;
        }
        const CodeWordRecord& w = word(k);
        const int t = branchTarget(k);
        if (w.lineKind == CondBranchLine || w.lineKind == ReturnLine
            || ((w.lineKind == BranchLine || w.lineKind == JumpLine) && t < 0)
            || (w.lineKind == CallLine && s.mode == StepSession::In)) {
            if (k == from && h)
                break;   // decided above; cannot happen
            return load({{address(k), StepSession::Decide}});
        }
        if (w.lineKind == BranchLine || w.lineKind == JumpLine)
            k = t;
        else if (w.lineKind == CallLine)
            k += 2;
        else
            ++k;
    }
    return fail("Step: the line never ends; nothing to halt at");
}

// A halt in code the tables give no line (a runtime function without
// debug information, the start-up): every step runs on to the line of the
// program's own code that called it, through the frames of the functions
// between, which their code in the MCU's memory describes.
int StepPlanner::outOfTables(const HaltedProgram& h, int j)
{
    const int fn = j >= 0 ? word(j).functionIndex : -1;
    const QString name = fn >= 0 && fn < p.record().functions.size() ? p.record().functions.at(fn).name : QString();
    const QString where = QString::number(h.pc, 16) + (name.isEmpty() ? QString() : " in " + name);
    uint32_t pc = h.pc;
    uint32_t sp = 0;
    uint32_t ra = 0;
    uint32_t cfa = 0;
    if (h.reg(RegSp, sp)) {
        for (int depth = 0; depth < 8; ++depth) {
            if (!unwind(h, pc, sp, depth == 0, cfa, ra))
                break;
            if (isCallerWord(index(ra))) {
                say(false, "Step: " + where + " has no debug information; running on to its caller");
                s.refWord = index(ra) - 2;
                s.refCfa = cfa;
                s.mode = StepSession::Over;
                return load({{ra, StepSession::Return}});
            }
            pc = ra;
            sp = cfa;
        }
    }
    return fail("Step: the program is halted at " + where
                + ", code without debug information, and the line of your code that called it is not known;"
                  " use Continue");
}

// The frame of the function without tables running at pc with stack
// pointer sp: its top (the stack pointer at its entry) and its return
// address, from its prologue's words read from the MCU ("addiu $sp,$sp,-N",
// "sw $ra,M($sp)"). In the halted function (innermost) a return address
// not yet saved is the register's.
bool StepPlanner::unwind(const HaltedProgram& h, uint32_t pc, uint32_t sp, bool innermost, uint32_t& cfa,
                         uint32_t& ra) const
{
    const int f = p.functionIndexAt(QString::number(pc, 16));
    if (f < 0 || f >= p.record().functions.size() || !isHex(p.record().functions.at(f).startAddress) || !h.readWord)
        return false;
    const uint32_t start = uint32_t(hexToInt(p.record().functions.at(f).startAddress));
    uint32_t size = 0;
    int raSlot = -1;
    for (uint32_t a = start; a < pc && a < start + 16 * 4; a += 4) {
        uint32_t insn = 0;
        if (!h.readWord(a, insn))
            return false;
        if ((insn & 0xffff8000u) == 0x27bd8000u && size == 0)
            size = uint32_t(-int32_t(int16_t(insn & 0xffff)));
        else if ((insn & 0xffff0000u) == 0xafbf0000u && raSlot < 0)
            raSlot = int(int16_t(insn & 0xffff));
    }
    cfa = sp + size;
    if (raSlot < 0)
        return innermost && h.reg(RegRa, ra);
    return h.readWord(sp + uint32_t(raSlot), ra);
}

int StepPlanner::start(const HaltedProgram& h)
{
    const int j = index(h.pc);
    s.targets.clear();
    if (j < 0 || word(j).line < 0)
        return outOfTables(h, j);
    s.refWord = j;
    s.refCfa = frameAddress(j, h);
    if (s.mode != StepSession::Out)
        return plan(j, &h);
    // Step Out: to the function's returns, then on as from the caller's line.
    if (word(j).lineKind == ReturnLine)
        return plan(j, &h);
    QVector<StepSession::Target> returns;
    const int fn = word(j).functionIndex;
    int count = 0;
    for (int k = prologue(j).first; k < n && word(k).functionIndex == fn; ++k) {
        if (word(k).lineKind == ReturnLine) {
            ++count;
            returns.append({address(k), StepSession::Decide});
        }
    }
    if (returns.isEmpty())
        return fail("Step Out: the function has no return to halt at");
    if (count <= 2)
        return load(returns);
    // More returns than registers: halt at the caller's return address.
    uint32_t ra = 0;
    if (!returnAddress(j, h, ra))
        return fail(QString("Step Out: the function has %1 returns and its return address could not be read;"
                            " the target stays halted").arg(count));
    if (!isCallerWord(index(ra)))
        return fail("Step Out: the function returns to " + QString::number(ra, 16)
                    + ", code without debug information; the target stays halted");
    return load({{ra, StepSession::Return}});
}

int StepPlanner::halted(const HaltedProgram& h)
{
    int kind = -1;
    for (const StepSession::Target& t : qAsConst(s.targets))
        if (t.address == h.pc)
            kind = t.kind;
    const int j = index(h.pc);
    if (kind < 0 || j < 0 || kind == StepSession::Entry)
        return StepArrived;
    const int turn = goOn(h, j, kind);
    if ((turn == StepLoad || turn == StepRunOn) && ++s.halts >= MaxStepHalts)
        return fail(QString("Step: stopped after %1 halts on the way without reaching the next line;"
                            " the target is halted here").arg(MaxStepHalts));
    return turn;
}

// A halt at a loaded target of kind `kind` that is no arrival in itself.
int StepPlanner::goOn(const HaltedProgram& h, int j, int kind)
{
    if (kind == StepSession::Return) {
        // A deeper call of the same code returning to the same place.
        uint32_t sp = 0;
        if (s.refCfa >= 0 && h.reg(RegSp, sp) && int64_t(sp) < s.refCfa)
            return StepRunOn;
        return returnTo(h.pc, h);
    }
    const int64_t frame = frameAddress(j, h);
    if (s.refCfa >= 0 && frame >= 0 && frame < s.refCfa)
        return StepRunOn;
    if (kind == StepSession::Line)
        return StepArrived;
    return plan(j, &h);
}

} // namespace

int KTProject::planStep(StepSession& session, const HaltedProgram& halt, bool first, QString& brk0, QString& brk1)
{
    brk0.clear();
    brk1.clear();
    StepPlanner planner(*this, session, brk0, brk1);
    const int turn = first ? planner.start(halt) : planner.halted(halt);
    if (!halt.wordsMissing && host) {
        for (const auto& line : qAsConst(planner.said)) {
            if (line.first)
                host->printError(line.second);
            else
                host->printInfo(line.second);
        }
    }
    return turn;
}

int functionBodyWord(const KTProject& p, int si)
{
    const QVector<CodeWordRecord>& words = p.record().codeWords;
    if (si < 0 || si >= words.size())
        return -1;
    const CodeWordRecord& entry = words.at(si);
    if (entry.functionIndex < 0 || entry.functionIndex >= p.record().functions.size() || entry.line < 0)
        return -1;
    const FunctionRecord& f = p.record().functions.at(entry.functionIndex);
    if (!isHex(f.startAddress) || p.wordIndex(f.startAddress) != si)
        return -1;
    // No frame built (assembler code, whose words carry no code text): its
    // first word is its first line.
    if (prologueOf(words, si).alloc < 0)
        return si;
    // Without the compiler's rows (no ".loc") a line start is a new line.
    bool rows = false;
    for (int k = si; k < words.size() && words.at(k).functionIndex == entry.functionIndex && !rows; ++k)
        rows = words.at(k).midLine;
    // Every call passes the words up to the body's first: none of them may
    // branch, jump, call or return.
    for (int k = si; k < words.size() && words.at(k).functionIndex == entry.functionIndex; ++k) {
        const CodeWordRecord& w = words.at(k);
        if (k > si && w.line >= 0 && !w.midLine && (rows || w.line != entry.line))
            return k;
        if (isDeciding(w.lineKind))
            return -2;
    }
    return -2;
}
