// The command line: lines typed into the real command field of the main window,
// run against the simulated MCU on a pseudo-terminal. For each line: the bytes
// the MCU receives, the text printed, and the setting it leaves behind.
#include "monitorrig.h"
#include "recordsetup.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "console.h"
#include "globals.h"
#include "ktcommandline.h"
#include "persona_bootrom.h"
#include "persona_monitor.h"
#include "projectsettings.h"
#include "tablewindow.h"

namespace {

// A setting of the window after a line, as text.
QString setting(Tarvik* w, const QString& key)
{
    // The result is text so that it can be compared directly with the part after "=" in the rows
    // of commands_data(). Numbers and flags come out in decimal, so a set flag reads "1" and a
    // cleared one "0".
    if (key == "writeAck") return QString::number(w->writeAck);
    if (key == "portId") return QString::number(w->portId);
    if (key == "recvPortId") return QString::number(w->recvPortId);
    if (key == "romStandalone") return QString::number(w->romStandalone);
    if (key == "uartSync") return QString::number(w->uartSync);
    if (key == "loadMode") return QString::number(w->loadMode);
    if (key == "brp") return w->brp;
    if (key == "uartDebug") return QString::number(w->uartDebug);
    if (key == "debugMessages") return QString::number(w->debugMessages);
    if (key == "interruptFlag") return QString::number(w->interruptFlag);
    if (key == "mcuState") return QString::number(w->mcuState);
    if (key == "connectionKind") return QString::number(w->connectionKind);
    // buildForRom, like editorFont below, is a global and not a field of the window. It outlives
    // the window of one row, which is why commands() puts both back before it builds the next rig.
    if (key == "buildForRom") return QString::number(buildForRom);
    if (key == "technology") return w->technology;
    if (key == "sportOutput") return QString::number(w->sportOutput);
    if (key == "logOutput") return QString::number(w->logOutput);
    if (key == "font") return QString::number(editorFont.pointSize());
    if (key == "loadAddress") return w->loadAddress;
    // A key missing from this list comes back as a text that equals no expected value, so a
    // mistyped key in a table row fails its comparison instead of passing unnoticed.
    return "unknown key " + key;
}

// Types a line into the command field and presses Return.
void type(Tarvik* w, const QString& line)
{
    // setText() replaces whatever the field held. The key event is delivered before keyClick()
    // returns, so the callers can look at the output and the settings right after type().
    w->ui->lineEdit->setText(line);
    QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
}

// What the line printed after its echo (the first line of the pane).
QString printedAfter(MonitorRig& r)
{
    // The cut falls after the first newline of the whole pane, so the pane has to be cleared
    // before the line is typed; otherwise older text is taken for the echo. With no newline at
    // all, indexOf() gives -1 and the whole text is returned.
    const QString all = r.output();
    return all.mid(all.indexOf('\n') + 1);
}

// The program halted in main: its source, parsed for types and declarations
// as a project parse does, and the addresses a build would give its variables.
const char* const HaltedSource =
    "struct point { short x; short y; };\n"
    "struct config { int mode; unsigned char name[4]; unsigned flag : 3; unsigned level : 4; };\n"
    "int count;\n"
    "int total;\n"
    "static char c;\n"
    "unsigned char buf[8];\n"
    "struct config cfg;\n"
    "struct point pts[3];\n"
    "int main(void)\n"
    "{\n"
    "    int loc = 0;\n"
    "    int total = 1;\n"
    "    static int calls;\n"
    "    return loc + total;\n"
    "}\n";

} // namespace

// Each test builds its own rig and simulated MCU, types lines with type(), and then looks at up to
// four places: the bytes the peer received, the output pane, the fields of the window or project,
// and the message boxes the rig recorded. Slots ending in _data fill the table for the slot of the
// same name, which QtTest then runs once per row. Only the globals buildForRom and editorFont
// carry over from one test to the next.
class TestCommandLine : public QObject
{
    Q_OBJECT

