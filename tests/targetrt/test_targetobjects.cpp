// Checks on the cross-built MCU runtime: object format, exported symbols,
// no unaligned-access instructions, the start-up layout, the example images,
// and a build of each example project the way the IDE builds it from the
// installation folder.
#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The installation is found through the environment at run time, while the build folder is
// compiled in.
QString installDir() { return qEnvironmentVariable("TARVIK_INSTALL"); }
QString tool(const QString &name) { return installDir() + "/compiler/bin/mips-elf-" + name; }
QString buildDir() { return QStringLiteral(KT_TARGET_BUILD); }

// ok needs both a normal exit and exit code 0, so a crashed tool counts as failed whatever it
// printed.
struct Run {
    bool ok;
    QString out, err;
};

// Runs a program to its end and collects both output streams. An empty dir leaves the working
// directory as it is.
Run run(const QString &program, const QStringList &args, const QString &dir = QString())
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    // The wait is limited to a minute so that a hanging tool fails one test instead of blocking
    // the run. waitForFinished() is also false for a program that could not be started, so that
    // case ends here as well.
    if (!p.waitForFinished(60000)) {
        p.kill();
        // After the kill, waits until the process is really gone, because QProcess must not be
        // destroyed while it still runs.
        p.waitForFinished();
        return {false, QString(), "timed out: " + program};
    }
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QString objdump(const QStringList &args)
{
    Run r = run(tool("objdump"), args);
    // A failed run gives an empty string. Tests that look for some text fail by themselves then; a
    // test that looks for the absence of text has to check for empty output first.
    return r.ok ? r.out : QString();
}

// Global symbols defined in an object (name -> section).
QMap<QString, QString> definedGlobals(const QString &file)
{
    // For an archive objdump lists the members one after the other, so the map holds the globals
    // of the whole library; of two equal names the later one stays.
    QMap<QString, QString> syms;
    const QStringList lines = objdump({"-t", file}).split('\n');
    // Matches a symbol table line such as "00000000 g     F .text 0000002c main": address, the g
    // for global, an optional type letter, section, size and name. Local symbols lack the g and
    // drop out.
    static const QRegularExpression re("^[0-9a-f]+ g\\s+\\S*\\s+(\\S+)\\s+[0-9a-f]+\\s+(\\S+)$");
    for (const QString &l : lines) {
        QRegularExpressionMatch m = re.match(l);
        if (m.hasMatch() && m.captured(1) != "*UND*")
            syms[m.captured(2)] = m.captured(1);
    }
    return syms;
}

QStringList runtimeFiles()
{
    // The installed objects and archives, the linked example images and two start-up objects from
    // the build folder, so the format rules are checked on what is delivered as well as on what is
    // linked from it.
    QStringList files;
    const QString lib = installDir() + "/lib/T4/";
    for (const QString &f : QDir(lib).entryList({"*.o", "*.a"}, QDir::Files))
        files << lib + f;
    for (const QString &ex : {"uartecho", "adcprint", "gpioblink", "hellodebug"})
        files << buildDir() + "/examples/" + ex + "/" + ex;
    files << buildDir() + "/startup/ktentryvec.o" << buildDir() + "/startup/ktentry4romload.o";
    return files;
}

// Address of a symbol in a linked image.
quint32 symbolAddress(const QString &image, const QString &name)
{
    // Takes any line whose last field is the name, local symbols included. The result is 0 when
    // the symbol is missing, which callers rule out with a range or a comparison.
    const QStringList lines = objdump({"-t", image}).split('\n');
    for (const QString &l : lines) {
        const QStringList f = l.simplified().split(' ');
        if (!f.isEmpty() && f.last() == name)
            return f.first().toUInt(nullptr, 16);
    }
    return 0;
}

}

class TestTargetObjects : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formatMips1LittleEndian();
    void noUnalignedAccess();
    void interruptBuildsExport_data();
    void interruptBuildsExport();
    void librariesExport();
    void contextLayout();
    void exampleImages_data();
    void exampleImages();
    void exampleProjectsBuildLikeTheIde_data();
    void exampleProjectsBuildLikeTheIde();
};

