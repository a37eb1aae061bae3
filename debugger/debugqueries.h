#ifndef DEBUGQUERIES_H
#define DEBUGQUERIES_H

// What run control and the halted-target views ask of the debug tables of
// the last build: where a halt lies, where a step can go next, which function
// holds an address and which variables are visible at a stop. The open
// project answers; tests may install their own answers.

#include <QString>
#include <QVector>

#include "breakpointrecord.h"
#include "stepplan.h"
#include "variablerecord.h"

class KTProject;

class DebugQueries
{
public:
    virtual ~DebugQueries() = default;
    virtual BreakpointRecord findCurrentBreakpoint(const QString& pc) = 0;
    virtual int functionIndexAt(const QString& address) = 0;
    virtual QString functionEndAt(const QString& address) = 0;
    virtual QVector<VariableRecord> extractLocalVariables(const BreakpointRecord& stop) = 0;
    // The values of a variable expression ("count", "buf[3]", "cfg.mode") seen
    // from the stop: function, then file, then global scope.
    virtual QVector<VariableRecord> extractVariables(const BreakpointRecord& stop, const QString& expression) = 0;
    // One turn of a step planned in stages from the halted program's
    // registers (stepplan.h): at its start (first) or at a halt of it.
    virtual int planStep(StepSession& session, const HaltedProgram& halt, bool first, QString& brk0,
                         QString& brk1) = 0;
};

// The answers of a project's debug tables (null project: none).
DebugQueries* projectDebugQueries(KTProject* project);

#endif // DEBUGQUERIES_H
