/*
 * Builds small ELF files in memory, damages some of them, and checks that elfimage::buildImage
 * returns the code and base address or fails with the expected message. The Elf constructor lays
 * out the header, code, name table and section headers in that order, and the data slot then
 * patches single fields through put16 and put32. Rows carry the file as a QByteArray, which the
 * test turns back into a vector before the call.
 */
#include <QtTest>

#include <cstring>

#include "elfimage.h"

namespace {

// Stores the low byte first, so 0x1000 becomes 00 10 00 00. The vector is not grown: the four
// bytes from `at` must already exist.
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = uint8_t(v >> (8 * i));
}

void put16(std::vector<uint8_t>& d, size_t at, uint16_t v)
{
    d[at] = uint8_t(v);
    d[at + 1] = uint8_t(v >> 8);
}

// A little-endian ELF with a null section, .text (two words at 0x1000) and the
// section-name table; then `names` replaces that table's bytes.
struct Elf
{
    std::vector<uint8_t> bytes;
    // File offsets of the headers of sections 1 and 2, kept so that a test can patch a field after
    // construction.
    size_t textHeader = 0, tableHeader = 0;

    // The length 17 keeps the NULs inside the literal. In this table .text starts at offset 1 and
    // .shstrtab at 7, the name offsets written below.
    explicit Elf(const std::string& names = std::string("\0.text\0.shstrtab\0", 17), int extraSections = 0)
    {
        const size_t code = 0x40, table = 0x48;
        // Rounds the end of the table up to a multiple of four: 0x48 + 17 is 89, so the headers
        // start at 92.
        const size_t headers = (table + names.size() + 3) & ~size_t(3);
        const int count = 3 + extraSections;
        // The zero fill also supplies section 0, the null section, which is why the loop below
        // starts at 1.
        bytes.assign(headers + size_t(count) * 40, 0);
        const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
        std::memcpy(bytes.data(), ident, sizeof ident);
        put32(bytes, 24, 0x1000);            // entry
        put32(bytes, 32, uint32_t(headers)); // section headers
        put16(bytes, 46, 40);
        put16(bytes, 48, uint16_t(count));
        put16(bytes, 50, 2);                 // names in section 2
        put32(bytes, code, 0x27bdfff8);
        put32(bytes, code + 4, 0x03e00008);
        std::memcpy(bytes.data() + table, names.data(), names.size());
        textHeader = headers + 40;
        tableHeader = headers + 80;
        // Section 2 describes the name table. Extra sections repeat section 1 and share its name
        // offset and its eight code bytes.
        for (int s = 1; s < count; ++s) {
            const size_t h = headers + size_t(s) * 40;
            put32(bytes, h, s == 2 ? 7 : 1);
            put32(bytes, h + 4, s == 2 ? 3 : 1);      // STRTAB, else PROGBITS
            put32(bytes, h + 8, s == 2 ? 0 : 2);      // ALLOC
            put32(bytes, h + 12, 0x1000);
            put32(bytes, h + 16, uint32_t(s == 2 ? table : code));
            put32(bytes, h + 20, uint32_t(s == 2 ? names.size() : 8));
        }
    }
};

} // namespace

// The converters' reading of an ELF program.
class TestConvert : public QObject
{
    Q_OBJECT

private slots:
    void sectionNames_data()
    {
        QTest::addColumn<QByteArray>("elf");
        QTest::addColumn<QString>("error");   // empty: converted
        // An empty array stands for the default Elf, which the test builds itself.
        QTest::newRow("well formed") << QByteArray() << QString();
        const auto bytes = [](const Elf& e) {
            return QByteArray(reinterpret_cast<const char*>(e.bytes.data()), int(e.bytes.size()));
        };
        // The table ends right after ".text" without a NUL, but the padding before the headers is
        // zero. A reader that ignored the table's size would find an end there and accept the
        // name.
        QTest::newRow("name runs past its table")
            << bytes(Elf(std::string("\0.text", 6))) << "the name of section 1 does not end in its string table";
        Elf beyond;
        // Name offset 400 lies far past the 17-byte table, and past the end of the 212-byte file
        // too.
        put32(beyond.bytes, beyond.textHeader, 400);
        QTest::newRow("name beyond its table") << bytes(beyond) << "the name of section 1 does not end in its string table";
        Elf outside;
        // Moves the table's file offset. Adding its size of 17 gives 0x80000001, which no longer
        // fits a signed 32-bit number.
        put32(outside.bytes, outside.tableHeader + 16, 0x7ffffff0);
        QTest::newRow("table outside the file") << bytes(outside) << "its section names lie outside the file";
        Elf table;
        // Only sections 0 to 2 exist, so index 9 has no header to read; the message is the same as
        // for a table outside the file.
        put16(table.bytes, 50, 9);
        QTest::newRow("table index beyond the sections")
            << bytes(table) << "its section names lie outside the file";
        // Thousands of sections whose names never end: each is refused at its
        // table's end, not read to the end of the file.
        QTest::newRow("many unended names")
            << bytes(Elf(std::string(1, '\0') + std::string(60000, 'x'), 3000))
            << "the name of section 1 does not end in its string table";
    }
    void sectionNames()
    {
        QFETCH(QByteArray, elf);
        QFETCH(QString, error);
        std::vector<uint8_t> bytes(elf.begin(), elf.end());
        if (elf.isEmpty())
            bytes = Elf().bytes;
        elfimage::Options options;
        // This name opens the expected error message.
        options.program = "p.elf";
        elfimage::Image image;
        std::string message;
        const bool ok = elfimage::buildImage(bytes, options, image, message);
        if (error.isEmpty()) {
            // On failure this prints the converter's own message, which tells more than a bare
            // false.
            QVERIFY2(ok, message.c_str());
            QCOMPARE(image.code, (std::vector<uint32_t>{0x27bdfff8, 0x03e00008}));
            QCOMPARE(image.base, 0x1000u);
        } else {
            QVERIFY(!ok);
            QCOMPARE(QString::fromStdString(message), "p.elf is a malformed ELF file: " + error);
            QVERIFY(!QString::fromStdString(message).contains('\n'));
        }
    }
};

QTEST_APPLESS_MAIN(TestConvert)
#include "test_convert.moc"