void TestTargetObjects::initTestCase()
{
    // When initTestCase() fails, Qt Test runs none of the other tests, so a wrong or unset
    // TARVIK_INSTALL is reported once here and not as a string of odd failures.
    QVERIFY2(QFileInfo::exists(tool("objdump")), qPrintable(tool("objdump")));
    QVERIFY(QFileInfo::exists(installDir() + "/lib/T4/libCORE.a"));
}

void TestTargetObjects::formatMips1LittleEndian()
{
    for (const QString &f : runtimeFiles()) {
        const QString head = objdump({"-p", f});
        QVERIFY2(head.contains("file format elf32-tradlittlemips"), qPrintable(f));
        QVERIFY2(head.contains("[mips1]"), qPrintable(f));
        QVERIFY2(!head.contains("[pic]") && !head.contains("[cpic]"), qPrintable(f));
    }
}

void TestTargetObjects::noUnalignedAccess()
{
    // The four halves of the MIPS unaligned load and store pairs. The white space on both sides
    // keeps the pattern from matching inside a symbol name.
    static const QRegularExpression split("\\s(lwl|lwr|swl|swr)\\s");
    for (const QString &f : runtimeFiles()) {
        const QString dis = objdump({"-d", f});
        // Needed because an empty listing contains no such instruction either and would pass.
        QVERIFY2(!dis.isEmpty(), qPrintable(f));
        QRegularExpressionMatch m = split.match(dis);
        QVERIFY2(!m.hasMatch(), qPrintable(f + ": " + m.captured(0)));
    }
}

void TestTargetObjects::interruptBuildsExport_data()
{
    QTest::addColumn<QString>("object");
    // True for the builds that contain the monitor. The test uses it in both directions: the
    // monitor's functions must be there, or must all be absent.
    QTest::addColumn<bool>("monitor");
    QTest::newRow("busmontrap") << "busmontrap.o" << true;
    QTest::newRow("montrap") << "montrap.o" << true;
    QTest::newRow("interrupt") << "interrupt.o" << false;
    QTest::newRow("bustrap") << "bustrap.o" << false;
    QTest::newRow("older plain build") << "intold.o" << false;
}

void TestTargetObjects::interruptBuildsExport()
{
    QFETCH(QString, object);
    QFETCH(bool, monitor);
    const QMap<QString, QString> syms = definedGlobals(installDir() + "/lib/T4/" + object);
    // These belong to every build. value() gives an empty string for a missing symbol, so the
    // compare covers both presence and section.
    for (const QString &s : {"flashWrite", "flashErase", "getMAC", "setMAC", "_Uart_sync", "sys_init", "interrupt"})
        QVERIFY2(syms.value(s) == ".text", qPrintable(s));
    QCOMPARE(syms.value("__mac_id"), QString(".sdata"));
    // Compared with the flag, not merely required: a monitor function that turns up in a build
    // without monitor is a failure too.
    for (const QString &s : {"gdb", "_w_func", "_r_func", "_R_func", "_s_func", "_l_func", "_j_func",
                             "_S_func", "_ProbeConn_func"})
        QVERIFY2(syms.contains(s) == monitor, qPrintable(s));
    // __mac_id starts as 0x20
    QVERIFY(objdump({"-s", "-j", ".sdata", installDir() + "/lib/T4/" + object}).contains(" 0000 20"));
}

