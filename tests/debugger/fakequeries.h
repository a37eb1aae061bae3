#ifndef FAKEQUERIES_H
#define FAKEQUERIES_H

// Answers of the debug tables given by a test or a benchmark instead of a
// build: stop locations, step targets, function ranges and variables.

#include <QHash>
#include <QStringList>

#include <functional>

#include "debugqueries.h"

// The debug tables' answers about stops, functions and variables, given by
// a test; the steps are PlanningQueries'.
struct FakeQueries : DebugQueries
{
    struct Function
    {
        quint32 start;
        quint32 end;
    };
    QHash<QString, BreakpointRecord> stops;  // pc text -> stop location
    QVector<Function> functions;
    QVector<VariableRecord> locals;

    BreakpointRecord findCurrentBreakpoint(const QString& pc) override
    {
        BreakpointRecord r = stops.value(pc.toLower());
        r.address = pc;
        if (!stops.contains(pc.toLower()))
            r.line = -1;
        return r;
    }
    int functionIndexAt(const QString& address) override
    {
        const quint32 a = address.toUInt(nullptr, 16);
        for (int i = 0; i < functions.size(); ++i) {
            if (functions[i].start <= a && a <= functions[i].end)
                return i;
        }
        return -1;
    }
    QString functionEndAt(const QString& address) override
    {
        const int i = functionIndexAt(address);
        return i < 0 ? QString() : QString::number(functions[i].end, 16);
    }
    QVector<VariableRecord> extractLocalVariables(const BreakpointRecord&) override { return locals; }
    QVector<VariableRecord> extractVariables(const BreakpointRecord&, const QString& expression) override
    {
        QVector<VariableRecord> named;
        for (const VariableRecord& v : qAsConst(locals)) {
            if (v.name == expression)
                named.append(v);
        }
        return named;
    }
};

// Steps planned as the program plans them: the step reads the halted
// program (its frame, context and code word) and loads the targets given
// for its program counter. A halt at a Line or Entry target, or at none,
// ends the step; one at a Return or Decide target goes on with the targets
// given for that halt; one counted in `deeper` is a deeper frame's, run
// through with the same targets.
struct PlanningQueries : FakeQueries
{
    using Targets = QVector<StepSession::Target>;
    // "pc over|in|out": the targets of a step from pc; "pc on": those a step
    // goes on with from a halt at pc.
    QHash<QString, Targets> targets;
    QHash<quint32, int> deeper;
    quint32 offset = 0xc;  // from a target's address to its register value
    QStringList asked;     // the plans asked for, by key
    QVector<HaltedProgram> halts;  // the halted programs the plans were made from
    // Where a step that finds no plan says so (a planner's own message).
    std::function<void(const QString&)> printError;
    // Stack words each plan reads through the halted program, and what it
    // got; the bytes that went to the MCU inside plans (by mcuBytes).
    QVector<quint32> stackWords;
    QHash<quint32, quint32> gotWords;
    std::function<int()> mcuBytes;
    int bytesInsidePlans = 0;

    int planStep(StepSession& session, const HaltedProgram& halt, bool first, QString& brk0, QString& brk1) override
    {
        const int before = mcuBytes ? mcuBytes() : 0;
        for (quint32 address : qAsConst(stackWords)) {
            uint32_t value = 0;
            if (halt.readWord && halt.readWord(address, value))
                gotWords[address] = value;
        }
        if (mcuBytes)
            bytesInsidePlans += mcuBytes() - before;
        halts << halt;
        const QString pc = QString::number(halt.pc, 16);
        if (first) {
            static const char* const modes[] = {" over", " in", " out"};
            return load(session, pc + modes[session.mode], brk0, brk1);
        }
        int kind = -1;
        for (const StepSession::Target& t : qAsConst(session.targets))
            if (t.address == halt.pc)
                kind = t.kind;
        if (kind < 0)
            return StepArrived;
        if (deeper.value(halt.pc) > 0) {
            --deeper[halt.pc];
            return StepRunOn;
        }
        if (kind == StepSession::Line || kind == StepSession::Entry)
            return StepArrived;
        return load(session, pc + " on", brk0, brk1);
    }

private:
    int load(StepSession& session, const QString& key, QString& brk0, QString& brk1)
    {
        asked << key;
        const Targets t = targets.value(key);
        if (t.isEmpty()) {
            if (printError)
                printError("Step: no way on from " + key);
            return StepFailed;
        }
        session.targets = t;
        brk0 = QString::number(t[0].address + offset, 16);
        brk1 = t.size() > 1 ? QString::number(t[1].address + offset, 16) : QString();
        return StepLoad;
    }
};

#endif // FAKEQUERIES_H
