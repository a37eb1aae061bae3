// The C type and macro parser: #include, #define, typedefs, struct, union and
// enum definitions of the project's C sources and the headers they include.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

#include "ctypereader.h"
#include "ktproject.h"
#include "linesbeside.h"
#include "globals.h"
#include "namesharing.h"
#include "projecthost.h"
#include "projectsettings.h"
#include "readbound.h"
#include "slicedwalk.h"
#include "statementsplitter.h"
#include "userfiles.h"

namespace {

// An include that is not found, named by the header it looks for; a
// computed one ('#include H') says which macro named it, or that none did.
QString missingIncludeMessage(const QString& written, const QString& named)
{
    static const QRegularExpression macroName(QStringLiteral("^[A-Za-z_]\\w*$"));
    if (!named.isEmpty() && named != written)
        return named + " is not loaded into system, file may not exist (the header of #include " + written + ")";
    if (macroName.match(written).hasMatch())
        return written + " is not loaded into system: #include " + written
               + " names a macro that is not defined where the include stands";
    return written + " is not loaded into system, file may not exist";
}

// A file's statement lines as its tab holds them, else as the file is stored.
bool tabOrStoredLines(ProjectHost* host, const QString& file, const QString& full, QStringList* lines,
                      QVector<int>* numbers, LinesBeside* coming)
{
    PackedLines tab;
    if (coming && host && host->editorPackedStatementLines(file, &tab) && tab.size() >= LinesBeside::ManyLines) {
        if (!host->editorStatementLineNumbers(file, numbers))
            numbers->clear();
        coming->start(tab, *numbers);
        numbers->clear();
        return true;
    }
    if (host && host->editorStatementLines(file, lines)) {
        if (!host->editorStatementLineNumbers(file, numbers) || numbers->size() != lines->size())
            numbers->clear();
    } else {
        // A file that no editor tab shows is read as it is stored.
        QByteArray bytes;
        if (!UserFiles::read(full, &bytes))
            return false;
        *lines = StatementSplitter::split(QString::fromUtf8(bytes).replace("\r\n", "\n").split('\n'), nullptr,
                                          numbers);
    }
    CDecl::joinBlocks(*lines, *numbers);
    return true;
}

} // namespace

// With coming, a large tab's lines are made beside the window: they come
// through it (lines stays empty meanwhile).
bool KTProject::statementLinesOf(const QString& file, QStringList* lines, QVector<int>* numbers,
                                 LinesBeside* coming) const
{
    numbers->clear();
    const QString full = QDir::isAbsolutePath(file) || path.isEmpty() ? file : path + "/" + file;
    // A project read parses no more text than its bound.
    if (ReadBound::isActive(this) && !ReadBound::take(this, QFileInfo(full).size())) {
        UserFiles::sayOnce(UserFiles::notReadMessage(full, ReadBound::reason()));
        return false;
    }
    // A tab whose text is still read beside the window gives its lines once
    // the read is taken up: a later slice of the walk asks again.
    if (coming && host && host->editorReadComing(file)) {
        coming->startWhen([this, file, full](bool wait, StatementText& text, LinesBeside& self) {
            if (!wait && host && host->editorReadComing(file))
                return false;
            if (!tabOrStoredLines(host, file, full, &text.lines, &text.numbers, &self))
                host->printError(file + " is not loaded into system, file may not exist");
            return true;
        });
        return true;
    }
    return tabOrStoredLines(host, file, full, lines, numbers, coming);
}

namespace {

// The name a file is known by in the visited list.
QString visitedName(const QString& file)
{
    return QDir::isAbsolutePath(file) ? QDir::cleanPath(file) : file;
}

} // namespace

namespace {

// The values macros are given, each text once: a header gives many macros
// the same value ("0", "(1u << 3)", a register's cast of one address), and
// the record keeps one string of each. Bounded (emptied when full), and let
// go when a type parse ends.
const int sharedValuesLimit = 16384;
thread_local QSet<QString> sharedValues;

QString sharedValue(const QString& value)
{
    const auto known = sharedValues.constFind(value);
    if (known != sharedValues.constEnd())
        return *known;
    if (sharedValues.size() >= sharedValuesLimit)
        sharedValues = QSet<QString>();
    sharedValues.insert(value);
    return value;
}

void forgetSharedValues()
{
    sharedValues = QSet<QString>();
}

} // namespace

bool KTProject::defineMacro(const QString& macro, const QString& value)
{
    ReadingScope scope(this);
    // A macro a tab holds the name of (a header's) keeps the tab's string.
    const QString key = NameSharing::take(macro.trimmed().normalized(QString::NormalizationForm_D));
    if (reading.defines.contains(key))
        return false;
    const QString valueKey = value.normalized(QString::NormalizationForm_D);
    const auto known = reading.defines.constFind(valueKey);
    reading.defines.insert(key, known != reading.defines.constEnd() ? *known : sharedValue(value));
    return true;
}

