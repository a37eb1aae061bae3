// A C source as the compiler reads it: its preprocessor output (conditions
// decided, macros expanded, headers included, macro definitions kept, line
// markers naming the file and line of every line) as statement lines for the
// type and declaration parsers.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <limits>

#include "buildcommands.h"
#include "ctypereader.h"
#include "recordrelease.h"
#include "globals.h"
#include "compilerviews.h"
#include "linesbeside.h"
#include "ktproject.h"
#include "preprocessedwalk.h"
#include "projecthost.h"
#include "statementsplitter.h"
#include "userfiles.h"

namespace {

// The preprocessor output of a source, relative to the project folder.
QString preprocessedOf(const QString& source, const QString& program)
{
    return BuildCommands::preprocessedName(QString(debugDirName) + "/"
                                           + BuildCommands::objectName(source, false, program));
}

// A source's view this large has its compiler lines made beside the window
// (a header of a million macros gives a view of 50 MB).
constexpr qint64 largeView = 256 * 1024;

} // namespace

QString projectRelativeName(const QString& folder, const QString& name)
{
    if (!QDir::isAbsolutePath(name) || folder.isEmpty())
        return name;
    const QString base = QDir::cleanPath(folder) + "/";
    const QString clean = QDir::cleanPath(name);
    return clean.startsWith(base) ? clean.mid(base.size()) : name;
}

CompilerLines compilerLinesOf(const StatementText& text, const QString& folder, const QString& file)
{
    CompilerLines lines;
    for (int k = 0; k < text.lines.size(); ++k) {
        const QString name = text.files.value(k, file);
        if (name.startsWith('<'))
            continue;   // a system header
        QString& line = lines[projectRelativeName(folder, QDir::cleanPath(name))][text.numbers.value(k)];
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + text.lines.at(k);
    }
    // Attributes name no variable ("int tmp __attribute__((unused)) = a").
    for (auto& byLine : lines)
        for (QString& line : byLine)
            line = CDecl::stripAttributes(line);
    return lines;
}

// The job finds the source's view as compilerView does, from copies taken
// here: the views held (a copy shares their text), the flags, the folder.
// Null when the view is small or there is none: the parse makes the lines.
std::function<CompilerLines()> KTProject::compilerLinesJob(const QString& file) const
{
    if (keepCompilerViews) {
        const std::shared_ptr<const StatementText> kept = compilerViews.value(file);
        if (!kept || kept->lines.size() < LinesBeside::ManyLines)
            return nullptr;
        return [kept, folder = path, file] { return compilerLinesOf(*kept, folder, file); };
    }
    if (path.isEmpty() || QDir::isAbsolutePath(file) || !file.endsWith(".c"))
        return nullptr;
    const QString source = QDir::cleanPath(QDir(path).absoluteFilePath(file));
    const QString output = path + "/" + preprocessedOf(file, target);
    if (std::max(views.heldBytes(source), QFileInfo(output).size()) < largeView)
        return nullptr;
    return [held = views, command = preprocessCommand(), source, output, folder = path, file]() mutable {
        QString text = held.fresh(source, command);
        if (text.isNull() && held.load(source, output, output + ".key"))
            text = held.fresh(source, command);
        if (text.isNull())
            return CompilerLines();
        StatementText statements;
        readPreprocessedText(std::move(text), folder, &statements);
        return compilerLinesOf(statements, folder, file);
    };
}

QString KTProject::freshView(const QString& file) const
{
    if (path.isEmpty() || QDir::isAbsolutePath(file) || !file.endsWith(".c"))
        return QString();
    return freshView(file, preprocessCommand());
}

QString KTProject::freshView(const QString& file, const QStringList& command) const
{
    if (path.isEmpty() || QDir::isAbsolutePath(file) || !file.endsWith(".c"))
        return QString();
    const QString source = QDir::cleanPath(QDir(path).absoluteFilePath(file));
    QString text = views.fresh(source, command);
    if (text.isNull()) {
        // The output of the last Build Debug, under the key it was made with.
        const QString output = path + "/" + preprocessedOf(file, target);
        if (views.load(source, output, output + ".key"))
            text = views.fresh(source, command);
    }
    return text;
}