void TestTargetObjects::librariesExport()
{
    const QString lib = installDir() + "/lib/T4/";
    // Names are part of the interface that projects link against, so renaming or dropping one of
    // them in the library breaks this test first.
    const QMap<QString, QString> core = definedGlobals(lib + "libCORE.a");
    for (const QString &s : {"getch", "kbhit", "read_uart", "putc_uart", "outbyte", "puts", "getnum", "xtoa",
                             "CommSendHead", "CommSendTail", "CommRecvHead", "CommRecvTail", "CommSend",
                             "CommRecv", "probe_setup", "uart0_put8", "uart1_get8", "uart_phase_sync"})
        QVERIFY2(core.contains(s), qPrintable(s));
    const QMap<QString, QString> runtime = definedGlobals(lib + "libRUNTIME.a");
    // probe_setup is expected in libCORE above and must stay out of libRUNTIME.
    QVERIFY(runtime.contains("CommSendValue") && !runtime.contains("probe_setup"));
    const QMap<QString, QString> later = definedGlobals(lib + "libRUNTIME2.a");
    for (const QString &s : {"sys_clock_get", "sys_clock_set", "bus_clock_get", "bus_div_set", "sys_setup",
                             "uart_putc", "uart_set_baud", "putc0", "puts0", "readhex", "tohex", "adc_read",
                             "delay", "ram_clear", "xtal_mhz"})
        QVERIFY2(later.contains(s), qPrintable(s));
}

void TestTargetObjects::contextLayout()
{
    // The interrupt frame is 108 bytes. Registers at, a0 and t7 are numbers 1, 4 and 15 and lie at
    // 12 + 4 * number, which gives 16, 28 and 72. Code that reads the saved context depends on
    // these offsets, so changing one in the assembly means changing its readers as well. The tabs
    // are those of objdump's listing.
    const QString isr = objdump({"-d", buildDir() + "/startup/ktisr.o"});
    for (const QString &insn : {"addiu\tsp,sp,-108", "sw\tat,16(sp)", "sw\ta0,28(sp)", "sw\tt7,72(sp)",
                                "sw\tt9,80(sp)", "sw\tra,84(sp)", "sw\tk0,88(sp)", "sw\ts8,100(sp)",
                                "sw\tk0,8184(k1)", "jr\tk0", "rfe"})
        QVERIFY2(isr.contains(insn), qPrintable(insn));
    const QString rom = objdump({"-t", buildDir() + "/startup/ktentry4romload.o"});
    // init_entry has to stay at offset 0x2C of the code; the IDE build test below hands the flash
    // converter an entry at the target address plus the same 0x2C.
    QVERIFY(rom.contains(QRegularExpression("0000002c g\\s+\\.text\\s+00000000 init_entry")));
}

void TestTargetObjects::exampleImages_data()
{
    QTest::addColumn<QString>("name");
    // Tells which symbol lies at the start of the image, 0x10000000: main, or the start-up's
    // entry.
    QTest::addColumn<bool>("mainFirst");
    QTest::newRow("uartecho") << "uartecho" << true;
    QTest::newRow("adcprint") << "adcprint" << true;
    QTest::newRow("gpioblink") << "gpioblink" << true;
    QTest::newRow("hellodebug") << "hellodebug" << false;
}

