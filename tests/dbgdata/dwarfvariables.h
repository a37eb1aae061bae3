#ifndef DWARFVARIABLES_H
#define DWARFVARIABLES_H

// The cross toolchain's tools as the tests' oracles, and the variables of an
// object file as its DWARF debug information (readelf's dump) describes
// them: scope, name and size in bytes. The compiler's own view, used as the
// oracle of the declaration and listing parsers.

#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

// Runs a tool; its output, or a null string with the failure in error.
inline QString run(const QString& program, const QStringList& arguments, QString* error,
                   const QString& folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = program + " " + arguments.join(' ') + "\n" + QString::fromLocal8Bit(process.readAllStandardError());
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The build's own link (the last linker line a build printed) run again into
// elf without stripping, so that nm and objdump see every symbol. Empty on
// success, else what went wrong.
inline QString relinkUnstripped(const QStringList& buildLines, const QString& elf, const QString& folder)
{
    QString linkLine;
    for (const QString& line : buildLines) {
        if (line.contains("mips-elf-ld\"") && line.contains(" -M"))
            linkLine = line;
    }
    if (linkLine.isEmpty())
        return "no link line in the build's output";
    QStringList words = linkLine.split(' ', Qt::SkipEmptyParts);
    for (QString& word : words)
        word.remove('"');
    const QString linker = words.takeFirst();
    words.removeAll("-s");
    words.removeAll("-M");
    words[words.indexOf("-o") + 1] = elf;
    QString error;
    run(linker, words, &error, folder);
    return error;
}

// One row of a link's line table: the addresses from start up to end hold
// code of that file and line.
struct LineRow
{
    QString file;       // the file's name
    QString path;       // as the compiler named it (with its folder)
    QString unit;       // the name of the source compiled that holds the code
    int line = -1;
    quint32 start = 0;
    quint32 end = 0;
};

// The compiler's line table of a linked program (objdump's decoded lines),
// each row reaching up to the next row's address; empty with the failure in
// error when objdump fails.
inline QVector<LineRow> lineRows(const QString& elf, QString* error)
{
    static const QRegularExpression row(QStringLiteral("^(\\S+)\\s+(\\d+|-)\\s+0x([0-9a-f]+)"));
    static const QRegularExpression header(QStringLiteral("^(?:CU: )?(\\S.*):$"));
    QVector<LineRow> rows;
    LineRow open;
    QString path;   // of the rows that follow
    QString unit;   // a unit's name heads its table of rows ("File name ...")
    for (const QString& text : run("mipsel-linux-gnu-objdump", {"--dwarf=decodedline", elf}, error).split('\n')) {
        const QRegularExpressionMatch named = header.match(text);
        if (named.hasMatch())
            path = named.captured(1);
        if (text.startsWith(QLatin1String("File name")))
            unit = path.section('/', -1);
        const QRegularExpressionMatch m = row.match(text);
        if (!m.hasMatch())
            continue;
        const quint32 at = m.captured(3).toUInt(nullptr, 16);
        if (open.line > 0 && at > open.start) {
            open.end = at;
            rows.append(open);
        }
        const QString file = m.captured(1);
        open = LineRow{file, path.section('/', -1) == file ? path : file, unit,
                       m.captured(2) == "-" ? -1 : m.captured(2).toInt(), at, at};
    }
    return rows;
}

struct DwarfVariable
{
    QString function;   // empty outside functions
    QString name;
    bool external = false;
    qint64 size = -1;
    qint64 frameOffset = -1;   // a local: its offset from the frame base (DW_OP_fbreg)
    bool isStatic = false;     // a fixed address (DW_OP_addr)
    qint64 address = -1;       // that address (as linked, in a linked program)
    int line = -1;             // its declaration's source line
    qint64 scopeLow = -1;      // the code of its block (or function): from scopeLow up to scopeHigh
    qint64 scopeHigh = -1;
    int isSigned = -1;         // an integer or an array of integers: 1 signed, 0 unsigned; -1 any other type
};

class DwarfVariables
{
public:
    // Reads the dump of readelf --debug-dump=info; false when readelf fails.
    bool read(const QString& readelf, const QString& object)
    {
        QProcess process;
        process.start(readelf, {"--debug-dump=info", object});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return false;
        parse(QString::fromLocal8Bit(process.readAllStandardOutput()));
        return true;
    }

    QVector<DwarfVariable> variables() const
    {
        QVector<DwarfVariable> result;
        for (Entry entry : entries) {
            if (entry.tag != "DW_TAG_variable" && entry.tag != "DW_TAG_formal_parameter")
                continue;
            // A definition of a variable declared before ("extern" in a header)
            // takes its name, type and linkage from that declaration.
            const auto declared = entries.constFind(entry.declarationRef);
            if (entry.name.isEmpty() && declared != entries.constEnd()) {
                entry.name = declared->name;
                entry.external = declared->external;
                if (entry.type < 0)
                    entry.type = declared->type;
                if (entry.line < 0)
                    entry.line = declared->line;
            }
            if (entry.name.isEmpty() || entry.declaration)
                continue;
            DwarfVariable v;
            v.name = entry.name;
            v.function = entry.function;
            v.external = entry.external;
            v.size = sizeOf(entry.type, 0);
            v.frameOffset = entry.frameOffset;
            v.isStatic = entry.fixedAddress;
            v.address = entry.address;
            v.line = entry.line;
            v.isSigned = signednessOf(entry.type, 0);
            for (qint64 up = entry.parent; entries.contains(up); up = entries.value(up).parent) {
                const Entry& block = entries.value(up);
                if (block.lowPc >= 0 && block.highPc >= 0) {
                    v.scopeLow = block.lowPc;
                    v.scopeHigh = block.highPc;
                    break;
                }
            }
            result.append(v);
        }
        return result;
    }

    // Every named structure and union, by "struct tag", "union tag" or its
    // typedef name: its members in order as "name@offset:size" (an unnamed
    // member with an empty name); bit fields are left out.
    QMap<QString, QStringList> types() const
    {
        QMap<QString, QStringList> result;
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const Entry& e = it.value();
            if (e.tag == "DW_TAG_typedef") {
                const Entry record = entries.value(e.type);
                if (record.tag == "DW_TAG_structure_type" || record.tag == "DW_TAG_union_type")
                    result.insert(e.name, members(record));
            } else if (!e.name.isEmpty() && (e.tag == "DW_TAG_structure_type" || e.tag == "DW_TAG_union_type")
                       && !e.declaration) {
                result.insert((e.tag == "DW_TAG_structure_type" ? "struct " : "union ") + e.name, members(e));
            }
        }
        return result;
    }

private:
    struct Entry
    {
        QString tag;
        QString name;
        QString function;
        qint64 byteSize = -1;
        qint64 upperBound = -1;
        qint64 count = -1;
        qint64 type = -1;
        bool external = false;
        bool declaration = false;
        qint64 frameOffset = -1;
        bool fixedAddress = false;
        qint64 address = -1;
        int line = -1;
        qint64 declarationRef = -1;
        qint64 memberOffset = -1;
        bool bitField = false;
        qint64 lowPc = -1;
        qint64 highPc = -1;
        int encoding = -1;   // DW_AT_encoding of a base type
        qint64 parent = -1;
        QVector<qint64> children;
    };

    QStringList members(const Entry& record) const
    {
        QStringList rows;
        for (qint64 child : record.children) {
            const Entry& m = entries.value(child);
            if (m.tag == "DW_TAG_member" && !m.bitField)
                rows << QString("%1@%2:%3").arg(m.name).arg(qMax<qint64>(0, m.memberOffset)).arg(sizeOf(m.type, 0));
        }
        return rows;
    }

    void parse(const QString& dump)
    {
        static const QRegularExpression die(QStringLiteral("^\\s*<(\\d+)><([0-9a-f]+)>: Abbrev Number: \\d+ \\((\\w+)\\)"));
        static const QRegularExpression attribute(QStringLiteral("^\\s*<[0-9a-f]+>\\s+(DW_AT_\\w+)\\s*:\\s*(.*)$"));
        QVector<qint64> stack;   // DIE offsets by level
        QVector<QString> functions;
        qint64 current = -1;
        for (const QString& line : dump.split('\n')) {
            QRegularExpressionMatch m = die.match(line);
            if (m.hasMatch()) {
                const int level = m.captured(1).toInt();
                current = m.captured(2).toLongLong(nullptr, 16);
                stack.resize(level + 1);
                functions.resize(level + 1);
                stack[level] = current;
                Entry& e = entries[current];
                e.tag = m.captured(3);
                QString function;
                for (int l = 0; l < level; ++l) {
                    if (!functions.at(l).isEmpty())
                        function = functions.at(l);
                }
                e.function = function;
                functions[level].clear();
                if (level > 0) {
                    entries[stack.at(level - 1)].children.append(current);
                    e.parent = stack.at(level - 1);
                }
                continue;
            }
            m = attribute.match(line);
            if (!m.hasMatch() || current < 0)
                continue;
            Entry& e = entries[current];
            const QString key = m.captured(1);
            QString value = m.captured(2).trimmed();
            if (key == "DW_AT_name") {
                const int indirect = value.lastIndexOf("): ");
                e.name = indirect >= 0 ? value.mid(indirect + 3).trimmed() : value;
                if (e.tag == "DW_TAG_subprogram") {
                    const int level = stack.size() - 1;
                    functions[level] = e.name;
                }
            } else if (key == "DW_AT_byte_size") {
                e.byteSize = value.toLongLong();
            } else if (key == "DW_AT_upper_bound") {
                e.upperBound = value.toLongLong();
            } else if (key == "DW_AT_count") {
                e.count = value.toLongLong();
            } else if (key == "DW_AT_type") {
                value.remove('<').remove('>');
                e.type = value.toLongLong(nullptr, 16);
            } else if (key == "DW_AT_specification") {
                value.remove('<').remove('>');
                e.declarationRef = value.toLongLong(nullptr, 16);
            } else if (key == "DW_AT_data_member_location") {
                static const QRegularExpression plus(QStringLiteral("DW_OP_plus_uconst: (\\d+)"));
                const QRegularExpressionMatch u = plus.match(value);
                e.memberOffset = u.hasMatch() ? u.captured(1).toLongLong() : value.toLongLong();
            } else if (key == "DW_AT_bit_size") {
                e.bitField = true;
            } else if (key == "DW_AT_low_pc") {
                e.lowPc = value.toLongLong(nullptr, 16);
            } else if (key == "DW_AT_high_pc" && e.lowPc >= 0) {
                e.highPc = e.lowPc + value.toLongLong(nullptr, 16);   // a length (DWARF 4 and later)
            } else if (key == "DW_AT_encoding") {
                e.encoding = value.section(QRegularExpression("\\s"), 0, 0).toInt();
            } else if (key == "DW_AT_decl_line") {
                e.line = value.toInt();
            } else if (key == "DW_AT_external") {
                e.external = true;
            } else if (key == "DW_AT_declaration") {
                e.declaration = true;
            } else if (key == "DW_AT_location") {
                static const QRegularExpression fbreg(QStringLiteral("DW_OP_fbreg: (-?\\d+)"));
                const QRegularExpressionMatch f = fbreg.match(value);
                if (f.hasMatch())
                    e.frameOffset = f.captured(1).toLongLong();
                static const QRegularExpression addr(QStringLiteral("DW_OP_addr: ([0-9a-f]+)"));
                const QRegularExpressionMatch a = addr.match(value);
                e.fixedAddress = a.hasMatch();
                if (a.hasMatch())
                    e.address = a.captured(1).toLongLong(nullptr, 16);
            }
        }
    }

    // Through typedefs, qualifiers and arrays to an integer base type: 1 for
    // a signed one (DW_ATE_signed, DW_ATE_signed_char), 0 for an unsigned
    // one (DW_ATE_unsigned, DW_ATE_unsigned_char, DW_ATE_boolean); -1 for
    // any other type.
    int signednessOf(qint64 offset, int depth) const
    {
        if (depth > 32 || !entries.contains(offset))
            return -1;
        const Entry& e = entries.value(offset);
        if (e.tag == "DW_TAG_base_type")
            return e.encoding == 5 || e.encoding == 6 ? 1 : e.encoding == 2 || e.encoding == 7 || e.encoding == 8 ? 0 : -1;
        if (e.tag == "DW_TAG_typedef" || e.tag == "DW_TAG_const_type" || e.tag == "DW_TAG_volatile_type"
            || e.tag == "DW_TAG_array_type")
            return signednessOf(e.type, depth + 1);
        return -1;
    }

    qint64 sizeOf(qint64 offset, int depth) const
    {
        if (depth > 32 || !entries.contains(offset))
            return -1;
        const Entry& e = entries.value(offset);
        if (e.tag == "DW_TAG_array_type") {
            qint64 size = sizeOf(e.type, depth + 1);
            for (qint64 child : e.children) {
                const Entry& range = entries.value(child);
                if (range.tag != "DW_TAG_subrange_type")
                    continue;
                size *= range.count >= 0 ? range.count : range.upperBound + 1;
            }
            return size;
        }
        if (e.byteSize >= 0)
            return e.byteSize;
        if (e.type >= 0)
            return sizeOf(e.type, depth + 1);
        return -1;
    }

    QHash<qint64, Entry> entries;
};

#endif // DWARFVARIABLES_H
