/*
 * Checks the technology file parser, its number and label helpers, and the search that turns a
 * tool folder into tool paths. Most tests are tables: a _data() slot lists the inputs and expected
 * results, and the slot of the same name runs once per row. The parser tests work on text in
 * memory, while installedFiles() and installedWrappersFound() read the installation named by the
 * TARVIK_INSTALL environment variable. The search takes its folder from the global toolchainDir
 * and leaves its results in other globals, so each search test sets its inputs first.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "globals.h"
#include "projectsettings.h"
#include "techfile.h"

// The technology file's text and numbers, the installed technology files and
// the toolchain search.
class TestProjectTech : public QObject
{
    Q_OBJECT

    static TechFileText parse(const QString& text)
    {
        // The stream needs a pointer to a string it may modify, hence the copy. It only has to
        // live until the parse result is returned by value.
        QString copy = text;
        QTextStream in(&copy, QIODevice::ReadOnly);
        return parseTechFile(in);
    }

private slots:
    void numbers_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("number");
        QTest::newRow("decimal") << "2000" << 2000;
        QTest::newRow("0x") << "0x2000" << 0x2000;
        QTest::newRow("0X") << "0X2a" << 0x2a;
        // Not a decimal number, so it is read as hex even without a prefix.
        QTest::newRow("bare hex") << "2A00" << 0x2A00;
        // One stray character makes the whole text 0; the leading 1000 is not used.
        QTest::newRow("trailing h") << "1000h" << 0;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("negative hex") << "-0x10" << -16;
        QTest::newRow("plus") << "+7" << 7;
        // Only the low 32 bits are kept: 0x1ffffffff becomes 0xffffffff, which is -1 as an int.
        QTest::newRow("low 32 bits") << "0x1ffffffff" << -1;
        QTest::newRow("full word") << "0xffffffff" << -1;
        QTest::newRow("text") << "abcxyz" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("double sign") << "--1" << 0;
        // The low 32 bits of this value are all zero, so the result is 0 and looks the same as
        // unreadable text.
        QTest::newRow("most negative 64-bit") << "-0x8000000000000000" << 0;
        // The sign is applied in 64 bits before the cut: negating 0x8000000000000001 gives
        // 0x7fffffffffffffff, whose low 32 bits are -1.
        QTest::newRow("most negative 64-bit low bits") << "-0x8000000000000001" << -1;
    }
    void numbers()
    {
        QFETCH(QString, value);
        QFETCH(int, number);
        QCOMPARE(techNumber(value), number);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("definitions");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("comments and blanks") << "// x\n\n/* #define A 1 */\n" << QStringList() << QStringList();
        QTest::newRow("indented comment") << "   // #define A 1\n#define B 2\n" << QStringList{"B=2"} << QStringList();
        // The directive is matched with its case, and a line that does not match is skipped
        // without an error.
        QTest::newRow("capital directive ignored") << "#DEFINE A 1\n" << QStringList() << QStringList();
        QTest::newRow("trailing comment") << "#define RAM_SIZE 5 // five\n" << QStringList{"RAM_SIZE=5"} << QStringList();
        QTest::newRow("tabs") << "\t#define\tA\t\t0x1\n" << QStringList{"A=0x1"} << QStringList();
        // A name without a value is reported by that name, and reading goes on with the next line,
        // so C is still defined.
        QTest::newRow("no value") << "#define FLASH_SIZE\n#define C 3\n" << QStringList{"C=3"} << QStringList{"FLASH_SIZE"};
        // With no name to report, the error is the directive itself.
        QTest::newRow("define alone") << "#define\n" << QStringList() << QStringList{"#define"};
        // The carriage return must not end up in the value, or "1" would no longer compare equal.
        QTest::newRow("crlf") << "#define A 1\r\n#define B 2\r\n" << QStringList{"A=1", "B=2"} << QStringList();
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, definitions);
        QFETCH(QStringList, errors);
        const TechFileText parsed = parse(text);
        QStringList found;
        for (const TechDefinition& d : parsed.definitions)
            found << d.name + "=" + d.value;
        QCOMPARE(found, definitions);
        QCOMPARE(parsed.formatErrors, errors);
    }

    void keys()
    {
        // Keys are matched with their case. Names that are not keys, such as UART0_CTRL, are still
        // definitions; the parser returns both kinds.
        QVERIFY(isTechKey("RAM_SIZE"));
        QVERIFY(isTechKey("APP_HANDLE_ADDR_4FLASHLOAD"));
        QVERIFY(!isTechKey("ram_size"));
        QVERIFY(!isTechKey("UART0_CTRL"));
    }

    // Max Count is in words, the unit of the views' Count: the region's
    // bytes over four.
    void rangeLabel_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("label");
        // The end is start plus size, so it is the first address past the region: 0x1000000 +
        // 0x2000 = 0x1002000. The count is 8192 / 4 = 2048.
        QTest::newRow("8 KB of RAM") << 0x1000000 << 0x2000
                                     << "Start Address : 1000000   End Address : 1002000   Max Count : 2048";
        QTest::newRow("128 KB of flash") << 0x10000000 << 0x20000
                                         << "Start Address : 10000000   End Address : 10020000   Max Count : 32768";
    }
    void rangeLabel()
    {
        QFETCH(int, start);
        QFETCH(int, size);
        QFETCH(QString, label);
        QCOMPARE(techRangeLabel(start, size), label);
    }

    // The installed technology files agree with the MCU's memory map.
    void installedFiles_data()
    {
        QTest::addColumn<QString>("tech");
        for (const char* t : {"T4", "T5", "Y5", "Y6", "Y7"})
            QTest::newRow(t) << t;
    }
    void installedFiles()
    {
        QFETCH(QString, tech);
        // TARVIK_INSTALL has to be set. Without it the path starts at /technology and the open
        // below fails.
        QFile file(qEnvironmentVariable("TARVIK_INSTALL") + "/technology/" + tech + ".tech");
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
        QTextStream in(&file);
        const TechFileText parsed = parseTechFile(in);
        QVERIFY(parsed.formatErrors.isEmpty());
        // A name defined twice keeps its last definition here, because insert() replaces the
        // earlier one.
        QHash<QString, TechDefinition> byName;
        for (const TechDefinition& d : parsed.definitions)
            byName.insert(d.name, d);
        QCOMPARE(byName.value("RAM_INT_BASE").number, 0x01000000);
        QCOMPARE(byName.value("RAM_SIZE").number, 8192);
        QCOMPARE(byName.value("FLASH_INT_BASE").number, 0x10000000);
        // The sum is made in 64 bits so that a large size cannot overflow an int. A size of
        // 0x20000, for example, would end at 0x10020000, above the limit below.
        const qint64 flashEnd = qint64(byName.value("FLASH_INT_BASE").number) + byName.value("FLASH_SIZE").number;
        QVERIFY(flashEnd > 0x1001F3F0);  // the MAC word lies in flash
        for (const char* key : {"APP_HANDLE_ADDR", "APP_HANDLE_ADDR_4ROMLOAD", "APP_DATA_HANDLE_ADDR",
                                "ERASE_WAIT_TIME", "HALVO_UART_MAX", "HALVO_UART_MIN"})
            QVERIFY2(byName.contains(key), key);
        // Data above the words the boot ROM keeps at the start of RAM.
        QVERIFY(byName.value("APP_DATA_HANDLE_ADDR").value.toInt(nullptr, 16) > 0x100005F);
        // Register addresses are compared as text, so the spelling counts too: the prefix, the
        // leading zero and lower-case digits.
        QCOMPARE(byName.value("UART0_CTRL").value, QString("0x1f800004"));
        QCOMPARE(byName.value("TIMER0_REF").value, QString("0x1f800101"));
        QCOMPARE(byName.value("IRQ_STATUS").value, QString("0x1f800707"));
        QCOMPARE(byName.value("MCU_IRQ_PC_ADDR").value, QString("0x01001ff8"));
        // T5 is the one technology in the table with a different address for this register.
        QCOMPARE(byName.value("BRK0_REG").value, QString(tech == "T5" ? "0x1f800c01" : "0x1f800c04"));
    }

    // ---- the toolchain search ----

    void toolchainSearch_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("gcc");
        QTest::addColumn<QString>("gpp");
        QTest::addColumn<QString>("ar");
        QTest::newRow("all") << QStringList{"mips-elf-gcc", "mips-elf-g++", "mips-elf-as", "mips-elf-ld",
                                            "mips-elf-objdump", "mips-elf-ar"}
                             << "mips-elf-gcc" << "mips-elf-g++" << "mips-elf-ar";
        // The files are created out of order on purpose: the choice must follow the names, not the
        // order of creation.
        QTest::newRow("first in name order") << QStringList{"zz-elf-gcc", "AA-elf-gcc", "b-elf-gcc"}
                                             << "AA-elf-gcc" << "" << "";
        // Case does not matter for the match, but the path keeps the file's own spelling. A name
        // that goes on after the tool, as in gcc-ar, is taken neither for gcc nor for ar.
        QTest::newRow("capitals keep spelling") << QStringList{"MIPS-ELF-GCC", "mips-elf-gcc-ar"}
                                                << "MIPS-ELF-GCC" << "" << "";
        // A plain gcc is not a cross compiler to the search, which wants the elf part in the name.
        QTest::newRow("none") << QStringList{"gcc", "readme"} << "" << "" << "";
    }
    void toolchainSearch()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, gcc);
        QFETCH(QString, gpp);
        QFETCH(QString, ar);
        QTemporaryDir dir;
        for (const QString& f : files) {
            QFile file(dir.path() + "/" + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        toolchainDir = dir.path();
        binDir = "/inst/bin";
        // Old values are planted so that a tool missing from the folder shows up as cleared, not
        // merely left alone.
        gccPath = gppPath = arPath = "unchanged";
        setToolchainPaths();
        // An empty expected name stands for a tool not found, whose path must be empty rather than
        // the bare folder.
        auto full = [&](const QString& name) { return name.isEmpty() ? QString() : dir.path() + "/" + name; };
        QCOMPARE(gccPath, full(gcc));
        QCOMPARE(gppPath, full(gpp));
        QCOMPARE(arPath, full(ar));
        QCOMPARE(convertPath, QString("/inst/bin/convert"));
        QCOMPARE(flashConvertPath, QString("/inst/bin/flashconvert"));
    }

    void toolchainSlashAndEmpty()
    {
        QTemporaryDir dir;
        QFile file(dir.path() + "/mips-elf-ld");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The folder is joined to the name as it stands, so a trailing slash gives two in a row.
        // The file system reads them as one.
        toolchainDir = dir.path() + "/";
        setToolchainPaths();
        QCOMPARE(ldPath, dir.path() + "//mips-elf-ld");

        // With no folder the search returns without touching anything, not even convertPath, which
        // otherwise comes from binDir.
        toolchainDir.clear();
        convertPath = "convert";
        ldPath = "kept";
        setToolchainPaths();
        QCOMPARE(convertPath, QString("convert"));
        QCOMPARE(ldPath, QString("kept"));
    }

    void installedWrappersFound()
    {
        toolchainDir = qEnvironmentVariable("TARVIK_INSTALL") + "/compiler/bin";
        setToolchainPaths();
        // isFile() is false for an empty path too, so a tool the search did not find fails here as
        // well as one that is missing on disk.
        for (const QString* tool : {&gccPath, &gppPath, &asPath, &ldPath, &objdumpPath, &arPath})
            QVERIFY2(QFileInfo(*tool).isFile(), qPrintable(*tool));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestProjectTech)
#include "test_projecttech.moc"
