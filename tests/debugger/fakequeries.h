#ifndef FAKEQUERIES_H
#define FAKEQUERIES_H

// Answers of the debug tables given by a test or a benchmark instead of a
// build: stop locations, step targets, function ranges and variables.

#include <QHash>
#include <QStringList>

#include "debugqueries.h"

// The debug tables' answers, given by a test.
struct FakeQueries : DebugQueries
{
    struct Function
    {
        quint32 start;
        quint32 end;
    };
    QHash<QString, BreakpointRecord> stops;  // pc text -> stop location
    // "pc over" / "pc in" -> {brk0, brk1, "end" when the line ends its function}
    QHash<QString, QStringList> targets;
    QVector<Function> functions;
    QVector<VariableRecord> locals;
    QStringList asked;  // the step questions, as "pc over|in"

    BreakpointRecord findCurrentBreakpoint(const QString& pc) override
    {
        BreakpointRecord r = stops.value(pc.toLower());
        r.address = pc;
        if (!stops.contains(pc.toLower()))
            r.line = -1;
        return r;
    }
    bool findNextBreakpoint(const QString& pc, bool stepIn, QString& brk0, QString& brk1,
                            bool& endOfFunction) override
    {
        const QString key = pc.toLower() + (stepIn ? " in" : " over");
        asked << key;
        brk0.clear();
        brk1.clear();
        if (!targets.contains(key))
            return false;
        const QStringList t = targets.value(key);
        brk0 = t.value(0);
        brk1 = t.value(1);
        endOfFunction = t.value(2) == "end";
        return true;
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

// The same answers given as the program plans its steps: the step reads the
// halted program (its frame, context and code word) and loads the targets
// given for its program counter; the halt at one of them ends the step.
struct PlanningQueries : FakeQueries
{
    bool plansSteps() override { return true; }
    int planStep(StepSession& session, const HaltedProgram& halt, bool first, QString& brk0, QString& brk1) override
    {
        if (!first)
            return StepArrived;
        const QString key = QString::number(halt.pc, 16) + (session.mode == StepSession::In ? " in" : " over");
        asked << key;
        const QStringList t = targets.value(key);
        if (t.value(0).isEmpty())
            return StepFailed;
        brk0 = t.value(0);
        brk1 = t.value(1);
        session.targets = {{uint32_t(brk0.toUInt(nullptr, 16)), StepSession::Line}};
        return StepLoad;
    }
};

#endif // FAKEQUERIES_H
