// libFuzzer target: any content as the fields of a debug record whose file
// is otherwise right (its layout, the image's and its own digests), read as
// an upload reads the record beside its image.
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>

#include "recordfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folder = QDir::tempPath() + "/fuzz_record." + QString::number(QCoreApplication::applicationPid());
    static const bool made = QDir().mkpath(folder + "/debug");
    if (!made)
        std::abort();
    const QString image = folder + "/debug/fuzz.bin";
    const QByteArray imageBytes = "image";
    const RecordFile::Owner owner{"fuzz", "fuzz", "debug/fuzz.bin"};
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << owner.project << owner.target << owner.image;
        out.writeRawData(reinterpret_cast<const char*>(data), int(size));
    }
    QByteArray bytes = "TARVIK DEBUG RECORD\n";
    {
        QDataStream out(&bytes, QIODevice::Append);
        out.setVersion(QDataStream::Qt_5_15);
        out << qint32(2) << RecordFile::digestOf(imageBytes) << RecordFile::digestOf(payload) << payload;
    }
    QFile file(RecordFile::pathFor(image));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    DebugRecord record;
    const RecordFile::Found found = RecordFile::read(image, owner, RecordFile::digestOf(imageBytes), &record);
    if (found != RecordFile::Found::Loaded && found != RecordFile::Found::Damaged)
        std::abort();
    if (found == RecordFile::Found::Damaged && record.debugTablesValid)
        std::abort();
    return 0;
}