bool KTProject::compilerView(const QString& file, StatementText* text) const
{
    if (keepCompilerViews) {
        const auto kept = compilerViews.constFind(file);
        if (kept != compilerViews.constEnd()) {
            if (*kept)
                *text = **kept;
            return *kept != nullptr;
        }
    }
    StatementText view = *text;
    const QString output = freshView(file);
    const bool found = !output.isNull();
    if (found)
        readPreprocessedText(output, path, &view);
    if (keepCompilerViews)
        compilerViews.insert(file, found ? std::make_shared<const StatementText>(view) : nullptr);
    if (found)
        *text = view;
    return found;
}

void KTProject::readPreprocessedText(QString output, const QString& path, StatementText* text)
{
    QStringList raw = output.split('\n');
    output = QString();   // the lines hold it now (its last copy when it was handed over)

    // The file and line of every line of the output, from its line markers
    // ('# 12 "main.c" 2'); a system header (flag 3) is named in angle brackets.
    static const QRegularExpression marker(QStringLiteral("^#\\s*(\\d+)\\s+\"((?:[^\"\\\\]|\\\\.)*)\"(.*)$"));
    QStringList files;
    QVector<int> lines;
    files.reserve(raw.size());
    lines.reserve(raw.size());
    QString current;
    int line = 0;
    const QString prefix = path.isEmpty() ? QString() : QDir::cleanPath(path) + "/";
    for (QString& r : raw) {
        files.append(current);
        lines.append(line);
        const QRegularExpressionMatch m = r.startsWith('#') ? marker.match(r) : QRegularExpressionMatch();
        if (m.hasMatch()) {
            // A marker may stand inside a statement (a macro of a system
            // header expanded there): it is no statement of its own.
            r.clear();
            line = m.captured(1).toInt();
            current = m.captured(2);
            if (!prefix.isEmpty() && current.startsWith(prefix))
                current = current.mid(prefix.size());
            if (m.captured(3).split(' ', Qt::SkipEmptyParts).contains("3") && !current.startsWith('<'))
                current = "<" + current + ">";
        } else if (line < std::numeric_limits<int>::max()) {
            ++line;   // '#line 2147483647' is the last a compiler takes
        }
    }

    QVector<int> physical;
    text->lines = StatementSplitter::split(std::move(raw), nullptr, &physical);
    CDecl::joinBlocks(text->lines, physical);
    text->numbers.clear();
    text->files.clear();
    for (int number : physical) {
        text->numbers.append(lines.value(number - 1));
        text->files.append(files.value(number - 1));
    }
    text->expanded = true;
}

struct KTProject::PreprocessedWalk::Cut
{
    QString outputFile;          // read here, beside the window
    QString path;                // the project folder
    QString source;              // the source's absolute path when its view is kept
    QStringList command;
    QDateTime started;
    StatementText text;
    std::shared_ptr<const CompilerViews::Made> made;
    std::atomic<bool> done{false};

    void run()
    {
        QByteArray bytes;
        UserFiles::read(outputFile, &bytes, nullptr, UserFiles::defaultReadLimit, UserFiles::Say::Quiet);
        QString output = QString::fromUtf8(bytes).replace("\r\n", "\n");
        bytes = QByteArray();
        if (!source.isEmpty())
            made = CompilerViews::make(source, command, output, started);
        // Handed over: the output goes once it is cut into lines.
        readPreprocessedText(std::move(output), path, &text);
        done.store(true, std::memory_order_release);
    }
};

bool KTProject::PreprocessedWalk::enter(KTProject* p, const QString& file)
{
    if (p->compilerViewSources.isEmpty()) {
        // The compiler's view replaces what the sources' text gave.
        p->limitsSaid.clear();
        p->baseTypes();
        // The tables left may be the last copy of a large read.
        DebugRecord left;
        left.defines = std::move(p->reading.defines);
        left.declarations = std::move(p->reading.declarations);
        left.blockDeclarations = std::move(p->reading.blockDeclarations);
        releaseRecord(std::move(left));
    }
    if (p->compilerViewSources.contains(file))
        return false;
    p->compilerViewSources.append(file);
    return true;
}

