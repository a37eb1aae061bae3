/*
 * Runs KTProject against a FakeHost: a text goes in through parseText() or open(), then the
 * model's fields, the text from toText(), the calls the host recorded and the files on disk are
 * compared. initTestCase() first builds a small installation in a temporary folder and points the
 * global folders at it, and the other tests rely on that. The _data functions supply rows to the
 * function of the same name, which makes a new host and project for each row. Globals such as
 * gccPath outlive a project, so a test reads them only after its own parse.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "fakehost.h"
#include "recordsetup.h"
#include "globals.h"
#include "buildcommands.h"
#include "ktproject.h"
#include "projectfiles.h"
#include "projectsettings.h"
#include "prompts.h"

// The project model, the project file reader and writer, the source set,
// the per-file queries and the clock configuration, driven through a
// recording stand-in for the main window.
class TestProject : public QObject
{
    Q_OBJECT

    QTemporaryDir install;
    // Each test that writes here uses a subfolder name of its own, so the files of one cannot
    // change the result of another.
    QTemporaryDir work;

    // What a probe name reads of the project or the host after a read.
    static QString probe(const QString& what, KTProject& p, FakeHost& h)
    {
        auto list = [](const QVector<QString>& v) { return QStringList(v.toList()).join(','); };
        if (what == "mcuFreq") return QString::number(p.mcuFreq);
        if (what == "xtalFreq") return QString::number(p.xtalFreq);
        if (what == "pllFreq") return QString::number(p.pllFreq);
        if (what == "useXtal") return p.useXtal ? "true" : "false";
        if (what == "mac") return QString::number(p.macAddress);
        if (what == "convert") return QString(QChar(p.convertOption));
        if (what == "target") return p.target;
        if (what == "tree") return h.treeTarget;
        if (what == "tech") return p.tech + "/" + QString::number(p.techIndex);
        if (what == "brk") return h.brk0 + "," + h.brk1;
        // Only the first file read counts; with none the name is empty, which is what a refused
        // technology path is expected to give.
        if (what == "techFile") return QFileInfo(h.techFiles.value(0)).fileName();
        // Takes the second include folder and cuts off the installation's path, so the expected
        // text does not depend on the temporary folder.
        if (what == "techInclude") return p.includeDirs.value(1).mid(installDir.size());
        if (what == "loadMode") return QString::number(h.loadMode);
        if (what == "com") return QString::number(h.connectionKind);
        if (what == "masterSlave") return h.masterSlave ? "true" : "false";
        if (what == "cEntries") return list(p.cSourceEntries);
        if (what == "headers") return list(p.headerEntries);
        if (what == "modules") return list(p.modules);
        if (what == "includePath") return list(p.includePathEntries);
        if (what == "libraries") return list(p.libraries);
        if (what == "noStdLibrary") return QString::number(noStdLibrary);
        if (what == "buildForRom") return QString::number(buildForRom);
        if (what == "optimize") return QString::number(optimizeEnabled);
        if (what == "vectored") return QString::number(interruptVectored);
        if (what == "dataAddress") return p.dataAddress;
        if (what == "targetAddress") return p.targetAddress;
        if (what == "autoload") return p.autoload ? "true" : "false";
        if (what == "toolchainDir") return toolchainDir;
        if (what == "errors") return h.errors.join('|');
        if (what == "debug") {
            // The keys of a hash come in no fixed order, so they are sorted before they are
            // compared.
            QStringList keys = p.debugFiles.keys();
            keys.sort();
            return keys.join(',');
        }
        // The register's name follows the prefix: mid(4) drops "reg:". A name missing from the
        // table falls through to the "?" below.
        if (what.startsWith("reg:")) {
            for (const VariableRecord& r : p.registerTable) {
                if (r.name == what.mid(4)) return r.value.toString();
            }
        }
        // No row expects "?", so a misspelt probe name fails instead of passing unnoticed.
        return "?";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(install.isValid() && work.isValid());
        installDir = install.path();
        binDir = installDir + "/bin";
        // Both start alike, so a test can tell whether a project file moved the tools away from
        // the default.
        defaultToolchainDir = toolchainDir = installDir + "/compiler/bin";
        // D6 gets no file here on purpose: the reader takes T4's for it.
        for (const char* t : {"T4", "T5", "Y5", "Y6", "Y7"})
            writeFile(installDir + "/technology/" + t + ".tech", "#define RAM_SIZE 0x2000\n");
        writeFile(installDir + "/include/T4/kt.h", "#define KT 1\n");
        writeFile(installDir + "/include/T4/io.h");
        // Each file defines one function named f, which systemSourcesAndModules looks for among
        // the names read.
        for (const char* c : {"interrupt.c", "ktinit.c", "mymod.c", "other.c"})
            writeFile(installDir + "/src/T4/" + c, "int f(void)\n{\n}\n");
        // The only source of Y6, so a project of that technology can use nothing but ktinit.c.
        writeFile(installDir + "/src/Y6/ktinit.c");
        // An empty file will do, as these tests compare the path of the compiler and do not run
        // it.
        writeFile(installDir + "/compiler/bin/mips-elf-gcc");
    }

    // ---- the reader ----

    void readerErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("errors");
        // Line numbers in the messages count from 1 and include blank and comment lines, so "foo"
        // after an empty line is reported at 3.
        const QString at = "project file has format error at line ";
        QTest::newRow("comments only") << "// a\n\n   // b\n" << QStringList();
        QTest::newRow("no equals") << "TARGET = a\n\nfoo\n"
                                   << QStringList{at + "3 : should have a = or previous line should have \\ at end"};
        // The first line announces more values, so a new key on the second is reported there and
        // not where the backslash stands.
        QTest::newRow("equals after backslash") << "HEADERS = a.h \\\nTARGET = x\n"
                                                << QStringList{at + "2 : definition(=) followed a \\"};
        // The second "=" is named with its key and value, and nothing else.
        const QString second = " : the value of ";
        // The value is all that follows the first "=", so key A is reported with "B = C".
        QTest::newRow("two equals") << "// c\nA = B = C\n"
                                    << QStringList{at + "2" + second + "A, \"B = C\", holds a second \"=\"; a value "
                                                   "cannot hold \"=\""};
        QTest::newRow("address with a second equals")
            << "TARGET = t\nRODATA_ADDRESS = 10004000=x\n"
            << QStringList{at + "2" + second + "RODATA_ADDRESS, \"10004000=x\", holds a second \"=\"; a value cannot "
                           "hold \"=\""};
        QTest::newRow("mac 0") << "MAC_ADDRESS = 0\n"
                               << QStringList{at + "1 : mac address has to be larger than 0 and smaller than 256"};
        QTest::newRow("mac 255") << "MAC_ADDRESS = 255\n"
                                 << QStringList{at + "1 : mac address has to be larger than 0 and smaller than 256"};
        QTest::newRow("mac text") << "MAC_ADDRESS = ab\n"
                                  << QStringList{at + "1 : mac address has to be larger than 0 and smaller than 256"};
        // Both ends of the range are refused: 0 here and 1000 in the next row.
        QTest::newRow("mcu 0") << "MCU_FREQ = 0\n" << QStringList{at + "1 : MCU frequency has to be within 0, 1000"};
        QTest::newRow("mcu 1000") << "MCU_FREQ = 1000\n" << QStringList{at + "1 : MCU frequency has to be within 0, 1000"};
        QTest::newRow("xtal 0") << "XTAL_FREQ = 0\n" << QStringList{at + "1 : XTAL frequency has to be within 0, 1000"};
        QTest::newRow("pll x") << "PLL_FREQ = x\n" << QStringList{at + "1 : PLL frequency has to be within 0, 1000"};
        QTest::newRow("use xtal") << "USE_XTAL = maybe\n" << QStringList{at + "1 : USE_XTAL has to be YES or NO"};
        // One below the lowest address taken for a normal build: 1000060 itself passes in
        // readerValues. This message carries no line number.
        QTest::newRow("data low") << "DATA_ADDRESS = 100005F\n" << QStringList{"DATA_ADDRESS has to be larger than 1000060"};
        // 80000000 is one more than 7fffffff, the largest value allowed.
        QTest::newRow("data too big") << "DATA_ADDRESS = 80000000\n"
                                      << QStringList{at + "1 : DATA_ADDRESS has to be a hexadecimal number within 0, 7fffffff"};
        // A value on a tool's command line is what its key says, never options or a file.
        const QString addr = " has to be a hexadecimal address of at most 8 digits";
        QTest::newRow("target address response file") << "TARGET_ADDRESS = @ld.txt\n"
                                                       << QStringList{at + "1 : TARGET_ADDRESS" + addr};
        QTest::newRow("target address option") << "TARGET_ADDRESS = -plugin\n"
                                               << QStringList{at + "1 : TARGET_ADDRESS" + addr};
        // Nine digits are one too many, although each of them is a hexadecimal digit.
        QTest::newRow("target address 9 digits") << "TARGET_ADDRESS = 100000000\n"
                                                 << QStringList{at + "1 : TARGET_ADDRESS" + addr};
        QTest::newRow("rodata address option") << "RODATA_ADDRESS = --dependency-file\n"
                                               << QStringList{at + "1 : RODATA_ADDRESS" + addr};
        QTest::newRow("data address signed") << "BUILD = ROM\nDATA_ADDRESS = -100\n"
                                             << QStringList{at + "2 : DATA_ADDRESS has to be a hexadecimal number within 0, 7fffffff"};
        const QString lib = ", which is no library name: a library is named by letters, digits and _ . + - only, never "
                            "by a folder or a file";
        // The first name, m, is fine; the message names only the word that was refused.
        QTest::newRow("custom library path") << "CUSTOM_LIBRARY = m ../../x\n"
                                             << QStringList{at + "1 : CUSTOM_LIBRARY names ../../x" + lib};
        QTest::newRow("library file") << "LIBRARY = CORE :evil.so\n"
                                      << QStringList{at + "1 : LIBRARY names :evil.so" + lib};
        QTest::newRow("target absolute") << "TARGET = /tmp/x\n"
                                         << QStringList{at + "1 : TARGET has to be a name inside the project folder"};
        QTest::newRow("target up") << "TARGET = ../x\n"
                                   << QStringList{at + "1 : TARGET has to be a name inside the project folder"};
        // A drive letter leads out of the project folder even without a slash.
        QTest::newRow("target drive") << "TARGET = C:x\n"
                                      << QStringList{at + "1 : TARGET has to be a name inside the project folder"};
        QTest::newRow("source up") << "// x\nC_SOURCES = a.c \\\n  src/../../b.c\n"
                                   << QStringList{at + "3 : src/../../b.c has to be a file inside the project folder"};
        QTest::newRow("header absolute") << "HEADERS = /etc/passwd\n"
                                         << QStringList{at + "1 : /etc/passwd has to be a file inside the project folder"};
        // Whether a MAC address is there is known only when the whole text is read, so this
        // message has no line number.
        QTest::newRow("master-slave without mac") << "ARCHITECT = m-s\n"
                                                  << QStringList{"Master-Slave architect project should have MAC_ADDRESS defined"};
        const QString noTech = " not exist; TECH is one of T4, T5, D6, Y5, Y6, Y7";
        QTest::newRow("unknown tech") << "TECH = Q9\n" << QStringList{at + "1 : Technology Q9" + noTech};
        QTest::newRow("tech mistyped ends the read") << "// p\nTECH = T4x\nFOO = A = B\n"
                                                     << QStringList{at + "2 : Technology T4x" + noTech};
        QTest::newRow("tech path") << "TECH = /tmp/x\n" << QStringList{at + "1 : Technology /tmp/x" + noTech};
        const QString regText = " has to be a decimal number or a hexadecimal number after 0x";
        QTest::newRow("register text") << "MCU_CTRL = fast\n" << QStringList{at + "1 : MCU_CTRL" + regText};
        QTest::newRow("register bare 0x") << "// r\nMCU_PLL_CTRL = 0x\n"
                                          << QStringList{at + "2 : MCU_PLL_CTRL" + regText};
        // Hexadecimal digits count only after 0x, and 1f is no decimal number.
        QTest::newRow("register hex without 0x") << "MCU_CTRL = 1f\n" << QStringList{at + "1 : MCU_CTRL" + regText};
        // 4294967296 is 2 to the power of 32, one more than a 32-bit register can hold.
        QTest::newRow("register above 32 bits") << "MCU_CTRL = 4294967296\n"
                                                << QStringList{at + "1 : MCU_CTRL" + regText};
        QTest::newRow("register negative") << "MCU_CTRL = -1\n" << QStringList{at + "1 : MCU_CTRL" + regText};
        QTest::newRow("error ends the read") << "MCU_FREQ = 0\nfoo\n"
                                             << QStringList{at + "1 : MCU frequency has to be within 0, 1000"};
    }
    void readerErrors()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, errors);
        FakeHost host;
        KTProject p(&host);
        p.parseText(text);
        // The whole list is compared, so an additional message fails the row just as a missing or
        // changed one does.
        QCOMPARE(host.errors, errors);
    }

    void readerValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        QTest::newRow("defaults mcu") << "// only comments\n" << "mcuFreq" << "6";
        QTest::newRow("defaults com") << "// only comments\n" << "com" << "0";
        QTest::newRow("tech no blanks") << "TECH=T5\n" << "tech" << "T5/1";
        // Neither the key nor the value depends on case here. The register pair belongs to the
        // technology, as the different pair for Y6 in the next row shows.
        QTest::newRow("tech lower key") << "tech = t5\n" << "brk" << "1f800c01,1f800c02";
        QTest::newRow("tech other brk") << "TECH = Y6\n" << "brk" << "1f800c04,1f800c05";
        // The file is opened under the installation's spelling, T5, not under the t5 of the text.
        QTest::newRow("tech file any case") << "TECH = t5\n" << "techFile" << "T5.tech";
        QTest::newRow("d6 reads T4") << "TECH = d6\n" << "techFile" << "T4.tech";
        QTest::newRow("tech folders any case") << "TECH = t4\n" << "techInclude" << "/include/T4/";
        // A path reads no file outside the installation's technologies.
        QTest::newRow("tech path") << "TECH = ../../evil/T4\n" << "techFile" << "";
        // A comment is recognized at the start of a line only: behind a value its words, the
        // slashes included, become entries of the list.
        QTest::newRow("value with comment") << "MODULES = a b // old\n" << "modules" << "a,b,//,old";
        // The key line may hold nothing but the backslash, and the values of all continued lines
        // make one list.
        QTest::newRow("continuation")
            << "HEADERS = \\\n  a.h b.h \\\n c.h\nTARGET = t\n" << "headers" << "a.h,b.h,c.h";
        QTest::newRow("after continuation key line") << "HEADERS = \\\n a.h\nTARGET = t\n" << "target" << "t";
        // TECH takes a single value, so the T5 on the continued line is dropped and the index
        // stays that of T4.
        QTest::newRow("continuation after tech ignored") << "TECH = T4 \\\n  T5\n" << "tech" << "T4/0";
        // A name listed twice in one text stays twice, since these entries mirror the text.
        QTest::newRow("modules continue") << "MODULES = a \\\n b a\n" << "modules" << "a,b,a";
        QTest::newRow("include continue") << "INCLUDE_PATH = x \\\n y/\n" << "includePath" << "x,y/";
        QTest::newRow("library none") << "LIBRARY = none\n" << "noStdLibrary" << "1";
        // The reader keeps repeated and differently cased names, while addLibrary() takes the same
        // name only once, as addSourceAndHeader shows.
        QTest::newRow("library list") << "LIBRARY = CORE core CORE\n" << "libraries" << "CORE,core,CORE";
        QTest::newRow("mac 254") << "MAC_ADDRESS = 254\n" << "mac" << "254";
        // The word stands for 32, and the writer turns 32 back into BROADCAST_ID.
        QTest::newRow("mac broadcast") << "MAC_ADDRESS = broadcast_id\n" << "mac" << "32";
        QTest::newRow("data bound") << "DATA_ADDRESS = 1000060\n" << "dataAddress" << "1000060";
        // Far below 1000060, yet accepted, because the build is for ROM.
        QTest::newRow("data rom") << "BUILD = rom\nDATA_ADDRESS = 100\n" << "dataAddress" << "100";
        QTest::newRow("build rom") << "BUILD = rom\n" << "buildForRom" << "1";
        QTest::newRow("optimize") << "OPTIMIZE = none\n" << "optimize" << "0";
        QTest::newRow("interrupt") << "INTERRUPT = table\n" << "vectored" << "0";
        QTest::newRow("use xtal yes") << "USE_XTAL = yes\n" << "useXtal" << "true";
        // Yellow counts as YES and n as NO, while "maybe" is an error, so the whole word is not
        // compared.
        QTest::newRow("use xtal Yellow") << "USE_XTAL = Yellow\n" << "useXtal" << "true";
        QTest::newRow("use xtal n") << "USE_XTAL = n\n" << "useXtal" << "false";
        QTest::newRow("convert L") << "CONVERT_OPTION = L\n" << "convert" << "l";
        // An unknown option falls back to p, while the L of the row above is taken in lower case.
        QTest::newRow("convert x") << "CONVERT_OPTION = x\n" << "convert" << "p";
        QTest::newRow("loadtype prog") << "LOADTYPE = prog\n" << "loadMode" << "4";
        // An unknown word leaves load mode 0.
        QTest::newRow("loadtype unknown") << "LOADTYPE = nowhere\n" << "loadMode" << "0";
        QTest::newRow("com jtag") << "COM = jtag\n" << "com" << "1";
        QTest::newRow("com other") << "COM = usb\n" << "com" << "0";
        // The second line takes back the first, so the project also needs no MAC_ADDRESS.
        QTest::newRow("architect std") << "ARCHITECT = m-s\nARCHITECT = std\n" << "masterSlave" << "false";
        QTest::newRow("compiler path declined: the installation's tools")
            << "COMPILER_PATH = /opt/my tools\n" << "toolchainDir" << installDir + "/compiler/bin";
        QTest::newRow("target tree") << "TARGET = blink\n" << "tree" << "blink";
        // A register takes one word; what follows it is dropped.
        QTest::newRow("register key") << "MCU_CTRL = 12 34\n" << "reg:MCU_CTRL" << "12";
        // The text is kept as written and not turned into a number, so it can be saved unchanged.
        QTest::newRow("register key hex") << "MCU_PLL_CTRL = 0x1F\n" << "reg:MCU_PLL_CTRL" << "0x1F";
        // Register names, unlike the key TECH, have to match in case. The value stays at the mark
        // for an unset register, 0xffffffff, here as decimal text.
        QTest::newRow("register key case") << "mcu_ctrl = 12\n" << "reg:MCU_CTRL" << QString::number(0xffffffffu);
        // The files are kept as a set, so b.c appears once; probe() sorts them.
        QTest::newRow("debug set") << "DEBUG = b.c a.c b.c\n" << "debug" << "a.c,b.c";
        QTest::newRow("autoload") << "AUTOLOAD = True\n" << "autoload" << "true";
        QTest::newRow("last value wins") << "MCU_FREQ = 5\nMCU_FREQ = 7\n" << "mcuFreq" << "7";
        // An error ends the read but does not undo the lines before it.
        QTest::newRow("values before error stay") << "MCU_FREQ = 5\nXTAL_FREQ = 0\n" << "mcuFreq" << "5";
        // TECH brings a default address with it, which must not replace one given earlier in the
        // text.
        QTest::newRow("target address wins over tech")
            << "TARGET_ADDRESS = 10002000\nTECH = T4\n" << "targetAddress" << "10002000";
    }
    void readerValues()
    {
        QFETCH(QString, text);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        FakeHost host;
        KTProject p(&host);
        // Has to exist before the parse: a COMPILER_PATH row asks the user, and a real message box
        // would hold up the test.
        PromptRecorder recorder;
        p.parseText(text);
        QCOMPARE(probe(what, p, host), expected);
    }

    // The tools of a folder that a project file names run only when the user allows it,
    // once a session; the line stays in the project either way.
    void compilerPathConfirmed_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("named");   // the tools come from the named folder
        // The rows use different folders because an answer is remembered for the session; with a
        // shared folder the second row would not be asked.
        QTest::newRow("allowed") << "allowed" << int(QMessageBox::Yes) << true;
        QTest::newRow("declined") << "declined" << int(QMessageBox::No) << false;
    }
    void compilerPathConfirmed()
    {
        QFETCH(QString, folder);
        QFETCH(int, answer);
        QFETCH(bool, named);
        const QString dir = work.path() + "/tools-" + folder;
        writeFile(dir + "/mips-elf-gcc");
        FakeHost host;
        KTProject p(&host);
        PromptRecorder recorder;
        // One answer for the first parse. A further question would show as a second record below.
        recorder.answers << answer;
        const QString text = "COMPILER_PATH = " + dir + "\n";
        p.parseText(text);
        QCOMPARE(recorder.records.size(), 1);
        QCOMPARE(recorder.records.first().title, QString("Compiler Path"));
        QVERIFY(recorder.records.first().text.contains(dir));
        // When declined, gccPath has to lead to the default tools, although the text names another
        // folder.
        QCOMPARE(gccPath, (named ? dir : defaultToolchainDir) + "/mips-elf-gcc");
        QVERIFY(p.toText().contains(text));
        // The same text again must bring the same compiler without asking: the count of questions
        // stays at 1.
        p.parseText(text);
        QCOMPARE(recorder.records.size(), 1);
        QCOMPARE(gccPath, (named ? dir : defaultToolchainDir) + "/mips-elf-gcc");
        // A text without COMPILER_PATH goes back to the default tools, even after the named folder
        // was allowed.
        p.parseText("TECH = T4\n");
        QCOMPARE(gccPath, defaultToolchainDir + "/mips-elf-gcc");
    }

    // ---- the writer ----

    void writerGoldenText()
    {
        FakeHost host;
        KTProject p(&host);
        p.parseText("TECH = T5\nLOADTYPE = FLASH\nCOM = JTAG\nTARGET = demo\nTARGET_ADDRESS = 10004000\n"
                    "MCU_FREQ = 24\nXTAL_FREQ = 12\nPLL_FREQ = 96\nARCHITECT = master-slave\n"
                    "MAC_ADDRESS = 32\nAUTOLOAD = TRUE\nC_SOURCES = a.c b.c c.c d.c e.c f.c\n"
                    "MODULES = uart\nLIBRARY = NONE\n");
        // The order of keys is the writer's own, and DATA_ADDRESS is written though the text has
        // none. 32 comes back as BROADCAST_ID and TRUE as true. Five sources fit on a line, so the
        // sixth, f.c, goes to a continued line after a backslash.
        QCOMPARE(p.toText(),
                 QString("TECH = T5\nLOADTYPE = FLASH\nCOM = JTAG\nTARGET = demo\n"
                         "TARGET_ADDRESS = 10004000\nDATA_ADDRESS = \nMCU_FREQ = 24\nXTAL_FREQ = 12\n"
                         "PLL_FREQ = 96\nARCHITECT = master-slave\nMAC_ADDRESS = BROADCAST_ID\n"
                         "AUTOLOAD = true\nC_SOURCES = a.c b.c c.c d.c e.c  \\\n\t\tf.c \n"
                         "MODULES = uart \nLIBRARY = NONE\n"));
    }

    void writerKeepsExtraKeys()
    {
        FakeHost host;
        KTProject p(&host);
        // These keys are written because the text gives them; USE_XTAL and USE_ENTRY come back in
        // capitals.
        p.parseText("TARGET = t\nUSE_XTAL = no\nUSE_ENTRY = false\nCONVERT_OPTION = i\nMCU_PLL_CTRL = 5\n");
        const QString text = p.toText();
        QVERIFY(text.contains("USE_XTAL = NO\n"));
        QVERIFY(text.contains("USE_ENTRY = FALSE\n"));
        QVERIFY(text.contains("CONVERT_OPTION = i\n"));
        QVERIFY(text.contains("MCU_PLL_CTRL = 5\n"));
        // MCU_CTRL was not set and must not appear. The written MCU_PLL_CTRL does not contain this
        // text, so the check is sound.
        QVERIFY(!text.contains("MCU_CTRL"));
    }

    void writerRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // Ten sources are more than the five the writer puts on a line, so the list is written
        // with a continued line and has to be read back whole.
        QTest::newRow("lists") << "TECH = T4\nTARGET = x\nC_SOURCES = a.c b.c c.c d.c e.c f.c g.c h.c i.c j.c\n"
                                  "HEADERS = a.h\nINCLUDE_PATH = inc\nDEBUG = a.c\nCUSTOM_LIBRARY = m\n";
        // DATA_ADDRESS = 40 can be read only with BUILD = ROM, so the written text has to keep
        // both.
        QTest::newRow("prog") << "TECH = Y7\nLOADTYPE = PROG\nTARGET = x\nBUILD = ROM\nOPTIMIZE = NONE\n"
                                 "INTERRUPT = TABLE\nDATA_ADDRESS = 40\n";
        // Carries a COMPILER_PATH, which is why the test below needs a recorder for the question.
        QTest::newRow("master-slave") << "TECH = T5\nARCHITECT = m-s\nMAC_ADDRESS = 254\nTARGET = y\n"
                                         "COMPILER_PATH = /opt/x\nUSE_XTAL = N\nMCU_ADC_CTRL = 7\n";
    }
    void writerRoundTrip()
    {
        QFETCH(QString, text);
        FakeHost host;
        KTProject first(&host);
        PromptRecorder recorder;
        first.parseText(text);
        const QString written = first.toText();
        KTProject second(&host);
        second.parseText(written);
        // The second text is compared with the first written one, not with the input, because the
        // writer brings spellings such as m-s and N into its own form.
        QCOMPARE(second.toText(), written);
        QCOMPARE(second.cSourceEntries, first.cSourceEntries);
        // Only the listed sources that do not exist are reported.
        for (const QString& error : host.errors)
            QVERIFY2(error.endsWith(" is not loaded into system, file may not exist"), qPrintable(error));
    }

    void standaloneMacNotWritten()
    {
        FakeHost host;
        KTProject p(&host);
        // The address belongs to a master-slave project; a standalone one reads it but leaves it
        // out of the text it writes.
        p.parseText("MAC_ADDRESS = 7\nTARGET = t\n");
        QVERIFY(!p.toText().contains("MAC_ADDRESS"));
    }

    // ---- opening and saving ----

    void openSetsFoldersAndPane()
    {
        const QString dir = work.path() + "/open/demo";
        // main.c is not listed here, so it can get into the project only through the search of the
        // folder.
        writeFile(dir + "/demo.tvk", "// mine\nTARGET = demo\n");
        writeFile(dir + "/main.c", "int main(void)\n{\n}\n");
        FakeHost host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        QCOMPARE(p.getPath(), dir);
        QCOMPARE(p.getName(), QString("demo"));
        // Opening changes the current folder of the whole process, which later code with relative
        // paths will see.
        QCOMPARE(QDir::currentPath(), dir);
        // Opening makes these output folders when they are missing.
        for (const char* f : {"release", "debug", "lib"})
            QVERIFY(QFileInfo(dir + "/" + f).isDir());
        // The pane shows the file as it is on disk, with its comment, not the text the writer
        // would make.
        QCOMPARE(host.pane.toPlainText(), QString("// mine\nTARGET = demo\n"));
        // Filling the pane must not count as a change by the user.
        QVERIFY(p.modifiedFiles().isEmpty());
        QCOMPARE(p.cSources, QVector<QString>{"main.c"});
        QVERIFY(host.openedFiles.contains(dir + "/main.c"));
        // A source the text does not list is the project's too: its names are read.
        QCOMPARE(p.getHeaderDefines().value("main.c"), QStringList{"main"});
    }

    // Opening the project again (as a Build does after saving changed files)
    // gives each listed library, module and folder once.
    void openAgainListsOnce()
    {
        const QString dir = work.path() + "/reopen";
        writeFile(dir + "/demo.tvk", "TARGET = demo\nLIBRARY = CORE SYSTEM\nCUSTOM_LIBRARY = m\nMODULES = uart\n"
                                     "INCLUDE_PATH = inc\nC_SOURCES = main.c\n");
        writeFile(dir + "/main.c", "int main(void)\n{\n}\n");
        FakeHost host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        // The second open has to replace the lists of the first. If it added to them, each name
        // would be there twice.
        p.open(dir + "/demo.tvk");
        QCOMPARE(p.libraries, (QVector<QString>{"CORE", "SYSTEM"}));
        QCOMPARE(p.customLibraries, QVector<QString>{"m"});
        QCOMPARE(p.modules, QVector<QString>{"uart"});
        QCOMPARE(p.includePathEntries, QVector<QString>{"inc"});
        QCOMPARE(p.cSourceEntries, QVector<QString>{"main.c"});
    }

    // A COM word the writer does not know is said when read, not lost when saved.
    void unknownConnectionSaid()
    {
        FakeHost host;
        KTProject p(&host);
        p.parseText("TARGET = t\nCOM = UART_ROM\n");
        QCOMPARE(host.errors.filter("COM"),
                 QStringList{"project file line 2 : COM = UART_ROM names no connection; the project connects over "
                             "UART and is saved with COM = UART (COM takes UART or JTAG)"});
        QVERIFY(p.toText().contains("COM = UART\n"));
        host.errors.clear();
        // Both known words are taken in any case, and repeating the key is no reason for a
        // message.
        p.parseText("TARGET = t\nCOM = uart\nCOM = Jtag\n");
        QCOMPARE(host.errors.filter("COM"), QStringList());
    }

    void saveKeepsBackupAndWritesNewText()
    {
        const QString dir = work.path() + "/save";
        writeFile(dir + "/demo.tvk", "TARGET = old\n");
        // With a backup already there, the save must not touch it: it holds the oldest version.
        writeFile(dir + "/demo.tvk.backup", "older\n");
        FakeHost host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        // save() takes the text of the pane, so the change is made there and not in the model.
        host.pane.setPlainText("TARGET = new\nUSE_ENTRY = FALSE\n");
        p.save();
        QFile saved(dir + "/demo.tvk");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = saved.readAll();
        QVERIFY(text.contains("TARGET = new\n"));
        QVERIFY(text.contains("USE_ENTRY = FALSE\n"));
        QFile backup(dir + "/demo.tvk.backup");
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), QByteArray("older\n"));
        // A save that succeeded clears the mark, so the project file no longer counts as changed.
        QVERIFY(!host.pane.document()->isModified());
    }

    // The backup rule of the project file: besides its first version, a
    // version another program wrote since the project read or wrote it is kept.
    void saveKeepsAnotherProgramsVersion()
    {
        const QString dir = work.path() + "/theirs";
        writeFile(dir + "/demo.tvk", "TARGET = old\n");
        FakeHost host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        host.pane.setPlainText("TARGET = mine\n");
        // The first save finds no backup and keeps the version it replaces, "TARGET = old".
        QVERIFY(p.save());
        QFile first(dir + "/demo.tvk.backup");
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("TARGET = old\n"));
        QVERIFY(p.save());   // its own version again: nothing more is kept
        QVERIFY(!QFileInfo::exists(dir + "/demo.tvk.backup2"));
        // Stands for another program writing the file after the last save. The next save must
        // notice that this is not its own version and keep it as .backup2.
        writeFile(dir + "/demo.tvk", "TARGET = theirs\n");
        host.pane.setPlainText("TARGET = mine2\n");
        QVERIFY(p.save());
        QFile kept(dir + "/demo.tvk.backup2");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("TARGET = theirs\n"));
        QCOMPARE(first.fileName(), dir + "/demo.tvk.backup");
    }

    void saveMakesFirstBackup()
    {
        const QString dir = work.path() + "/firstbackup";
        writeFile(dir + "/p.tvk", "TARGET = old\n");
        // Called without a project, so no earlier read or write is known; the file's current
        // content still goes to the backup.
        QVERIFY(KTProject::writeFileKeepingBackup(dir + "/p.tvk", "TARGET = new\n"));
        QFile backup(dir + "/p.tvk.backup");
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), QByteArray("TARGET = old\n"));
    }

    void failedWriteKeepsOriginal()
    {
        const QString dir = work.path() + "/failwrite";
        writeFile(dir + "/p.tvk", "TARGET = old\n");
        // The writer passed in puts out four bytes and then reports failure, like a disk that
        // fills up halfway.
        const bool ok = KTProject::writeFileKeepingBackup(dir + "/p.tvk", "TARGET = new\n",
                                                          [](QIODevice& device, const QString&) {
                                                              device.write("TARG");
                                                              return false;
                                                          });
        QVERIFY(!ok);
        QFile original(dir + "/p.tvk");
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), QByteArray("TARGET = old\n"));
        // A backup is left only by a write that succeeded.
        QVERIFY(!QFileInfo::exists(dir + "/p.tvk.backup"));
        // The folder holds the old file alone, so the partly written one was removed as well.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"p.tvk"});
    }

    void saveRefusesTextWithFormatError()
    {
        const QString dir = work.path() + "/badtext";
        writeFile(dir + "/p.tvk", "TARGET = old\nC_SOURCES = a.c\n");
        FakeHost host;
        KTProject p(&host);
        p.open(dir + "/p.tvk");
        // Opening already reports the missing a.c, which must not be counted among the messages of
        // the save.
        host.errors.clear();
        // The line without "=" is between two good ones; it has to stop the save although TARGET
        // was read before it.
        host.pane.setPlainText("TARGET = new\nfoo\nC_SOURCES = a.c\n");
        p.save();
        QCOMPARE(host.errors.size(), 2);
        QFile f(dir + "/p.tvk");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file stays as it was, so a text with an error in it never replaces a good one.
        QCOMPARE(f.readAll(), QByteArray("TARGET = old\nC_SOURCES = a.c\n"));
    }

    void saveWithoutName()
    {
        FakeHost host;
        KTProject p(&host);
        // No path or name was set, so there is nothing to write to and the save ends in a message.
        p.save();
        QCOMPARE(host.errors, QStringList{"unable to save project, no filename specified"});
    }

    void cleanNeverLeavesProject()
    {
        FakeHost host;
        KTProject p(&host);
        // Noted beforehand, so that the check also holds on a machine that has such a folder.
        const bool rootHadRelease = QFileInfo::exists("/release");
        p.clean();  // no path: nothing happens at the file-system root
        QCOMPARE(QFileInfo::exists("/release"), rootHadRelease);
        const QString dir = work.path() + "/clean";
        writeFile(dir + "/release/a.o", "x");
        writeFile(dir + "/lib/liba.a", "x");
        // setPath() makes no folders, unlike open(), so the debug folder found below was made by
        // clean().
        p.setPath(dir);
        p.clean();
        QVERIFY(QFileInfo(dir + "/release").isDir());
        QVERIFY(QDir(dir + "/release").isEmpty());
        QVERIFY(QFileInfo(dir + "/debug").isDir());
        // clean() empties the release folder but leaves the libraries, which cleanLibrary()
        // removes separately.
        QVERIFY(QFileInfo::exists(dir + "/lib/liba.a"));
        p.cleanLibrary();
        QVERIFY(QDir(dir + "/lib").isEmpty());
    }

    // ---- the model ----

    void setTechAndToolchainTech_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("rom");
        QTest::addColumn<QString>("folders");
        QTest::addColumn<bool>("error");
        // The name and the folders keep the case that was given, while the index and the ROM
        // version are found in any case.
        QTest::newRow("y6") << "y6" << 4 << 3 << "y6" << false;
        QTest::newRow("Y7") << "Y7" << 5 << 4 << "Y7" << false;
        QTest::newRow("Y5") << "Y5" << 3 << 0 << "Y5" << false;
        // D6 has an index of its own but shares the folders of T4.
        QTest::newRow("D6") << "D6" << 2 << 0 << "T4" << false;
        QTest::newRow("d6") << "d6" << 2 << 0 << "T4" << false;
        // An unknown name is reported, yet it is stored and passed on; only the index stays at the
        // value set before.
        QTest::newRow("Q9") << "Q9" << 1 << 0 << "Q9" << true;
    }
    void setTechAndToolchainTech()
    {
        QFETCH(QString, tech);
        QFETCH(int, index);
        QFETCH(int, rom);
        QFETCH(QString, folders);
        QFETCH(bool, error);
        FakeHost host;
        KTProject p(&host);
        // A value other than the default, so that the Q9 row can show the index was left alone.
        p.techIndex = 1;
        p.setTech(tech);
        QCOMPARE(p.getTech(), tech);
        QCOMPARE(p.getTechIndex(), index);
        QCOMPARE(host.romVersion, rom);
        QCOMPARE(host.technology, tech);
        QCOMPARE(p.toolchainTech(), folders);
        QCOMPARE(host.errors.contains("Technology not exist"), error);
    }

    void wordIndexAndAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("index");
        QTest::newRow("0") << "1000" << "1000" << 0;
        QTest::newRow("2") << "1000" << "1008" << 2;
        // 0x100b is 11 bytes above the base, and 11 / 4 gives word 2: an address inside a word
        // belongs to that word.
        QTest::newRow("rounded") << "1000" << "100b" << 2;
        QTest::newRow("below") << "1000" << "ffc" << -1;
        // The division drops the fraction towards zero, so 2 bytes below the base give 0 and not
        // -1. A caller cannot take 0 as proof that the address is at or above the base; 4 bytes
        // below, in the row above, give -1.
        QTest::newRow("just below") << "1000" << "ffe" << 0;
        // A text that is no hexadecimal number also gives 0.
        QTest::newRow("not hex") << "1000" << "xyz" << 0;
    }
    void wordIndexAndAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(int, index);
        FakeHost host;
        KTProject p(&host);
        p.setTargetAddress(base);
        // The address is also passed on to the window.
        QCOMPARE(host.loadAddress, base);
        QCOMPARE(p.wordIndex(address), index);
    }
    void wordAddress()
    {
        FakeHost host;
        KTProject p(&host);
        // Before an address is set the base is 0, so word -1 is 4 bytes below it and is written
        // with a minus sign.
        QCOMPARE(p.wordAddress(-1), QString("-4"));
        p.setTargetAddress("1000");
        // 0x1000 + 3 * 4 = 0x100c; the next line counts down in the same way.
        QCOMPARE(p.wordAddress(3), QString("100c"));
        QCOMPARE(p.wordAddress(-1), QString("ffc"));
    }

    void registerTable()
    {
        FakeHost host;
        KTProject p(&host);
        const QVector<VariableRecord> table = p.getRegisterTable();
        // The order and size are fixed: other tests reach MCU_CTRL as entry 3 and MCU_PLL_CTRL as
        // entry 4.
        QCOMPARE(table.size(), 46);
        QCOMPARE(table.first().name, QString("MCU_USER_PRIVATEKEY_ADDR"));
        QCOMPARE(table.last().name, QString("MCU_ADC_CTRL"));
        // All bits set marks a register to which the text gave no value.
        QCOMPARE(table.at(3).value.toUInt(), 0xffffffffu);
    }

    // A register key taken out of the text takes its value out of the table
    // (and so out of the next image); each read sets what its text gives.
    void registerKeyRemoved()
    {
        FakeHost host;
        KTProject p(&host);
        p.parseText("TECH = T5\nMCU_CTRL = 0x12\nMCU_PLL_CTRL = 300\n");
        // registerWord() reads the stored text: "0x12" is hexadecimal and gives 18, the "300"
        // below is decimal.
        QCOMPARE(BuildCommands::registerWord(p.getRegisterTable().at(3).value.toString(), true), 0x12u);
        QCOMPARE(BuildCommands::registerWord(p.getRegisterTable().at(4).value.toString(), true), 300u);
        // clear() leaves the register values alone, as clearKeepsIdentity shows. It is the next
        // parse that resets them.
        p.clear();
        p.parseText("TECH = T5\nMCU_PLL_CTRL = 300\n");
        QCOMPARE(p.getRegisterTable().at(3).value.toUInt(), 0xffffffffu);
        // The writer has to drop the key as well, or saving would bring the old value back.
        QVERIFY(!p.toText().contains("MCU_CTRL"));
        QCOMPARE(p.getRegisterTable().at(4).value.toString(), QString("300"));
        QVERIFY(host.errors.isEmpty());
    }

    // Without clock keys the defaults agree: no clock message; a message is
    // one line that ends in a line break.
    void clockDefaultsAndMessages()
    {
        FakeHost host;
        KTProject p(&host);
        p.parseText("TECH = T5\nTARGET = t\n");
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("|")));
        QCOMPARE(p.getMcuFreq(), 6);
        // 96 / 6 = 16, which belongs to divider 0.
        QCOMPARE(p.getMcuDivider(), 0);
        QVERIFY(p.toText().contains("MCU_FREQ = 6\nXTAL_FREQ = 8\nPLL_FREQ = 96\n"));
        // With the default crystal of 8, the two values given here bring one message each time a
        // clock check fails, two in all.
        p.parseText("TECH = T5\nMCU_FREQ = 5\nPLL_FREQ = 400\n");
        QCOMPARE(host.errors.size(), 2);
        for (const QString& e : host.errors) {
            QVERIFY2(e.endsWith('\n') && e.count('\n') == 1, qPrintable(e));
        }
    }

    void clearKeepsIdentity()
    {
        FakeHost host;
        KTProject p(&host);
        p.parseText("TECH = T5\nTARGET = t\nMAC_ADDRESS = 9\nMODULES = m\nMCU_CTRL = 3\nC_SOURCES = a.c\n");
        // Set by hand so that the reset to "0" by clear() can be seen.
        p.setTargetAddress("100");
        p.builtForDebug = true;
        p.systemSources = {"ktio.s"};
        // Drops only the sources the text lists; modules and system sources have to survive it.
        p.clearSources();
        QCOMPARE(p.modules, QVector<QString>{"m"});
        QCOMPARE(p.systemSources, QVector<QString>{"ktio.s"});
        QVERIFY(p.cSourceEntries.isEmpty());
        // Empties the lists and the target address, but what identifies the project stays:
        // technology, target, MAC address, the debug mark and the register values.
        p.clear();
        QCOMPARE(p.getTech(), QString("T5"));
        QCOMPARE(p.getTarget(), QString("t"));
        QCOMPARE(p.getMacAddress(), quint8(9));
        QVERIFY(p.isBuiltForDebug());
        QCOMPARE(p.getRegisterTable().at(3).value.toString(), QString("3"));
        QCOMPARE(p.getTargetAddress(), QString("0"));
        QVERIFY(p.modules.isEmpty());
        QVERIFY(p.systemSources.isEmpty());
    }

    void scanSources()
    {
        const QString dir = work.path() + "/scan";
        // a.C and a.c.bak are there to be left out, as the ending has to be exactly .c. The files
        // in debug, release and lib are build output and are skipped.
        for (const char* f : {"main.c", "board.h", "a.C", "a.c.bak", "start.s", "drv/uart.c", "drv/uart.h",
                              "drv/spi.h", "debug/x.c", "Debug/y.c", "release/r.c", "lib/l.c"})
            writeFile(dir + "/" + f);
        FakeHost host;
        KTProject p(&host);
        p.setPath(dir);
        // The caller puts the project folder into the include list; the scan only adds to it.
        QVector<QString> c, h, a, inc{dir + "/"};
        p.scanSources(dir, c, h, a, inc, QString());
        // Files of a folder come before those of its subfolders. Debug differs in case from the
        // skipped debug and is therefore searched.
        QCOMPARE(c, (QVector<QString>{"main.c", "Debug/y.c", "drv/uart.c"}));
        QCOMPARE(h, (QVector<QString>{"board.h", "drv/spi.h", "drv/uart.h"}));
        QCOMPARE(a, QVector<QString>{"start.s"});
        // Only a subfolder that holds a header is added: drv is, Debug with its single source is
        // not.
        QCOMPARE(inc, (QVector<QString>{dir + "/", dir + "/drv/"}));
    }

    void modifiedFiles()
    {
        FakeHost host;
        KTProject p(&host);
        p.setPath("/p");
        p.setName("demo");
        host.pane.document()->setModified(false);
        QVERIFY(p.modifiedFiles().isEmpty());
        host.pane.document()->setModified(true);
        // The name is put together from path, name and ending; the file need not exist.
        QCOMPARE(p.modifiedFiles(), QStringList{"/p/demo.tvk"});
    }

    // ---- the source set ----

    void startupSources_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("address");
        // The start files for a program that is loaded through the ROM. Rows that use this set
        // without an address of their own get the host's ROM load address.
        const QString romSet = "ktentry4romload.s,ktisr.s,ktio.s";
        QTest::newRow("T4 uart rom") << "TECH = T4\n" << romSet << "10001000";
        QTest::newRow("T4 jtag") << "TECH = T4\nCOM = JTAG\n" << "ktentryvec.s" << "10000000";
        // INTERRUPT = TABLE swaps the start file and leaves the address as it was.
        QTest::newRow("T4 jtag table") << "TECH = T4\nCOM = JTAG\nINTERRUPT = TABLE\n" << "ktentrytab.s" << "10000000";
        QTest::newRow("T5 flash") << "TECH = T5\nLOADTYPE = FLASH\n" << "ktentryvec.s" << "10000000";
        QTest::newRow("Y5 prog") << "TECH = Y5\nLOADTYPE = PROG\n" << romSet << "10001000";
        // Here the start file and the address are chosen separately: the vectored entry goes with
        // the ROM load address.
        QTest::newRow("Y6 rom") << "TECH = Y6\n" << "ktentryvec.s" << "10001000";
        QTest::newRow("Y6 rom2") << "TECH = Y6\nLOADTYPE = ROM2\n" << romSet << "10001000";
        QTest::newRow("Y7 flash_rom") << "TECH = Y7\nLOADTYPE = FLASH_ROM\n" << "ktentryvec.s" << "10000000";
        QTest::newRow("Y7 prog") << "TECH = Y7\nLOADTYPE = PROG\n" << "ktentryvec.s" << "10000000";
        // A given address replaces the default, but the choice of start files still follows the
        // load way.
        QTest::newRow("explicit address") << "TECH = T4\nTARGET_ADDRESS = 10003000\n" << romSet << "10003000";
        // A build for ROM gets no start files, and the address stays at "0".
        QTest::newRow("build rom") << "TECH = T4\nBUILD = ROM\n" << "" << "0";
    }
    void startupSources()
    {
        QFETCH(QString, text);
        QFETCH(QString, sources);
        QFETCH(QString, address);
        FakeHost host;
        KTProject p(&host);
        // Leftovers from an earlier read: the parse has to replace them, or ktentryvec.s would
        // show up in the ROM set.
        p.systemSources = {"ktentryvec.s", "ktio.s"};
        p.parseText(text);
        QCOMPARE(QStringList(p.systemSources.toList()).join(','), sources);
        QCOMPARE(p.getTargetAddress(), address);
    }

    void systemSourcesAndModules()
    {
        FakeHost host;
        KTProject p(&host);
        // mymod is listed twice and nothere does not exist; the first must be used once and the
        // second passed over.
        p.parseText("TECH = T4\nMODULES = mymod mymod nothere\n");
        QCOMPARE(p.systemHeaders, (QVector<QString>{"io.h", "kt.h"}));
        QCOMPARE(p.systemCSources, (QVector<QString>{"interrupt.c", "ktinit.c", "mymod.c", "other.c"}));
        // interrupt.c and ktinit.c are used without being listed, while other.c is in the folder
        // but not used because no module names it.
        QCOMPARE(p.usedSystemCSources, (QVector<QString>{"interrupt.c", "ktinit.c", "mymod.c"}));
        QVERIFY(host.openedFiles.contains(installDir + "/include/T4/kt.h"));
        // Names from the installation's files are kept under the full path, those from project
        // files under the path inside the project.
        QCOMPARE(p.getHeaderDefines().value(installDir + "/src/T4/ktinit.c"), QStringList{"f"});

        FakeHost y6host;
        KTProject y6(&y6host);
        y6.parseText("TECH = Y6\n");
        QCOMPARE(y6.usedSystemCSources, QVector<QString>{"ktinit.c"});

        FakeHost romHost;
        KTProject rom(&romHost);
        // A build for ROM uses no system source, not even for a module that exists.
        rom.parseText("TECH = T4\nBUILD = ROM\nMODULES = mymod\n");
        QVERIFY(rom.usedSystemCSources.isEmpty());
        QVERIFY(rom.systemHeaders.isEmpty());
    }

    void debugImageFound()
    {
        const QString dir = work.path() + "/image";
        writeFile(dir + "/img.tvk", "TARGET = blink\n");
        FakeHost host;
        KTProject p(&host);
        p.open(dir + "/img.tvk");
        // The first open makes the debug folder, but there is no image in it yet, so the path is
        // empty.
        QCOMPARE(p.getBinaryPath(), QString());
        writeFile(dir + "/debug/blink.bin", "x");
        p.open(dir + "/img.tvk");
        // The image is found by TARGET, blink, not by the project file's name, img. The path is
        // relative to the project folder.
        QCOMPARE(p.getBinaryPath(), QString("debug/blink.bin"));
    }

    void parseDefines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("lines");
        // Line numbers count from 0 here, and one line may define more than one name.
        QTest::newRow("two defines") << "#define A 1 #define B 2" << QStringList{"A", "B"} << QList<int>{0, 0};
        QTest::newRow("define alone") << "#define" << QStringList{} << QList<int>{};
        // A function is known by its opening brace, so the line kept is that of the brace, 1, and
        // not that of its head.
        QTest::newRow("brace next line") << "int main(void)\n{\n}" << QStringList{"main"} << QList<int>{1};
        // Words such as if and while also stand before parentheses and a brace but are not taken
        // as functions.
        QTest::newRow("else if") << "} else if (x) {" << QStringList{} << QList<int>{};
        // The brace need not follow the parentheses directly: the call f() earlier on the line is
        // taken as the head.
        QTest::newRow("call then brace") << "f(); x = {" << QStringList{"f"} << QList<int>{0};
        QTest::newRow("short comment") << "/* c */ #define X 1" << QStringList{"X"} << QList<int>{0};
        QTest::newRow("block comment") << "/* a\n#define Y 1\n*/" << QStringList{} << QList<int>{};
        QTest::newRow("line comment") << "// #define Z 1" << QStringList{} << QList<int>{};
        QTest::newRow("opener closes") << "/*/ #define Q 1\n*/ #define R 2" << QStringList{"Q", "R"} << QList<int>{0, 1};
        QTest::newRow("comment spans lines") << "x /* a\n b */ #define S 1" << QStringList{"S"} << QList<int>{1};
        // The parentheses are matched from the outside, so the name is g and not the parameter f.
        QTest::newRow("nested parens") << "static int g(int (*f)(int))  {" << QStringList{"g"} << QList<int>{0};
        QTest::newRow("while") << "while (1) {" << QStringList{} << QList<int>{};
        QTest::newRow("no head") << "x = 1;\n{" << QStringList{} << QList<int>{};
        // The name is listed once per definition, but the hash holds a single line for it, that of
        // the last, so both lookups give 1.
        QTest::newRow("twice") << "#define A 1\n#define A 2" << QStringList{"A", "A"} << QList<int>{1, 1};
    }
    void parseDefines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, lines);
        QHash<QString, int> lineOf;
        const QVector<QString> found = KTProject::parseDefines(text.split('\n').toVector(), lineOf);
        QCOMPARE(QStringList(found.toList()), names);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(lineOf.value(names.at(i)), lines.at(i));
    }

    void addSourceAndHeader()
    {
        const QString dir = work.path() + "/add";
        writeFile(dir + "/gen.c", "#define GEN 1\n");
        FakeHost host;
        KTProject p(&host);
        p.setPath(dir);
        p.addCSource("gen.c");
        // Adding the same file again must not list it twice.
        p.addCSource("gen.c");
        // This header was never written to disk and is added all the same.
        p.addHeader("gen.h");
        QCOMPARE(p.cSources, QVector<QString>{"gen.c"});
        QCOMPARE(p.headers, QVector<QString>{"gen.h"});
        QCOMPARE(p.getHeaderDefines().value("gen.c"), QStringList{"GEN"});
        // An added source joins the project's files but not the entries that mirror the text.
        QVERIFY(p.cSourceEntries.isEmpty());
        p.addLibrary("CORE");
        p.addLibrary("CORE");
        p.addLibrary("core");
        QCOMPARE(p.libraries, (QVector<QString>{"CORE", "core"}));
    }

    // ---- per-file queries ----

    void lineAddress_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("lineAfter");
        // A line without code takes the address of the next line that has one, and the caller's
        // line number moves there with it.
        QTest::newRow("2 moves to 4") << 2 << false << "a4" << 4;
        QTest::newRow("4 stays") << 4 << false << "a4" << 4;
        QTest::newRow("5 moves to 9") << 5 << false << "b9" << 9;
        // No later line has an address, so the line number stays where it was.
        QTest::newRow("10 none") << 10 << false << "" << 10;
        QTest::newRow("0 untouched") << 0 << false << "" << 0;
        QTest::newRow("11 untouched") << 11 << false << "" << 11;
        QTest::newRow("next of 3") << 3 << true << "a4" << 4;
        // The step to 11 is taken before the search, and 11 is kept although no address is found.
        QTest::newRow("next of 10") << 10 << true << "" << 11;
    }
    void lineAddress()
    {
        QFETCH(int, line);
        QFETCH(bool, next);
        QFETCH(QString, address);
        QFETCH(int, lineAfter);
        FakeHost host;
        KTProject p(&host);
        // The brackets and the dot would mean something else in a regular expression, so this
        // shows that the folder is taken off as plain text.
        p.setPath("C:/work/p(1).x");
        QVector<QString> table(11);
        table[4] = "a4";
        table[9] = "b9";
        RecordSetup::inUse(p).lineAddresses.insert("main.c", table);
        // lineAddress() is given the full path and nextLineAddress() the path inside the project;
        // both have to reach the entry "main.c".
        const QString file = next ? "main.c" : "C:/work/p(1).x/main.c";
        QCOMPARE(next ? p.nextLineAddress(file, line) : p.lineAddress(file, line), address);
        QCOMPARE(line, lineAfter);
    }

    void perFileQueries()
    {
        FakeHost host;
        KTProject p(&host);
        p.setPath("C:/work/p(1).x");
        p.debugFiles.insert("main.c", 0);
        QVERIFY(p.isDebugFile("C:/work/p(1).x/main.c"));
        QVERIFY(p.isDebugFile("main.c"));
        // The same file name in another folder is not this project's file.
        QVERIFY(!p.isDebugFile("C:/work/q/main.c"));
        QVERIFY(!p.isDebugFile(""));
        RecordSetup::inUse(p).assemblyLines["main.c"].insert(3, 17);
        QCOMPARE(p.assemblyLine("C:/work/p(1).x/main.c", 3), 17);
        // 0 means that the line, or as below the file, has no assembly line.
        QCOMPARE(p.assemblyLine("main.c", 4), 0);
        QCOMPARE(p.assemblyLine("other.c", 3), 0);
        RecordSetup::inUse(p).assemblyTexts.insert("main.c", "listing");
        QCOMPARE(p.assemblyText("C:/work/p(1).x/main.c"), QString("listing"));
        QCOMPARE(p.assemblyText("x.c"), QString());
        // The key is stored with the ring as a separate character, while the lookup gives it as
        // one. isDefined() has to bring the name into the same form to find it.
        RecordSetup::inUse(p).defines.insert(QString("A\u00c5").normalized(QString::NormalizationForm_D), "1");
        QVERIFY(p.isDefined("A\u00c5"));
        QVERIFY(!p.isDefined("B"));
        // Fills in the names of the basic C types, which are then matched with their case.
        p.baseTypes();
        QVERIFY(p.isType("int"));
        QVERIFY(!p.isType("Int"));
        RecordSetup::inUse(p).textAddresses.insert("main.c", "10000040");
        QCOMPARE(p.fileTextAddress("main.c"), QString("10000040"));
        QCOMPARE(p.fileTextAddress("x.c"), QString());
    }

    void findInclude()
    {
        const QString dir = work.path() + "/inc";
        writeFile(dir + "/two/h.h");
        writeFile(dir + "/three/h.h");
        writeFile(dir + "/three/sub/x.h");
        // A folder whose name looks like a header; the search must not return it.
        QDir().mkpath(dir + "/two/folder.h");
        FakeHost host;
        KTProject p(&host);
        // The order decides: "one" does not exist and is passed over, and "two" comes before
        // "three", so its h.h wins.
        p.includeDirs = {dir + "/one/", dir + "/two/", dir + "/three/"};
        QCOMPARE(p.findInclude("h.h"), dir + "/two/h.h");
        QCOMPARE(p.findInclude("sub/x.h"), dir + "/three/sub/x.h");
        QCOMPARE(p.findInclude("folder.h"), QString());
        // The name is expected without its brackets; they are not taken off here.
        QCOMPARE(p.findInclude("<h.h>"), QString());
        QCOMPARE(p.findInclude("none.h"), QString());
    }

    void openIncludedHeaders()
    {
        const QString dir = work.path() + "/openinc";
        writeFile(dir + "/main.c");
        writeFile(dir + "/a.h");
        writeFile(dir + "/b.h");
        FakeHost host;
        KTProject p(&host);
        p.setPath(dir);
        p.includeDirs = {dir + "/"};
        // gone.c has no lines in the host, so it counts as not open and is passed over.
        p.cSources = {"main.c", "gone.c"};
        host.editorLines.insert(dir + "/main.c", {"#include \"a.h\"", "#include <b.h>", "#include \"b.h\"",
                                                   "#include \"none.h\""});
        // An empty entry makes b.h count as open in an editor already, so it must not be opened
        // again. Of the others only a.h exists.
        host.editorLines.insert(dir + "/b.h", {});
        p.openIncludedHeaders();
        QCOMPARE(host.openedFiles, QStringList{dir + "/a.h"});
    }

    // ---- clocks ----

    void checkClocks_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<int>("xtal");
        QTest::addColumn<int>("pll");
        QTest::addColumn<int>("mcu");
        QTest::addColumn<bool>("mode");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("divider");
        QTest::addColumn<int>("warnings");
        // T4 has no clock check: the same crystal and PLL values bring a warning for T5 in a later
        // row, but none here.
        QTest::newRow("T4 untouched") << "T4" << 8 << 400 << 7 << false << 0 << 0 << 0;
        // 96 / 3 = 32 is more than the largest ratio of 16, so the divider stays at 0 and one
        // warning is given.
        QTest::newRow("T5 core 32x below PLL") << "T5" << 8 << 96 << 3 << false << 0 << 0 << 1;
        // 100 / 8 = 12.5 counts as 12 and gives the same code as 96 / 8. 100 / 25 = 4 gives
        // divider 2.
        QTest::newRow("remainder dropped") << "T5" << 8 << 100 << 25 << false << 0 << 2 << 0;
        // 12 / 12 = 1 is an odd ratio, which sets the mode. 12 / 6 = 2 gives divider 3, one more
        // than a ratio of 4 does.
        QTest::newRow("ratio 1") << "T5" << 12 << 12 << 6 << true << 4 << 3 << 0;
        QTest::newRow("too high") << "T5" << 8 << 400 << 25 << false << 10 << 0 << 1;
        // 17 is odd and sets the mode, but it has no code, so the code stays at 0 with one
        // warning.
        QTest::newRow("odd 17") << "T5" << 1 << 17 << 17 << true << 0 << 0 << 1;
        // 24 / 8 = 3 is odd and sets the mode; 24 / 3 = 8 gives divider 1.
        QTest::newRow("ratio 3") << "Y5" << 8 << 24 << 3 << true << 7 << 1 << 0;
        // 96 / 3 = 32 is even, so the mode is off; 96 / 6 = 16 is the largest ratio and gives
        // divider 0 without a warning.
        QTest::newRow("ratio 32") << "Y5" << 3 << 96 << 6 << false << 10 << 0 << 0;
    }
    void checkClocks()
    {
        QFETCH(QString, tech);
        QFETCH(int, xtal);
        QFETCH(int, pll);
        QFETCH(int, mcu);
        QFETCH(bool, mode);
        QFETCH(int, code);
        QFETCH(int, divider);
        QFETCH(int, warnings);
        FakeHost host;
        KTProject p(&host);
        p.parseText(QString("TECH = %1\nXTAL_FREQ = %2\nPLL_FREQ = %3\nMCU_FREQ = %4\n")
                        .arg(tech).arg(xtal).arg(pll).arg(mcu));
        QCOMPARE(p.getPllMode(), mode);
        QCOMPARE(p.getPllCode(), code);
        QCOMPARE(p.getMcuDivider(), divider);
        QCOMPARE(host.errors.size(), warnings);
        // The frequency stays as the text gave it: a warning corrects nothing.
        QCOMPARE(p.getPllFreq(), pll);
    }
};

// FakeHost owns a text widget, which needs the application object that this macro creates before
// the tests run.
QTEST_MAIN(TestProject)
#include "test_project.moc"
