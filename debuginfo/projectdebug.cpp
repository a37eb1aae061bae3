// The project's entry points to the listing and link-map parsers.

#include "ktproject.h"

#include "projecthost.h"

namespace {

// The project as the parsers' host: its printers and declared types.
class ProjectDebugHost : public DebugInfoHost
{
public:
    explicit ProjectDebugHost(KTProject* project) : p(project) {}
    void printError(const QString& text) override
    {
        if (p->getHost())
            p->getHost()->printError(text);
    }
    int storeOffset(const QString& file, const QString& function, const QString& path, bool* indexed,
                    bool* aggregate) override
    {
        return p->storeOffset(file, function, path, indexed, aggregate);
    }

private:
    KTProject* p;
};

} // namespace

bool KTProject::parseListing(const QString& sourceFile)
{
    ProjectDebugHost host(this);
    return parseCListing(*this, sourceFile, host);
}

bool KTProject::parseAssemblerListing(const QString& sourceFile)
{
    ProjectDebugHost host(this);
    return parseAsmListing(*this, sourceFile, host);
}

bool KTProject::parseMap()
{
    if (buildOutput.isEmpty())
        return true;
    ProjectDebugHost host(this);
    if (!parseLinkMap(*this, targetAddress, host))
        return false;
    // Only a debug build whose every parse succeeded has valid tables.
    debugTablesValid = debugBuildStarted;
    fillVariableTree();
    return true;
}

bool KTProject::setVariableAddress(const QString& file, const QString& function, const QString& name,
                                   const QString& address)
{
    variables[file][function][name] = address;
    return true;
}
