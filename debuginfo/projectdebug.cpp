// The project's entry points to the listing and link-map parsers.

#include "ktproject.h"

#include "ctypereader.h"
#include "projecthost.h"
#include "userfiles.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace {

// The project as the parsers' host: its printers and declared types.
class ProjectDebugHost : public DebugInfoHost
{
public:
    explicit ProjectDebugHost(KTProject* project) : p(project) {}
    void printError(const QString& text) override
    {
        // With no host set on the project, the message is dropped.
        if (p->getHost())
            p->getHost()->printError(text);
    }
    bool parameterLayout(const QString& file, const QString& function, const QString& name,
                         DeclaredLayout* layout) override
    {
        return layoutOf(p->latestReading().declarations.value(file).value(function).value(name), layout);
    }
    bool typeLayout(const QString& type, DeclaredLayout* layout) override
    {
        return layoutOf(p->latestReading().types.value(type), layout);
    }
    bool sourceLines(const QString& name, QStringList* lines) override
    {
        QByteArray bytes;
        // A relative name is resolved against the project folder; an absolute one is read as it
        // stands.
        if (!UserFiles::read(QDir::isAbsolutePath(name) ? name : QDir(p->getPath()).filePath(name), &bytes))
            return false;
        *lines = QString::fromUtf8(bytes).split('\n');
        // Splitting at the newline leaves the carriage return of a CRLF file on each line:
        // "a\r\nb" gives "a\r" and "b", and comes out as "a" and "b".
        for (QString& line : *lines)
            if (line.endsWith('\r'))
                line.chop(1);
        return true;
    }
    QString projectName(const QString& name) override { return projectRelativeName(p->getPath(), name); }
    int declarationLine(const QString& file, const QString& function, const QString& name, int line,
                        bool* isStatic) override
    {
        // With no visible declaration the result is -1 and isStatic is still written, as false.
        const BlockDeclaration* d = KTProject::visibleDeclarationIn(p->latestReading(), file, function, name, line, true);
        *isStatic = d && d->isStatic;
        return d ? d->line : -1;
    }
    QStringList declaredOnLine(const QString& file, const QString& function, int line) override
    {
        QStringList names;
        for (const BlockDeclaration& d : p->latestReading().blockDeclarations.value(file).value(function))
            if (d.line == line)
                names << d.name;
        return names;
    }
    int storeOffset(const QString& file, const QString& function, const QString& path, bool* indexed,
                    bool* aggregate) override
    {
        return p->storeOffset(file, function, path, indexed, aggregate);
    }
    bool compilerLines(const QString& file, CompilerLines* lines) override
    {
        // False when no callback was set, as in parseFrames and parseMap; only parseListing sets
        // one.
        return compilerText && compilerText(file, lines);
    }
    std::function<bool(const QString&, CompilerLines*)> compilerText;
    bool declaredOutside(const QString& file, const QString& function, const QString& name) override
    {
        // An empty function name holds a file's own scope, and an empty file name with it the
        // scope tied to no file. A name declared in the function itself hides both, so it does not
        // count as outside.
        const auto& d = p->latestReading().declarations;
        return !d.value(file).value(function).contains(name)
               && (d.value(file).value(QString()).contains(name) || d.value(QString()).value(QString()).contains(name));
    }
    bool isMacro(const QString& file, const QString& function, const QString& name) override
    {
        // A declaration in the function takes precedence over a macro of the same name.
        return KTProject::isDefinedIn(p->latestReading(), name) && !p->latestReading().declarations.value(file).value(function).contains(name);
    }

private:
    // Leaves layout untouched when it returns false, so callers must check the result before using
    // it.
    static bool layoutOf(const TypeNode& node, DeclaredLayout* layout)
    {
        if (node.kind == Unresolved)
            return false;
        // An array parameter is a pointer.
        layout->size = node.isArray ? 4 : node.size;
        // For a parameter "char name[10]" this gives size 4, align 4 and no aggregate, whatever
        // the element type.
        layout->align = node.isArray ? 4 : node.align;
        layout->aggregate = (node.kind == Struct || node.kind == Union) && !node.isArray && node.count <= 1;
        return true;
    }

    KTProject* p;
};

} // namespace

bool KTProject::parseListing(const QString& sourceFile, const CompilerLines* made)
{
    ReadingScope scope(this);
    ProjectDebugHost host(this);
    // The callback holds sourceFile by reference and made as a bare pointer, so it must not
    // outlive this call; the host that owns it is local and ends here too.
    host.compilerText = [this, made, &sourceFile](const QString& file, CompilerLines* lines) {
        // Made beside the window for this source: shared, not copied.
        if (made && file == sourceFile) {
            *lines = *made;
            return true;
        }
        // Other files, or a source with no lines made ahead, go through compilerView; when that
        // finds no view, lines is left as it was.
        StatementText text;
        if (!compilerView(file, &text))
            return false;
        *lines = compilerLinesOf(text, path, file);
        return true;
    };
    return parseCListing(reading, sourceFile, host);
}

bool KTProject::parseFrames(const QString& sourceFile)
{
    ReadingScope scope(this);
    ProjectDebugHost host(this);
    return parseAsmListing(reading, sourceFile, host);
}

bool KTProject::parseMap()
{
    ReadingScope scope(this);
    // Without build output there is no map to read: this counts as success, but debugTablesValid
    // keeps its earlier value.
    if (reading.buildOutput.isEmpty())
        return true;
    ProjectDebugHost host(this);
    // A failed map parse returns before debugTablesValid is set. The other parses are not checked
    // here, so this one belongs after they have succeeded.
    if (!parseLinkMap(reading, targetAddress, host))
        return false;
    // Only a debug build whose every parse succeeded has valid tables.
    reading.debugTablesValid = reading.debugBuildStarted;
    return true;
}
