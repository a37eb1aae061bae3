// The build queue, the step composition, the error judgement and the image layout.
#include "buildcommands.h"
#include "buildplan.h"
#include "processthread.h"
#include "tooloutput.h"
#include "toolprocess.h"
#include "userfiles.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// True when the process has ended and only waits to be reaped.
bool zombie(pid_t pid);

// Ends a helper a test started, should the test stop before it went.
struct EndAtExit
{
    // Zero means no helper to end. The destructor needs a number above 0 before it sends a signal,
    // since kill with pid 0 would reach the caller's whole process group.
    pid_t pid = 0;
    ~EndAtExit()
    {
        QFile comm(QString("/proc/%1/comm").arg(pid));
        // The number may belong to another process by the time the test stops, as the system hands
        // out pids again. The name from comm must still be "sleep", so an unrelated process that
        // got the number is left alone.
        if (pid > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep")
            ::kill(pid, SIGKILL);
    }
};

bool zombie(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    // A process that has been reaped has no stat file, so it counts as ended too. Callers can
    // therefore ask "is it over?" without caring whether the reaper has been there yet.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold blanks and parentheses, so the
    // last ")" is the one that ends it. In "12 (a) b) Z 1" the state letter is two characters
    // after that last one.
    const int close = text.lastIndexOf(')');
    // An empty read, as when the process goes between open and read, leaves no ")" and counts as
    // ended.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The processes whose command line holds word (not zombies).
QList<pid_t> processesWith(const QByteArray& word)
{
    // Walks /proc once, so the answer is a snapshot: a process started during the walk may be
    // missed. Tests that need a lasting answer ask repeatedly or look again after a pause.
    QList<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Entries such as "self" or "meminfo" are not numbers; number stays false for them and the
        // condition below drops them.
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile cmdline("/proc/" + entry + "/cmdline");
        // The test's own process is left out, so a word given on its own command line does not
        // find it. The arguments in cmdline are separated by zero bytes, which become blanks here
        // so that word may also span two arguments.
        if (number && pid != ::getpid() && cmdline.open(QIODevice::ReadOnly)
            && cmdline.readAll().replace('\0', ' ').contains(word) && !zombie(pid))
            found << pid;
    }
    return found;
}

// What a symbolic link of /proc says, as it says it ("socket:[123]").
QString linkText(const QString& path)
{
    char text[4096];
    // readlink does not end the text with a zero byte, so the size it returns is what bounds the
    // result. An error (-1) and an empty target both give an empty string.
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return size > 0 ? QFile::decodeName(QByteArray(text, int(size))) : QString();
}

// The targets of a process's open descriptors, by number.
QMap<int, QString> openDescriptors(pid_t pid)
{
    // A QMap keeps its keys in ascending order, so keys() can be compared with a plain list such
    // as 0, 1, 2.
    QMap<int, QString> open;
    const QString fds = QString("/proc/%1/fd").arg(pid);
    // QDir::System is needed beside QDir::Files: a descriptor's link to a socket or a pipe has no
    // regular file behind it and would be left out of the list otherwise.
    for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        open.insert(fd.toInt(), linkText(fds + "/" + fd));
    return open;
}

// Stands in for the window. The queue's calls are written into lists and counters, and the plain
// fields decide what the queue is told when it asks. A test sets those fields before the run and
// reads the records after it. The queue keeps a pointer to its host, so the tests declare the host
// before the queue and it is destroyed later.
struct FakeHost : BuildHost
{
    QObject projectObject;
    // One entry per call, so comparing a whole list checks the order and the number of messages as
    // well as their text.
    QStringList output, errors, infos, parsed;
    // One string, since a tool's output may arrive in pieces of any size and the tests look at the
    // whole.
    QString collected;
    QString image;
    bool library = false, load = false, portOpen = false, parseResult = true;
    int header = 9, imageReady = 0;
    // -1 says that setBusy(false) was not called at all, which 0 (ended with no image or no error)
    // must not be mixed up with.
    int imageReadyAtEnd = -1, errorsAtEnd = -1;   // when the queue said it ended
    // Two words make 8 bytes, so in an image laid out with this host the code starts at byte 4 +
    // 44 + 8 = 56; converterImageAndAutoload reads it there.
    QVector<quint32> registers{0x12345678u, 0xffffffffu};
    QStringList uploads;
    QList<bool> busyChanges;
    bool current = true;
    // Makes parseStep turn current off, so the project changes in the middle of the queue's
    // handling of a finished step and not between two steps.
    bool switchAfterParse = false;

    QObject* project() override { return &projectObject; }
    void printOutput(const QString& t) override { output << t; }
    void printError(const QString& t) override { errors << t; }
    void printInfo(const QString& t) override { infos << t; }
    void appendBuildOutput(const QString& t) override { collected += t; }
    bool parseStep(unsigned kind, const QString& file) override
    {
        // Kind and file go into one string, "0:a.c" for a compile step of a.c. The call is
        // recorded before the result is chosen, so steps whose parsing fails are listed too.
        parsed << QString::number(kind) + ":" + file;
        if (switchAfterParse)
            current = false;
        return parseResult;
    }
    QString binaryPath() override { return image; }
    bool libraryBuild() override { return library; }
    int headerWords() override { return header; }
    QVector<quint32> registerWords() override { return registers; }
    void codeImageReady() override { ++imageReady; }
    bool autoload() override { return load; }
    bool isPortOpen() override { return portOpen; }
    void uploadProgram(const QString& mac, const QString& a, const QString& f, int s) override
    {
        // The four arguments joined by blanks, as in "32 10000000 out/prog.bin 19200", so one
        // comparison covers them and their order.
        uploads << mac + " " + a + " " + f + " " + QString::number(s);
    }
    QString macAddress() override { return "32"; }
    QString targetAddress() override { return "10000000"; }
    void setBusy(bool b) override
    {
        busyChanges << b;
        // At the end of a build the counters are copied. Anything the queue reports after this
        // call changes imageReady and errors but not the copies, which is how a test tells "before
        // the end" from "after it".
        if (!b) {
            imageReadyAtEnd = imageReady;
            errorsAtEnd = errors.size();
        }
    }
    bool isCurrent() override { return current; }
    bool holding = false;  // an exchange with the MCU runs
    bool holdSteps() override { return holding; }
};

// Taken from the current folder, so the test program must be started where fixtures lies. The path
// is made absolute because the steps run in another working folder.
QString fakeTool()
{
    return QDir::current().absoluteFilePath("fixtures/faketool");
}

// Builds a step that runs the fake tool. In the tests "-o" text arrives as normal output, "-e"
// text as error output, "-w" names a file to write, "-x" an exit code, and "-k" makes it crash.
BuildStep toolStep(const QStringList& args, unsigned kind = Compile, const QString& file = "a.c")
{
    BuildStep s;
    s.program = fakeTool();
    s.arguments = args;
    s.kind = kind;
    s.file = file;
    return s;
}

// The install folder has a blank in its name on purpose: expected command lines show which parts
// get quoted. The tools need not exist, as tests that use these settings compare composed steps
// and plans without running them.
ToolchainSettings settings()
{
    ToolchainSettings s;
    s.installDir = "/opt/Tarvik Install";
    const QString bin = s.installDir + "/compiler/bin/";
    s.gccPath = bin + "mips-elf-gcc";
    s.gppPath = bin + "mips-elf-g++";
    s.asPath = bin + "mips-elf-as";
    s.ldPath = bin + "mips-elf-ld";
    s.objdumpPath = bin + "mips-elf-objdump";
    s.arPath = bin + "mips-elf-ar";
    s.convertPath = s.installDir + "/bin/convert";
    s.flashConvertPath = s.installDir + "/bin/flashconvert";
    return s;
}

// The project path has a blank for the same reason as the install folder. The data and read-only
// data addresses and the libraries stay empty, so a link step leaves those options out until a
// test fills them in.
BuildTarget target()
{
    BuildTarget t;
    t.projectPath = "/home/u/my proj";
    t.techFolder = "T4";
    t.target = "uart";
    t.targetAddress = "10000000";
    t.includeDirs = {"/home/u/my proj/", "/home/u/my proj/drv/"};
    return t;
}

} // namespace

// Qt Test calls the private slots one after another; a slot with a partner ending in _data runs
// once per row of it. Composition and planning are tested by calling BuildCommands and
// BuildPlanner directly, the queue by running real processes against a FakeHost. The queue works
// through the event loop, so a test must wait with the QTRY macros or runQueue; a blocking sleep
// would stop it from going on.
class TestBuild : public QObject
{
    Q_OBJECT

private:
    // One folder shared by the slots for the whole run. A file left by an earlier slot or row is
    // still there, so a test that checks for a file removes it first or gives it a name of its
    // own.
    QTemporaryDir tmp;

    // Queues one compile step of program in a library build's queue that
    // reports to host and runs in the test's folder.
    void queueOneStep(processThread& q, FakeHost& host, const QString& program, const QStringList& arguments)
    {
        // A library build ends without an image, so a queue with this single step can succeed
        // although nothing is linked or converted.
        host.library = true;
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());
        // Steps are added to what is queued already, so the queue is emptied before the step goes
        // in. A test may add further steps after this call, or change the working folder, as long
        // as it does so before run().
        q.clearCommands();
        BuildStep step;
        step.program = program;
        step.arguments = arguments;
        step.kind = Compile;
        step.file = "main.c";
        q.addCommand(step);
    }

    void runQueue(processThread& q)
    {
        // run() returns while the steps are still going; the wait below keeps the event loop
        // turning until the queue is idle. When the 30 seconds pass, the macro leaves this helper
        // only, not the test that called it.
        q.run();
        QTRY_VERIFY_WITH_TIMEOUT(!q.isBusy(), 30000);
    }

    // Runs the step, then one that writes the file "after" (a library
    // build's queue, so no image); true when that one ran.
    bool runThenAfter(FakeHost& host, const BuildStep& step)
    {
        host.library = true;
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());
        // The folder is shared, so a file from an earlier row would pass for a step that ran.
        QFile::remove(QDir(tmp.path()).filePath("after"));
        q.clearCommands();
        q.addCommand(step);
        q.addCommand(toolStep({"-w", "after"}, Archive, QString()));
        runQueue(q);
        // isBusy is asked again because a timed-out wait in runQueue does not end this function.
        return !q.isBusy() && QFile::exists(QDir(tmp.path()).filePath("after"));
    }