bool KTProject::PreprocessedWalk::cutting() const
{
    return cut && !cut->done.load(std::memory_order_acquire);
}

bool KTProject::PreprocessedWalk::step(const QElapsedTimer& clock, qint64 sliceMs)
{
    if (cutting() && sliceMs >= 0)
        return false;
    while (cutting())
        QThread::msleep(1);   // no bound: the rest is read at once
    ReadingScope scope(p);
    const CTypeReader::Saying saying(&p->limitsSaid);
    if (!begun) {
        // As parsePreprocessed reads a source at once.
        begun = true;
        if (cut->made) {
            p->views.adopt(*cut->made);
            p->views.save(cut->source, p->path, keyFile);
            cut->made.reset();
        }
        if (!enter(p, file)) {
            cut.reset();
            return true;
        }
        visited = QStringList{file};
        // The type walk shares the lines the declaration walk owns (and frees a piece at a time).
        StatementText shared = cut->text;
        types = p->startTypeWalk(file, visited, &shared);
    }
    if (types) {
        if (!p->stepTypeWalk(*types, clock, sliceMs))
            return false;
        types.reset();
        declarations = p->startDeclarationWalk(file, parsed, &cut->text);
        cut.reset();
    }
    if (declarations && !p->stepDeclarationWalk(*declarations, clock, sliceMs))
        return false;
    declarations.reset();
    return true;
}

bool KTProject::parsePreprocessed(const QString& file, std::shared_ptr<PreprocessedWalk>* walk)
{
    ReadingScope scope(this);
    const QString output = path.isEmpty() ? preprocessedOf(file, target) : path + "/" + preprocessedOf(file, target);
    if (walk) {
        // The file is read with the cut: only the checks of its read are made here.
        QFile probe;
        if (!UserFiles::openRead(output, &probe))
            return false;
        auto w = std::make_shared<PreprocessedWalk>();
        w->p = this;
        w->file = file;
        w->keyFile = output + ".key";
        w->cut = std::make_shared<PreprocessedWalk::Cut>();
        PreprocessedWalk::Cut& cut = *w->cut;
        cut.outputFile = output;
        cut.path = path;
        if (!path.isEmpty() && file.endsWith(".c") && !QDir::isAbsolutePath(file)) {
            cut.source = QDir::cleanPath(QDir(path).absoluteFilePath(file));
            cut.command = preprocessCommand();
            cut.started = QFileInfo(output).lastModified();
        }
        // The cut holds no more than its own copies: a walk dropped meanwhile lets it end alone.
        const std::shared_ptr<PreprocessedWalk::Cut> job = w->cut;
        QThreadPool::globalInstance()->start([job] { job->run(); });
        *walk = w;
        return true;
    }
    QByteArray outputBytes;
    if (!UserFiles::read(output, &outputBytes))
        return false;
    StatementText text;
    const QString outputText = QString::fromUtf8(outputBytes).replace("\r\n", "\n");
    readPreprocessedText(outputText, path, &text);
    if (!path.isEmpty() && file.endsWith(".c") && !QDir::isAbsolutePath(file)) {
        // The build's output is the source's view, under the key of its flags
        // and of the files it read (kept beside it for the next read).
        const QString source = QDir::cleanPath(QDir(path).absoluteFilePath(file));
        views.keep(source, preprocessCommand(), outputText, QFileInfo(output).lastModified());
        views.save(source, path, output + ".key");
    }
    if (!PreprocessedWalk::enter(this, file))
        return true;
    QStringList visited{file};
    const CTypeReader::Saying saying(&limitsSaid);
    CTypeReader types(this, file);
    scanTypes(types, text, visited);
    QStringList headers;
    scanDeclarations(file, text, headers);
    return true;
}
