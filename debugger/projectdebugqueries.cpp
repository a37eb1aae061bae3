// The open project's answers to the debugger's queries.
#include "debugqueries.h"

#include "ktproject.h"

namespace {

class ProjectQueries : public DebugQueries
{
public:
    KTProject* p = nullptr;

    BreakpointRecord findCurrentBreakpoint(const QString& pc) override { return p->findCurrentBreakpoint(pc); }
    bool findNextBreakpoint(const QString& pc, bool stepIn, QString& brk0, QString& brk1,
                            bool& endOfFunction) override
    {
        return p->findNextBreakpoint(pc, stepIn, brk0, brk1, endOfFunction);
    }
    int functionIndexAt(const QString& address) override { return p->functionIndexAt(address); }
    QString functionEndAt(const QString& address) override { return p->functionEndAt(address); }
    // The variable lists of the data side answer here once they are built.
    QVector<VariableRecord> extractLocalVariables(const BreakpointRecord& stop) override
    {
        Q_UNUSED(stop)
        return {};
    }
};

} // namespace

DebugQueries* projectDebugQueries(KTProject* project)
{
    // One adapter serves the project asked for; everything runs on the GUI thread.
    static ProjectQueries queries;
    if (!project)
        return nullptr;
    queries.p = project;
    return &queries;
}