private slots:
    void errorJudgement_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fails");
        QTest::newRow("compiler error") << QByteArray("main.c:3:1: error: expected ';'") << true;
        // The marker is " error:" with its blank. Without the blank the text is not taken for an
        // error, and stepFailure_data has the same case through the queue.
        QTest::newRow("no blank before error") << QByteArray("main.c:3:1:error: odd") << false;
        QTest::newRow("warning") << QByteArray("main.c:3:1: warning: unused variable") << false;
        QTest::newRow("undefined reference") << QByteArray("main.o: in function `main':\n(.text+0x8): undefined reference to `foo'") << true;
        // This text has no " error:" in it, so the linker's "cannot find" must be a marker of its
        // own, as "undefined reference" is in the row above.
        QTest::newRow("missing library") << QByteArray("mips-elf-ld: cannot find -lCORE: No such file or directory") << true;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void errorJudgement()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, fails);
        QCOMPARE(BuildCommands::errorOutputFails(text), fails);
    }

    void loadableImage()
    {
        // 10 bytes with nine header words: the header is the 10 bytes and zeros.
        QByteArray conv("\x01\xC0\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
        // The layout is one count word, eleven words of header area (44 bytes), the register
        // words, then the code. The nine header words given here are taken from the front of the
        // converter's output; the two left over in the area stay 0xFF.
        const QByteArray img = BuildCommands::loadableImage(conv, {0x12345678u, 0xffffffffu}, 9);
        // Count word, header area and two register words make 56 bytes. Ten input bytes do not
        // even fill the nine header words (36 bytes), so no code follows.
        QCOMPARE(img.size(), 4 + 44 + 8);
        // The count is stored high byte first and covers header area and registers: 11 + 2 = 13,
        // which is 0x0d. Code words are not counted, as the ROM case further down shows.
        QCOMPARE(img.left(4), QByteArray("\x00\x00\x00\x0d", 4));
        QCOMPARE(img.mid(4, 10), conv);
        QCOMPARE(img.mid(5, 1), QByteArray("\xC0"));
        // The 10 input bytes fill bytes 4 to 13 of the image; the other 36 - 10 = 26 header bytes
        // are zeros up to byte 39.
        QCOMPARE(img.mid(14, 26), QByteArray(26, '\0'));
        QCOMPARE(img.mid(40, 8), QByteArray(8, '\xff'));
        // Unlike the count word, register words are stored low byte first: 0x12345678 becomes 78
        // 56 34 12.
        QCOMPARE(img.mid(48, 8), QByteArray("\x78\x56\x34\x12\xff\xff\xff\xff", 8));

        // Without header (ROM build): eleven 0xFF words, all code words follow.
        QByteArray code;
        // 14 bytes are three whole words and two bytes over. The comparison below expects 12
        // bytes, so an incomplete last word is dropped.
        for (int i = 0; i < 14; ++i)
            code.append(char(i));
        const QVector<quint32> regs(46, 0xffffffffu);
        const QByteArray rom = BuildCommands::loadableImage(code, regs, 0);
        // 0x39 is 57, that is 11 + 46 register words; the three code words behind them do not
        // change it.
        QCOMPARE(rom.left(4), QByteArray("\x00\x00\x00\x39", 4));
        QCOMPARE(rom.mid(4, 44), QByteArray(44, '\xff'));
        // The code begins after 48 bytes of count and header area and 4 * 46 = 184 bytes of
        // registers, at byte 232.
        QCOMPARE(rom.mid(48 + 4 * 46), code.left(12));

        // With header: code from word 9 on.
        QByteArray big;
        // 48 bytes are twelve words: nine go to the header area and the last three, from byte 36
        // on, follow the registers as code.
        for (int i = 0; i < 48; ++i)
            big.append(char(i));
        const QByteArray withHeader = BuildCommands::loadableImage(big, regs, 9);
        QCOMPARE(withHeader.mid(4, 36), big.left(36));
        QCOMPARE(withHeader.mid(48 + 4 * 46), big.mid(36));

        QCOMPARE(BuildCommands::headerWordCount(3, false), 0);
        QCOMPARE(BuildCommands::headerWordCount(0, true), 0);
        QCOMPARE(BuildCommands::headerWordCount(1, false), 9);
        // 305419896 is 0x12345678 in decimal. A text without a prefix is thus read as decimal, one
        // with 0x or 0X as hexadecimal in either case of letters, and a text that is not a number
        // gives 0. With the second argument false the word is all ones.
        QCOMPARE(BuildCommands::registerWord("305419896", true), 0x12345678u);
        QCOMPARE(BuildCommands::registerWord("0x10", true), 0x10u);
        QCOMPARE(BuildCommands::registerWord("0XfFfFfFfF", true), 0xffffffffu);
        QCOMPARE(BuildCommands::registerWord("12ab", true), 0u);
        QCOMPARE(BuildCommands::registerWord(QString(), false), 0xffffffffu);
    }

    // Each row names a case in "which", and commandLines turns that name into settings and calls.
    // The expected text is the complete command line, so a change in the order of options or in
    // the quoting shows up as well as a missing option.
    void commandLines_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("expected");
        // The install folder's include directories come first, the project's own after them. Each
        // path here holds a blank and is quoted, while relative paths such as src/uart.c stay
        // bare.
        const QString inc = " -I \"/opt/Tarvik Install/include/T4\" -I \"/opt/Tarvik Install/include/std\""
                            " -I \"/opt/Tarvik Install/include/core\" -I \"/home/u/my proj/\" -I \"/home/u/my proj/drv/\"";
        const QString gcc = "\"/opt/Tarvik Install/compiler/bin/mips-elf-gcc\" -EL -DPRT_UART -msoft-float -march=mips1 -std=gnu99 -G 0 -c";
        QTest::newRow("release") << "release"
                                 << gcc + " -Wa,-adhls -O2" + inc + " -o release/src/uart.o src/uart.c";
        QTest::newRow("debug") << "debug" << gcc + " -g -Wa,-adhls" + inc + " -o debug/src/uart.o src/uart.c";
        // Optimization is switched off in the settings for this row, and -O2 is the one option
        // that goes.
        QTest::newRow("optimize none") << "none" << gcc + " -Wa,-adhls" + inc + " -o release/src/uart.o src/uart.c";
        // commandLines leaves optimization on for this row, yet no -O2 is expected: building for
        // ROM drops it, and the include directories too.
        QTest::newRow("rom") << "rom" << gcc + " -Wa,-adhls -o release/src/uart.o src/uart.c";
        QTest::newRow("rom debug") << "romdebug" << gcc + " -g -Wa,-adhls -o debug/src/uart.o src/uart.c";
        // This row does not set optimizeEnabled, so its -O2 depends on the default of
        // ToolchainSettings. The compiler is the C++ one because of the .cpp ending; the flags are
        // the same as for C.
        QTest::newRow("cpp") << "cpp"
                             << "\"/opt/Tarvik Install/compiler/bin/mips-elf-g++\" -EL -DPRT_UART -msoft-float -march=mips1"
                                " -std=gnu99 -G 0 -c -Wa,-adhls -O2" + inc + " -o release/util.o util.cpp";
        QTest::newRow("assembler listing") << "aslist"
            << "\"/opt/Tarvik Install/compiler/bin/mips-elf-as\" -EL -msoft-float -adhls -o debug/start.o "
               "\"/opt/Tarvik Install/src/T4/start.s\"";
        // -Tdata and --section-start appear because this row fills in the two addresses, and the
        // project's own library "mine" comes after the listed ones. The linker searches libraries
        // in the order given, so the order matters.
        QTest::newRow("link") << "link"
            << "\"/opt/Tarvik Install/compiler/bin/mips-elf-ld\" -EL -eentry -s -N"
               " -T \"/opt/Tarvik Install/lib/T4/program.ld\" -Ttext=10000000 -Tdata=80000000"
               " --section-start=.rodata=10004000 -M -o release/uart release/start.o release/main.o"
               " -L \"/opt/Tarvik Install/lib/T4\" -l CORE -l UART -l mine";
        QTest::newRow("link plain") << "linkplain"
            << "\"/opt/Tarvik Install/compiler/bin/mips-elf-ld\" -EL -eentry -s -N"
               " -T \"/opt/Tarvik Install/lib/T4/program.ld\" -Ttext=10000000 -M -o release/uart release/main.o";
        // Differs from the plain link in one thing: a ROM build passes no linker script.
        QTest::newRow("link rom build") << "linkrom"
            << "\"/opt/Tarvik Install/compiler/bin/mips-elf-ld\" -EL -eentry -s -N -Ttext=10000000 -M -o release/uart release/main.o";
        QTest::newRow("master-slave") << "masterslave"
                                      << gcc + " -Wa,-adhls -O2 -DKT_MASTER_SLAVE" + inc + " -o release/src/uart.o src/uart.c";
        // The "> release/uart.s" is how commandLine() shows the step's stdoutFile, which
        // commandLines checks separately.
        QTest::newRow("disassembly") << "objdump"
            << "\"/opt/Tarvik Install/compiler/bin/mips-elf-objdump\" -D release/uart > release/uart.s";
    }
    void commandLines()
    {
        QFETCH(QString, which);
        QFETCH(QString, expected);
        ToolchainSettings s = settings();
        BuildTarget t = target();
        BuildStep step;
        if (which == "release" || which == "none" || which == "rom" || which == "masterslave") {
            // "rom" and "masterslave" run with optimization on as well, so their expected lines
            // show what those two settings do to the release line.
            s.optimizeEnabled = which != "none";
            s.buildForRom = which == "rom";
            t.masterSlave = which == "masterslave";
            step = BuildCommands::compileStep(s, BuildCommands::compilerFlags(s, t, false, true),
                                              "release/" + BuildCommands::objectName("src/uart.c", false),
                                              "src/uart.c", "src/uart.c", false);
        } else if (which == "debug" || which == "romdebug") {
            s.buildForRom = which == "romdebug";
            step = BuildCommands::compileStep(s, BuildCommands::compilerFlags(s, t, true, false), "debug/src/uart.o",
                                              "src/uart.c", "src/uart.c", true);
        } else if (which == "cpp") {
            step = BuildCommands::compileStep(s, BuildCommands::compilerFlags(s, t, false, true),
                                              "release/" + BuildCommands::objectName("util.cpp", false), "util.cpp",
                                              "util.cpp", false);
        } else if (which == "aslist") {
            step = BuildCommands::assembleStep(s, BuildCommands::assemblerFlags(s, true),
                                               "debug/" + BuildCommands::objectName("start.s", true),
                                               s.installDir + "/src/T4/start.s", "start.s", true);
        } else if (which == "link") {
            // target() leaves these addresses and lists empty; filling them here is what sets
            // "link" apart from "linkplain".
            t.dataAddress = "80000000";
            t.rodataAddress = "10004000";
            t.libraries = {"CORE", "UART"};
            t.customLibraries = {"mine"};
            step = BuildCommands::linkStep(s, t, "release", {"release/start.o", "release/main.o"}, false);
        } else if (which == "linkplain" || which == "linkrom") {
            s.buildForRom = which == "linkrom";
            step = BuildCommands::linkStep(s, t, "release", {"release/main.o"}, false);
        } else {
            // The last branch takes whatever name was not matched above. A new row needs a branch
            // of its own, or it is compared with a disassembly.
            step = BuildCommands::disassembleStep(s, "release", "uart");
            QCOMPARE(step.stdoutFile, QString("release/uart.s"));
        }
        QCOMPARE(step.commandLine(), expected);
    }

    void converterChoice_data()
    {
        QTest::addColumn<int>("connection");
        QTest::addColumn<int>("loadMode");
        QTest::addColumn<int>("tech");
        QTest::addColumn<bool>("rom");
        QTest::addColumn<QString>("expected");
        // -c is the target address and -u an address 0x2c above it; for a ROM build the distance
        // is 8, as in the next line. -r 5 and -m 2 are the pllCode and mcuDivider that
        // converterChoice sets.
        const QString clock = " -c 10000000 -u 1000002c -x 8 -d 1 -r 5 -m 2 release/uart";
        const QString romClock = " -c 10000000 -u 10000008 -x 8 -d 1 -r 5 -m 2 release/uart";
        const QString fc = "\"/opt/Tarvik Install/bin/flashconvert\"";
        const QString cv = "\"/opt/Tarvik Install/bin/convert\"";
        // With connection 1 flashconvert gets -p for normal and ROM builds alike; with connection
        // 0 the flash rows change from -p to -l for a ROM build.
        QTest::newRow("jtag") << 1 << 3 << 0 << false << fc + " -p" + clock;
        QTest::newRow("jtag rom build") << 1 << 0 << 0 << true << fc + " -p" + romClock;
        // The one flashconvert row without clock arguments: load mode 3 on connection 0 passes
        // just -l and the linked file.
        QTest::newRow("rom2") << 0 << 3 << 4 << false << fc + " -l release/uart";
        QTest::newRow("flash") << 0 << 1 << 0 << false << fc + " -p" + clock;
        QTest::newRow("flash rom build") << 0 << 1 << 0 << true << fc + " -l" + romClock;
        QTest::newRow("y6 rom") << 0 << 0 << 4 << false << fc + " -p" + clock;
        QTest::newRow("y7 prog rom build") << 0 << 4 << 5 << true << fc + " -l" + romClock;
        // Y5: the header the loadable layout keeps in its header words.
        QTest::newRow("y5") << 0 << 2 << 3 << false << fc + " -p" + clock;
        QTest::newRow("y5 rom build") << 0 << 0 << 3 << true << fc + " -l" + romClock;
        // Same load mode as the "y6 rom" row but tech 0 instead of 4, and the other converter is
        // chosen. It takes no clock arguments; a ROM build only turns -m into -l, as the next row
        // shows.
        QTest::newRow("t4 rom") << 0 << 0 << 0 << false << cv + " -m release/uart";
        QTest::newRow("d6 rom build") << 0 << 0 << 2 << true << cv + " -l release/uart";
    }
    void converterChoice()
    {
        QFETCH(int, connection);
        QFETCH(int, loadMode);
        QFETCH(int, tech);
        QFETCH(bool, rom);
        QFETCH(QString, expected);
        ToolchainSettings s = settings();
        s.buildForRom = rom;
        BuildTarget t = target();
        t.connectionKind = connection;
        t.loadMode = loadMode;
        t.techIndex = tech;
        // The clock values are set for each row, also for those whose converter takes none, so the
        // rows also check that they are left out there.
        t.pllMode = true;
        t.pllCode = 5;
        t.mcuDivider = 2;
        const BuildStep step = BuildCommands::convertStep(s, t, "release");
        QCOMPARE(step.commandLine(), expected);
        // The command line does not name the .bin file, so this field is how the queue learns
        // which file the converter has to write; converterImageAndAutoload tests that use.
        QCOMPARE(step.expectedOutput, QString("release/uart.bin"));
        QCOMPARE(step.kind, unsigned(Convert));
    }

    void libraryCommands()
    {
        const ToolchainSettings s = settings();
        BuildTarget t = target();
        QVector<QPair<QString, QString>> objects;
        // The steps come in the order of assembler sources, C and C++ sources, then one archive
        // step that takes the objects in the same order. The last argument receives an object and
        // source pair per source.
        const QVector<BuildStep> steps = BuildCommands::librarySteps(s, t, {"start.s"}, {"main.c", "util.cpp"}, &objects);
        QCOMPARE(steps.size(), 4);
        // Library objects are built with -g and without -O2. The project's include directories are
        // missing although target() has two.
        const QString libFlags = " -EL -DPRT_UART -msoft-float -march=mips1 -std=gnu99 -G 0 -c -g"
                                 " -I \"/opt/Tarvik Install/include/T4\" -I \"/opt/Tarvik Install/include/std\""
                                 " -I \"/opt/Tarvik Install/include/core\"";
        QCOMPARE(steps[0].commandLine(),
                 QString("\"/opt/Tarvik Install/compiler/bin/mips-elf-as\" -EL -msoft-float -o lib/start.o start.s"));
        QCOMPARE(steps[1].commandLine(),
                 "\"/opt/Tarvik Install/compiler/bin/mips-elf-gcc\"" + libFlags + " -o lib/main.o main.c");
        QCOMPARE(steps[2].commandLine(),
                 "\"/opt/Tarvik Install/compiler/bin/mips-elf-g++\"" + libFlags + " -o lib/util.o util.cpp");
        QCOMPARE(steps[3].commandLine(), QString("\"/opt/Tarvik Install/compiler/bin/mips-elf-ar\" rcs lib/libuart.a"
                                                 " lib/start.o lib/main.o lib/util.o"));
        QCOMPARE(steps[0].kind, unsigned(Assemble));
        QCOMPARE(steps[1].kind, unsigned(Compile));
        QCOMPARE(steps[3].kind, unsigned(Archive));
        QCOMPARE(objects.size(), 3);
        QCOMPARE(objects[2], qMakePair(QString("lib/util.o"), QString("util.cpp")));

        // A null list of objects is allowed. With no sources the archive step alone remains and is
        // given no objects.
        const QVector<BuildStep> empty = BuildCommands::librarySteps(s, t, {}, {}, nullptr);
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty[0].commandLine(), QString("\"/opt/Tarvik Install/compiler/bin/mips-elf-ar\" rcs lib/libuart.a"));
    }

    // Outputs never go through a symbolic link out of the project folder.
    void outputLinks_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain output") << "release/demo.s" << false;
        // "@" stands for the project folder, which does not exist yet when the rows are written;
        // outputLinks puts its path in.
        QTest::newRow("absolute, inside") << "@/release/demo.s" << false;
        // The link itself may be the output's name: it is removed so that a plain file can take
        // its place. The file it pointed to must survive, which the last check of outputLinks
        // looks at.
        QTest::newRow("linked file: replaced") << "release/linked.s" << false;
        QTest::newRow("folder linked inside the project") << "inner/demo.o" << false;
        QTest::newRow("folder linked outside") << "out/demo.o" << true;
        // A link to a folder that does not exist cannot be shown to stay inside the project, so it
        // is refused like one that leads outside.
        QTest::newRow("folder linked nowhere") << "gone/demo.o" << true;
        QTest::newRow("above the project") << "../demo.o" << true;
    }
    void outputLinks()
    {
        QFETCH(QString, output);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        // The project is one level down, which leaves room for a folder beside it that counts as
        // outside.
        const QString project = dir.filePath("p");
        QVERIFY(QDir().mkpath(project + "/release") && QDir().mkpath(project + "/src")
                && QDir().mkpath(dir.filePath("elsewhere")));
        QFile keep(dir.filePath("elsewhere/keep"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QVERIFY(QFile::link(dir.filePath("elsewhere/keep"), project + "/release/linked.s"));
        QVERIFY(QFile::link(project + "/src", project + "/inner"));
        QVERIFY(QFile::link(dir.filePath("elsewhere"), project + "/out"));
        QVERIFY(QFile::link(dir.filePath("missing"), project + "/gone"));
        output.replace("@", project);
        // An empty answer means the output may be written; otherwise it is the message for the
        // user. For an accepted output that is a link, the call has already removed the link when
        // it returns.
        const QString problem = BuildCommands::prepareOutput(project, output);
        QCOMPARE(!problem.isEmpty(), refused);
        if (refused)
            QVERIFY2(problem.startsWith("Build stopped: "), qPrintable(problem));
        // A relative output is resolved against the project, while an absolute one is kept as it
        // is by filePath, so the one check serves both forms.
        QVERIFY(!QFileInfo(QDir(project).filePath(output)).isSymLink());
        QVERIFY(QFileInfo::exists(dir.filePath("elsewhere/keep")));
    }

    void objectNames()
    {
        // The folder part stays, so two sources of the same name in different folders get
        // different objects.
        QCOMPARE(BuildCommands::objectName("src/uart.c", false), QString("src/uart.o"));
        QCOMPARE(BuildCommands::objectName("util.cpp", false), QString("util.o"));
        // The ending is compared with its case: ".C" is neither ".c" nor ".cpp". The name comes
        // back unchanged and there is no compiler for it, which the queue later reports as a tool
        // that could not be started.
        QCOMPARE(BuildCommands::objectName("odd.C", false), QString("odd.C"));
        QCOMPARE(BuildCommands::compilerFor(settings(), "odd.C"), QString());
        QCOMPARE(BuildCommands::objectName("start.s", true), QString("start.o"));
    }

    // The includes of a text, found by its lines that begin with "#" and
    // "include" (blanks before and between them), as the pattern over the
    // whole text finds them; and whether one names its header by a macro.
    void includesOfText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("computed");
        // 300000 characters without a line end, so a search that handles a line as a whole or
        // gives up on a long one would miss the include after it.
        const QByteArray longLine = "static const unsigned t[] = {" + QByteArray(300000, '1') + "};";
        // Two includes count here. The commented one does not begin with "#", and the one after "x
        // = 1;" is not at the start of its line.
        QTest::newRow("quotes, brackets, blanks and tabs")
            << QByteArray("#include \"a.h\"\n \t# \tinclude<b.h>\n// #include \"no.h\"\nx = 1; #include \"no2.h\"\n")
            << QStringList{"a.h", "b.h"} << false;
        QTest::newRow("line ends of CR LF") << QByteArray("#include \"a.h\"\r\n#include \"b.h\"\r\n")
                                            << QStringList{"a.h", "b.h"} << false;
        // Names left empty mean that includesOfText skips the fixed comparison. The row then only
        // asks that the fast search and the pattern agree.
        QTest::newRow("a byte-order mark before the first line")
            << QByteArray("\xEF\xBB\xBF#include \"a.h\"\n#include \"b.h\"\n") << QStringList() << false;
        // The length is given because a QByteArray made from the bare literal would end at the
        // zero byte, and the second include would not be in the test at all.
        QTest::newRow("a zero byte ends the text") << QByteArray("#include \"a.h\"\n\0#include \"b.h\"\n", 32)
                                                 << QStringList{"a.h"} << false;
        QTest::newRow("a line of megabytes, an include after it")
            << QByteArray(longLine + "\n#include \"after.h\"\n") << QStringList{"after.h"} << false;
        QTest::newRow("the last line without its end") << QByteArray("int x;\n  #  include \"last.h\"")
                                                        << QStringList{"last.h"} << false;
        // The header behind H cannot be named without running the preprocessor. The include is
        // therefore missing from the names and reported through the separate flag.
        QTest::newRow("an include named by a macro") << QByteArray("#define H \"a.h\"\n#include H\n#include \"b.h\"\n")
                                                     << QStringList{"b.h"} << true;
        QTest::newRow("defines only") << QByteArray("#define include_x 1\n#  define X 2\n#pragma include\n")
                                      << QStringList() << false;
    }
    void includesOfText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QFETCH(bool, computed);
        // The patterns over the whole text as a string decide (names empty: those alone).
        static const QRegularExpression include("^[ \\t]*#[ \\t]*include[ \\t]*[\"<]([^\">\\r\\n]+)[\">]",
                                                QRegularExpression::MultilineOption);
        // Matches an include whose next character after blanks is neither a quote nor "<".
        static const QRegularExpression byMacro("^[ \\t]*#[ \\t]*include(?![ \\t]*[\"<])",
                                                QRegularExpression::MultilineOption);
        QStringList whole;
        for (auto it = include.globalMatch(QString::fromUtf8(text)); it.hasNext();)
            whole << it.next().captured(1).trimmed();
        if (!names.isEmpty())
            QCOMPARE(whole, names);
        QCOMPARE(BuildCommands::includedNames(text), whole);
        QCOMPARE(BuildCommands::hasComputedInclude(text), byMacro.match(QString::fromUtf8(text)).hasMatch());
        QCOMPARE(BuildCommands::hasComputedInclude(text), computed);

        // The dependency scan reads a file a piece at a time and finds the
        // same: the text alone, and after a first line that puts a piece's
        // end at the text's start, inside its first include or one byte in.
        // Each name found is a pipe here, which the scan names (the whole
        // text's names after such a line are the reference).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name can occur twice in a text, in which case the pipe exists already. Pipes also
        // catch a scan that opens what it finds: opening a pipe to read waits for a writer, and
        // there is none.
        for (const QString& name : whole)
            QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(name)).constData(), 0600) == 0 || errno == EEXIST);
        for (const int before : {0, UserFiles::pieceBytes, UserFiles::pieceBytes - 5, UserFiles::pieceBytes - 1}) {
            // The filler line is before - 1 letters and its line end, so the text starts exactly
            // at byte "before". With pieceBytes - 5 the first piece ends after the fifth byte of
            // the text, in the middle of "#include" when the text begins with it.
            const QByteArray first = before ? QByteArray(before - 1, 'x') + "\n" : QByteArray();
            QFile source(dir.filePath("f.c"));
            QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
            source.write(first + text);
            source.close();
            QStringList strange;
            bool byMacroFound = false;
            // No include directories are passed, so names are looked up beside f.c, where the
            // pipes are.
            BuildCommands::newestDependencyTime(source.fileName(), {}, &strange, &byMacroFound);
            QStringList expected;
            for (const QString& name : BuildCommands::includedNames(first + text))
                expected << "f.c includes " + name + ", which is a pipe, not a regular file";
            QCOMPARE(strange, expected);
            // The flag must come out the same however the pieces fall, so it is compared with the
            // search over the complete text.
            QCOMPARE(byMacroFound, BuildCommands::hasComputedInclude(first + text));
        }
    }

    void headerDependencies()
    {
        QVERIFY(tmp.isValid());
        QDir d(tmp.path());
        d.mkpath("dep/inc");
        auto write = [&](const QString& name, const QByteArray& text, int ageSeconds) {
            QFile f(d.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
            f.close();
            f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        };
        // The walk has to find a.h beside the source and b.h through the include directory, and
        // then c.h through b.h. The second include has blanks on both sides of its "#".
        write("dep/main.c", "#include \"a.h\"\n  # include <b.h>\nint x;\n", 300);
        write("dep/a.h", "#include \"a.h\"\n", 200);       // includes itself: no endless walk
        write("dep/inc/b.h", "#include \"c.h\"\n", 100);
        write("dep/inc/c.h", "\n", 10);
        QCOMPARE(BuildCommands::includedNames("#include \"a.h\"\n#include <b.h>\n// #include \"no.h\"\n"),
                 QStringList({"a.h", "b.h"}));
        // The directory is passed with its final slash, as the include directories in target()
        // have it.
        const QDateTime t = BuildCommands::newestDependencyTime(d.filePath("dep/main.c"), {d.filePath("dep/inc") + "/"});
        QCOMPARE(t, QFileInfo(d.filePath("dep/inc/c.h")).lastModified());
        // A source that does not exist has no time: the result is an invalid date rather than an
        // old one, and the caller has to test for that.
        QVERIFY(!BuildCommands::newestDependencyTime(d.filePath("dep/none.c"), {}).isValid());
    }

    // Tells one long story: plan, pretend the plan was carried out, change one thing, plan again
    // and look at which steps return. The stages build on one another, so a stage moved or left
    // out changes what the later ones find.
    void outOfDateDecisions()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        d.mkpath("proj/src");
        d.mkpath("inst/src/T4");
        // A clock that moves ten seconds per write keeps the times apart.
        QDateTime clock = QDateTime::currentDateTime().addSecs(-3600);
        // Moves the clock forward and returns the new time, so two calls never give the same one.
        // Starting an hour back leaves room for 360 calls before the times reach the present.
        auto tick = [&clock] { return clock = clock.addSecs(10); };
        const QDateTime old = tick();
        auto write = [&](const QString& name, const QByteArray& text, const QDateTime& when) {
            QFile f(d.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
            f.close();
            // setFileTime needs an open file, and the time has to be set after the contents are
            // written and closed, because writing would set it to the present again.
            QVERIFY(f.open(QIODevice::Append));
            f.setFileTime(when, QFileDevice::FileModificationTime);
        };
        write("proj/main.c", "#include \"board.h\"\n", old);
        write("proj/board.h", "\n", old);
        write("proj/src/uart.c", "\n", old);
        write("inst/src/T4/start.s", "\n", old);

        ToolchainSettings s = settings();
        // Only the folder for system sources moves into the temporary one; the tool paths keep
        // pointing at the made-up install folder. Plans are compared and not run, so that does not
        // matter.
        s.installDir = d.filePath("inst");
        BuildTarget t = target();
        t.projectPath = d.filePath("proj");
        t.includeDirs = {t.projectPath + "/"};
        BuildSources src;
        src.systemSources = {"start.s"};
        src.cSources = {"main.c", "src/uart.c"};

        // Lists a plan as source names, with the kind's number for steps that have no source. The
        // "2", "5", "4" at the end of the expected lists are the steps that follow the objects and
        // run once per build.
        auto kinds = [](const BuildPlan& p) {
            QStringList k;
            for (const BuildStep& st : p.steps)
                k << (st.file.isEmpty() ? QString::number(st.kind) : st.file);
            return k;
        };
        // Simulates a successful run of the plan: objects, stamp and image written now.
        auto complete = [&](const BuildPlan& p) {
            // objectSources also names objects that the plan did not need to compile. That is why
            // completing an older plan, as done after the change to board.h, still brings main.o
            // up to date.
            for (const auto& o : p.objectSources)
                write("proj/" + o.first, "o", tick());
            write("proj/" + p.binaryPath, "bin", tick());
            // The stamp is written last and holds the text the plan gave it. The next plan
            // compares against it, which is how changed settings are noticed when no file has
            // changed.
            write("proj/" + p.stampPath, p.stampContent, tick());
        };

        BuildPlan p = BuildPlanner::plan(s, t, src, false);
        QCOMPARE(kinds(p), QStringList({"start.s", "main.c", "src/uart.c", "2", "5", "4"}));
        // Making the output folders is part of planning, as nothing has been run at this point;
        // the tools could not write their objects otherwise.
        QVERIFY(QFileInfo(d.filePath("proj/release/src")).isDir());
        QCOMPARE(p.binaryPath, QString("release/uart.bin"));
        QCOMPARE(p.objectSources.value(2), qMakePair(QString("release/src/uart.o"), QString("src/uart.c")));
        QCOMPARE(p.steps[0].arguments.last(), d.filePath("inst/src/T4/start.s"));
        complete(p);

        p = BuildPlanner::plan(s, t, src, false);
        // Nothing is newer than its product and the stamp fits, so the plan is empty, without even
        // a link.
        QCOMPARE(kinds(p), QStringList());

        write("proj/src/uart.c", "\n", tick());
        p = BuildPlanner::plan(s, t, src, false);
        QCOMPARE(kinds(p), QStringList({"src/uart.c", "2", "5", "4"}));
        // The objects that were not rebuilt are still linked; leaving out their compile steps must
        // not leave them out of the link.
        QVERIFY(p.steps[1].arguments.contains("release/main.o"));
        complete(p);

        // main.c itself is unchanged. It is compiled again because it includes board.h, and
        // src/uart.c is not because it does not.
        write("proj/board.h", "\n", tick());
        QCOMPARE(kinds(BuildPlanner::plan(s, t, src, false)), QStringList({"main.c", "2", "5", "4"}));
        complete(p);

        write("inst/src/T4/start.s", "\n", tick());
        QCOMPARE(kinds(BuildPlanner::plan(s, t, src, false)), QStringList({"start.s", "2", "5", "4"}));
        complete(p);

        // No file is touched here, so the stamp is what gives the change away. The address
        // concerns the link, and the objects stay as they are.
        t.targetAddress = "10001000";
        QCOMPARE(kinds(BuildPlanner::plan(s, t, src, false)), QStringList({"2", "5", "4"}));
        // Planned again after the change so that complete() writes a stamp for the new address;
        // the older plan would bring back the old one.
        p = BuildPlanner::plan(s, t, src, false);
        complete(p);
        t.libraries = {"CORE"};
        QCOMPARE(kinds(BuildPlanner::plan(s, t, src, false)), QStringList({"2", "5", "4"}));
        complete(BuildPlanner::plan(s, t, src, false));
        // A missing image alone is reason to link and convert again, even with a stamp that fits.
        QFile::remove(d.filePath("proj/release/uart.bin"));
        QCOMPARE(kinds(BuildPlanner::plan(s, t, src, false)), QStringList({"2", "5", "4"}));

        // Other compiler options (here a master-slave project) rebuild every object.
        complete(BuildPlanner::plan(s, t, src, false));
        t.masterSlave = true;
        QCOMPARE(kinds(BuildPlanner::plan(s, t, src, false)),
                 QStringList({"start.s", "main.c", "src/uart.c", "2", "5", "4"}));
        t.masterSlave = false;

        // The interrupt module brings the runtime library CORE into the link, once.
        src.usedSystemCSources = {"interrupt.c"};
        // With no libraries CORE has to be added; with "core" already listed it must not be added
        // a second time. The count ignores case, so "core" followed by "CORE" would be 2 and fail.
        for (const QVector<QString>& libs : {QVector<QString>(), QVector<QString>{"core", "m"}}) {
            t.libraries = libs;
            const QVector<BuildStep> steps = BuildPlanner::plan(s, t, src, false).steps;
            const auto link = std::find_if(steps.cbegin(), steps.cend(), [](const BuildStep& st) { return st.kind == Link; });
            // Checked before the iterator is used, since a plan without a link step would leave
            // nothing to point at.
            QVERIFY(link != steps.cend());
            const QString line = link->commandLine();
            QCOMPARE(line.count("CORE", Qt::CaseInsensitive), 1);
            QVERIFY2(line.contains(" -l " + (libs.isEmpty() ? QString("CORE") : QString("core"))), qPrintable(line));
        }
        src.usedSystemCSources.clear();
        t.libraries = {"CORE"};

        // Debug sources and editors marked debuggable.
        src.debugFiles = {"main.c"};
        p = BuildPlanner::plan(s, t, src, true);
        QCOMPARE(p.outDir, QString("debug"));
        // The debug source's preprocessor output comes before every compile, for the debug tables.
        QCOMPARE(kinds(p), QStringList({"main.c", "start.s", "main.c", "src/uart.c", "2", "5", "4"}));
        const QStringList preprocess = p.steps[0].arguments;
        // main.c stands twice in the list above; this checks that the first one is the
        // preprocessor run and not the compile.
        QCOMPARE(p.steps[0].kind, unsigned(Preprocess));
        QCOMPARE(preprocess.mid(preprocess.indexOf("-o")), QStringList({"-o", "debug/main.i", "main.c"}));
        QVERIFY(preprocess.contains("-E") && preprocess.contains("-dD") && preprocess.contains("-DPRT_UART"));
        QVERIFY(!preprocess.contains("-c") && !preprocess.contains("-g"));
        // The steps here are 0 preprocess main.c, 1 start.s, 2 compile main.c, 3 compile
        // src/uart.c. Only main.c is a debug file, so -g is on step 2 and missing from step 3.
        QVERIFY(p.steps[2].debug);
        QVERIFY(p.steps[2].arguments.contains("-g"));
        QVERIFY(!p.steps[3].arguments.contains("-g"));
        QVERIFY(p.debuggableFiles.isEmpty());
        // With this set every C source counts as a debug source. Two preprocessor runs come first,
        // which moves start.s to index 2, and the files become debuggable in the editor, start.s
        // included.
        src.builtForDebug = true;
        p = BuildPlanner::plan(s, t, src, true);
        QCOMPARE(p.debuggableFiles, QStringList({d.filePath("inst/src/T4/start.s"), t.projectPath + "/main.c",
                                                 t.projectPath + "/src/uart.c"}));
        QCOMPARE(kinds(p), QStringList({"main.c", "src/uart.c", "start.s", "main.c", "src/uart.c", "2", "5", "4"}));
        QVERIFY(p.steps[2].arguments.contains("-adhls"));
    }

    void queueStopsOnError()
    {
        FakeHost host;
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());
        q.clearCommands();
        // A warning on the error output does not stop the build: it is shown as output, and the
        // next step runs.
        q.addCommand(toolStep({"-o", "listing one", "-e", "a.c:1: warning: unused"}, Compile, "a.c"));
        q.addCommand(toolStep({"-e", "b.c:2:1: error: expected ';'"}, Compile, "b.c"));
        q.addCommand(toolStep({"-w", "third"}, Compile, "c.c"));
        runQueue(q);
        // b.c is in the list although it fails, so the parser gets a step's output before the
        // step's errors are judged.
        QCOMPARE(host.parsed, QStringList({"0:a.c", "0:b.c"}));
        QVERIFY(host.collected.contains("listing one"));
        QVERIFY(host.output.contains("a.c:1: warning: unused\n"));
        QCOMPARE(host.errors, QStringList({"b.c:2:1: error: expected ';'\n"}));
        QVERIFY(!QFile::exists(QDir(tmp.path()).filePath("third")));
        QVERIFY(!q.isKeepGoing());
        QCOMPARE(host.imageReady, 0);
        // The window hears of one start and one end per build, not of the steps in between or of
        // the failure.
        QCOMPARE(host.busyChanges, QList<bool>({true, false}));
    }

    void stepFailure_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("continues");
        QTest::addColumn<QString>("error");
        QTest::newRow("no blank before error:") << QStringList{"-e", "x.c:1:error: odd"} << true << QString();
        // The message names the tool by its file name without the folders. The tool printed
        // nothing, so its exit code is the only sign of failure.
        QTest::newRow("non-zero exit") << QStringList{"-x", "2"} << false << "faketool ended with exit code 2";
        QTest::newRow("undefined reference") << QStringList{"-e", "(.text+0x8): undefined reference to `f'"} << false
                                             << "(.text+0x8): undefined reference to `f'\n";
        QTest::newRow("crash") << QStringList{"-k"} << false << "Process crashed";
    }
    void stepFailure()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, continues);
        QFETCH(QString, error);
        FakeHost host;
        QCOMPARE(runThenAfter(host, toolStep(args, Link, QString())), continues);
        // An empty error column asks for a host that heard no error at all; a filled one asks for
        // that entry among possibly several.
        if (!error.isEmpty())
            QVERIFY2(host.errors.contains(error), qPrintable(host.errors.join("|")));
        else
            QVERIFY(host.errors.isEmpty());
    }

    void failedToStart()
    {
        FakeHost host;
        processThread q(nullptr);
        q.setHost(&host);
        q.clearCommands();
        BuildStep missing = toolStep({});
        // An absolute path to a file that does not exist, so the search path of the machine plays
        // no part.
        missing.program = QDir(tmp.path()).filePath("no-such-tool");
        q.addCommand(missing);
        q.addCommand(toolStep({"-w", "never"}));
        runQueue(q);
        // value(0) gives an empty string when no error was reported, so the comparison fails with
        // a message instead of reading past the list's end.
        QCOMPARE(host.errors.value(0), processThread::failedToStartText());
        // The step after the failed one has been thrown away, so it does not run with the next
        // build.
        QVERIFY(q.queuedSteps().isEmpty());

        // A source with neither ending has no compiler: reported the same way.
        host.errors.clear();
        q.clearCommands();
        BuildStep noCompiler = toolStep({"-o", "x", "odd.C"});
        // The arguments stay, so this is not the empty step that emptyCommandIgnored shows being
        // dropped: it is queued and fails when its turn comes.
        noCompiler.program.clear();
        q.addCommand(noCompiler);
        runQueue(q);
        QCOMPARE(host.errors, QStringList({processThread::failedToStartText()}));
    }

    // A tool that cannot be run, wherever it stands in the queue, is said
    // as not started, and nothing after it runs.
    void toolCannotStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("second");
        QTest::newRow("a file that is not a program") << "plain.txt" << QString() << false;
        // The shell exists, but its working folder does not. The step must fail without being run
        // in some other folder.
        QTest::newRow("the working folder is gone") << "/bin/sh" << "gone" << false;
        QTest::newRow("a missing tool after one that ran") << "no-such-tool" << QString() << true;
    }
    void toolCannotStart()
    {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(bool, second);
        const QDir dir(tmp.path());
        QFile plain(dir.filePath("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // The text is a valid shell command and the file is not executable. Should anything hand
        // it to a shell after the failed start, the file "ran" would show it.
        plain.write("echo ran > ran\n");
        plain.close();
        QFile::remove(dir.filePath("ran"));
        QFile::remove(dir.filePath("never"));
        FakeHost host;
        host.library = true;
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(folder.isEmpty() ? tmp.path() : dir.filePath(folder));
        q.clearCommands();
        if (second)
            q.addCommand(toolStep({"-w", "first"}));
        BuildStep broken = toolStep({"-c", "echo ran > ran"});
        // "/bin/sh" is taken as it stands, the other names as files of the test's folder. The
        // arguments fit the shell, so "ran" would appear if that step ran in the folder row.
        broken.program = program.startsWith('/') ? program : dir.filePath(program);
        q.addCommand(broken);
        q.addCommand(toolStep({"-w", "never"}));
        runQueue(q);
        QCOMPARE(host.errors.value(0), processThread::failedToStartText());
        QVERIFY(!QFile::exists(dir.filePath("ran")));
        QVERIFY(!QFile::exists(dir.filePath("never")));
        // The first tool must have done its work when a later one cannot start, and "first" must
        // be absent in the rows that do not queue it.
        QCOMPARE(QFile::exists(dir.filePath("first")), second);
    }

    // Each tool starts with every signal at its default and none blocked,
    // whatever the window ignores or blocks, and whether it was started
    // while the step before it ran or not.
    void toolStartsWithPlainSignals()
    {
        const QDir dir(tmp.path());
        QFile::remove(dir.filePath("signals"));
        struct sigaction ignore = {}, pipeBefore = {};
        // An ignored signal and a blocked one both pass to a new program through exec, so the
        // tools would inherit these two settings unless the queue resets them.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &pipeBefore);
        sigset_t blocked, maskBefore;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &maskBefore);
        FakeHost host;
        host.library = true;
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());
        q.clearCommands();
        // Takes the SigBlk and SigIgn masks from the shell's own status and writes them as one
        // line: each mask is followed by a blank, and the echo ends the line. A step therefore
        // adds exactly one line to the file.
        const QString script = "sed -n 's/^Sig\\(Blk\\|Ign\\):[[:space:]]*//p' /proc/$$/status | tr '\\n' ' ' >> signals; "
                               "echo >> signals";
        for (int i = 0; i < 2; ++i) {
            BuildStep step;
            step.program = "/bin/sh";
            step.arguments = QStringList{"-c", script};
            step.kind = Compile;
            step.file = "main.c";
            q.addCommand(step);
        }
        runQueue(q);
        ::pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        ::sigaction(SIGPIPE, &pipeBefore, nullptr);
        // The test's own signal settings were put back first. A check that fails returns from the
        // slot, and the later tests would otherwise run with SIGUSR1 blocked.
        QFile said(dir.filePath("signals"));
        QVERIFY(said.open(QIODevice::ReadOnly));
        // Both masks are 64 bits written as 16 digits; all zeros means that nothing is blocked and
        // nothing ignored.
        const QByteArray plain = "0000000000000000 0000000000000000 ";
        QCOMPARE(said.readAll().split('\n').mid(0, 2), QList<QByteArray>({plain, plain}));
    }

    void runsWithoutHost()
    {
        processThread q(nullptr);
        q.setWorkingDirectory(tmp.path());
        QFile::remove(QDir(tmp.path()).filePath("hostless"));
        q.clearCommands();
        // Two steps, so the queue also has to get from one to the next without a host to ask or to
        // tell.
        q.addCommand(toolStep({}, Disassemble, QString()));
        q.addCommand(toolStep({"-w", "hostless"}, Disassemble, QString()));
        runQueue(q);
        QVERIFY(QFile::exists(QDir(tmp.path()).filePath("hostless")));
    }

    void emptyCommandIgnored()
    {
        processThread q(nullptr);
        // An empty text and an empty step are both dropped when they are added, so neither reaches
        // the front of the queue as something to start.
        q.addCommand(QString(), false, Compile, "a.c");
        q.addCommand(BuildStep());
        QVERIFY(q.queuedSteps().isEmpty());
        // The form that takes a whole command line splits it itself: quotes keep a blank inside a
        // part and are removed, so the last argument is a b.c without them.
        q.addCommand("\"/opt/my tools/gcc\" -c \"a b.c\"", true, Compile, "a b.c");
        QCOMPARE(q.queuedSteps().size(), 1);
        QCOMPARE(q.queuedSteps()[0].program, QString("/opt/my tools/gcc"));
        QCOMPARE(q.queuedSteps()[0].arguments, QStringList({"-c", "a b.c"}));
    }

    void converterImageAndAutoload()
    {
        FakeHost host;
        host.load = true;
        host.image = "out/prog.bin";
        QDir(tmp.path()).mkpath("out");
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());

        // The converter writes the image: post-processed, autoload asks for a port.
        q.clearCommands();
        // The file this run leaves holds 48 bytes: 36 characters from A to 9, which become the
        // nine header words, and the 12 letters a to l, which become the code.
        BuildStep conv = toolStep({"-o", "flashconvert: 12 code words", "-w", "out/prog.bin"}, Convert, QString());
        conv.expectedOutput = "out/prog.bin";
        q.addCommand(conv);
        // The stamp is written when the build has succeeded, so its presence at the end stands for
        // the whole run.
        q.setSuccessStamp("out/.stamp", "stamp");
        runQueue(q);
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("|")));
        QVERIFY(host.output.contains("flashconvert: 12 code words"));
        // 48 is the size of what the converter wrote, before the count word, the rest of the
        // header area and the registers are added.
        QVERIFY(host.output.contains("Executable file size 48 byte"));
        // With autoload on and the port closed, the build still succeeds: the hint is printed as
        // output, and errors stays empty.
        QVERIFY(host.output.contains("Unable to load the code to MCU, please make connection first"));
        QFile f(QDir(tmp.path()).filePath("out/prog.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray img = f.readAll();
        f.close();
        QCOMPARE(img.left(4), QByteArray("\x00\x00\x00\x0d", 4));
        QCOMPARE(img.mid(4, 36), QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
        // 56 is 4 + 44 + 8, with the host's two register words; from there on only the code is
        // left.
        QCOMPARE(img.mid(56), QByteArray("abcdefghijkl"));
        QCOMPARE(host.imageReady, 1);
        // The build ends after its image is written, not before.
        QCOMPARE(host.imageReadyAtEnd, 1);
        QVERIFY(QFile::exists(QDir(tmp.path()).filePath("out/.stamp")));

        // Port open: the image is loaded.
        host.portOpen = true;
        q.clearCommands();
        // The same step again: the tool writes its plain file over the finished image, and the
        // queue lays it out anew before it is loaded.
        q.addCommand(conv);
        runQueue(q);
        QCOMPARE(host.uploads, QStringList({"32 10000000 out/prog.bin 19200"}));

        // A converter that writes nothing: the stale image is gone, nothing is loaded.
        host.uploads.clear();
        host.errors.clear();
        host.imageReady = 0;
        q.clearCommands();
        // The image of the run before is still on disk. If it were not removed before the
        // converter starts, a converter that does nothing would seem to have succeeded and the old
        // program would be loaded.
        BuildStep silent = toolStep({}, Convert, QString());
        silent.expectedOutput = "out/prog.bin";
        q.addCommand(silent);
        runQueue(q);
        QVERIFY(!QFile::exists(QDir(tmp.path()).filePath("out/prog.bin")));
        QCOMPARE(host.errors.value(1), QString("The converter wrote no image out/prog.bin"));
        QCOMPARE(host.imageReady, 0);
        QVERIFY(host.uploads.isEmpty());
    }

    void libraryBuildEndsWithoutImage()
    {
        FakeHost host;
        host.library = true;
        // Autoload is on and the port open, so the library flag alone has to keep the queue from
        // looking for an image or loading one.
        host.load = true;
        host.portOpen = true;
        processThread q(nullptr);
        q.setHost(&host);
        q.clearCommands();
        q.addCommand(toolStep({}, Archive, QString()));
        runQueue(q);
        QCOMPARE(host.imageReady, 0);
        QVERIFY(host.uploads.isEmpty());
        QVERIFY(host.errors.isEmpty());
    }

    void missingImageAfterQueue_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("pipe") << "pipe";
    }

    void missingImageAfterQueue()
    {
        // The image read at the build's end (beside the window): a missing
        // file is the build's one line; a file refused for its kind is named
        // once as well, never a bare system error.
        QFETCH(QString, kind);
        const QString image = QDir(tmp.path()).filePath(kind + "-image.bin");
        // Each row has a name of its own, and the remains of an earlier run are cleared, since
        // mkfifo fails on a name that exists.
        QFile::remove(image);
        if (kind == "pipe")
            QVERIFY(::mkfifo(QFile::encodeName(image).constData(), 0600) == 0);
        QStringList said;
        QObject owner;
        UserFiles::setReporter(&owner, [&said](const QString& text) { said << text; });
        // The reporter writes into said, so it has to be unset before said is destroyed. The guard
        // is declared later and therefore runs earlier, also when a check returns from the test
        // halfway.
        const auto unset = qScopeGuard([] { UserFiles::setReporter(nullptr, nullptr); });
        FakeHost host;
        host.image = image;
        processThread q(nullptr);
        q.setHost(&host);
        q.clearCommands();
        // A disassembly step that succeeds and writes nothing, so the failure can only come from
        // the look at the image at the end.
        q.addCommand(toolStep({}, Disassemble, QString()));
        runQueue(q);
        // Lets a report that waits in the event loop arrive before said is compared.
        QCoreApplication::processEvents();
        QCOMPARE(host.errors, QStringList({"Compile failed, target file corrupted\r"}));
        // The build ends failed: the queue says so as it ends.
        QCOMPARE(host.errorsAtEnd, 1);
        QVERIFY(!q.isKeepGoing());
        // A pipe is named once through the reporter, in addition to the build's own line; a
        // missing file adds nothing to that line.
        if (kind == "pipe")
            QCOMPARE(said, QStringList{UserFiles::notReadMessage(image, "it is a pipe, not a regular file")});
        else
            QVERIFY2(said.isEmpty(), qPrintable(said.join(" | ")));
        QFile::remove(image);
    }

    // A step whose output cannot be read into the tables fails the build, and says so.
    void parserFailureStops_data()
    {
        QTest::addColumn<uint>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("compile") << uint(Compile) << "c.c" << " error: Failed compile";
        QTest::newRow("assemble") << uint(Assemble) << "s.s" << " error: Failed assemble";
        QTest::newRow("link") << uint(Link) << QString() << " error: Failed link";
        QTest::newRow("preprocess") << uint(Preprocess) << "c.c"
                                    << " error: Failed preprocess: the preprocessor output of c.c could not be read";
    }
    void parserFailureStops()
    {
        QFETCH(uint, kind);
        QFETCH(QString, file);
        QFETCH(QString, message);
        FakeHost host;
        // The tool itself succeeds and prints a harmless word. What fails is the host's parser,
        // which gives the same answer for each step.
        host.parseResult = false;
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());
        QFile::remove(QDir(tmp.path()).filePath("never"));
        q.clearCommands();
        q.addCommand(toolStep({"-e", "warn"}, kind, file));
        q.addCommand(toolStep({"-w", "never"}, Disassemble, QString()));
        runQueue(q);
        // The parser's message comes first. The tool's own words follow as an error and not as
        // output, because the step has failed by then.
        QCOMPARE(host.errors, QStringList({message, "warn\n"}));
        QCOMPARE(host.parsed, QStringList({QString::number(kind) + ":" + file}));
        QVERIFY(!QFile::exists(QDir(tmp.path()).filePath("never")));
        QCOMPARE(host.imageReady, 0);
    }

    // Every tool run has a process group of its own, nothing on its standard
    // input and a bounded address space; one that runs past the time limit is
    // ended with the processes it started.
    void toolRunIsContained_data()
    {
        // The last column picks the branch of toolRunIsContained that reads the script's output,
        // so the script and its check have to be changed together.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("check");
        // Prints the shell's pid, its parent's and the shell's process group, which is the fifth
        // field of stat.
        QTest::newRow("its own process group") << "echo $$ $PPID $(cut -d' ' -f5 /proc/$$/stat)" << 60000 << "group";
        // cat ends only when its input does. With an input left open it would wait until the 20
        // seconds are over, and the words after it would not be printed.
        QTest::newRow("nothing on its standard input") << "cat; echo input-ended" << 20000 << "input";
        // Reads the command line of the process above the shell and prints the two arguments that
        // follow "--starter", then the shell's limits on data and address space.
        QTest::newRow("bounded memory, unbounded address space")
            << "tr '\\0' '\\n' < /proc/$PPID/cmdline | sed -n '/^--starter$/{n;p;n;p}'; ulimit -d; ulimit -v" << 60000
            << "memory";
        QTest::newRow("the window's environment, in the project folder")
            << "printf '%s\\n' \"$TARVIK_STEP_PROBE\"; pwd -P" << 60000 << "environment";
        // Prints the number of the background sleep and waits for it, so the step goes on far past
        // its 1.5 seconds.
        QTest::newRow("a timed-out step ends what it started") << "sleep 120 & echo $!; wait" << 1500 << "group ended";
        // The sleep's output goes elsewhere so that it does not hold the step's pipes open; the
        // step ends with the shell while the sleep would go on for two minutes.
        QTest::newRow("a step that ends ends what it started")
            << "sleep 120 >/dev/null 2>&1 & echo $!" << 60000 << "left nothing";
        // setsid puts the sleep into a session of its own, out of reach of a signal to the step's
        // group. The loop waits until the sixth field of its stat, the session, is its own pid;
        // the shell could otherwise end before the sleep has left.
        QTest::newRow("a step that ends ends what left its group")
            << "setsid sleep 120 >/dev/null 2>&1 & echo $!; "
               "until [ \"$(cut -d' ' -f6 /proc/$!/stat)\" = $! ]; do sleep 0.01; done"
            << 60000 << "left nothing";
        QTest::newRow("a timed-out step ends what left its group")
            << "setsid sleep 120 >/dev/null 2>&1 & echo $!; wait" << 1500 << "group ended";
    }
    void toolRunIsContained()
    {
        QFETCH(QString, script);
        QFETCH(int, timeoutMs);
        QFETCH(QString, check);
        FakeHost host;
        processThread q(nullptr);
        q.setStepTimeout(timeoutMs);
        queueOneStep(q, host, "/bin/sh", QStringList{"-c", script});
        // A tool gets the environment as it is when it starts, so the variable is set before the
        // queue runs and removed right after.
        qputenv("TARVIK_STEP_PROBE", "probe-value");
        runQueue(q);
        qunsetenv("TARVIK_STEP_PROBE");
        const QStringList words = host.collected.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        if (check == "group") {
            QCOMPARE(words.size(), 3);
            // A group of the step's own, led by the shell or by the keeper above it.
            QVERIFY2(words.at(2) == words.at(0) || words.at(2) == words.at(1), qPrintable(host.collected));
            // A step in the test's own group would be hit by signals meant for the window, and
            // ending the step's group would end the window.
            QVERIFY(words.at(2) != QString::number(::getpgrp()));
        } else if (check == "environment") {
            // pwd -P prints the path with links resolved, so the expected folder is resolved in
            // the same way; the temporary folder may lie behind a link.
            QCOMPARE(words, QStringList({"probe-value", QDir(tmp.path()).canonicalPath()}));
        } else if (check == "input") {
            QVERIFY2(host.collected.contains("input-ended"), qPrintable(host.errors.join('|')));
        } else if (check == "memory") {
            // The keeper above is given the window's process to watch and the
            // bound; no limit on the tool's data or address space keeps out a
            // runtime that reserves room.
            QCOMPARE(words, QStringList({QString::number(::getpid()), QString::number(ToolProcess::memoryLimit()),
                                         "unlimited", "unlimited"}));
        } else {
            // In the rows where the shell ends by itself the build has to succeed; in the others
            // the one error has to name the step that was stopped.
            if (check == "left nothing")
                QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('|')));
            else
                QVERIFY2(host.errors.size() == 1 && host.errors.first().contains("compile step of main.c"),
                         qPrintable(host.errors.join('|')));
            QCOMPARE(words.size(), 1);
            const pid_t child = pid_t(words.first().toInt());
            QVERIFY(child > 0);
            // Declared before the wait, so that a sleep which survives and makes the test fail
            // does not stay on the machine for two minutes.
            const EndAtExit end{child};
            // The shell's child went with it (at most a zombie waiting for its reaper).
            QTRY_VERIFY_WITH_TIMEOUT(::kill(child, 0) != 0 || zombie(child), 10000);
        }
    }

    // A tool's memory is bounded to half the machine's (at least 512 MB),
    // its address space is not: a tool that reserves more than that runs,
    // also as writable memory it does not use (a sanitizer's shadow).
    void toolMemory_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("answer");
        // Arguments of spacetool are in megabytes and the bound is in bytes. The last row asks for
        // the bound plus 64 MB, which is more than is allowed in use, and writes to 64 MB of it.
        const qint64 mb = 1 << 20;
        QTest::newRow("reserves 2 GB of address space, writes 64 MB") << QStringList{"2048", "64", "64"} << "ok";
        QTest::newRow("maps 600 MB of writable memory") << QStringList{"0", "600", "16"} << "ok";
        QTest::newRow("maps more writable memory than the bound, writes 64 MB")
            << QStringList{"0", QString::number(ToolProcess::memoryLimit() / mb + 64), "64"} << "ok";
    }
    void toolMemory()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, answer);
        // The bound from the machine's own count of its memory.
        QFile info("/proc/meminfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch total = QRegularExpression("MemTotal:\\s+(\\d+) kB").match(info.readAll());
        QVERIFY(total.hasMatch());
        // Half of the total, in bytes, but not below 512 MB. A total of 8000000 kB gives
        // 4096000000 bytes; 800000 kB would give 409600000, which is less than 536870912, so the
        // lower limit applies.
        QCOMPARE(ToolProcess::memoryLimit(), std::max(qint64(512) << 20, total.captured(1).toLongLong() * 1024 / 2));
        // Counts the memory the row writes, its third argument, with 100 MB of room for the rest
        // of the tool; what is merely mapped does not use up the bound.
        if (answer == "ok" && (args.value(2).toLongLong() + 100) << 20 > ToolProcess::memoryLimit())
            QSKIP("this machine's bound is below what the row maps");

        FakeHost host;
        processThread q(nullptr);
        // spacetool is expected beside the test program, not in the fixtures folder.
        queueOneStep(q, host, QCoreApplication::applicationDirPath() + "/spacetool", args);
        runQueue(q);
        QCOMPARE(host.collected.trimmed(), answer);
    }

    // The keeper's bound is on the memory a process below it has in use: one
    // that writes past it is ended and said, one that maps more but uses
    // little runs.
    void keeperBoundsMemoryInUse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ends");
        // Sixteen times the bound is mapped, but a quarter of it is written. Pages that are not
        // touched are not in use, so the keeper has no reason to act.
        QTest::newRow("maps 1 GB, writes 16 MB") << QStringList{"0", "1024", "16"} << false;
        QTest::newRow("writes 256 MB") << QStringList{"0", "256", "256"} << true;
        QTest::newRow("its child writes 256 MB") << QStringList{"child", "256", "256"} << true;
        // Signals reach the keeper more often than its beat (as when the
        // tool's orphans end under it one after another).
        QTest::newRow("writes 256 MB and holds it, signals meanwhile")
            << QStringList{"signals", "256", "256", "4000"} << true;
    }
    void keeperBoundsMemoryInUse()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ends);
        const QString spacetool = QCoreApplication::applicationDirPath() + "/spacetool";
        // The keeper is started without the queue here. Its first argument is the bound in bytes,
        // 64 MB or 67108864, and the rest is the command to run under it.
        QStringList command{QString::number(qint64(64) << 20)};
        // The shell passes the sizes on to spacetool, whose path is its $0. With an echo to run
        // afterwards the shell must stay, so the writer is a real child two levels below the
        // keeper and not the shell replaced by it.
        if (args.first() == "child")
            command << "/bin/sh" << "-c" << "\"$0\" 0 \"$1\" \"$2\"; echo $?" << spacetool << args.mid(1);
        else if (args.first() == "signals")
            command << "/bin/sh" << "-c"
                    << "while kill -USR1 $PPID 2>/dev/null; do :; done & \"$0\" 0 \"$1\" \"$2\" \"$3\"; echo $?"
                    << spacetool << args.mid(1);
        else
            command << spacetool << args;
        QProcess keeper;
        keeper.start(ToolProcess::keeperProgram(), command);
        QVERIFY(keeper.waitForFinished(60000));
        const QByteArray said = keeper.readAllStandardError();
        const QByteArray out = keeper.readAllStandardOutput().trimmed();
        if (ends) {
            // The keeper says on its error output why it ended the command, and it gives the bound
            // in megabytes.
            QVERIFY2(said.contains("more than its bound of 64 MB"), said.constData());
            QVERIFY2(out != "ok", out.constData());
        } else {
            QVERIFY2(said.isEmpty(), said.constData());
            QCOMPARE(out, QByteArray("ok"));
            // With nothing to object to, the keeper stays silent and ends with 0, as the command
            // did.
            QCOMPARE(keeper.exitCode(), 0);
        }
    }

    // The window's process ended by a signal during a build: its step's
    // keeper ends the tool and what it started, and nothing is written
    // after. The window is this test program run again for holdsABuild.
    void windowGoneEndsTheStep_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("crashed") << int(SIGSEGV);
    }
    void windowGoneEndsTheStep()
    {
        QFETCH(int, signal);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath("debug"));
        // Process number and row make the tag unique, so the search over the machine's processes
        // does not find those of the other row or of another run.
        const QString tag = QString("gone%1_%2").arg(::getpid()).arg(QTest::currentDataTag());
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Folder and tag travel in the environment. The window's command line thus stays free of
        // the tag, and processesWith finds the step's processes and not the window.
        env.insert("TARVIK_HOLD_BUILD", folder.path());
        env.insert("TARVIK_HOLD_TAG", tag);
        // One row ends the window with SIGSEGV. These two settings keep Qt Test in that process
        // from adding a dump to the crash.
        env.insert("QTEST_DISABLE_CORE_DUMP", "1");
        env.insert("QTEST_DISABLE_STACK_DUMP", "1");
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QCoreApplication::applicationFilePath(), {"holdsABuild"});
        const QString pidFile = QDir(folder.path()).filePath("tool.pid");
        const QString written = QDir(folder.path()).filePath("debug/main.i");
        // Waits for both files: the first tells which process the tool is, the second that it has
        // begun to write. The window is ended in the middle of work, not while it starts.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile) && QFile::exists(written), 60000);
        QFile pids(pidFile);
        QVERIFY(pids.open(QIODevice::ReadOnly));
        const pid_t tool = pid_t(pids.readAll().trimmed().toInt());
        QVERIFY(tool > 0);
        ::kill(pid_t(window.processId()), signal);
        QVERIFY(window.waitForFinished(30000));
        // The window had no chance to clean up after SIGKILL, so the end of the tool has to come
        // from the keeper noticing that the window is gone.
        QTRY_VERIFY_WITH_TIMEOUT(processesWith(tag.toLatin1()).isEmpty(), 10000);
        QVERIFY(::kill(tool, 0) != 0 || zombie(tool));
        const QFileInfo before(written);
        const QDateTime last = before.lastModified();
        const qint64 size = before.size();
        // The script appends about every 10 ms, so a survivor would have changed the file many
        // times in this pause.
        QTest::qWait(300);
        const QFileInfo after(written);
        QCOMPARE(after.lastModified(), last);
        QCOMPARE(after.size(), size);
    }
    // The window of windowGoneEndsTheStep: a build whose step writes
    // debug/main.i over and over until it is ended.
    void holdsABuild()
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("TARVIK_HOLD_BUILD"));
        // In an ordinary run of all tests the variable is not set and the slot is skipped;
        // otherwise it would hold the run for two minutes.
        if (folder.isEmpty())
            QSKIP("run by windowGoneEndsTheStep");
        const QString tag = QString::fromLocal8Bit(qgetenv("TARVIK_HOLD_TAG"));
        FakeHost host;
        processThread q(nullptr);
        // Long enough that the time limit is not what ends the step.
        q.setStepTimeout(120000);
        // The pid is written to a second name and then moved, so tool.pid is complete as soon as
        // it exists. The tag becomes the shell's $0, which the script does not use; it is there to
        // be seen in the command line.
        queueOneStep(q, host, "/bin/sh",
                     QStringList{"-c", "echo $$ > tool.pid.part && mv tool.pid.part tool.pid; "
                                       "while :; do date +%s%N >> debug/main.i; sleep 0.01; done",
                                 tag});
        // queueOneStep has set the test's own folder, so the folder of the waiting test is set
        // after it and before the run.
        q.setWorkingDirectory(folder);
        q.run();
        // Keeps the event loop going while the step runs; the signal normally arrives long before
        // this is over.
        QTest::qWait(120000);
    }

    // The keeper between the window and a running tool is a program of its
    // own and holds only the standard three descriptors; the tool holds
    // none of what the window has open either (a port opened without
    // close-on-exec, a lock file, a socket).
    void keeperHoldsNothingOfTheWindow()
    {
        const QString lockPath = QDir(tmp.path()).filePath("window.lock");
        // Opened without O_CLOEXEC, so a plain fork and exec would hand it to the started program.
        // The socket pair below is open in the same way.
        const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(lock >= 0);
        int pair[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
        // The number in "socket:[...]" identifies this socket, so the same text among the tool's
        // descriptors would mean that it holds the same socket.
        const QString socketName = linkText(QString("/proc/self/fd/%1").arg(pair[0]));
        QVERIFY(socketName.startsWith("socket:"));
        const QString stepFile = QDir(tmp.path()).filePath("step.pids");
        const QString go = QDir(tmp.path()).filePath("go");
        QFile::remove(stepFile);
        QFile::remove(go);

        FakeHost host;
        processThread q(nullptr);
        // The shell reports its parent and itself and then waits for the file "go", so both
        // processes are alive while their descriptors are read.
        queueOneStep(q, host, "/bin/sh", QStringList{"-c", "echo $PPID $$ > step.pids.part; mv step.pids.part step.pids; "
                                           "while [ ! -e go ]; do sleep 0.02; done"});
        q.run();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stepFile), 60000);
        QFile pids(stepFile);
        QVERIFY(pids.open(QIODevice::ReadOnly));
        const QList<QByteArray> words = pids.readAll().simplified().split(' ');
        QCOMPARE(words.size(), 2);
        const pid_t keeper = pid_t(words.at(0).toInt());
        const pid_t tool = pid_t(words.at(1).toInt());
        // Read before "go" is written, since /proc has nothing on a process that has ended.
        const QMap<int, QString> keeperHolds = openDescriptors(keeper);
        const QMap<int, QString> toolHolds = openDescriptors(tool);
        const QString keeperProgram = linkText(QString("/proc/%1/exe").arg(keeper));
        // Opening the file for writing creates it; the temporary object closes it at once. The
        // existence is the signal, not the content.
        QFile(go).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(!q.isBusy(), 60000);
        ::close(lock);
        ::close(pair[0]);
        ::close(pair[1]);

        // The checks come after the queue has ended and the descriptors are closed, so one that
        // fails leaves neither a waiting shell nor an open socket behind.
        QCOMPARE(QFileInfo(keeperProgram).fileName(), QString("stepkeeper"));
        QCOMPARE(keeperHolds.keys(), QList<int>({0, 1, 2}));
        // The tool may open files of its own, so its list is not fixed like the keeper's; it only
        // must not contain the lock file or the socket.
        for (const QString& target : toolHolds)
            QVERIFY2(target != lockPath && target != socketName, qPrintable(QStringList(toolHolds.values()).join(' ')));
    }

    // Stopping the queue (as the window does when it goes) while a tool's
    // helper starts its successor in a new session over and over ends the
    // whole chain: no generation follows.
    void stopEndsAChainOfNewSessions()
    {
        const QString tag = "chain" + QString::number(::getpid());
        const QDir dir(tmp.path());
        // Reads the counter file of the chain. An empty answer means that the file could not be
        // opened.
        const auto generation = [&] {
            QFile gen(dir.filePath(tag + ".gen"));
            return gen.open(QIODevice::ReadOnly) ? gen.readAll().trimmed() : QByteArray();
        };
        // The chain stops itself when the test ends, however it went.
        struct EndChain
        {
            QString stopFile;
            // Creates the stop file when the test leaves its scope. The object is declared before
            // the queue and thus destroyed after it, so the chain loses its last way on even if
            // the queue did not end it.
            ~EndChain() { QFile(stopFile).open(QIODevice::WriteOnly); }
        } endChain{dir.filePath(tag + ".stop")};
        FakeHost host;
        processThread q(nullptr);
        queueOneStep(q, host, QDir::current().absoluteFilePath("fixtures/reforker"), QStringList{tag});
        q.run();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(tag + ".gen")), 60000);
        QTest::qWait(100);  // some generations go by
        // Stops without a reason and returns with the queue idle; the check that follows does not
        // wait for the event loop.
        q.stop();
        QVERIFY(!q.isBusy());
        QTest::qWait(300);
        // Taken after a first pause, so a generation that was already under way has had time to
        // show. The same value after a second pause means that the chain stands still.
        const QByteArray last = generation();
        QTest::qWait(300);
        QCOMPARE(generation(), last);
        QCOMPARE(processesWith(tag.toLatin1()), QList<pid_t>());
    }

    // A step stopped (as closing the project stops it) ends with its tool
    // and what the tool started, whether the tool had started or not: the
    // queue is idle at once, says why once, runs nothing more of that build
    // and runs the next one as usual.
    void stopEndsTheStep_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("stopBeforeTheToolHasStarted") << false;
        QTest::newRow("stopWhileTheToolRuns") << true;
    }
    void stopEndsTheStep()
    {
        QFETCH(bool, started);
        // The tag is the shell's $0 and also the name of the file into which it writes its pid, so
        // one word serves to wait for the start and to search for what is left.
        const QString tag = QString("stopped%1_%2").arg(::getpid()).arg(QTest::currentDataTag());
        const QDir dir(tmp.path());
        QFile::remove(dir.filePath("never"));
        QFile::remove(dir.filePath("again"));
        FakeHost host;
        processThread q(nullptr);
        queueOneStep(q, host, "/bin/sh",
                     QStringList{"-c", "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\"; "
                                       "while :; do sleep 0.05; done",
                                 tag});
        q.addCommand(toolStep({"-w", "never"}));
        q.run();
        QVERIFY(q.isBusy());
        // In the other row nothing turns the event loop between run() and stop(), so the stop
        // meets a step whose tool has not reported its start.
        if (started)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(tag)), 60000);
        const QString reason = "Build stopped: the project was closed";
        q.stop(reason);
        // Checked without waiting: a caller that closes the project right after stop() may rely on
        // the queue being idle.
        QVERIFY(!q.isBusy());
        QTRY_COMPARE_WITH_TIMEOUT(processesWith(tag.toLatin1()), QList<pid_t>(), 60000);
        QTest::qWait(200);  // whatever the stopped step still reports
        // One entry only: the death of the tool that follows from the stop must not be reported as
        // a crash of its own.
        QCOMPARE(host.errors, QStringList({reason}));
        QCOMPARE(host.busyChanges, QList<bool>({true, false}));
        QVERIFY(!QFile::exists(dir.filePath("never")));

        // The same queue takes a new build afterwards. The errors still hold the one reason at the
        // end, so nothing of the stopped build leaks into the next.
        q.clearCommands();
        q.addCommand(toolStep({"-w", "again"}));
        runQueue(q);
        QVERIFY(QFile::exists(dir.filePath("again")));
        QCOMPARE(host.errors, QStringList({reason}));
    }

    // A tool that prints megabytes: what the queue prints of it is its last
    // part after a line that says how much was left out; a line that reports
    // an error stops the build wherever it stands, and is shown.
    void longToolOutput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("errorLine");
        // Each line is 36 bytes long, so 300000 of them are 10.8 MB, written to the error output.
        const QString warnings = "yes 'w.c:1:1: warning: unused variable x' | head -n 300000 >&2";
        QTest::newRow("warnings only") << warnings << QString();
        QTest::newRow("an error first") << "echo 'e.c:2:1: error: expected' >&2; " + warnings
                                        << "e.c:2:1: error: expected";
        QTest::newRow("an error last") << warnings + "; echo 'e.c:9:1: error: expected' >&2"
                                       << "e.c:9:1: error: expected";
        // The error stands between two such blocks, far from the beginning and from the end, so
        // neither a look at the first lines nor one at the last would find it.
        QTest::newRow("undefined reference amid") << warnings + "; echo 'm.o: undefined reference to f' >&2; "
                                                  + warnings << "m.o: undefined reference to f";
    }
    void longToolOutput()
    {
        QFETCH(QString, script);
        QFETCH(QString, errorLine);
        FakeHost host;
        BuildStep step;
        step.program = "/bin/sh";
        step.arguments = QStringList{"-c", script};
        step.kind = Archive;
        QCOMPARE(runThenAfter(host, step), errorLine.isEmpty());
        // A step that fails has its text shown as errors, one that succeeds as output; the
        // shortened text is looked for where the row expects it.
        const QStringList& shown = errorLine.isEmpty() ? host.output : host.errors;
        const auto text = std::find_if(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("[... "); });
        QVERIFY2(text != shown.end(), qPrintable(shown.join('|').left(2000)));
        // Room of 4096 bytes for what is added to the kept part: the notice and an error line
        // taken from the part left out.
        QVERIFY2(text->size() < ToolOutput::DefaultKeep + 4096, qPrintable(QString::number(text->size())));
        QVERIFY2(text->section('\n', 0, 0).contains(" lines ("), qPrintable(text->left(300)));
        if (!errorLine.isEmpty())
            QVERIFY2(text->contains(errorLine + "\n"), qPrintable(text->left(300)));
        // The bound holds for each message by itself, so the megabytes must not arrive in another
        // entry either.
        for (const QString& t : host.output + host.errors)
            QVERIFY(t.size() < ToolOutput::DefaultKeep + 4096);
    }

    // The error markers are found in the whole stream, also where the tool's
    // output came in two pieces cut inside one.
    void toolOutputJudgesTheWholeStream_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("error") << QByteArray("x.c:1:1: error: y\n");
        QTest::newRow("undefined reference") << QByteArray("(.text+0x8): undefined reference to `f'\n");
        QTest::newRow("missing library") << QByteArray("ld: cannot find -lm\n");
    }
    void toolOutputJudgesTheWholeStream()
    {
        QFETCH(QByteArray, line);
        // 40 lines of 20 bytes are 800 bytes, more than three times the 256 kept. The filler after
        // the error line therefore pushes it out of the last part.
        const QByteArray filler = QByteArray("w.c:1:1: warning: x\n").repeated(40);
        // Goes through each possible cut, including 0 and the full size, where one piece is empty
        // and the line comes whole.
        for (int cut = 0; cut <= line.size(); ++cut) {
            ToolOutput out(256);
            out.append(filler);
            out.append(line.left(cut));
            out.append(line.mid(cut));
            out.append(filler);
            QVERIFY2(out.reportsError(), qPrintable(QString::number(cut)));
            QVERIFY2(out.text().contains(line), out.text().constData());   // shown, though left out of the tail
        }
        // The counterpart: the filler alone must not count as an error, or the checks above would
        // prove nothing.
        ToolOutput warnings(256);
        warnings.append(filler);
        QVERIFY(!warnings.reportsError());
    }

    // What a step printed reaches the pane byte for byte: a NUL hides nothing
    // after it, and an error line cut by a bound still shows its marker,
    // however the bound falls on it.
    void toolOutputShowsItsError_data()
    {
        QTest::addColumn<QByteArray>("stream");   // standard error of the step
        QTest::addColumn<int>("keep");            // the output's bound (0: the queue's own)
        QTest::addColumn<QString>("shown");       // what the error pane must show
        const QByteArray marker = " error: expected ';'";
        // The zero byte is added as a character of its own, because the literal would end at it.
        QTest::newRow("a NUL before the error")
            << QByteArray("w.c:1:1: warning: a NUL") + '\0' + " in the text\ne.c:2:1: error: expected ';'\n" << 0
            << "e.c:2:1: error: expected ';'";
        // "e.c:2:1:" has 8 bytes, so with LineBytes - 11 letters the marker begins 3 bytes before
        // the bound. A cut there leaves " er", in which no marker can be seen.
        QTest::newRow("the only error line cut inside its marker by the line bound")
            << "e.c:2:1:" + QByteArray(ToolOutput::LineBytes - 11, 'a') + marker + "\n" << 0 << "error: expected";
        QTest::newRow("the only error line with its marker far past the line bound")
            << "e.c:2:1:" + QByteArray(3 * ToolOutput::LineBytes, 'a') + marker + "\n" << 0 << "error: expected";
        // 256 kept: the drop falls three bytes into the marker.
        QTest::newRow("the error line cut inside its marker by the kept part's start")
            << QByteArray(1000, 'a') + " error:" + QByteArray(251, 'b') + "\n" << 256 << "error:";
    }
    void toolOutputShowsItsError()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, keep);
        QFETCH(QString, shown);
        // A row with a bound of its own tests ToolOutput alone, because the queue uses its
        // default. The other rows go through a real step to the host's error list.
        if (keep > 0) {
            ToolOutput out(keep);
            out.append(stream);
            QVERIFY(out.reportsError());
            QVERIFY2(out.shown().contains(shown), qPrintable(out.shown()));
            return;
        }
        const QString file = tmp.filePath("stream");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stream);
        f.close();
        FakeHost host;
        BuildStep step;
        step.program = "/bin/sh";
        // The bytes are read from a file, since an argument cannot hold a zero byte; the file's
        // path is the shell's $0.
        step.arguments = QStringList{"-c", "cat \"$0\" >&2", file};
        step.kind = Archive;
        QVERIFY(!runThenAfter(host, step));
        const QString errors = host.errors.join('|');
        QVERIFY2(errors.contains(shown), qPrintable(errors.right(2000)));
    }

    // What is kept: a notice of the left-out lines, then the stream's last
    // lines, whole and in order; the first line is remembered.
    void toolOutputKeepsItsLastPart()
    {
        ToolOutput out(1024);
        QByteArray all;
        for (int i = 0; i < 1000; ++i)
            all += "\nline " + QByteArray::number(i);
        all += "\n";
        // Pieces of 7 bytes fall across the lines at changing places, so whole lines in the result
        // cannot come from whole lines in the input.
        for (int at = 0; at < all.size(); at += 7)
            out.append(all.mid(at, 7));
        // The size is that of the stream received, not of the part kept.
        QCOMPARE(out.size(), qint64(all.size()));
        QCOMPARE(out.firstLine(), QByteArray("line 0"));
        const QList<QByteArray> lines = out.text().split('\n');
        const QRegularExpression notice("^\\[\\.\\.\\. (\\d+) lines \\((\\d+\\.\\d) KB\\) of this output left out \\.\\.\\.\\]$");
        const QRegularExpressionMatch m = notice.match(QString::fromLatin1(lines.first()));
        QVERIFY2(m.hasMatch(), lines.first().constData());
        const int left = m.captured(1).toInt();
        // The kept part may grow to twice the bound, with 100 bytes on top for the notice.
        QVERIFY(lines.size() > 20 && out.text().size() < 2 * 1024 + 100);
        // The leading empty line counts as one of those left out.
        for (int i = 1; i < lines.size() - 1; ++i)
            QCOMPARE(lines.at(i), "line " + QByteArray::number(left - 1 + i - 1));
        // The stream ends with a line end, so splitting gives an empty last entry; the last real
        // line stands before it.
        QCOMPARE(lines.last(), QByteArray());
        QCOMPARE(lines.at(lines.size() - 2), QByteArray("line 999"));
        QVERIFY(!out.reportsError());
    }

    void hangingToolTimesOut()
    {
        FakeHost host;
        processThread q(nullptr);
        q.setHost(&host);
        q.setStepTimeout(300);
        q.clearCommands();
        BuildStep slow;
        // A name without a folder, so the program is found through the search path. The kind is
        // left at its default, which the message below calls a compile step.
        slow.program = "sleep";
        slow.arguments = QStringList{"30"};
        slow.file = "main.c";
        q.addCommand(slow);
        q.addCommand(toolStep({"-w", "never"}));
        runQueue(q);
        // The step, its file and the likely cause are named.
        QCOMPARE(host.errors.size(), 1);
        QVERIFY2(host.errors.first().startsWith("Process timedout: the compile step of main.c (sleep) gave no answer"),
                 qPrintable(host.errors.first()));
        QVERIFY2(host.errors.first().contains("a pipe or a device that the source includes"),
                 qPrintable(host.errors.first()));
        QVERIFY(q.queuedSteps().isEmpty());
    }

    // A step that fails on its own (no start, a crash, the watchdog) while
    // the window waits for the MCU: the failure is said at once, but the
    // build's end (which publishes its tables) waits for the exchange's end.
    void failureEndsAfterTheExchange_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("failed to start") << "start";
        QTest::newRow("crash") << "crash";
        QTest::newRow("watchdog") << "watchdog";
    }
    void failureEndsAfterTheExchange()
    {
        QFETCH(QString, failure);
        FakeHost host;
        host.holding = true;
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());
        // Short for the sake of the watchdog row; the two other failures come from the tool
        // itself.
        q.setStepTimeout(300);
        q.clearCommands();
        BuildStep step = toolStep({"-k"});
        if (failure == "start") {
            step.program = QDir(tmp.path()).filePath("no-such-tool");
        } else if (failure == "watchdog") {
            step.program = "sleep";
            step.arguments = QStringList{"30"};
        }
        q.addCommand(step);
        q.addCommand(toolStep({"-w", "never"}));
        q.run();
        // The message must appear while the host still holds the steps; waiting for the queue's
        // end here would not return.
        QTRY_VERIFY_WITH_TIMEOUT(!host.errors.isEmpty(), 60000);
        // Only the start has been told so far, so the queue still counts as busy although its one
        // running step has failed.
        QCOMPARE(host.busyChanges, QList<bool>({true}));
        QVERIFY(q.isBusy());
        // Nothing calls the queue when the exchange ends, so it has to ask holdSteps() again by
        // itself until the answer changes.
        host.holding = false;
        QTRY_VERIFY_WITH_TIMEOUT(!q.isBusy(), 60000);
        QCOMPARE(host.busyChanges, QList<bool>({true, false}));
        QVERIFY(!QFile::exists(QDir(tmp.path()).filePath("never")));
    }

    void otherProjectOpenedStopsBuild()
    {
        FakeHost host;
        // The host stops being current while the first step's output is parsed, and the queue has
        // to notice before it starts the second.
        host.switchAfterParse = true;
        processThread q(nullptr);
        q.setHost(&host);
        q.setWorkingDirectory(tmp.path());
        QFile::remove(QDir(tmp.path()).filePath("second"));
        q.clearCommands();
        q.addCommand(toolStep({}, Compile, "a.c"));
        q.addCommand(toolStep({"-w", "second"}, Compile, "b.c"));
        runQueue(q);
        QCOMPARE(host.errors, QStringList({"Build stopped: another project was opened"}));
        QVERIFY(!QFile::exists(QDir(tmp.path()).filePath("second")));
        QCOMPARE(host.imageReady, 0);
    }

    void projectClosedStopsBuild()
    {
        auto* project = new QObject;
        // A host whose project can be deleted during the test; in FakeHost the project is a member
        // and lives as long as the host.
        struct Host2 : FakeHost
        {
            QObject* p = nullptr;
            QObject* project() override { return p; }
        } h2;
        h2.p = project;
        processThread q(nullptr);
        q.setHost(&h2);
        q.clearCommands();
        BuildStep slow;
        slow.program = "sleep";
        slow.arguments = QStringList{"5"};
        q.addCommand(slow);
        q.addCommand(toolStep({"-w", "never"}));
        q.run();
        QVERIFY(q.isBusy());
        delete project;
        // Asked right after the delete without an event loop in between, so the queue must react
        // to the project's destruction directly.
        QVERIFY(!q.isBusy());
        // Unlike a stop with a reason, the end of the project is not reported: the host belonged
        // to it, and the queue lets go of the host as the next check shows.
        QVERIFY(h2.errors.isEmpty());
        QVERIFY(!q.getHost());
        QVERIFY(q.queuedSteps().isEmpty());
    }
};

// Supplies the application object and its event loop, and reads slot names from the command line;
// windowGoneEndsTheStep relies on that to run holdsABuild alone.
QTEST_MAIN(TestBuild)
#include "test_build.moc"
