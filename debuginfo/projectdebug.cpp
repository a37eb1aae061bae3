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
    int declaredSize(const QString& file, const QString& function, const QString& name) override
    {
        const TypeNode type = p->declarations.value(file).value(function).value(name);
        return type.kind == Unresolved ? -1 : type.size;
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
    fillVariableTree();
    return true;
}

bool KTProject::setVariableAddress(const QString& file, const QString& function, const QString& name,
                                   const QString& address)
{
    variables[file][function][name] = address;
    return true;
}