void TestTargetObjects::exampleImages()
{
    QFETCH(QString, name);
    QFETCH(bool, mainFirst);
    const QString image = buildDir() + "/examples/" + name + "/" + name;
    const quint32 entry = symbolAddress(image, "entry");
    // The start address in the file header must be the entry symbol, also where main comes first
    // in memory.
    QVERIFY(objdump({"-f", image}).contains(QString("start address 0x%1").arg(entry, 8, 16, QChar('0'))));
    QCOMPARE(symbolAddress(image, mainFirst ? "main" : "entry"), 0x10000000u);
    // stack and data in RAM, below the reserved words
    const quint32 stack = symbolAddress(image, "_stack_top");
    QVERIFY(stack > 0x01000000u && stack <= 0x01001FC0u);
    // The data must end at or below the top of the stack.
    QVERIFY(symbolAddress(image, "_end") <= stack);
    const QString dis = objdump({"-d", image});
    if (mainFirst) {
        // The instruction at entry + 0x1C is fixed: in 080006a5 the low 26 bits are 0x6a5, times
        // four 0x1a94, and with the upper address bits of the jump itself this is 10001a94.
        const QString jump = QString::number(entry + 0x1C, 16) + ":\t080006a5 \tj\t10001a94";
        QVERIFY2(dis.contains(jump), qPrintable(jump));
    } else {
        // The boot ROM's exception vector at +0x0C goes on to kt_isr; linked
        // without the interrupt service routine, to the start-up's own return.
        const quint32 isr = symbolAddress(image, "kt_isr");
        QVERIFY(isr != 0 && isr == symbolAddress(image, "kt_no_isr"));
        // Builds the expected listing line. A j instruction is 0x08000000 plus the word index
        // within the 256 MB region: a target of 0x10000040 would give 0x40 / 4 = 0x10 and so
        // 08000010.
        const QString jump = QString("%1:\t%2 \tj\t%3 <kt_isr>")
                                 .arg(entry + 0xC, 0, 16)
                                 .arg(0x08000000u | ((isr & 0x0FFFFFFFu) >> 2), 8, 16, QChar('0'))
                                 .arg(isr, 0, 16);
        QVERIFY2(dis.contains(jump), qPrintable(jump));
    }
    QFileInfo bin(image + ".bin");
    QVERIFY(bin.exists() && bin.size() > 0x100);
}

void TestTargetObjects::exampleProjectsBuildLikeTheIde_data()
{
    QTest::addColumn<QString>("project");
    QTest::newRow("uartecho") << "basic/uartecho";
    QTest::newRow("adcprint") << "basic/adcprint";
    QTest::newRow("gpioblink") << "basic/gpioblink";
    QTest::newRow("hellodebug") << "debug/hellodebug";
}

