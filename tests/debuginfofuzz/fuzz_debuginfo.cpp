// libFuzzer target: any text through the C listing, assembler listing and
// link-map parsers in turn, on one set of tables, as a build would. Besides
// the sanitizers it checks that the tables stay consistent.
#include <cstdint>
#include <cstdlib>

#include "debugtables.h"

namespace {

class QuietHost : public DebugInfoHost
{
public:
    void printError(const QString&) override {}
    int storeOffset(const QString&, const QString&, const QString& path, bool* indexed, bool* aggregate) override
    {
        *indexed = path.contains(']') && path.size() % 2;
        *aggregate = path.size() % 3 == 0;
        return int(path.size() % 5) * 4 - 4;
    }
};

void check(const DebugTables& t)
{
    for (const CodeWordRecord& w : t.codeWords)
        if (w.functionIndex < -1 || w.functionIndex >= t.functions.size())
            std::abort();
    for (auto it = t.functionIndex.constBegin(); it != t.functionIndex.constEnd(); ++it)
        if (it.value() < 0 || it.value() >= t.functions.size())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QuietHost host;
    DebugTables t;
    t.debugSourceFiles = {"start.s", "main.c"};
    t.objectSources.insert("debug/main.o", "main.c");
    t.objectSources.insert("debug/start.o", "start.s");
    t.buildOutput = text;
    parseCListing(t, "main.c", host);
    t.buildOutput = text;
    parseAsmListing(t, "start.s", host);
    check(t);
    t.buildOutput = text;
    parseLinkMap(t, "10000000", host);
    check(t);
    return 0;
}
