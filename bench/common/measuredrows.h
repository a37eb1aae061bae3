#ifndef MEASUREDROWS_H
#define MEASUREDROWS_H

// A row that loaded, built or read nothing measured nothing: it fails
// (state.SkipWithError, shown as "ERROR OCCURRED" in its line) instead of
// reporting a number, and the program then ends with exit code 1, naming
// each such row after the table. Use:
//
//   if (!measured(state, image.exists(), "the build wrote no image")) return;
//   ...
//   int main(...) { ...; benchmark::Initialize(&argc, argv); return runRows(); }
//
// runRows(reporter) takes a reporter of the benchmark's own (it is still
// shown as the display); a filter that matches no row fails as well.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

// False (and the row failed with `what`) unless `done`.
inline bool measured(benchmark::State& state, bool done, const char* what)
{
    if (!done)
        state.SkipWithError(what);
    return done;
}

// Passes everything to the display and notes the rows that failed.
class FailedRows : public benchmark::BenchmarkReporter
{
public:
    explicit FailedRows(benchmark::BenchmarkReporter* shown) : shown(shown) {}

    bool ReportContext(const Context& context) override { return shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                failed.push_back(run.benchmark_name() + ": " + run.error_message);
        shown->ReportRuns(runs);
    }
    void Finalize() override { shown->Finalize(); }

    std::vector<std::string> failed;

private:
    benchmark::BenchmarkReporter* shown;
};

// Runs the rows the command line chose; the program's exit code: 0 when
// every row measured something, 1 otherwise.
inline int runRows(benchmark::BenchmarkReporter* display = nullptr)
{
    // The default display as the command line's format asks for it (the
    // library keeps it for the program's life).
    FailedRows rows(display ? display : benchmark::CreateDefaultDisplayReporter());
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&rows);
    if (ran == 0)
        std::fprintf(stderr, "FAILED: no row ran\n");
    for (const std::string& row : rows.failed)
        std::fprintf(stderr, "FAILED (measured nothing): %s\n", row.c_str());
    return ran == 0 || !rows.failed.empty() ? 1 : 0;
}

#endif // MEASUREDROWS_H