    // A target halted in main of the project above, its saved context in RAM.
    static void haltedTarget(MonitorRig& r, MonitorPersona& mcu, const QTemporaryDir& dir)
    {
        // State 3 is the halt: p, set var and mon work in it, while variablesNeedTheHalt() shows
        // them refused in state 2.
        QVERIFY(r.attach(&mcu, 3));
        // The technology file supplies the register names and the memory map that rows such as "p
        // /x UART0_CTRL" and "mon add beef" depend on.
        r->readTechFile(installDir + "/technology/T4.tech");
        r.useProject("T4");
        KTProject* p = r->project;
        QFile source(dir.filePath("main.c"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(HaltedSource);
        // Closing writes the buffered text to disk, which has to happen before the parser opens
        // the file by its name.
        source.close();
        // The source is listed by its bare name, so the project path has to be the temporary
        // folder that holds it.
        p->setPath(dir.path());
        p->cSources = {"main.c"};
        // Types come before declarations: cfg and pts can be resolved to members and elements only
        // when struct config and struct point are known.
        p->baseTypes();
        QStringList parsed;
        p->parseCSource("main.c", parsed);
        // The list is emptied between the two passes, so the second one starts without the entries
        // the first one left for main.c.
        parsed.clear();
        p->parseDeclarations("main.c", parsed);
        // A macro lives in the project and not on the target, so "p LIMIT" prints 64 with nothing
        // sent, even while the program runs.
        RecordSetup::inUse(*p).defines["LIMIT"] = "64";

        // Without this flag the tables count as missing: watchList() clears it at its end and gets
        // "Project not load, or not compiled for debug".
        RecordSetup::inUse(*p).debugTablesValid = true;
        // This is the address of the first code word. Word n of the table stands at 10000000 + 4 *
        // n, so the halt at 10000004 is word 1.
        p->setTargetAddress("10000000");
        RecordSetup::inUse(*p).functions = {FunctionRecord{"main", "main.c", 9, 14, "10000000", "1000000c"}};
        CodeWordRecord word;
        word.fileIndex = 0;
        word.line = 11;
        word.functionIndex = 0;
        RecordSetup::inUse(*p).codeWords = {word, word, word, word};
        // The keys are source file, function and name, and the value is hexadecimal without 0x. An
        // empty file and function mean a global, a file alone means a static of that source, and a
        // file with a function means something declared inside it.
        RecordSetup::inUse(*p).variables[""][""]["count"] = "1000010";
        RecordSetup::inUse(*p).variables[""][""]["total"] = "1000014";
        // The address is not a multiple of 4: c is byte 3 of the word at 1000020, so reading it
        // takes an aligned read and a shift, and writing it must keep the other three bytes.
        RecordSetup::inUse(*p).variables["main.c"][""]["c"] = "1000023";
        // From the types, mode lies at 1000030, name at 1000034 to 1000037, and the bit fields
        // flag and level share the word at 1000038.
        RecordSetup::inUse(*p).variables[""][""]["cfg"] = "1000030";
        RecordSetup::inUse(*p).variables[""][""]["buf"] = "1000040";
        // An element is two shorts, 4 bytes, so pts[1] is at 1000054 and pts[2] at 1000058, with y
        // two bytes after x.
        RecordSetup::inUse(*p).variables[""][""]["pts"] = "1000050";
        // For a local the value is an offset into the frame, not an address. With the frame base
        // 1001c00 poked below, loc is at 1001c08 and main's total at 1001c0c.
        RecordSetup::inUse(*p).variables["main.c"]["main"]["loc"] = "8";
        RecordSetup::inUse(*p).variables["main.c"]["main"]["total"] = "c";
        RecordSetup::inUse(*p).variables["main.c"]["helper"]["i"] = "4";     // a local of another function
        RecordSetup::inUse(*p).variables["other.c"][""]["hidden"] = "1000060"; // a static of another source
        // A static of main by its own name; its symbol is the compiler's "calls.0".
        RecordSetup::inUse(*p).variables["main.c"]["main"]["calls"] = "1000018";
        // "calls" sits in the same table as the frame offsets but holds a full address. This
        // symbol marks it as a static of main, so that 1000018 is used as it stands and not added
        // to the frame base.
        DataSymbol calls;
        calls.section = ".bss";
        calls.offset = "18";
        calls.scope = DataSymbol::Function;
        calls.function = "main";
        calls.variable = "calls";
        RecordSetup::inUse(*p).dataSymbols["main.c"]["calls.0"] = calls;
        // The halt is set by hand, not reached by running. Its address has to agree with the saved
        // pc poked below and with the code word table, or the lookup of locals would start from
        // another function.
        r->stopLocation.address = "10000004";
        r->stopLocation.file = "main.c";
        r->stopLocation.line = 11;   // as the halt is located: the word's line

        // Poking goes straight into the simulated memory and sends nothing over the link, so rows
        // that expect "none" on the wire still start from an empty record.
        mcu.memory.poke(0x01001ff8, 0x10000004); // the halted pc
        mcu.memory.poke(0x01001ff4, 1);          // nesting count
        // The context pointer leads to the saved registers: $v0 is found at 1001e00 + 14 and the
        // frame base at 1001e00 + 64, both offsets hexadecimal.
        mcu.memory.poke(0x01001ff0, 0x01001e00); // the context
        mcu.memory.poke(0x01001e14, 0x1234);     // $v0
        mcu.memory.poke(0x01001e64, 0x01001c00); // frame base
        mcu.memory.poke(0x01001c08, 42);         // loc
        mcu.memory.poke(0x01001c0c, 5);          // main's total
        // All bits set tells signed from unsigned output: a plain p gives -1, /x gives 0xffffffff.
        mcu.memory.poke(0x01000010, 0xffffffff); // count
        // The global and main's local share the name total but hold 9 and 5, so the value printed
        // tells which of the two was found.
        mcu.memory.poke(0x01000014, 9);          // the global total
        mcu.memory.poke(0x01000018, 3);          // main's static calls
        // As a signed char 0xab is 171 - 256 = -85, which is what p prints. The Variables view
        // shows the same byte as hexadecimal ab.
        mcu.memory.poke(0x01000020, 0xab000000); // c in the top byte
        mcu.memory.poke(0x01000030, 0x80000001); // cfg.mode
        mcu.memory.poke(0x01000034, 0x64636261); // cfg.name
        // The low byte 2d is 0010 1101 in binary. flag takes bits 0 to 2, 101 = 5; level takes
        // bits 3 to 6, 0101 = 5. The set bits above make a missing mask show up as a much larger
        // number.
        mcu.memory.poke(0x01000038, 0xffffff2d); // cfg.flag 5, cfg.level 5, the rest set
        mcu.memory.poke(0x01000040, 0x44332211); // buf[0..3]
        mcu.memory.poke(0x01000044, 0x88776655); // buf[4..7]
        mcu.memory.poke(0x01000054, 0x00030002); // pts[1]
        // x is the low half, 7, and y the high half, fffe. Printed with /x, y has to stay at 16
        // bits and not grow to fffffffe.
        mcu.memory.poke(0x01000058, 0xfffe0007); // pts[2]
        // This is the address the technology gives to UART0_CTRL. The value comes from the
        // register itself, not from the saved context.
        mcu.memory.poke(0x1f800004, 0x41);
        // Clearing comes last, so that the echo of the line under test becomes the first line of
        // the pane, as printedAfter() expects.
        r->clearOutputWindow();
    }

private slots:
    // QtTest runs this once before the other slots; if a check fails here, the remaining tests are
    // skipped.
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL"));
        buildForRom = 0;
    }

    // A row lists the situation first and the expectations after it. An empty wire means that no
    // byte may arrive; an empty "after" means that no setting is checked. Most rows with "ERR"
    // also expect an empty wire, since a refusal has to come before anything is sent.
    void commands_data()
    {
        QTest::addColumn<QString>("tech");      // project technology, empty: none
        QTest::addColumn<int>("state");         // MCU state before the line
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("wire");   // bytes the MCU receives
        QTest::addColumn<QString>("printed");   // text printed (contained), "-": nothing
        QTest::addColumn<QString>("after");     // key=value of a setting afterwards

        const QString none = "-";
        // empty lines and the command words
        QTest::newRow("empty") << "" << 1 << "" << QByteArray() << none << "";
        // A line of blanks and tabs counts as an empty line, not as an unknown command.
        QTest::newRow("blanks and tabs") << "" << 1 << "  \t " << QByteArray() << none << "";
        QTest::newRow("unknown") << "" << 1 << "nosuch" << QByteArray() << "ERR: unknown command\n\n" << "";
        // Command words are matched in their exact case, while register names and technology names
        // below are accepted in other cases too.
        QTest::newRow("case-sensitive") << "" << 1 << "Help commands" << QByteArray() << "ERR: unknown command" << "";

        // breakpoints
        QTest::newRow("dis with a trailing blank") << "" << 3 << "dis 1 " << QByteArray()
                                                   << "ERR: dis(able) should have one and only one parameter" << "";
        // A parameter that is no number gets the usage text. A number without an entry gets the
        // text naming it, as the next row shows.
        QTest::newRow("dis not a number") << "" << 3 << "dis x" << QByteArray() << "ERR: dis <breakpoint number>" << "";
        QTest::newRow("dis no such") << "" << 3 << "dis 4" << QByteArray() << "ERR: no breakpoint 4" << "";
        QTest::newRow("en alone") << "" << 3 << "en" << QByteArray()
                                  << "ERR: en(able) should have one and only one parameter" << "";
        QTest::newRow("en no such") << "" << 3 << "en 1" << QByteArray() << "ERR: no breakpoint 1" << "";
        QTest::newRow("b alone") << "" << 3 << "b" << QByteArray()
                                 << "ERR: b --set breakpoint should have one and only one parameter" << "";
        // A line number alone takes its file from the editor tab on show, and this rig has opened
        // none. breakpointCommands() covers the case with a tab.
        QTest::newRow("b line without editor") << "" << 3 << "b 12" << QByteArray()
                                               << "ERR: b <line> needs a file open in the editor" << "";
        // With a file in the text no editor is needed, so the line gets as far as the breakpoint
        // code. That code refuses it here, since neither a project nor debug tables are loaded.
        QTest::newRow("b reaches the breakpoints") << "" << 3 << "b main.c:12" << QByteArray()
                                                   << "ERR: fail to set breakpoint, please make sure the MCU" << "";
        QTest::newRow("del alone") << "" << 3 << "del" << QByteArray()
                                   << "ERR: del --delete breakpoint should have an id as parameter" << "";
        QTest::newRow("del not a number") << "" << 3 << "del x" << QByteArray()
                                          << "ERR: del --delete breakpoint should have an id as parameter" << "";
        // Leading blanks are dropped before the command word is looked up.
        QTest::newRow("info b, none") << "" << 3 << "   info b" << QByteArray() << none << "";
        // A trailing blank is not dropped: it makes a second, empty parameter, and the count of
        // parameters is then wrong.
        QTest::newRow("info b trailing blank") << "" << 3 << "info b " << QByteArray()
                                               << "ERR: info should have one and only one parameter" << "";
        QTest::newRow("info other") << "" << 3 << "info x" << QByteArray() << "ERR: info <b|port>" << "";
        // The number of ports depends on the machine that runs the test, so the expected text
        // begins after it.
        QTest::newRow("info port") << "" << 1 << "info port" << QByteArray() << " ports are detected:\n" << "";

        // project commands
        QTest::newRow("dump two words") << "" << 1 << "dump function" << QByteArray()
                                        << "ERR: dump function map" << "";
        QTest::newRow("dump without project") << "" << 1 << "dump function map" << QByteArray()
                                              << "ERR: dump function map: no project loaded" << "";
        // The missing option is reported before the missing project; the next row, with an option,
        // gets as far as the project check.
        QTest::newRow("convert alone") << "" << 1 << "convert" << QByteArray() << "ERR: convert <-p|-l|-i>" << "";
        QTest::newRow("convert without project") << "" << 1 << "convert -p" << QByteArray()
                                                 << "ERR: convert: no project loaded" << "";
        QTest::newRow("build ROM") << "" << 1 << "build ROM" << QByteArray() << none << "buildForRom=1";
        QTest::newRow("build") << "" << 1 << "build" << QByteArray() << none << "buildForRom=0";
        // A refused word leaves the setting at the 0 that commands() gave it.
        QTest::newRow("build other") << "" << 1 << "build RAM" << QByteArray() << "ERR: build [ROM]"
                                     << "buildForRom=0";

        // variables (the halted-target part is tested with the debugger)
        QTest::newRow("p alone") << "" << 3 << "p" << QByteArray()
                                 << "ERR: p should have a variable name with a format parameter" << "";
        QTest::newRow("mon alone") << "" << 3 << "mon add" << QByteArray()
                                   << "ERR: mon add/del <var name|address>" << "";
        QTest::newRow("mon other") << "" << 3 << "mon put x" << QByteArray()
                                   << "ERR: mon add/del <var name|address>" << "";

        // programs and technology
        QTest::newRow("load alone") << "" << 1 << "load" << QByteArray()
                                    << "ERR: load <file <address> <bin file>|tech <techname>>" << "";
        // "xyz" is no hexadecimal number. The "after" text ends at "=", which demands that the
        // load address is still empty, not that it goes unchecked.
        QTest::newRow("load file bad address") << "" << 1 << "load file xyz a.bin" << QByteArray()
                                               << "ERR: load <file <address> <bin file>|tech <techname>>"
                                               << "loadAddress=";
        QTest::newRow("l tech") << "" << 1 << "l tech T5" << QByteArray() << none << "technology=T5";
        // The file is found in either case, and the technology keeps the spelling as typed.
        QTest::newRow("load tech any case") << "" << 1 << "load tech y6" << QByteArray() << none << "technology=y6";
        QTest::newRow("load tech D6") << "" << 1 << "load tech D6" << QByteArray() << none << "technology=D6";
        // A name with a path in it is refused even though it would lead to an existing technology
        // file. The T4 left afterwards is the name commands() set before the line.
        QTest::newRow("load tech path") << "" << 1 << "load tech ../technology/T4" << QByteArray()
                                        << "ERR: load tech: unknown technology ../technology/T4" << "technology=T4";
        QTest::newRow("load tech unknown") << "" << 1 << "load tech Z9" << QByteArray()
                                           << "ERR: load tech: unknown technology Z9" << "technology=T4";
        // A jump goes out as "j", the address and a carriage return. It also moves the window to
        // state 2, the state in which the rows below treat the program as running.
        QTest::newRow("jump") << "" << 1 << "jump 10000000" << QByteArray("j10000000\r") << none << "mcuState=2";
        QTest::newRow("j with 0x") << "" << 1 << "j 0x10000000" << QByteArray("j10000000\r") << none << "";
        QTest::newRow("jump xyz") << "" << 1 << "jump xyz" << QByteArray() << "ERR: jump <address>" << "mcuState=1";
        // A refused jump must not change the state: the window would otherwise take the monitor
        // for a running program and refuse the reads that follow.
        QTest::newRow("jump outside memory") << "" << 1 << "jump 20000000" << QByteArray()
                                             << "ERR: jump: 20000000 lies outside the memory map" << "mcuState=1";
        // Registers are inside the memory map but hold no code, so they get a reason of their own
        // instead of "outside the memory map".
        QTest::newRow("jump to a register") << "" << 1 << "j 0x1f800004" << QByteArray()
                                            << "ERR: jump: 1f800004 is a register's address" << "mcuState=1";
        QTest::newRow("jump alone") << "" << 1 << "jump" << QByteArray() << "ERR: jump <address>" << "";

        // memory: the road follows the technology's memory map
        QTest::newRow("write flash") << "" << 1 << "write 10000000 1" << QByteArray("f10000000 1 1\r") << none << "";
        // Flash ends at 1001ffff, so 1001fffc is the last whole word that still takes the "f"
        // command.
        QTest::newRow("write last flash word") << "" << 1 << "w 1001fffc 2" << QByteArray("f1001fffc 1 2\r") << none
                                               << "";
        // The NRV range is written with "f" like the flash, where RAM and registers take "w".
        QTest::newRow("write NRV") << "" << 1 << "write 10200000 3" << QByteArray("f10200000 1 3\r") << none << "";
        // This is the first address after the flash, one word past the row that succeeds above.
        QTest::newRow("write past flash") << "" << 1 << "write 10020000 1" << QByteArray()
                                          << "ERR: write: 10020000 lies outside the memory map: RAM " << "";
        QTest::newRow("write erase word") << "" << 1 << "write 10300000 1" << QByteArray("w10300000 1 1\r") << none
                                          << "";
        // An address typed as a number keeps its letters as typed on the wire, here the capital F.
        QTest::newRow("write register") << "" << 1 << "write 1F800004 1" << QByteArray("w1F800004 1 1\r") << none
                                        << "";
        QTest::newRow("write 1F800000 is RAM") << "" << 1 << "write 1F800000 1" << QByteArray("w1F800000 1 1\r")
                                               << none << "";
        // The last word below the flash: the lower bound is checked as well as the upper one.
        QTest::newRow("write below flash") << "" << 1 << "write 0FFFFFFC 1" << QByteArray()
                                           << "ERR: write: 0FFFFFFC lies outside the memory map" << "";
        // The prefix is removed from the address and from the value, since the monitor's commands
        // carry bare hexadecimal digits.
        QTest::newRow("write 0x") << "" << 1 << "write 0x10000004 0x5" << QByteArray("f10000004 1 5\r") << none << "";
        QTest::newRow("write 0X") << "" << 1 << "write 0X1F800004 5" << QByteArray("w1F800004 1 5\r") << none << "";
        // A name is replaced by its address from the technology, which goes out in lower case. The
        // value 41 is hexadecimal and is sent as typed.
        QTest::newRow("write register name") << "" << 1 << "write UART0_CTRL 41" << QByteArray("w1f800004 1 41\r")
                                             << none << "";
        // A name the technology does not define is neither an address nor a register, so the usage
        // text is the answer.
        QTest::newRow("write unknown name") << "" << 1 << "write NOPE 1" << QByteArray()
                                            << "ERR: write <address> <value>" << "";
        QTest::newRow("write bad value") << "" << 1 << "write 1000 zz" << QByteArray() << "ERR: write <address> <value>"
                                         << "";
        QTest::newRow("write one word") << "" << 1 << "write 1000" << QByteArray() << "ERR: write <address> <value>"
                                        << "";
        // Without a count one word is asked for and the answer stands on a single line. Memory
        // that was not poked reads as 0.
        QTest::newRow("read") << "" << 1 << "read 01000000" << QByteArray("r01000000 1\r")
                              << "addr: 01000000 value: 0\n" << "";
        // With a count, even a count of 1, the layout changes: a heading with the count, then one
        // value on a line of its own for each word.
        QTest::newRow("r count") << "" << 1 << "r 01000000 2" << QByteArray("r01000000 2\r")
                                 << "addr: 01000000 count: 2\n  0\n  0\n" << "";
        // a register's address echoed as a typed one is: upper case
        QTest::newRow("read register by name") << "" << 1 << "read uart0_ctrl" << QByteArray("r1f800004 1\r")
                                               << "addr: 1F800004 value: " << "";
        // With a count the address goes out in upper case, unlike the row above, where the name's
        // lower-case address is sent. The bytes are compared exactly, so the two rows differ.
        QTest::newRow("read register by name, count") << "" << 1 << "read uart0_ctrl 1" << QByteArray("r1F800004 1\r")
                                                      << "addr: 1F800004 count: 1\n" << "";
        // a program that runs answers no read: said, nothing sent (the
        // flash writer of load mode FLASH answers in the same state)
        QTest::newRow("read, program running") << "Y7" << 2 << "read 1f800700" << QByteArray()
                                               << "ERR: read: the program on the MCU is running" << "";
        // State 2 stands for the running program. The refusal holds with and without a count, and
        // also for RAM, which the monitor could read in states 1 and 3.
        QTest::newRow("read words, program running") << "Y6" << 2 << "read 01000000 2" << QByteArray()
                                                     << "ERR: read: the program on the MCU is running" << "";
        QTest::newRow("write, program running") << "Y7" << 2 << "write 1000200 5" << QByteArray()
                                                << "ERR: write: the program on the MCU is running" << "";
        // A flash write is refused in the same state as a RAM write, so the "f" road does not get
        // round the check.
        QTest::newRow("write flash, program running") << "Y5" << 2 << "write 10000000 1" << QByteArray()
                                                      << "ERR: write: the program on the MCU is running" << "";
        QTest::newRow("read, debug stage") << "Y7" << 3 << "read 01000000" << QByteArray("r01000000 1\r")
                                           << "addr: 01000000 value: 0\n" << "";
        // A count that is no number gets the usage text; a number outside the limits gets the text
        // about 1 to 1024 words further down.
        QTest::newRow("read count x") << "" << 1 << "read 1000 x" << QByteArray() << "ERR: read <address> [ <count>]"
                                      << "";
        QTest::newRow("read alone") << "" << 1 << "read" << QByteArray() << "ERR: read <address> [ <count>]" << "";
        // reads stay inside the technology's memory map, with a bounded count
        QTest::newRow("read flash words") << "" << 1 << "read 1001fff8 2" << QByteArray("r1001FFF8 2\r")
                                          << "addr: 1001FFF8 count: 2\n" << "";
        QTest::newRow("read NRV") << "" << 1 << "read 10200000" << QByteArray("r10200000 1\r")
                                  << "addr: 10200000 value: " << "";
        // Two words from 1001ff8 end at 1001fff, the last byte of RAM. The next row asks for one
        // word more, which would start at 1002000, and the whole read is refused rather than cut
        // short.
        QTest::newRow("read last RAM words") << "" << 1 << "read 1001ff8 2" << QByteArray("r1001FF8 2\r")
                                             << "addr: 1001FF8 count: 2\n" << "";
        QTest::newRow("read past RAM") << "" << 1 << "read 1001ff8 3" << QByteArray()
                                       << "ERR: read: 3 words at 1001FF8 lie outside the memory map" << "";
        // The message follows the count: "1 word ... lies" here, "3 words ... lie" in the row
        // above.
        QTest::newRow("read outside the map") << "" << 1 << "read 20000000" << QByteArray()
                                              << "ERR: read: 1 word at 20000000 lies outside the memory map" << "";
        // registers sit one byte apart, each a word at its own address: a
        // count counts registers, each read alone
        QTest::newRow("read register words") << "" << 1 << "read 1f800700 2"
                                             << QByteArray("r1F800700 1\rr1F800701 1\r")
                                             << "addr: 1F800700 count: 2\n" << "";
        // 1f800c05 is the last register, so a count of 2 from 1f800c04 just fits.
        QTest::newRow("read the last registers") << "" << 1 << "read 1f800c04 2"
                                                 << QByteArray("r1F800C04 1\rr1F800C05 1\r")
                                                 << "addr: 1F800C04 count: 2\n" << "";
        // The second register would be 1f800c06. The full text is compared here, so the bounds of
        // all four ranges in the message are fixed by this row.
        QTest::newRow("read past the registers") << "" << 1 << "read 1f800c05 2" << QByteArray()
                                                 << "ERR: read: 2 words at 1F800C05 lie outside the memory map: RAM "
                                                    "1000000 to 1001fff, flash 10000000 to 1001ffff, NRV 10200000 to "
                                                    "1020ffff, or the registers 1f800000 to 1f800c05" << "";
        // The rule about multiples of 4 does not hold for registers, as they stand one byte apart.
        QTest::newRow("read an odd register") << "" << 1 << "read 1f800001" << QByteArray("r1F800001 1\r")
                                              << "addr: 1F800001 value: " << "";
        // memory words: a multiple of 4, refused before anything is sent
        QTest::newRow("read RAM not a word") << "" << 1 << "read 01000002" << QByteArray()
                                             << "ERR: read: address 1000002 is not a multiple of 4" << "";
        // Alignment is checked for flash as for RAM, and also when a count is given.
        QTest::newRow("read flash not a word") << "" << 1 << "read 10000001 2" << QByteArray()
                                               << "ERR: read: address 10000001 is not a multiple of 4" << "";
        // outside the map, that is the reason, aligned or not
        QTest::newRow("read outside, not a word") << "" << 1 << "read 20000003" << QByteArray()
                                                  << "ERR: read: 1 word at 20000003 lies outside the memory map" << "";
        // An address just behind the registers gets a text that names the last register, more
        // useful than the general one about the memory map.
        QTest::newRow("read just past the registers") << "" << 1 << "read 1f800c06" << QByteArray()
                                                      << "ERR: read: address 1f800c06 lies past the last register, "
                                                         "1f800c05; the registers are 1f800000 to 1f800c05" << "";
        QTest::newRow("read a word past the registers") << "" << 1 << "read 1f800c08" << QByteArray()
                                                        << "ERR: read: address 1f800c08 lies past the last register"
                                                        << "";
        // write shares the limit and the wording of read; only the command's name in front
        // differs.
        QTest::newRow("write just past the registers") << "" << 1 << "write 1f800c06 1" << QByteArray()
                                                       << "ERR: write: address 1f800c06 lies past the last register, "
                                                          "1f800c05; the registers are 1f800000 to 1f800c05" << "";
        QTest::newRow("write RAM not a word") << "" << 1 << "write 01000002 1" << QByteArray()
                                              << "ERR: write: address 1000002 is not a multiple of 4" << "";
        // 10000006 lies inside the flash, so the remainder of 2 after division by 4 is the sole
        // reason for the refusal.
        QTest::newRow("write flash not a word") << "" << 1 << "write 10000006 1" << QByteArray()
                                                << "ERR: write: address 10000006 is not a multiple of 4" << "";
        QTest::newRow("write an odd register") << "" << 1 << "write 1f800101 5" << QByteArray("w1f800101 1 5\r")
                                               << none << "";
        // Zero words is refused, not answered with an empty list.
        QTest::newRow("read count 0") << "" << 1 << "read 01000000 0" << QByteArray()
                                      << "ERR: read: the count is 1 to 1024 words" << "";
        // The flash holds 32768 words from this address on, so 1025 words would fit in the map;
        // the limit on the count alone refuses them.
        QTest::newRow("read count 1025") << "" << 1 << "read 10000000 1025" << QByteArray()
                                         << "ERR: read: the count is 1 to 1024 words" << "";
        // 2^31 does not fit a signed 32-bit integer. Taken over without a check it would turn
        // negative and slip under the upper limit.
        QTest::newRow("read count 2^31") << "" << 1 << "read 01000000 2147483648" << QByteArray()
                                         << "ERR: read: the count is 1 to 1024 words" << "";
        // In 32 signed bits this value would be -1, so it has to be refused as a number that is
        // too large and not be wrapped.
        QTest::newRow("read count 2^32-1") << "" << 1 << "read 01000000 4294967295" << QByteArray()
                                           << "ERR: read: the count is 1 to 1024 words" << "";
        // Only four words are left in RAM from 1001ff0, yet the message is about the count: that
        // limit is checked before the memory map.
        QTest::newRow("read long wait") << "" << 1 << "read 1001ff0 3000000" << QByteArray()
                                        << "ERR: read: the count is 1 to 1024 words" << "";

        // tests and the rate search
        QTest::newRow("test count ten") << "" << 1 << "test RAM 1000 ten" << QByteArray()
                                        << "ERR: test <RAM|FLASH> <start_addr> <count>" << "";
        // The second word has to be RAM or FLASH; the address and count that follow are well
        // formed here, so the kind of memory is what fails.
        QTest::newRow("test ROM") << "" << 1 << "test ROM 1000 10" << QByteArray()
                                  << "ERR: test <RAM|FLASH> <start_addr> <count>" << "";
        QTest::newRow("test three words") << "" << 1 << "test RAM 1000" << QByteArray()
                                          << "ERR: test <RAM|FLASH> <start_addr> <count>" << "";

        // the Halvo adapter
        QTest::newRow("cal") << "" << 1 << "cal" << QByteArray("U160 1500000 9600\r")
                             << "cal: calibration request (erase wait 160, UART 1500000 to 9600) sent to the Halvo "
                                "adapter"
                             << "";
        // Extra words are ignored rather than refused. prog sends a small "u" where cal sends a
        // capital "U", with the same three numbers.
        QTest::newRow("prog, words ignored") << "" << 1 << "prog x y" << QByteArray("u160 1500000 9600\r")
                                             << "prog: programming request (erase wait 160, UART 1500000 to 9600) "
                                                "sent to the Halvo adapter"
                                             << "";
        // The link request carries just the two UART limits, without the erase wait that cal and
        // prog send.
        QTest::newRow("sync link") << "" << 1 << "sync link" << QByteArray("c1500000 9600\r")
                                   << "sync link: UART limits 1500000 to 9600 sent to the Halvo adapter" << "";
        QTest::newRow("help cal") << "" << 1 << "help command cal" << QByteArray() << "  cal --> ask the Halvo" << "";
        QTest::newRow("help prog") << "" << 1 << "help command prog" << QByteArray() << "  prog --> ask the Halvo"
                                   << "";
        QTest::newRow("help sync link") << "" << 1 << "help command sync" << QByteArray()
                                        << "  sync link --> send the technology's UART limits" << "";
        QTest::newRow("sync write") << "" << 1 << "sync write" << QByteArray() << none << "writeAck=1";
        QTest::newRow("async write") << "" << 1 << "async write" << QByteArray() << none << "writeAck=0";
        // The setting is still 1 after the refusal, which is also the value a new window starts
        // with.
        QTest::newRow("sync other") << "" << 1 << "sync foo" << QByteArray() << "ERR: sync <write|link>"
                                    << "writeAck=1";
        QTest::newRow("sync alone") << "" << 1 << "sync" << QByteArray() << "ERR: sync <write|link>" << "";
        // "link" belongs to sync alone; async knows just "write".
        QTest::newRow("async other") << "" << 1 << "async link" << QByteArray() << "ERR: async <write>"
                                     << "writeAck=1";

        // JTAG functions: "m", then the function's own writes
        QTest::newRow("jtag alone") << "" << 1 << "jtag" << QByteArray() << "ERR: unknown jtag command" << "";
        QTest::newRow("jtag foo") << "" << 1 << "jtag foo" << QByteArray() << "ERR: unknown jtag command" << "";
        // A JTAG function without parameters is two letters with no carriage return. Both
        // spellings, reset and rst, give the same bytes.
        QTest::newRow("jtag reset") << "" << 1 << "jtag reset" << QByteArray("mr") << none << "";
        QTest::newRow("jtag rst") << "" << 1 << "jtag rst" << QByteArray("mr") << none << "";
        QTest::newRow("jtag idle") << "" << 1 << "jtag idle" << QByteArray("mi") << none << "";
        QTest::newRow("jtag trace") << "" << 1 << "jtag trace" << QByteArray("mt") << none << "";
        QTest::newRow("jtag dmi") << "" << 1 << "jtag dmi" << QByteArray("mm") << none << "";
        // The extra word is ignored: the bytes are the two letters and nothing of "x".
        QTest::newRow("jtag ext") << "" << 1 << "jtag ext x" << QByteArray("me") << none << "";
        QTest::newRow("jtag bypass") << "" << 1 << "jtag bypass" << QByteArray("mb") << none << "";
        // A function with parameters ends in a carriage return, here after the 5.
        QTest::newRow("jtag state") << "" << 1 << "jtag state 5" << QByteArray("ms5\r") << none << "";
        QTest::newRow("jtag state alone") << "" << 1 << "jtag state" << QByteArray() << "ERR: jtag state <value>"
                                          << "";
        QTest::newRow("jtag id") << "" << 1 << "jtag id" << QByteArray("mI") << none << "";
        // Register address, value and operation are all three required; with two of them, as in
        // the next row, nothing is sent.
        QTest::newRow("jtag write") << "" << 1 << "jtag write 1 2 3" << QByteArray("mW1 2 3\r") << none << "";
        QTest::newRow("jtag write short") << "" << 1 << "jtag write 1 2" << QByteArray()
                                          << "ERR: jtag write command wrong! \njtag write <jtag_reg_addr> <value> <op>"
                                          << "";
        QTest::newRow("jtag read") << "" << 1 << "jtag read" << QByteArray("mR") << none << "";
        // The switch goes out as the digit 1 or 0 directly after "md", again without a carriage
        // return.
        QTest::newRow("jtag debug on") << "" << 1 << "jtag debug on" << QByteArray("md1") << none << "";
        QTest::newRow("jtag debug off") << "" << 1 << "jtag debug off" << QByteArray("md0") << none << "";
        QTest::newRow("jtag debug other") << "" << 1 << "jtag debug yes" << QByteArray() << "ERR: jtag debug on|off"
                                          << "";
        QTest::newRow("jtag check") << "" << 1 << "jtag check" << QByteArray("mc") << none << "";

        // raw sends
        QTest::newRow("key") << "" << 1 << "key ab12" << QByteArray("kAB12\r") << none << "";
        QTest::newRow("key alone") << "" << 1 << "key" << QByteArray() << "ERR: key <private-key in hex>" << "";
        // The numbers are hexadecimal bytes. Pairs that form a known request are recognized and
        // named in the pane, though they were typed as raw bytes.
        QTest::newRow("sendx reset") << "" << 1 << "sendx 11 7" << QByteArray("\x11\x07", 2)
                                     << "chip reset request send\n" << "";
        // 12 is hexadecimal, byte value 18. Besides the text, the request moves the window from
        // state 1 to state 3.
        QTest::newRow("sendx interrupt") << "" << 1 << "sendx 11 12" << QByteArray("\x11\x12", 2)
                                         << "interrupt request send\n" << "mcuState=3";
        // A lone byte 6 is the debug interrupt and raises the flag that a halt is being asked for.
        QTest::newRow("sendx break") << "" << 1 << "sendx 6" << QByteArray(1, '\x06')
                                     << "debug interrupt request send\n" << "interruptFlag=1";
        // 41 and 42 are the letters A and B. They form no known request, so nothing is printed,
        // but the state still goes to 3.
        QTest::newRow("sendx bytes") << "" << 1 << "sendx 41 42" << QByteArray("AB") << none << "mcuState=3";
        QTest::newRow("sendx alone") << "" << 1 << "sendx" << QByteArray() << "ERR: sendx <byte in hex>"
                                     << "mcuState=1";
        // 141 is hexadecimal and larger than ff. The valid 41 before it is not sent either: all
        // bytes are checked before the first one goes out.
        QTest::newRow("sendx 141") << "" << 1 << "sendx 41 141" << QByteArray() << "ERR: sendx <byte in hex>"
                                   << "mcuState=1";
        QTest::newRow("sendx zz") << "" << 1 << "sendx zz" << QByteArray() << "ERR: sendx <byte in hex>"
                                  << "mcuState=1";
        QTest::newRow("send alone") << "" << 1 << "send" << QByteArray(" ") << none << "";
        // A blank follows the word on the wire, and "send" alone sends that blank by itself.
        QTest::newRow("send word") << "" << 1 << "send hello" << QByteArray("hello ") << none << "";
        // Blanks before the command are dropped, while the blank and the tab inside the text are
        // kept. The line already ends in a blank, and no second one is added.
        QTest::newRow("send keeps blanks") << "" << 1 << "  send a \tb " << QByteArray("a \tb ") << none << "";

        // chip requests, D6 and later
        QTest::newRow("reset D6") << "D6" << 3 << "reset" << QByteArray("\x11\x07", 2) << "chip reset request send\n"
                                  << "";
        // T4 and T5 come before D6, so the request is refused with nothing sent.
        QTest::newRow("reset T5") << "T5" << 3 << "reset" << QByteArray()
                                  << "ERR: reset only works for D6 and later technology" << "";
        // The check looks at the project's technology, not at the window's. The window has T4 in
        // this row too, but the message says that no project is loaded.
        QTest::newRow("reset no project") << "" << 3 << "reset" << QByteArray()
                                          << "ERR: reset only works for D6 and later technology: no project loaded"
                                          << "";
        QTest::newRow("interrupt Y5") << "Y5" << 3 << "interrupt" << QByteArray("\x11\x12", 2)
                                      << "interrupt request send\n" << "mcuState=3";
        QTest::newRow("interrupt T4") << "T4" << 3 << "interrupt" << QByteArray()
                                      << "ERR: interrupt only works for D6 and later technology" << "";
        // The literal is split on purpose of the language: in "\x11\x070" the 0 would be read as
        // part of the second escape. On the wire "on" is the chip reset request followed by the
        // character 0.
        QTest::newRow("debug mcu on") << "D6" << 1 << "debug mcu on" << QByteArray("\x11\x07" "0", 3) << none << "";
        // "off" is the same request without the third character, so the two rows differ by one
        // byte.
        QTest::newRow("debug mcu off") << "Y7" << 1 << "debug mcu off" << QByteArray("\x11\x07", 2) << none << "";
        QTest::newRow("debug mcu T5") << "T5" << 1 << "debug mcu on" << QByteArray()
                                      << "ERR: debug mcu only works for D6 and later technology" << "";
        QTest::newRow("debug mcu other") << "D6" << 1 << "debug mcu up" << QByteArray() << "ERR: debug mcu <on|off>"
                                         << "";

        // settings
        QTest::newRow("debug uart on") << "" << 1 << "debug uart on" << QByteArray() << none << "uartDebug=1";
        // The usage text is shared with "debug tarvik" and names that form, also when the uart
        // form was typed.
        QTest::newRow("debug uart maybe") << "" << 1 << "debug uart maybe" << QByteArray()
                                          << "ERR: debug tarvik <on|off>" << "uartDebug=0";
        QTest::newRow("debug tarvik on") << "" << 1 << "debug tarvik on" << QByteArray() << none << "debugMessages=1";
        QTest::newRow("debug other") << "" << 1 << "debug x on" << QByteArray()
                                     << "ERR: debug <uart|tarvik|mcu> <on|off>" << "";
        QTest::newRow("debug two words") << "" << 1 << "debug tarvik" << QByteArray() << "ERR: debug tarvik <on|off>"
                                         << "";
        QTest::newRow("set alone") << "" << 1 << "set" << QByteArray()
                                   << "ERR: set sync|rom|slave|port|recvport <data>|variable <name> <value>\n" << "";
        // Four words reach a shorter usage text than three words with an unknown name, as in the
        // next row; the two texts are not the same.
        QTest::newRow("set three words") << "" << 1 << "set foo a b" << QByteArray()
                                         << "ERR: set sync|rom|slave|port|recvport <data>|variable <name> <value>\n"
                                         << "";
        QTest::newRow("set unknown") << "" << 1 << "set foo bar" << QByteArray()
                                     << "ERR: set sync|rom|clk|brp|slave|port|recvport <data>|variable <name> "
                                        "<value>|load <ROM|FLASH>"
                                     << "";
        // 1 stands for JTAG and 0 for the UART, which a new window starts with.
        QTest::newRow("set comm jtag") << "" << 1 << "set comm jtag" << QByteArray() << none << "connectionKind=1";
        QTest::newRow("set comm other") << "" << 1 << "set comm usb" << QByteArray() << "ERR: set comm <uart|jtag>"
                                        << "connectionKind=0";
        QTest::newRow("set port") << "" << 1 << "set port 33" << QByteArray() << none << "portId=33";
        // An id has to fit in one byte. After the refusal the port is still 32, the value of a new
        // window.
        QTest::newRow("set port 300") << "" << 1 << "set port 300" << QByteArray()
                                      << "ERR: set port <id>: the id is a decimal number from 0 to 255"
                                      << "portId=32";
        // 255 is the largest id accepted; -1 in the next row lies just outside the other end.
        QTest::newRow("set recvport") << "" << 1 << "set recvport 255" << QByteArray() << none << "recvPortId=255";
        QTest::newRow("set recvport -1") << "" << 1 << "set recvport -1" << QByteArray()
                                         << "ERR: set recvport <id>" << "recvPortId=32";
        // The id is typed in decimal and sent as one raw byte after "SS": 33 is the character "!".
        QTest::newRow("set slave") << "" << 1 << "set slave 33" << QByteArray("SS!") << none << "";
        // 200 is the byte c8. Values above 127 have to go out unchanged, not as a character
        // encoded in two bytes.
        QTest::newRow("set slave 200") << "" << 1 << "set slave 200" << QByteArray("SS\xc8") << none << "";
        QTest::newRow("set slave 256") << "" << 1 << "set slave 256" << QByteArray() << "ERR: set slave <id>" << "";
        QTest::newRow("set rom true") << "" << 1 << "set rom true" << QByteArray() << none << "romStandalone=1";
        QTest::newRow("set rom maybe") << "" << 1 << "set rom maybe" << QByteArray() << "ERR: set rom <true|false>"
                                       << "romStandalone=0";
        QTest::newRow("set sync true") << "" << 1 << "set sync true" << QByteArray() << none << "uartSync=1";
        QTest::newRow("set sync other") << "" << 1 << "set sync 1" << QByteArray() << "ERR: set sync <true|false>"
                                        << "uartSync=0";
        // The size goes into the global editorFont, which commands() sets back to 10 for the next
        // row.
        QTest::newRow("set font") << "" << 1 << "set font 14" << QByteArray() << none << "font=14";
        QTest::newRow("set font x") << "" << 1 << "set font x" << QByteArray() << "ERR: set font <font-size>" << "";
        QTest::newRow("set clk x") << "" << 1 << "set clk x" << QByteArray() << "ERR: set clk <3|6|12>" << "";
        // 7 is a number but no clock the MCU has. The check comes before the connection is
        // touched, so the wire stays empty.
        QTest::newRow("set clk 7") << "T4" << 1 << "set clk 7" << QByteArray()
                                   << "Clock Freq has to be 3, 6, or 12 (MHz)" << "";
        // The mode is kept as a number: 0 for a new window and 2 for FLASH_ROM.
        QTest::newRow("set load FLASH_ROM") << "" << 1 << "set load FLASH_ROM" << QByteArray() << none
                                            << "loadMode=2";
        QTest::newRow("set load ROM2") << "" << 1 << "set load ROM2" << QByteArray()
                                       << "ERR: set load <ROM|FLASH|FLASH_ROM>" << "loadMode=0";
        // The rate value is kept as the text that was typed, so the capital letter survives.
        QTest::newRow("set brp") << "" << 1 << "set brp 1A" << QByteArray() << none << "brp=1A";
        // Three words are too few for "set variable", which needs a name and a value, so the line
        // ends at the general usage text before the target's state matters.
        QTest::newRow("set var without target") << "" << 0 << "set variable x" << QByteArray()
                                                << "ERR: set sync|rom|clk|brp|slave|port|recvport" << "";

        // panes
        QTest::newRow("clear sport") << "" << 1 << "clear sport" << QByteArray() << none << "";
        QTest::newRow("clear search") << "" << 1 << "clear search" << QByteArray() << none << "";
        // Just an empty parameter, sport and search are known; "all" is refused instead of
        // clearing everything.
        QTest::newRow("clear other") << "" << 1 << "clear all" << QByteArray() << "ERR: clear < |sport|search>" << "";
        QTest::newRow("disable sport") << "" << 1 << "disable sport" << QByteArray() << none << "sportOutput=0";
        QTest::newRow("disable log") << "" << 1 << "disable log" << QByteArray() << none << "logOutput=0";
        QTest::newRow("enable other") << "" << 1 << "enable x" << QByteArray() << "ERR: enable < |sport|log>" << "";
        QTest::newRow("disable alone") << "" << 1 << "disable" << QByteArray() << "ERR: disable < |sport|log>" << "";
        QTest::newRow("plot selected") << "" << 1 << "plot selected x" << QByteArray() << none << "";
        QTest::newRow("plot other") << "" << 1 << "plot x y" << QByteArray() << "ERR: plot selected <name>" << "";
        QTest::newRow("save alone") << "" << 1 << "save uart" << QByteArray()
                                    << "ERR: save uart <start <filename> | stop>" << "";
        // Stopping a log that was not started is no error.
        QTest::newRow("save uart stop") << "" << 1 << "save uart stop" << QByteArray() << none << "";
        QTest::newRow("help other") << "" << 1 << "help me" << QByteArray() << "ERR: help commands|command <name>"
                                    << "";

        // a refused write changes no state
        QTest::newRow("sendx disconnected") << "" << 0 << "sendx 11 7" << QByteArray() << none << "mcuState=0";
        // State 0 means disconnected. The same line in state 1 sends bytes and prints a message;
        // here neither may happen. A message box is allowed, since commands() checks boxes only in
        // the other states.
        QTest::newRow("cal disconnected") << "" << 0 << "cal" << QByteArray() << none << "mcuState=0";
    }

    // Runs one row: set the globals and the window to a known start, type the line, then check in
    // turn the field, the bytes, the text, the setting and the message boxes.
    void commands()
    {
        QFETCH(QString, tech);
        QFETCH(int, state);
        QFETCH(QString, line);
        QFETCH(QByteArray, wire);
        QFETCH(QString, printed);
        QFETCH(QString, after);

        // Earlier rows change these globals ("build ROM", "set font 14"), and a new rig does not
        // reset them.
        buildForRom = 0;
        editorFont.setPointSize(10);
        MonitorRig r;
        MonitorPersona mcu(2);
        // The peer is attached for every row, also for those in state 0, so a byte sent in spite
        // of the disconnected state would be seen.
        QVERIFY(r.attach(&mcu, 1));
        r->readTechFile(installDir + "/technology/T4.tech");
        // The name is set beside the file's contents because rows with a refused "load tech"
        // expect to find T4 unchanged.
        r->technology = "T4";
        if (!tech.isEmpty())
            r.useProject(tech);
        // The row's state is set after the project is in place and just before the line, so that
        // the command meets exactly this state. It is a setting of the window; the simulated MCU
        // is not told.
        r->setMCUState(state);
        r->clearOutputWindow();

        type(r.w, line);
        // The field is emptied after each line, whether it was blank, refused or carried out.
        QCOMPARE(r->ui->lineEdit->text(), QString());

        // An absent byte can not be waited for, so the loop runs a little while to give a stray
        // one time to arrive before the comparison.
        if (wire.isEmpty()) {
            McuPeer::spin(20);
        } else {
            // First the expected number of bytes has to arrive, then one more is waited for
            // briefly and must not come. Without the second wait, a command that sends too much
            // could pass when its tail is late.
            QVERIFY2(r.peer.waitForBytes(wire.size()), r.peer.received().toHex().constData());
            QVERIFY(!r.peer.waitForBytes(wire.size() + 1, 50));
        }
        QCOMPARE(r.peer.received(), wire);

        const QString shown = printedAfter(r);
        // "-" allows blank lines but no visible text. Other expectations need to be contained
        // only, so a row may leave out parts that vary, such as the value of a register.
        if (printed == "-")
            QVERIFY2(shown.trimmed().isEmpty(), qPrintable(shown));
        else
            QVERIFY2(shown.contains(printed), qPrintable(shown));

        if (!after.isEmpty()) {
            // The part before the first "=" is the key for setting(), and everything behind it is
            // the value. For "loadAddress=" the value is an empty text, which is compared like any
            // other.
            const QString key = after.section('=', 0, 0);
            QCOMPARE(setting(r.w, key), after.section('=', 1));
        }
        const QStringList boxes = r.prompts.titles();
        // This guards the table and not the program: a row that expects bytes while disconnected
        // contradicts itself.
        if (state == 0 && !wire.isEmpty())
            QFAIL("no wire in state 0");
        // Breakpoint lines may open a box, so they are left out. "b " is tested with its blank so
        // that "build" stays in the check; "dis" and "en" also cover disable and enable.
        if (state != 0 && !line.startsWith("b ") && !line.startsWith("dis") && !line.startsWith("en")
            && !line.startsWith("del"))
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(", ")));
    }

    // The RAM test and the rate search run through the line against the MCU.
    void ramTestAndScan()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1));
        r->readTechFile(installDir + "/technology/T4.tech");
        // The test runs to its end inside type(), so its result is already in the pane on the next
        // line.
        type(r.w, "test RAM 01000000 2");
        QVERIFY2(r.output().contains("RAM Test Passed"), qPrintable(r.output()));
        // The pattern of the test is still in memory afterwards. Two words from 01000000 make
        // 01000004 the last one, which shows that the count was respected.
        QCOMPARE(mcu.memory.read(0x01000004), 0x55555555u);
        type(r.w, "test FLASH 10000000 zz");
        // The pane still holds the RAM test, so the end of the text is compared and not the whole.
        QVERIFY(r.output().endsWith("ERR: test <RAM|FLASH> <start_addr> <count>\n\n"));

        // The bytes of the RAM test are dropped, so that the scan's first bytes stand at the start
        // of the record.
        r.peer.clearReceived();
        type(r.w, "scan");
        QVERIFY2(r.output().contains("BaudRate is "), qPrintable(r.output()));
        // The rate search begins with the chip reset request, the same two bytes that "sendx 11 7"
        // sends.
        QVERIFY(r.peer.received().startsWith(QByteArray("\x11\x07", 2)));
    }

    // load file: the load address follows, the loader takes the file.
    void loadFileReachesTheLoader()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1));
        r->readTechFile(installDir + "/technology/T4.tech");
        r.useProject("T4");
        // The file does not exist, which is enough here: the address is taken over in the window
        // and in the project even though no image can be loaded.
        type(r.w, "load file 1000 /nonexistent/image.bin");
        QCOMPARE(r->loadAddress, QString("1000"));
        QCOMPARE(r->project->getTargetAddress(), QString("1000"));
    }


    // Breakpoint commands reach the breakpoint list; b with a line alone
    // takes the file of the tab on show.
    void breakpointCommands()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("main.c");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Four lines repeated five times give 20 lines, one for each of the 20 addresses
            // below.
            f.write(QByteArray("int main(void)\n{\n    return 0;\n}\n").repeated(5));
        }
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 3));
        r.useProject("T4");
        QVector<QString> lines;
        // Each line gets a code address of its own, from 10000000 in steps of 4 up to 1000004c.
        for (int i = 0; i < 20; ++i)
            lines << QString::number(0x10000000 + 4 * i, 16);
        // The table is keyed by the full path, the same text the editor and the breakpoint records
        // use for the file.
        RecordSetup::inUse(*r->project).lineAddresses[file] = lines;
        r->project->debugFiles[file] = 1;
        RecordSetup::inUse(*r->project).debugTablesValid = true;   // as a Build Debug leaves them
        r->debugMonitorActive = true;
        r->openFileInEditor(file, true);
        // "b 12" takes the file of the tab on show, so the tab has to be in front and not merely
        // open.
        r->showEditor(r->findEditor(file));

        type(r.w, "b 12");
        // The first breakpoint typed lands at index 1, as the list holds an entry 0 of its own.
        // The number used by dis, en, del and info b is this index.
        QCOMPARE(r->breakpoints.size(), 2);
        QCOMPARE(r->breakpoints[1].file, file);
        QCOMPARE(r->breakpoints[1].line, 12);
        // The full path is given with the line after a colon, so the tab on show does not matter
        // here.
        type(r.w, "b " + file + ":5");
        QCOMPARE(r->breakpoints.size(), 3);
        QCOMPARE(r->breakpoints[2].line, 5);
        type(r.w, "dis 1");
        // Disabling keeps the entry in the list and clears its flag; the number stays valid for
        // "en 1".
        QVERIFY(!r->breakpoints[1].enabled);
        type(r.w, "en 1");
        QVERIFY(r->breakpoints[1].enabled);

        r->breakpoints.insert(2, BreakpointRecord()); // an entry without a line keeps its number
        r->clearOutputWindow();
        type(r.w, "info b");
        // The empty entry is skipped, but the numbers are not closed up: the list shows 1 and 3,
        // which are the numbers del expects.
        QCOMPARE(printedAfter(r), "  1\t" + file + ":12\ten\n  3\t" + file + ":5\ten\n");
        type(r.w, "del 3");
        QCOMPARE(r->breakpoints.size(), 3);
        // Index 2 is still inside the list, but its entry has no line. It counts as no breakpoint,
        // and the message points to the list that omits it.
        type(r.w, "del 2");
        QVERIFY(r.output().endsWith("ERR: no breakpoint 2 (info b lists them)\n\n"));

        // Nothing follows the colon, so there is no line to look up and the text about missing
        // code is the answer.
        type(r.w, "b main.c:");
        QVERIFY(r.output().endsWith("ERR: cannot set breakpoint, no corresponding executable code associated with this\n"));
        // The refusals above are told in the pane, not in a message box.
        QVERIFY(r.prompts.records.isEmpty());
    }

    // dump function map lists the functions of the last build.
    void dumpFunctionMap()
    {
        MonitorRig r;
        // No MCU is attached: the map comes from the project's tables alone.
        r.useProject("T4");
        FunctionRecord f;
        f.file = "main.c";
        f.name = "main";
        f.startAddress = "10000040";
        RecordSetup::inUse(*r->project).functions.append(f);
        r->clearOutputWindow();
        type(r.w, "dump function map");
        // One line per function, with the file, the name and the start address, then an empty line
        // to close the list.
        QCOMPARE(printedAfter(r), QString("main.c:main 10000040\n\n"));
    }

    // load tech reads the technology file of the installation.
    void loadTechReadsTheFile()
    {
        MonitorRig r;
        // This needs neither an MCU nor a project.
        type(r.w, "load tech Y5");
        QCOMPARE(r->technology, QString("Y5"));
        // The name alone would also be set without reading anything; the register list and the
        // defines show that the file's contents arrived.
        QVERIFY(!r->periRegs.isEmpty());
        QVERIFY(r->techDefines.contains("UART0_CTRL"));
        QVERIFY(r.prompts.records.isEmpty());
    }

    // --- print, set and watch on a halted target

    void variables_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("printed");  // contained in what the line printed
        QTest::addColumn<QByteArray>("wire");  // contained in what the MCU received; "none": nothing sent
        QTest::addColumn<uint>("address");     // a word of the MCU afterwards (0: none)
        QTest::addColumn<uint>("word");

        const QByteArray none("none");
        // Addresses on the wire are bare hexadecimal without leading zeros, so count at 01000010
        // is asked for as 1000010.
        QTest::newRow("int") << "p count" << "count = -1\n" << QByteArray("r1000010 1\r") << 0u << 0u;
        QTest::newRow("int /x is unsigned") << "p /x count" << "count = 0xffffffff\n" << QByteArray() << 0u << 0u;
        // The format may be joined to the command word. It must still be told apart from a command
        // of its own.
        QTest::newRow("format joined to p") << "p/x cfg.mode" << "cfg.mode = 0x80000001\n" << QByteArray("r1000030 1\r")
                                            << 0u << 0u;
        QTest::newRow("joined format alone") << "p/x" << "ERR: p should have a variable name with a format parameter"
                                             << none << 0u << 0u;
        // A format letter without its slash is taken as a format when a name follows it.
        QTest::newRow("format without slash") << "p x count" << "count = 0xffffffff\n" << QByteArray() << 0u << 0u;
        // The byte is read through its aligned word 1000020 and taken from bits 24 to 31: ab, as a
        // signed char -85.
        QTest::newRow("static char at byte 3") << "p c" << "c = -85\n" << QByteArray("r1000020 1\r") << 0u << 0u;
        // /b prints the bits of the byte alone: ab is 1010 1011. The sign does not spread to 32
        // digits.
        QTest::newRow("char /b") << "p /b c" << "c = 10101011\n" << QByteArray() << 0u << 0u;
        // The frame base 1001c00 from the saved context plus the offset 8 gives 1001c08.
        QTest::newRow("local") << "p loc" << "loc = 42\n" << QByteArray("r1001c08 1\r") << 0u << 0u;
        // main's total hides the global one, as C's rules of scope demand: 5 is read from the
        // frame, not 9 from 1000014.
        QTest::newRow("local before global") << "p total" << "total = 5\n" << QByteArray("r1001c0c 1\r") << 0u
                                             << 0u;
        // Declared in main, but read at its own address 1000018 and not in the frame.
        QTest::newRow("static of a function") << "p calls" << "calls = 3\n" << QByteArray("r1000018 1\r") << 0u
                                              << 0u;
        // buf[3] is the top byte of 44332211, hexadecimal 44 = 68. The read asks for the word's
        // address 1000040, not for 1000043.
        QTest::newRow("element reads its word") << "p buf[3]" << "buf[3] = 68\n" << QByteArray("r1000040 1\r")
                                                << 0u << 0u;
        // buf[5] is at 1000045, byte 1 of the word 88776655 at 1000044, which is 66.
        QTest::newRow("element /x") << "p /x buf[5]" << "buf[5] = 0x66\n" << QByteArray("r1000044 1\r") << 0u
                                    << 0u;
        // p fetches the word again for each element, so the same read stands twice in a row on the
        // wire. The Variables view reads a word once for all elements in it.
        QTest::newRow("whole array") << "p /x buf"
                                     << "buf[0] = 0x11\nbuf[1] = 0x22\nbuf[2] = 0x33\nbuf[3] = 0x44\nbuf[4] = 0x55\n"
                                        "buf[5] = 0x66\nbuf[6] = 0x77\nbuf[7] = 0x88\n"
                                     << QByteArray("r1000040 1\rr1000040 1\r") << 0u << 0u;
        QTest::newRow("member") << "p /x cfg.mode" << "cfg.mode = 0x80000001\n" << QByteArray("r1000030 1\r")
                                << 0u << 0u;
        // The offsets add up: 4 for name and 2 for the index give 1000036, byte 2 of 64636261,
        // hexadecimal 63 = 99.
        QTest::newRow("char array member") << "p cfg.name[2]" << "cfg.name[2] = 99\n"
                                           << QByteArray("r1000034 1\r") << 0u << 0u;
        // The word's low byte 2d shifted right by 3 and cut to 4 bits gives 5.
        QTest::newRow("bit field member") << "p cfg.level" << "cfg.level = 5\n" << QByteArray("r1000038 1\r")
                                          << 0u << 0u;
        QTest::newRow("member of an element") << "p pts[2].x" << "pts[2].x = 7\n" << QByteArray("r1000058 1\r")
                                              << 0u << 0u;
        // The high half of fffe0007 is printed in its own 16 bits, without the sign spreading
        // above them.
        QTest::newRow("short in the upper half /x") << "p /x pts[2].y" << "pts[2].y = 0xfffe\n"
                                                    << QByteArray("r1000058 1\r") << 0u << 0u;
        // A structure is printed member by member, with the full path in front of each value.
        QTest::newRow("whole element") << "p pts[1]" << "pts[1].x = 2\npts[1].y = 3\n"
                                       << QByteArray("r1000054 1\r") << 0u << 0u;
        QTest::newRow("address /x") << "p /x 0x01000010" << "0xffffffff\n" << QByteArray() << 0u << 0u;
        // 1000021 is lowered to the word 1000020, and the word ab000000 is then shifted down by
        // the one byte skipped, which leaves ab0000.
        QTest::newRow("unaligned address reads its word") << "p /x 0x01000021" << "0xab0000\n"
                                                          << QByteArray("r1000020 1\r") << 0u << 0u;
        // A CPU register is read from the saved context at 1001e14, as the halt has stored it
        // there.
        QTest::newRow("register") << "p /x $v0" << "0x1234\n" << QByteArray("r1001e14 1\r") << 0u << 0u;
        // A peripheral register, in contrast, is read live at its own address.
        QTest::newRow("register by technology name") << "p /x UART0_CTRL" << "0x41\n"
                                                     << QByteArray("r1f800004 1\r") << 0u << 0u;
        // $sp is not in the list of saved registers. The name is refused before anything is sent.
        QTest::newRow("no alias") << "p $sp" << "ERR: unrecognized variable $sp\nERR: variable $sp not exist\n"
                                  << none << 0u << 0u;
        QTest::newRow("bad format") << "p /q count" << "ERR: Print format unknown, should be /b, /d or /x"
                                    << none << 0u << 0u;
        // The macro's text is printed without a name and without any read.
        QTest::newRow("macro") << "p LIMIT" << "64\n" << none << 0u << 0u;
        QTest::newRow("unknown name") << "p nosuch" << "ERR: Could not find variable nosuch address" << none << 0u
                                      << 0u;
        // The message tells a name that exists elsewhere from one that does not exist, as in "p
        // nosuch" above.
        QTest::newRow("local of another function")
            << "p i" << "ERR: i is not visible here: it is declared in another function, block or source file" << none
            << 0u << 0u;
        QTest::newRow("static of another source")
            << "p /x hidden" << "ERR: hidden is not visible here: it is declared in another function, block or source file"
            << none << 0u << 0u;
        // The bound comes from the declaration buf[8], so the last index is 7. No read past the
        // array goes out.
        QTest::newRow("index out of range") << "p buf[8]" << "ERR: buf[8]: index 8 is out of range 0 to 7" << none
                                            << 0u << 0u;
        QTest::newRow("member of a scalar") << "p count.x" << "ERR: count.x: count is not a structure" << none
                                            << 0u << 0u;
        QTest::newRow("index on a scalar") << "p count[1]" << "ERR: count[1]: count is not an array" << none << 0u
                                           << 0u;
        QTest::newRow("no such member") << "p cfg.nosuch" << "ERR: cfg.nosuch: cfg has no member nosuch" << none
                                        << 0u << 0u;

        // Hexadecimal digits are sent in the case they were typed; a decimal value, as in the next
        // row, is converted to lower-case hexadecimal.
        QTest::newRow("set hex as typed") << "set var count 0x1F" << "-" << QByteArray("w1000010 1 1F\r")
                                          << 0x1000010u << 0x1fu;
        QTest::newRow("set decimal") << "set variable count 31" << "-" << QByteArray("w1000010 1 1f\r")
                                     << 0x1000010u << 0x1fu;
        // Negative numbers are not accepted, even for an int. The memory word is compared as well,
        // to show that count kept its value.
        QTest::newRow("set -1") << "set var count -1" << "ERR: variable value not valid" << none << 0x1000010u
                                << 0xffffffffu;
        QTest::newRow("set bare 0x") << "set var count 0x" << "ERR: variable value not valid" << none
                                     << 0x1000010u << 0xffffffffu;
        // One byte can not be written alone, so the word is read, its top byte replaced, and the
        // whole written back: ab000000 becomes 7000000, sent without the leading zero.
        QTest::newRow("set char keeps its neighbours") << "set var c 7" << "-"
                                                       << QByteArray("r1000020 1\rw1000020 1 7000000\r")
                                                       << 0x1000020u << 0x07000000u;
        // 44332211 with byte 2 replaced by 7f gives 447f2211; the other three elements are kept.
        QTest::newRow("set element keeps its neighbours") << "set var buf[2] 0x7f" << "-"
                                                          << QByteArray("r1000040 1\rw1000040 1 447f2211\r")
                                                          << 0x1000040u << 0x447f2211u;
        // 10 shifted left by 3 is 50, and flag's 5 stays in the low bits, so the low byte 2d
        // becomes 55. The bits above the fields are written back as they were read.
        QTest::newRow("set bit field member") << "set var cfg.level 10" << "-"
                                              << QByteArray("r1000038 1\rw1000038 1 ffffff55\r") << 0x1000038u
                                              << 0xffffff55u;
        // The "=" between name and value may be typed or left out. y in the upper half, fffe, is
        // kept.
        QTest::newRow("set with =") << "set var pts[2].x = 9" << "-"
                                    << QByteArray("r1000058 1\rw1000058 1 fffe0009\r") << 0x1000058u
                                    << 0xfffe0009u;
        // flag has 3 bits, so 7 is its largest value. The width is checked before the read, which
        // is why the wire stays empty.
        QTest::newRow("set value too wide") << "set var cfg.flag 8" << "ERR: variable value 8 does not fit in cfg.flag"
                                            << none << 0x1000038u << 0xffffff2du;
        // One value can not be spread over several members, so the line is refused and cfg.mode
        // stays as it was.
        QTest::newRow("set whole structure") << "set var cfg 1" << "values, set one element or member" << none
                                             << 0x1000030u << 0x80000001u;
        QTest::newRow("set index out of range")
            << "set var buf[8] 1" << "ERR: buf[8]: index 8 is out of range 0 to 7\nERR: variable name buf[8] does not exist!"
            << none << 0u << 0u;
        QTest::newRow("set local") << "set var loc 5" << "-" << QByteArray("w1001c08 1 5\r") << 0x1001c08u << 5u;
        // The wire shows the write to the frame at 1001c0c, while the memory check looks at the
        // global total at 1000014, which must still be 9.
        QTest::newRow("set local before global") << "set var total 3" << "-" << QByteArray("w1001c0c 1 3\r")
                                                 << 0x1000014u << 9u;
        QTest::newRow("set static of a function") << "set var calls 4" << "-" << QByteArray("w1000018 1 4\r")
                                                  << 0x1000018u << 4u;
        QTest::newRow("set unknown") << "set var nosuch 1" << "ERR: variable name nosuch does not exist!" << none
                                     << 0u << 0u;
    }
    void variables()
    {
        QFETCH(QString, line);
        QFETCH(QString, printed);
        QFETCH(QByteArray, wire);
        QFETCH(uint, address);
        QFETCH(uint, word);
        // The folder is declared before the rig. C++ destroys in reverse order, so the project's
        // source exists for as long as the window does.
        QTemporaryDir dir;
        MonitorRig r;
        MonitorPersona mcu(2);
        haltedTarget(r, mcu, dir);

        type(r.w, line);
        const QString shown = printedAfter(r);
        if (printed == "-")
            QVERIFY2(!shown.contains("ERR"), qPrintable(shown));
        else
            QVERIFY2(shown.contains(printed), qPrintable(shown));
        if (wire == "none")
            QCOMPARE(r.peer.received(), QByteArray());
        else
            QVERIFY2(r.peer.received().contains(wire), r.peer.received().constData());
        // The word is taken from the simulated memory directly, without the link, so it shows what
        // the write really left there.
        if (address)
            QCOMPARE(mcu.memory.read(address), quint32(word));
        // Everything at a halt is answered in the pane; a box would mean that the command took the
        // road for a target that is not ready.
        QVERIFY2(r.prompts.records.isEmpty(), qPrintable(r.prompts.titles().join(", ") + r.prompts.texts().join(", ")));
    }

    void watchList()
    {
        QTemporaryDir dir;
        MonitorRig r;
        MonitorPersona mcu(2);
        haltedTarget(r, mcu, dir);
        // Gives each watched entry as name@address, so that one comparison covers the order, the
        // spelling of the name and the address found.
        auto names = [&r]() {
            QStringList list;
            for (const VariableRecord& v : qAsConst(r->monitoredVars))
                list << v.name + "@" + v.address.toString();
            return list;
        };
        // A name that reads as hexadecimal is an address: watched inside
        // the memory map, in the form the monitor reads; refused outside it.
        type(r.w, "mon add 0X01001BEC");
        // The second identical line must not make a second entry; it is answered with "already
        // watched".
        type(r.w, "mon add 0X01001BEC");
        // "beef" consists of hexadecimal digits only, so it is read as the address beef. That lies
        // outside the memory map, and the list stays as it is.
        type(r.w, "mon add beef");
        type(r.w, "mon add count");
        // The name stays as typed, capitals and prefix included, while the address is brought to
        // bare lower-case digits.
        QCOMPARE(names(), QStringList({"0X01001BEC@1001bec", "count@1000010"}));
        QVERIFY(r.output().contains("0X01001BEC is already watched"));
        QVERIFY2(r.output().contains("mon add: beef reads as the address beef, which lies outside the memory map"),
                 qPrintable(r.output()));
        r->clearOutputWindow();
        type(r.w, "mon add nosuch");
        QCOMPARE(r.prompts.titles(), QStringList{"Variable not found"});
        QCOMPARE(r.prompts.texts(), QStringList{"nosuch"});
        QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));  // the box alone says it
        // An entry is removed by the name it was typed with. A second removal finds nothing and
        // says so.
        type(r.w, "mon del 0X01001BEC");
        QCOMPARE(names(), QStringList({"count@1000010"}));
        type(r.w, "mon del 0X01001BEC");
        QVERIFY(r.output().contains("ERR: 0X01001BEC is not watched"));

        // Members and elements, by the same lookup as p; a structure gives each member.
        type(r.w, "mon add cfg.mode");
        type(r.w, "mon add pts[1]");
        type(r.w, "mon add buf[2]");
        type(r.w, "mon add calls");
        // pts[1] becomes two entries, one per member, with y two bytes after x. buf[2] keeps its
        // own byte address 1000042, though it will be read through a whole word.
        QCOMPARE(names(), QStringList({"count@1000010", "cfg.mode@1000030", "pts[1].x@1000054", "pts[1].y@1000056",
                                       "buf[2]@1000042", "calls@1000018"}));
        // Entry 4 is buf[2]. The mask ff cuts its single byte out of the word that was read.
        QCOMPARE(r->monitoredVars.at(4).mask, quint64(0xff));
        // Deleting the element removes both members that adding it had made.
        type(r.w, "mon del pts[1]");
        QCOMPARE(names(), QStringList({"count@1000010", "cfg.mode@1000030", "buf[2]@1000042", "calls@1000018"}));
        // The Variables view reads each of them out of its aligned word.
        r.peer.clearReceived();
        QVERIFY(r->refreshVariables());
        QHash<QString, QString> shown;
        for (const VariableRecord& v : qAsConst(r->varList))
            shown.insert(v.name + "@" + v.address.toString(), v.value.toString());
        // The view shows hexadecimal without a prefix: byte 2 of 44332211 is 33.
        QCOMPARE(shown.value("buf[2]@1000042"), QString("33"));
        QCOMPARE(shown.value("calls@1000018"), QString("3"));
        // buf[2] is fetched by its word 1000040; a read at the unaligned 1000042 must not appear.
        QVERIFY2(!r.peer.received().contains("r1000042"), r.peer.received().constData());
        // A frame slot moves with the frame: no watch entry, the box alone, with the reason.
        r->clearOutputWindow();
        r.prompts.clear();
        type(r.w, "mon add loc");
        QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));
        QCOMPARE(names().size(), 4);
        QCOMPARE(r.prompts.titles(), QStringList{"Variable not found"});
        QCOMPARE(r.prompts.texts(), QStringList{"loc is a local variable of main: its place moves with each call, so "
                                                "only globals and statics can be watched; p loc prints it at a halt"});

        // With the tables no longer valid there are no addresses to look names up in, so mon stops
        // at a box before it looks at the name.
        RecordSetup::inUse(*r->project).debugTablesValid = false;
        r.prompts.clear();
        type(r.w, "mon add x");
        QCOMPARE(r.prompts.titles(), QStringList{"Command mon is invalid"});
        QCOMPARE(r.prompts.texts(), QStringList{"Project not load, or not compiled for debug"});
    }

    // A halt in a library routine built without debug information: the
    // global of the name is watched without a word against it.
    void watchAtAHaltInALibraryRoutine()
    {
        QTemporaryDir dir;
        MonitorRig r;
        MonitorPersona mcu(2);
        haltedTarget(r, mcu, dir);
        KTProject* p = r->project;
        // The lines are -1 because the routine has no source lines. Its four words start at
        // 10000010, directly after main's last word at 1000000c.
        RecordSetup::inUse(*p).functions.append(FunctionRecord{"delay", "rtlib2.c", -1, -1, "10000010", "1000001c"});
        CodeWordRecord word;
        word.fileIndex = 1;
        word.line = -1;
        word.functionIndex = 1;
        // These become words 4 to 7 of the table, so the halt at 10000014 is word 5 and belongs to
        // function 1, delay.
        RecordSetup::inUse(*p).codeWords += {word, word, word, word};
        // The record is replaced by a fresh one, so that no file or line of the halt in main is
        // left over.
        r->stopLocation = BreakpointRecord();
        r->stopLocation.address = "10000014";
        r->clearOutputWindow();
        type(r.w, "mon add total");
        QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));
        QCOMPARE(r->monitoredVars.size(), 1);
        // In main the name total would mean the local. In delay no local of that name is visible,
        // so the global at 1000014 is found.
        QCOMPARE(r->monitoredVars.at(0).address.toString(), QString("1000014"));
        QVERIFY(r.prompts.records.isEmpty());
        QVERIFY(r->refreshVariables());
        // The routine has no variables of its own to show, so the watched one is the whole list.
        QCOMPARE(r->varList.size(), 1);
        QCOMPARE(r->varList.at(0).value.toString(), QString("9"));
        // A local of main is no global: the box alone, no line of the lookup.
        r->clearOutputWindow();
        type(r.w, "mon add loc");
        QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));
        // loc belongs to main, which is not the function halted in here, and it has no fixed
        // address to watch.
        QCOMPARE(r.prompts.titles(), QStringList{"Variable not found"});
        QCOMPARE(r->monitoredVars.size(), 1);
    }

    // A watch list adds to the variables of the halt: the locals stay.
    void watchKeepsTheLocals()
    {
        QTemporaryDir dir;
        MonitorRig r;
        MonitorPersona mcu(2);
        haltedTarget(r, mcu, dir);
        QVERIFY(r->refreshVariables());
        // The length before any watch is the measure for the check further down.
        const int atHalt = r->varList.size();
        type(r.w, "mon add 1001bec");
        // count is already listed at the halt, so watching it must not show it twice. Of the two
        // watches just the bare address adds a row, hence atHalt + 1.
        type(r.w, "mon add count"); // shown already, as a global of the halt
        QVERIFY(r->refreshVariables());
        QCOMPARE(r->varList.size(), atHalt + 1);
        QStringList rows;
        for (const VariableRecord& v : qAsConst(r->varList))
            rows << v.name + "@" + v.address.toString();
        QVERIFY2(rows.contains("loc@1001c08") && rows.contains("total@1001c0c") && rows.contains("count@1000010"),
                 qPrintable(rows.join(" ")));
        // Watched entries that are not shown already follow after the variables of the halt.
        QCOMPARE(rows.last(), QString("1001bec@1001bec"));
    }

    // The Variables view at the same halt: locals in the frame, a static of
    // the function at its own address, a char out of its aligned word, every
    // member and element of structures and arrays (as p prints them); a set
    // var shows at once.
    void variablesViewAtTheHalt()
    {
        QTemporaryDir dir;
        MonitorRig r;
        MonitorPersona mcu(2);
        haltedTarget(r, mcu, dir);
        QVERIFY(r->refreshVariables());
        // The key carries the address because total exists twice, in the frame and as a global; by
        // name alone one would replace the other.
        QHash<QString, QString> values;
        for (const VariableRecord& v : qAsConst(r->varList))
            values.insert(v.name + "@" + v.address.toString(), v.value.toString().toLower());
        // The expected values are plain numbers, and the view's text is read as hexadecimal, so 42
        // has to appear there as 2a. Signed variables show their bits: c is ab and pts[2].y is
        // fffe.
        const struct { const char* row; uint value; } expected[] = {
            {"loc@1001c08", 42},        {"total@1001c0c", 5},        {"calls@1000018", 3},
            {"c@1000023", 0xab},        {"count@1000010", 0xffffffff}, {"cfg.mode@1000030", 0x80000001},
            {"cfg.name[0]@1000034", 0x61}, {"cfg.name[3]@1000037", 0x64}, {"cfg.flag@1000038", 5},
            {"cfg.level@1000038", 5},   {"buf[0]@1000040", 0x11},    {"buf[7]@1000047", 0x88},
            {"pts[1].x@1000054", 2},    {"pts[1].y@1000056", 3},     {"pts[2].y@100005a", 0xfffe}};
        for (const auto& e : expected)
            QVERIFY2(values.contains(e.row) && values.value(e.row).toUInt(nullptr, 16) == e.value,
                     qPrintable(QString(e.row) + " shows " + values.value(e.row, "nothing")));
        // 3 variables of main, 3 simple globals (count, total and c), 7 rows for cfg, 8 for buf
        // and 6 for pts make 27. i of helper and hidden of other.c must not be among them.
        QCOMPARE(values.size(), 3 + 3 + 7 + 8 + 6);
        // c is taken out of the word at 1000020, so its own address 1000023 must not be read.
        QVERIFY2(!r.peer.received().contains("r1000023"), r.peer.received().constData());
        // Each word is read once.
        QCOMPARE(r.peer.received().count("1000040"), 1);

        type(r.w, "set var loc 7");
        // Column 1 holds the names. The row found there is used in the list of values, which
        // follows the same order of rows; no refresh is asked for between the set and this check.
        const int row = r->ui->vartable->column(1).indexOf("loc");
        QVERIFY(row >= 0);
        QCOMPARE(r->ui->vartable->values().value(row), QString("7"));
    }

    // A running target: the macro still prints, the rest asks for the halt.
    void variablesNeedTheHalt()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        // State 2 is a running program, in which the target's memory can not be read.
        QVERIFY(r.attach(&mcu, 2));
        r.useProject("T4");
        RecordSetup::inUse(*r->project).defines["LIMIT"] = "64";
        type(r.w, "p LIMIT");
        // The macro needs no target. The end of the pane is compared because the pane was not
        // cleared first.
        QVERIFY(r.output().endsWith("\n64\n"));
        QVERIFY(r.prompts.records.isEmpty());
        type(r.w, "p count");
        type(r.w, "set var count 1");
        type(r.w, "mon add count");
        // Each of the three lines asks for the halt with its own box, and the empty record below
        // shows that none of them sent a byte first.
        QCOMPARE(r.prompts.titles(), QStringList({"MCU not ready", "MCU not ready", "MCU not ready"}));
        QCOMPARE(r.peer.received(), QByteArray());
    }

    // --- help texts

    // "help" alone lists the commands as "help commands" does.
    void helpCommands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("help commands") << "help commands";
        QTest::newRow("help") << "help";
    }
    void helpCommands()
    {
        QFETCH(QString, line);
        MonitorRig r;
        r->clearOutputWindow();
        type(r.w, line);
        // The expected text is built from the program's own help table, so it follows changes of
        // wording. The count of 36 and the two lines written out below fix the size and the ends
        // of the list.
        QStringList expected{"Commands:"};
        for (const KTCommandLine::HelpEntry& entry : KTCommandLine::helpEntries())
            expected += entry.lines;
        // One heading and 35 help lines. A command that gets a new help line needs this number and
        // the 35 in helpCommand_data() raised together.
        QCOMPARE(expected.size(), 36);
        QCOMPARE(printedAfter(r), expected.join("\n") + "\n");
        QCOMPARE(expected.at(1), QString("  dis --> disable breakpoint, dis <breakpoint>"));
        QCOMPARE(expected.last(), QString("  help --> print help commands, help commands|command <name>"));
    }

    void helpCommand_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("printed");
        const QString keys[] = {"dis", "en", "b", "del", "info", "p", "load", "write", "read", "jump", "mon", "sync",
                                "cal", "prog", "async", "set", "send", "save", "clear", "debug", "plot", "reset", "interrupt",
                                "help"};
        int lines = 0;
        for (const QString& key : keys) {
            QString text;
            // An entry can hold several lines. They are joined here, with a newline after the
            // last, as the command prints them.
            for (const KTCommandLine::HelpEntry& entry : KTCommandLine::helpEntries()) {
                if (key == entry.key)
                    text = entry.lines.join("\n") + "\n";
            }
            lines += text.count('\n');
            QTest::newRow(qPrintable(key)) << key << text;
        }
        // The lines found through the keys above add up to the 35 of the full list. An entry whose
        // key is missing from the array would make the sum too small.
        QCOMPARE(lines, 35);
        // The short forms are looked up as well. From here on the texts are written out, so the
        // rows do not depend on the help table.
        QTest::newRow("l as load") << "l"
                                   << "  load or l --> load file to mcu, load file <address> <filename>\n"
                                      "  load or l --> load file to mcu, load tech <T4|T5|D6|Y5|Y6|Y7>\n";
        QTest::newRow("async spelling") << "async"
                                        << "  async --> do not require write acknowledge from mcu, async write\n";
        QTest::newRow("w as write") << "w" << "  write or w--> write a value to an address, write <address> <value>\n";
        QTest::newRow("debug wording") << "debug" << "  debug --> debug tarvik or not, debug tarvik <true|false>\n";
        // jtag is a working command without a help entry, so asking for it gives the message and
        // not an empty answer.
        QTest::newRow("jtag has none") << "jtag" << "ERR: no help for jtag, help commands lists the commands\n\n";
        QTest::newRow("case-sensitive") << "Load" << "ERR: no help for Load, help commands lists the commands\n\n";
    }
    void helpCommand()
    {
        QFETCH(QString, name);
        QFETCH(QString, printed);
        MonitorRig r;
        r->clearOutputWindow();
        type(r.w, "help command " + name);
        // The whole text is compared, including the last newline, so extra lines would be noticed.
        QCOMPARE(printedAfter(r), printed);
    }

    void helpCommandSetHasTenLines()
    {
        MonitorRig r;
        r->clearOutputWindow();
        type(r.w, "help command set");
        // The empty part after the last newline is skipped; otherwise it would count as an
        // eleventh line.
        const QStringList lines = printedAfter(r).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.first(), QString("  set --> set parameters for tarvik:"));
        // The trace's refusal sends the user to set comm jtag: listed here.
        QVERIFY(lines.contains("      --> comm: tell tarvik whether the mcu is reached over its uart or over a jtag "
                               "connection, set comm <uart|jtag>"));
        QCOMPARE(lines.last(), QString("      --> var: set variable value, set var <name> <value>"));
    }

    // --- the UART log file

    void logFileGetsTheUartText()
    {
        QTemporaryDir dir;
        MonitorRig r;
        MonitorPersona mcu(2);
        // State 2 is the running program, whose UART text goes to the terminal pane and to the
        // log.
        QVERIFY(r.attach(&mcu, 2));
        const QString first = dir.filePath("uart.log");
        type(r.w, "save uart start " + first);
        QVERIFY(r->uartLogFile.isOpen());
        // The text stops in the middle of a line, so a log that waited for the newline would miss
        // "wor".
        r.peer.send("hello\nwor");
        QTRY_VERIFY_WITH_TIMEOUT(r->sportWindow->toPlainText().contains("wor"), 30000);
        // flushed after each block: on disk before the log ends
        QFile early(first);
        // The file is read through a second handle while the log still has it open, so the bytes
        // must have left the program's buffer already.
        QVERIFY(early.open(QIODevice::ReadOnly));
        QCOMPARE(early.readAll(), QByteArray("hello\nwor"));

        // a second start switches files; the first keeps what it got
        const QString second = dir.filePath("second.log");
        // No stop is typed in between: the second start closes the first file by itself, and "ld"
        // must not reach it.
        type(r.w, "save uart start " + second);
        r.peer.send("ld\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(r->sportWindow->toPlainText().contains("ld"), 30000);
        type(r.w, "save uart stop");
        QVERIFY(!r->uartLogFile.isOpen());
        QFile a(first), b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("hello\nwor"));
        // The log takes the bytes as they came, with the carriage return and the newline both
        // kept.
        QCOMPARE(b.readAll(), QByteArray("ld\r\n"));
        QVERIFY(r.prompts.records.isEmpty());
    }

    void logFileOverwriteIsAsked_data()
    {
        // The answers are stored as the number of the button, the form in which the rig's prompts
        // take them.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("no keeps the file") << int(QMessageBox::No) << QByteArray("old text");
        QTest::newRow("yes replaces it") << int(QMessageBox::Yes) << QByteArray("new");
    }
    void logFileOverwriteIsAsked()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        const QString name = dir.filePath("uart.log");
        {
            // The block closes the file, so the old text is on disk before the command finds the
            // file.
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old text");
        }
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 2));
        // The answer is laid ready before the line is typed, because the question is asked and
        // answered inside type().
        r.prompts.answers << answer;
        type(r.w, "save uart start " + name);
        QCOMPARE(r.prompts.titles(), QStringList{"Application"});
        QCOMPARE(r.prompts.texts(), QStringList{name + " already exists.\nDo you want to replace it?"});
        // On No the log is not started at all, and the pane says that the file was kept.
        QCOMPARE(r->uartLogFile.isOpen(), answer == QMessageBox::Yes);
        if (answer == QMessageBox::No)
            QVERIFY(r.output().contains("ERR: UART log not started, " + name + " is kept"));
        r.peer.send("new");
        // The pane shows the text with either answer, so it marks the moment at which the log, if
        // open, has received it too.
        QTRY_VERIFY_WITH_TIMEOUT(r->sportWindow->toPlainText().contains("new"), 30000);
        type(r.w, "save uart stop");
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // After Yes the file holds "new" alone: the old text is replaced and not added to.
        QCOMPARE(f.readAll(), kept);
    }

    void logFileUnwritable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "/nonexistent-tarvik/uart.log" << "No such file or directory";
        // No file can be created in /proc, whoever runs the test. The system's wording is left
        // open here, so the reason is empty.
        QTest::newRow("folder not writable") << "/proc/uart.log" << "";
        QTest::newRow("a folder") << "/tmp" << "Is a directory";
    }
    void logFileUnwritable()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        MonitorRig r;
        type(r.w, "save uart start " + name);
        QCOMPARE(r.prompts.titles(), QStringList{"Application"});
        // value(0) gives an empty text when no box came up, so the checks below fail with a
        // message rather than reading past the list.
        const QString text = r.prompts.texts().value(0);
        QVERIFY2(text.startsWith("Cannot write file " + name + ":\n"), qPrintable(text));
        QVERIFY2(text.endsWith(reason + "."), qPrintable(text));
        // With an empty reason the check above accepts a bare full stop. This one demands that
        // some reason stands between the file name and the stop.
        QVERIFY(text.size() > QString("Cannot write file " + name + ":\n.").size());
        QVERIFY(!r->uartLogFile.isOpen());
    }

    // The log goes on across a change of rate (set clk reconnects at the new
    // one), opened again with its first open's check: a pipe that took the
    // file's place meanwhile is not opened (the open would hold the window
    // until a reader came); the log stops with a word.
    void logFileAcrossARateChange_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("the file stays") << false;
        QTest::newRow("a pipe took its place") << true;
    }
    void logFileAcrossARateChange()
    {
        QFETCH(bool, pipe);
        QTemporaryDir dir;
        const QString name = dir.filePath("uart.log");
        MonitorRig r;
        BootRomPersona rom;  // its menu sets the clock, the link follows at its rate
        // The link is attached with 9600, so the 19200 checked further down shows that the change
        // of rate took place.
        QVERIFY(r.attach(&rom, 1, 1, 9600));
        r.useProject("T4");
        type(r.w, "save uart start " + name);
        QVERIFY(r->uartLogFile.isOpen());
        r.peer.send("before ");
        QTRY_VERIFY_WITH_TIMEOUT(r->sportWindow->toPlainText().contains("before"), 30000);
        // The C calls below need the name as bytes in the encoding of the file system.
        const QByteArray path = QFile::encodeName(name);
        if (pipe) {
            // The log still holds the old file open. Removing the name and making a pipe under it
            // means that the open after the reconnect meets a different thing than the first one
            // did.
            QVERIFY(QFile::remove(name));
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        }
        // Against a hang: a reader comes after a while, which lets a blocked open go on.
        std::atomic<bool> done{false};
        // The flag is shared by reference and the rest is copied. The thread has to be joined
        // before done goes out of scope.
        std::thread reader([&done, path, pipe] {
            // 200 waits of 50 ms make 10 seconds at most; the loop ends early once the command has
            // returned.
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (pipe && !done) {
                // Opening a pipe for writing blocks until a reader appears. With O_NONBLOCK the
                // reader's own open returns at once, and the half second after it gives the
                // blocked side time to go on, so the test ends in a failure and not in a hang.
                const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (fd >= 0)
                    ::close(fd);
            }
        });
        // The command runs in this thread until the link is up again, so the watching thread has
        // to be started before it.
        type(r.w, "set clk 6");
        // The flag comes before the join, which would otherwise wait out the full 10 seconds. The
        // checks stand after the join, because a failed check returns from the function and a
        // thread that is still joinable ends the whole program when it is destroyed.
        done = true;
        reader.join();
        // Reconnected at the clock's rate.
        QCOMPARE(r->serialPort->getBaudRate(), 19200);
        QVERIFY(r.prompts.records.isEmpty());
        if (pipe) {
            // The pane names the pipe as the reason, and the log stays closed.
            QVERIFY(!r->uartLogFile.isOpen());
            QVERIFY2(r.output().contains("ERR: UART log stopped, " + name + " can not be written again: it is a pipe"),
                     qPrintable(r.output()));
            return;
        }
        // The same file goes on, what it held kept.
        QVERIFY(r->uartLogFile.isOpen());
        type(r.w, "save uart stop");
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Only the beginning is fixed, as text that arrived during the change of rate may follow.
        // It shows that the second open continued the file and did not empty it.
        QVERIFY(f.readAll().startsWith("before "));
    }

    void logFileClosedAtDisconnect()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("uart.log");
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 2));
        type(r.w, "save uart start " + name);
        r.peer.send("abc");
        QTRY_VERIFY_WITH_TIMEOUT(r->sportWindow->toPlainText().contains("abc"), 30000);
        // The slot of the menu entry is called directly. No "save uart stop" is typed, so the
        // disconnect itself has to close the log.
        r->on_actionDisconnect_triggered();
        QVERIFY(!r->uartLogFile.isOpen());
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abc"));
    }

    // --- the terminal pane on the link

    void terminalShowsUartTextAndSendsKeys()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 2));
        type(r.w, "debug uart on");
        r.peer.send("A B");
        // With the debug display on, the received text is followed by its bytes in hexadecimal: A
        // is 41, the blank 20 and B 42.
        QTRY_VERIFY2_WITH_TIMEOUT(r->sportWindow->toPlainText() == "A B  < 41 20 42 >  ",
                                  qPrintable(r->sportWindow->toPlainText()), 30000);
        type(r.w, "clear sport");
        QCOMPARE(r->sportWindow->toPlainText(), QString());
        type(r.w, "debug uart off");
        // The length is given because the literal holds a zero byte. The pane shows the text as
        // far as that byte, and no hexadecimal part now that the display is off.
        r.peer.send(QByteArray("A\0B", 3));
        QTRY_COMPARE_WITH_TIMEOUT(r->sportWindow->toPlainText(), QString("A"), 30000);

        r.peer.clearReceived();
        QTest::keyClick(r->sportWindow, Qt::Key_X);
        // The arrow key carries no character, so it must send nothing. The wait for a second byte
        // below has to run out, and the x stays alone.
        QTest::keyClick(r->sportWindow, Qt::Key_Left);
        QVERIFY(r.peer.waitForBytes(1));
        QVERIFY(!r.peer.waitForBytes(2, 100));
        QCOMPARE(r.peer.received(), QByteArray("x"));
    }
};

// Creates the application object that the widgets need and runs the slots of the class. As the
// class with Q_OBJECT is defined in a source file, moc's output is included below it.
QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