QString KTProject::defineValue(const QString& macro) const
{
    return defineValueIn(inUse, macro);
}

QString KTProject::defineValueIn(const DebugRecord& record, const QString& macro)
{
    return record.defines.value(macro.normalized(QString::NormalizationForm_D));
}

// The types that the compiler's own headers (stdint.h, stddef.h, stdbool.h, stdarg.h,
// stdatomic.h) define.
void KTProject::defineCompilerTypes()
{
    const struct { const char* name; const char* base; } aliases[] = {
        {"int8_t", "signed char"}, {"uint8_t", "unsigned char"}, {"int16_t", "short"},
        {"uint16_t", "unsigned short"}, {"int32_t", "long"}, {"uint32_t", "unsigned long"},
        {"int64_t", "long long"}, {"uint64_t", "unsigned long long"}, {"intptr_t", "int"},
        {"uintptr_t", "unsigned int"}, {"size_t", "unsigned int"}, {"ptrdiff_t", "int"},
        {"bool", "_Bool"}, {"va_list", "__builtin_va_list"}, {"atomic_bool", "_Bool"}, {"atomic_char", "char"}, {"atomic_schar", "signed char"},
        {"atomic_uchar", "unsigned char"}, {"atomic_short", "short"}, {"atomic_ushort", "unsigned short"},
        {"atomic_int", "int"}, {"atomic_uint", "unsigned int"}, {"atomic_long", "long"},
        {"atomic_ulong", "unsigned long"}, {"atomic_llong", "long long"}, {"atomic_ullong", "unsigned long long"},
        {"atomic_intptr_t", "int"}, {"atomic_uintptr_t", "unsigned int"}, {"atomic_size_t", "unsigned int"}};
    for (const auto& alias : aliases) {
        TypeNode node = reading.types.value(alias.base);
        node.name = alias.name;
        addType(alias.name, node);
    }
}

bool KTProject::parseCSource(const QString& file, QStringList& visited)
{
    ReadingScope scope(this);
    StatementText text;
    if (!statementLinesOf(file, &text.lines, &text.numbers, nullptr)) {
        if (!ReadBound::isActive(this) || !QFileInfo::exists(file))
            host->printError(file + " is not loaded into system, file may not exist");
        return false;
    }
    const QString name = visitedName(file);
    if (visited.contains(name))
        return false;
    // Includes nested beyond this depth are a cycle under different spellings.
    if (typeIncludeDepth > 512)
        return false;
    visited.append(name);

    // A source the compiler can read is read as the compiler reads it.
    compilerView(file, &text);
    CTypeReader reader(this, file);
    ++typeIncludeDepth;
    scanTypes(reader, text, visited);
    if (--typeIncludeDepth == 0)
        forgetSharedValues();
    return true;
}

void KTProject::scanTypes(CTypeReader& reader, const StatementText& text, QStringList& visited)
{
    for (int k = 0; k < text.lines.size(); ++k) {
        const QString header = scanTypeLine(reader, text, k);
        if (!header.isEmpty())
            parseCSource(header, visited);
    }
}

// One source's type parse that stops between lines and goes on later: the
// files open in it, the source first, the header being read last.
struct KTProject::TypeWalk
{
    struct Frame
    {
        StatementText text;
        LinesBeside coming;   // the file's lines, while they are made beside the window
        std::unique_ptr<CTypeReader> reader;
        int k = 0;
        bool ready(bool wait) { return coming.arrived(text, wait); }
        bool releasePiece(int count)
        {
            return ::releasePiece(text.lines, count) && ::releasePiece(text.files, count)
                   && reader->releasePiece(count);
        }
    };
    std::vector<std::unique_ptr<Frame>> frames;
    QStringList* visited = nullptr;
    bool sliced = false;   // stepped in slices: a large header's lines are made beside the window
    ~TypeWalk() { forgetSharedValues(); }
};

bool KTProject::enterTypeFile(TypeWalk& walk, const QString& file)
{
    // As parseCSource opens a file.
    auto frame = std::make_unique<TypeWalk::Frame>();
    StatementText& text = frame->text;
    if (!statementLinesOf(file, &text.lines, &text.numbers, walk.sliced ? &frame->coming : nullptr)) {
        if (!ReadBound::isActive(this) || !QFileInfo::exists(file))
            host->printError(file + " is not loaded into system, file may not exist");
        return false;
    }
    const QString name = visitedName(file);
    if (walk.visited->contains(name))
        return false;
    if (walk.frames.size() > 512)
        return false;
    walk.visited->append(name);
    if (compilerView(file, &text))
        frame->coming.drop();
    frame->reader = std::make_unique<CTypeReader>(this, file);
    walk.frames.push_back(std::move(frame));
    return true;
}

