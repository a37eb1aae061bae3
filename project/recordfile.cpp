// The debug record of a Build Debug in a file beside its image.

#include "recordfile.h"

#include "debugtables.h"
#include "userfiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>

namespace {

const QByteArray magic = "TARVIK DEBUG RECORD\n";
// Raised whenever the layout of what is written changes: an older file is
// then taken as damaged, and Build Debug writes it anew.
const qint32 formatVersion = 1;

// Writes or reads every field of a record, in one order for both.
class Archive
{
public:
    Archive(QDataStream& stream, bool reading) : s(stream), reading(reading) {}

    void io(QString& v) { reading ? void(s >> v) : void(s << v); }
    void io(QByteArray& v) { reading ? void(s >> v) : void(s << v); }
    void io(qint32& v) { reading ? void(s >> v) : void(s << v); }
    void io(bool& v) { reading ? void(s >> v) : void(s << v); }

    template <class T> void io(QVector<T>& v)
    {
        qint32 n = v.size();
        if (!count(n))
            return;
        if (reading)
            v.resize(n);
        // Written through const access: shared data is not copied.
        for (qint32 k = 0; k < n && ok(); ++k)
            io(const_cast<T&>(qAsConst(v)[k]));
    }
    template <class M> void ioMap(M& m)
    {
        qint32 n = m.size();
        if (!count(n))
            return;
        if (!reading) {
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                io(const_cast<typename M::key_type&>(it.key()));
                io(const_cast<typename M::mapped_type&>(it.value()));
            }
            return;
        }
        m.clear();
        for (qint32 k = 0; k < n && ok(); ++k) {
            typename M::key_type key;
            typename M::mapped_type value;
            io(key);
            io(value);
            m.insert(key, value);
        }
    }
    template <class K, class V> void io(QHash<K, V>& m) { ioMap(m); }
    template <class K, class V> void io(QMap<K, V>& m) { ioMap(m); }

    void io(TypeNode& n)
    {
        io(n.name), io(n.kind), io(n.size), io(n.count), io(n.bitLow), io(n.bitHigh), io(n.names);
        io(n.members), io(n.offsets), io(n.align), io(n.isArray), io(n.innerCounts), io(n.isSigned);
    }
    void io(BlockDeclaration& d)
    {
        io(d.name), io(d.line), io(d.endLine), io(d.blockLine), io(d.node), io(d.isStatic);
    }
    void io(FunctionRecord& f)
    {
        io(f.name), io(f.file), io(f.line), io(f.endLine), io(f.startAddress), io(f.endAddress), io(f.unit);
    }
    void io(CodeWordRecord& w)
    {
        io(w.fileIndex), io(w.line), io(w.lineKind), io(w.functionIndex), io(w.targetAddress), io(w.target);
        io(w.sourceText), io(w.codeText), io(w.file), io(w.midLine), io(w.tableTargets);
    }
    void io(DataSymbol& d)
    {
        io(d.section), io(d.offset), io(d.scope), io(d.function), io(d.variable), io(d.line);
    }
    void io(ScopedLocal& l) { io(l.name), io(l.line), io(l.offset); }
    void io(DebugRecord& r)
    {
        io(r.debugSourceFiles), io(r.objectSources), io(r.lineAddresses), io(r.variables), io(r.functions);
        io(r.functionIndex), io(r.fileCodeWords), io(r.codeWords), io(r.labelAddresses), io(r.textAddresses);
        io(r.buildOutput), io(r.assemblyTexts), io(r.assemblyLines), io(r.dataSymbols), io(r.staticFunctions);
        io(r.scopedLocals), io(r.debugBuildStarted);
        io(r.declarations), io(r.types), io(r.blockDeclarations), io(r.defines), io(r.debugTablesValid);
        io(r.debugSourceDigests);
    }

    bool ok() const { return s.status() == QDataStream::Ok; }

private:
    // A count read is at most the bytes left: a damaged one ends the read.
    bool count(qint32& n)
    {
        io(n);
        if (reading && (n < 0 || n > s.device()->bytesAvailable()))
            s.setStatus(QDataStream::ReadCorruptData);
        return ok();
    }

    QDataStream& s;
    const bool reading;
};

// Every field of these is written above: one added must be written too
// (and formatVersion raised).
static_assert(sizeof(TypeNode) == 80 && sizeof(BlockDeclaration) == 112 && sizeof(FunctionRecord) == 48
                  && sizeof(CodeWordRecord) == 72 && sizeof(DataSymbol) == 48 && sizeof(ScopedLocal) == 24
                  && sizeof(DebugRecord) == 184,
              "a debug record's field is not in the record file");

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

} // namespace

namespace RecordFile {

QString pathFor(const QString& image)
{
    const QFileInfo info(image);
    return info.path() + "/" + info.completeBaseName() + ".record";
}

QByteArray digestOf(const QString& file)
{
    QByteArray bytes;
    return UserFiles::read(file, &bytes, nullptr, UserFiles::defaultReadLimit, UserFiles::Say::Quiet) ? sha1(bytes)
                                                                                                       : QByteArray();
}

bool write(const QString& projectPath, const QString& image, const QByteArray& imageDigest,
           const DebugRecord& record, QString* error)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        Archive(out, false).io(const_cast<DebugRecord&>(record));
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out.writeRawData(magic.constData(), magic.size());
    out << formatVersion << imageDigest << sha1(payload) << payload;
    return UserFiles::write(projectPath, pathFor(image), bytes, error);
}

Found read(const QString& image, const QByteArray& imageDigest, DebugRecord* record)
{
    const QString file = pathFor(image);
    if (!QFileInfo::exists(file))
        return Found::None;
    QByteArray bytes;
    if (!UserFiles::read(file, &bytes, nullptr, qint64(1) << 30, UserFiles::Say::Quiet) || !bytes.startsWith(magic))
        return Found::Damaged;
    QDataStream in(bytes.mid(magic.size()));
    in.setVersion(QDataStream::Qt_5_15);
    qint32 version = 0;
    QByteArray forImage, payloadDigest, payload;
    in >> version >> forImage >> payloadDigest >> payload;
    if (in.status() != QDataStream::Ok || version != formatVersion || sha1(payload) != payloadDigest)
        return Found::Damaged;
    if (imageDigest.isEmpty() || forImage != imageDigest)
        return Found::OtherImage;
    DebugRecord loaded;
    QDataStream fields(payload);
    fields.setVersion(QDataStream::Qt_5_15);
    Archive reader(fields, true);
    reader.io(loaded);
    if (!reader.ok() || !fields.atEnd())
        return Found::Damaged;
    *record = loaded;
    return Found::Loaded;
}

} // namespace RecordFile