// The commands of the IDE's build for a T4 project: start-up sources by load
// type, the interrupt and ktinit modules, the project's C sources, then a
// link with the default options and the project's libraries.
void TestTargetObjects::exampleProjectsBuildLikeTheIde()
{
    QFETCH(QString, project);
    const QString inst = installDir();
    const QString folder = inst + "/example/" + project;
    // The part after the slash names the project file, the target and the output alike.
    const QString name = project.section('/', 1);
    QFile tvk(folder + "/" + name + ".tvk");
    QVERIFY(tvk.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QStringList> keys;
    // Reads the project file as key = value lines and skips comment lines. The value is split at
    // white space into a list, so "A = b c" gives b and c; a key that is absent gives an empty
    // list later.
    for (const QString &line : QString::fromUtf8(tvk.readAll()).split('\n')) {
        if (line.trimmed().startsWith("//") || !line.contains('='))
            continue;
        keys[line.section('=', 0, 0).trimmed()] = line.section('=', 1).simplified().split(' ');
    }
    QCOMPARE(keys.value("TECH"), QStringList{"T4"});
    QCOMPARE(keys.value("TARGET"), QStringList{name});
    QVERIFY(QFileInfo::exists(folder + "/readme.txt") && QFileInfo::exists(folder + "/index.html"));

    // Objects and image go to a temporary folder that is removed with this variable, so the
    // installation is not written to by the compile and link steps.
    QTemporaryDir out;
    const QString src = inst + "/src/T4/";
    // A FLASH project needs only the vector start-up; other load types take the ROM-load entry
    // together with the interrupt service routine and the I/O module.
    const QStringList startup = keys.value("LOADTYPE") == QStringList{"FLASH"}
        ? QStringList{"ktentryvec.s"} : QStringList{"ktentry4romload.s", "ktisr.s", "ktio.s"};
    const QStringList include = {"-I", inst + "/include/T4", "-I", inst + "/include/std",
                                 "-I", inst + "/include/core", "-I", folder + "/"};
    // -G 0 keeps data out of the small-data section, and -adhls makes the assembler print a
    // listing to standard output.
    QStringList cflags = {"-EL", "-DPRT_UART", "-msoft-float", "-march=mips1", "-std=gnu99", "-G", "0", "-c",
                          "-Wa,-adhls"};
    // A project without the key is optimised as well, since an empty list differs from NONE.
    if (keys.value("OPTIMIZE") != QStringList{"NONE"})
        cflags << "-O2";
    QStringList objects;
    // Runs one tool in the project folder. A step that went through gives an empty string,
    // otherwise its errors and the last 400 characters of output, because listing and link map are
    // long. Error text counts as failure even with exit code 0.
    auto step = [&](const QString &program, const QStringList &args) {
        Run r = run(program, args, folder);
        return r.ok && !r.err.contains(" error:") && !r.err.contains("undefined reference")
            ? QString() : r.err + r.out.right(400);
    };
    for (const QString &s : startup) {
        const QString obj = out.filePath(QString(s).replace(".s", ".o"));
        const QString err = step(tool("as"), {"-EL", "-msoft-float", "-o", obj, src + s});
        QVERIFY2(err.isEmpty(), qPrintable(s + ": " + err));
        // The list is handed to the linker in this order, start-up first, and ld places sections
        // of the same name in the order of its input files.
        objects << obj;
    }
    QStringList csources = {src + "interrupt.c", src + "ktinit.c"};
    for (const QString &c : keys.value("C_SOURCES"))
        csources << folder + "/" + c;
    for (const QString &c : csources) {
        const QString obj = out.filePath(QFileInfo(c).completeBaseName() + ".o");
        const QString err = step(tool("gcc"), cflags + include + QStringList{"-o", obj, c});
        QVERIFY2(err.isEmpty(), qPrintable(c + ": " + err));
        objects << obj;
    }
    // -s strips the symbols, so this image can be checked by its header only and not with
    // symbolAddress(). -M prints the map to standard output.
    QStringList link = {"-EL", "-eentry", "-s", "-N", "-Ttext", keys.value("TARGET_ADDRESS").value(0),
                        "-M", "-o", out.filePath(name)};
    link << objects << "-L" << inst + "/lib/T4";
    // The libraries follow the objects because ld takes from an archive only the members needed by
    // what it has already seen.
    for (const QString &l : keys.value("LIBRARY"))
        link << "-l" << l;
    const QString err = step(tool("ld"), link);
    QVERIFY2(err.isEmpty(), qPrintable("link: " + err));
    // Only hellodebug has its entry at the start of the image; the other examples have main there,
    // so for them the condition holds by the name.
    QVERIFY(objdump({"-f", out.filePath(name)}).contains("start address 0x10000000")
            || name != "hellodebug");

    // The image, with the converter the IDE picks for a T4 project on a UART
    // connection: flashconvert for FLASH, convert otherwise.
    const bool flash = keys.value("LOADTYPE") == QStringList{"FLASH"};
    const QString converter = inst + "/bin/" + (flash ? "flashconvert" : "convert");
    // The converters are optional in an installation. The test then ends as passed, with the
    // compile and link steps checked.
    if (!QFileInfo::exists(converter)) {
        qInfo("no %s in the installation: image conversion not tried", qPrintable(converter));
        return;
    }
    const QString address = keys.value("TARGET_ADDRESS").value(0);
    // The entry for the flash converter, in hex without prefix: 10000000 gives 1000002c.
    const QString entry = QString::number(address.toUInt(nullptr, 16) + 0x2C, 16);
    const QStringList args = flash
        ? QStringList{"-p", "-c", address, "-u", entry, "-x", "8", "-d", "0", "-r", "0", "-m", "0",
                      out.filePath(name)}
        : QStringList{"-m", out.filePath(name)};
    Run conv = run(converter, args, folder);
    QVERIFY2(conv.ok, qPrintable(conv.err));
    // The converter puts its result beside the input, with .bin added to the name.
    QVERIFY(QFileInfo(out.filePath(name) + ".bin").size() > 0);
}

QTEST_GUILESS_MAIN(TestTargetObjects)
#include "test_targetobjects.moc"