std::shared_ptr<KTProject::TypeWalk> KTProject::startTypeWalk(const QString& file, QStringList& visited,
                                                             StatementText* text)
{
    auto walk = std::make_shared<TypeWalk>();
    walk->visited = &visited;
    if (text) {
        // The file's statement lines already read (a preprocessor output): taken as they are.
        auto frame = std::make_unique<TypeWalk::Frame>();
        frame->text = std::move(*text);
        frame->reader = std::make_unique<CTypeReader>(this, file);
        walk->frames.push_back(std::move(frame));
        return walk;
    }
    if (!enterTypeFile(*walk, file))
        return nullptr;
    return walk;
}

bool KTProject::stepTypeWalk(TypeWalk& walk, const QElapsedTimer& clock, qint64 sliceMs)
{
    walk.sliced = sliceMs >= 0;
    return stepFrames(walk.frames, clock, sliceMs, [&](TypeWalk::Frame& frame) {
        const QString header = scanTypeLine(*frame.reader, frame.text, frame.k++);
        if (!header.isEmpty())
            enterTypeFile(walk, header);
    });
}

QString KTProject::scanTypeLine(CTypeReader& reader, const StatementText& text, int k)
{
    const QString& whole = text.lines.at(k);
    reader.setPlace(text, k);
    if (!whole.startsWith('#') && !whole.startsWith("typedef ")) {
        // struct, union and enum definitions, also with declarators after them;
        // the line is read where it stands (a table's initialiser of megabytes).
        if (whole.contains('{'))
            reader.readStatement(whole, false);
        return QString();
    }
    QString line = whole;
    if (line.endsWith(';'))
        line.chop(1);
    if (line.startsWith("#include")) {
        if (text.expanded)
            return QString();
        bool compilerHeader = false;
        QString named;
        const QString found = reader.includePath(line, &compilerHeader, &named);
        if (compilerHeader)
            defineCompilerTypes();
        else if (found.isEmpty())
            reader.error(missingIncludeMessage(line.mid(9).remove(QRegularExpression("[\\s\"]")), named));
        else
            return found;
    } else if (line.startsWith("#define")) {
        if (reader.placeIsCompiler())
            return QString();   // the compiler's own macros
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QStringList words = line.mid(8).split(space, Qt::SkipEmptyParts);
        if (words.size() >= 2) {
            const QString value = words.mid(1).join(' ');
            defineMacro(words.first(), value);
            // A macro with arguments also under its name and "()", for lengths written with it.
            QString key, macroText;
            if (CDecl::functionMacro(words.first(), value, &key, &macroText))
                defineMacro(key, macroText);
            // The compiler's output has its macros expanded where they are
            // used: its own table of them would only be a copy of the project's.
            if (!text.expanded)
                reader.defineLocal(words.first(), value);
        }
    } else if (line.startsWith("#undef")) {
        reader.undefineLocal(line.mid(7).trimmed());
    } else if (line.startsWith('#')) {
        reader.readPragmaPack(line);
    } else if (line.startsWith("typedef ")) {
        const CTypeReader::Specifiers s = reader.read(line);
        if (s.failed)
            return QString();
        if (!s.found) {
            reader.limit(s.firstWord + " type not supported in project c source code");
            return QString();
        }
        if (s.rest.isEmpty())
            return QString();   // a tag defined without an alias
        for (const QString& piece : CDecl::splitTopLevel(s.rest, ',')) {
            const CDecl::Declarator d = CDecl::parseDeclarator(piece);
            TypeNode node;
            QString problem;
            const bool plainName = d.ok && d.pointers == 0 && d.dimensions.isEmpty() && !d.functionPointer
                                   && !d.function && !d.bitField;
            if (plainName && s.node.kind == Unresolved
                && (s.node.name.startsWith("struct ") || s.node.name.startsWith("union "))) {
                reader.deferAlias(s.node.name, d.name);   // the tag is defined later
            } else if (!d.ok || d.bitField || d.function || d.name.isEmpty()) {
                reader.error(piece.trimmed() + " type not supported in project c source code");
            } else if (!reader.apply(s.node, d, true, &node, &problem) || node.kind == Unresolved) {
                reader.limit(s.node.name + " type not supported in project c source code");
            } else {
                node.name = d.name;
                addType(d.name, node);
            }
        }
    }
    return QString();
}
