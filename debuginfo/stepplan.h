#ifndef STEPPLAN_H
#define STEPPLAN_H

// A source-level step made of one or more runs between halts. The two
// hardware breakpoints rarely cover every way out of a line (a switch, a
// jump table, a call through a pointer, a return); then the step halts first
// at the word that decides (a branch or a register jump), reads the
// registers the interrupt routine saved and goes on from the one way the
// program takes. Halts in a deeper frame of the same code (recursion) are
// run through.

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

// The halted program as run control reads it: its program counter, the
// word there and the registers of the saved context.
struct HaltedProgram
{
    uint32_t pc = 0;
    uint32_t insn = 0;
    bool haveInsn = false;
    uint32_t regs[32] = {};
    bool known[32] = {};   // register 0 is always known
    // One word of the halted program's memory (its stack) as the caller has
    // read it already; unset: none. The plan reads nothing from the MCU
    // itself: a word not read yet is asked for by setting wordsMissing
    // (and returning false), and the caller plans the turn again once it has
    // read it, outside the plan.
    std::function<bool(uint32_t address, uint32_t& value)> readWord;
    bool wordsMissing = false;

    bool reg(int r, uint32_t& value) const
    {
        if (r == 0) {
            value = 0;
            return true;
        }
        if (r < 0 || r >= 32 || !known[r])
            return false;
        value = regs[r];
        return true;
    }
    void setReg(int r, uint32_t value)
    {
        if (r > 0 && r < 32) {
            regs[r] = value;
            known[r] = true;
        }
    }
};

// What a step has loaded and what it leaves, kept from one halt to the next.
struct StepSession
{
    enum Mode { Over, In, Out };
    // Line: a line start; Entry: a callee's first body line; Decide: a word
    // whose way on is read from the registers; Return: the caller's return
    // address, reached when the stack pointer is back at the frame's top.
    enum TargetKind { Line, Entry, Decide, Return };
    struct Target
    {
        uint32_t address = 0;
        int kind = Line;
    };

    bool active = false;
    int mode = Over;
    int refWord = -1;          // a word of the line being left
    int64_t refCfa = -1;       // the frame it runs in (stack pointer at its entry); -1 unknown
    QVector<Target> targets;   // at most two
    int halts = 0;             // halts the step has run through so far
};

// A step that has run through this many halts without reaching a line
// stops where it is and says so.
const int MaxStepHalts = 200;

// Result of a planning turn.
enum StepTurn {
    StepFailed = -1,   // nothing to load; a message was given
    StepLoad = 0,      // load the targets and resume
    StepArrived = 1,   // the halt ends the step
    StepRunOn = 2      // a halt of a deeper frame: resume with the same targets
};

#endif // STEPPLAN_H
