// The open project's answers to the debugger's queries.
#include "debugqueries.h"

#include "ktproject.h"

namespace {

// Forwards each query unchanged to the project it points at. No method checks the pointer, so
// projectDebugQueries() sets it before handing the object out.
class ProjectQueries : public DebugQueries
{
public:
    KTProject* project = nullptr;

    BreakpointRecord findCurrentBreakpoint(const QString& pc) override
    {
        return project->findCurrentBreakpoint(pc);
    }
    int planStep(StepSession& session, const HaltedProgram& halt, bool first, QString& brk0, QString& brk1) override
    {
        return project->planStep(session, halt, first, brk0, brk1);
    }
    int functionIndexAt(const QString& address) override { return project->functionIndexAt(address); }
    QString functionEndAt(const QString& address) override { return project->functionEndAt(address); }
    QVector<VariableRecord> extractLocalVariables(const BreakpointRecord& stop) override
    {
        return project->extractLocalVariables(stop);
    }
    QVector<VariableRecord> extractVariables(const BreakpointRecord& stop, const QString& expression) override
    {
        return project->extractVariables(stop, expression);
    }
};

} // namespace

DebugQueries* projectDebugQueries(KTProject* project)
{
    // One object serves all callers: a later call points it at another project, and a pointer
    // obtained earlier then answers for that project too. The caller must not delete it.
    static ProjectQueries queries;
    // The shared object keeps the project it had in this case.
    if (!project)
        return nullptr;
    queries.project = project;
    return &queries;
}
