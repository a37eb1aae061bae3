// Builds a small C and assembly project with the real cross toolchain through
// the project's build driver, the queue and our converters.
#include "../project/fakehost.h"
#include "besidewindow.h"
#include "buildwait.h"
#include "globals.h"
#include "ktproject.h"
#include "processthread.h"
#include "prompts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QtEndian>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Records what the project tells its host, in order of arrival. The tests pick out command lines
// by filtering the printed texts, and read from actionStates when the build actions were switched
// off and on again.
struct BuildHostRecorder : FakeHost
{
    QStringList outputs;
    QStringList debuggable;
    QList<bool> actionStates;
    void printOutput(const QString& text) override { outputs << text; }
    void setEditorDebuggable(const QString& file, bool) override { debuggable << file; }
    void setBuildActionsEnabled(bool on) override { actionStates << on; }
};

// A file that cannot be opened reads as empty, so a missing result shows up as a failed size or
// content check in the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a file's text and dates it five seconds ahead, so that the next build sees it as
// changed. A QVERIFY that fails in here leaves only this helper; the calling test is marked as
// failed but runs on.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    // Closing flushes the text before the time is set; a later flush would put the current time
    // back. The file is then opened to append because setFileTime needs an open file and WriteOnly
    // alone would empty it.
    f.close();
    // Newer than anything built so far, whatever the file system's time resolution.
    QVERIFY(f.open(QIODevice::Append));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
}

} // namespace

class TestBuildProject : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString dir;
    QByteArray fixtureMain;   // main.c as the fixture has it: it includes board.h
    PromptRecorder prompts;

    bool waitForQueue(KTProject& p)
    {
        return waitForBuildQueue(&p);
    }

private slots:
    void initTestCase()
    {
        installDir = qEnvironmentVariable("TARVIK_INSTALL");
        QVERIFY(QFileInfo(installDir + "/bin/convert").isExecutable());
        binDir = installDir + "/bin";
        toolchainDir = defaultToolchainDir = installDir + "/compiler/bin";
        // A project folder with a blank in its path.
        dir = tmp.path() + "/my project";
        QVERIFY(QDir().mkpath(dir));
        // The tests edit and build these copies, never the fixture itself. Its path is relative,
        // so the test has to be started in the folder that holds fixture.
        for (const QString& f : {"start.s", "main.c", "board.h", "demo.tvk"})
            QVERIFY(QFile::copy("fixture/" + f, dir + "/" + f));
        fixtureMain = readAll(dir + "/main.c");
    }

    void releaseBuild()
    {
        BuildHostRecorder host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        QCOMPARE(p.aSources, QVector<QString>({"start.s"}));
        p.buildRelease();
        QVERIFY(waitForQueue(p));
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("\n")));
        QVERIFY(prompts.records.isEmpty());
        // The actions go off once at the start and on once at the end; a second pair would mean
        // that the build had started or ended twice.
        QCOMPARE(host.actionStates, QList<bool>({false, true}));
        QCOMPARE(p.getBinaryPath(), QString("release/demo.bin"));

        const QByteArray img = readAll(dir + "/release/demo.bin");
        // The fixed part takes 48 + 4 * 46 = 232 bytes, and at least one byte beyond 240 is asked
        // for.
        QVERIFY(img.size() > 48 + 4 * 46 + 8);
        QCOMPARE(img.left(4), QByteArray("\x00\x00\x00\x39", 4));
        // Bytes 4 to 47 fill the space between the first word and the 46 words that start at byte
        // 48.
        QCOMPARE(img.mid(4, 44), QByteArray(44, '\xff'));          // ROM build: no converter header
        // Byte 60 is word 3 of the 46. Words are stored lowest byte first, so 78 56 34 12 is the
        // value 0x12345678.
        QCOMPARE(img.mid(48 + 12, 4), QByteArray("\x78\x56\x34\x12", 4));   // MCU_CTRL
        QCOMPARE(img.mid(48, 4), QByteArray(4, '\xff'));                    // an unset register
        // The bytes 0d f0 fe ca are the word 0xcafef00d, which the next check looks for as text in
        // the listing. Its place behind byte 232 is left open.
        QVERIFY(img.mid(48 + 4 * 46).contains(QByteArray("\x0d\xf0\xfe\xca", 4)));   // start-up code
        QVERIFY(readAll(dir + "/release/demo.s").contains("cafef00d"));
        // The printed size leaves out the 232 bytes in front of the code: an image of 1000 bytes
        // is reported as 768.
        QVERIFY(host.outputs.contains(QString("Executable file size %1 byte").arg(img.size() - 48 - 4 * 46)));

        // The command lines as printed: the blank-holding project folder is one argument.
        const QString cc = host.outputs.filter("mips-elf-gcc").value(0);
        QVERIFY2(cc.contains(" -o release/main.o main.c"), qPrintable(cc));
        // The quote after convert closes the quoted program path, so this matches the command
        // itself and shows that it ran exactly once.
        QVERIFY(host.outputs.filter("convert\" -l release/demo").size() == 1);

        // Nothing changed: nothing runs, and the build says so.
        p.buildRelease();
        QVERIFY(!p.buildQueue->isBusy());
        QCOMPARE(host.outputs.last(), QString("Nothing to build: release/demo.bin is up to date"));
        // Marks where the output of the next build begins, so that its commands can be counted
        // apart from those of the first.
        const int printed = host.outputs.size();

        QVERIFY(!p.isAnyOutOfDate({"main.c", "board.h"}, "release/main.o"));
        // With no sources there is nothing a result could be older than, so an empty list is never
        // out of date.
        QVERIFY(!p.isAnyOutOfDate({}, "release/none.o"));

        // A header newer than the object rebuilds the source that includes it.
        writeText(dir + "/board.h", "#define LIMIT 7\n");
        // Only board.h was written, so main.c can be out of date here only because its includes
        // are followed. One such source is enough for the list below, while start.s stays up to
        // date.
        QVERIFY(p.isOutOfDate("main.c", "release/main.o"));
        QVERIFY(p.isAnyOutOfDate({"start.s", "main.c"}, "release/main.o"));
        QVERIFY(!p.isOutOfDate("start.s", "release/start.o"));
        p.buildRelease();
        QVERIFY(waitForQueue(p));
        // Command lines carry their program path in quotes, so filtering by a quote drops plain
        // messages. What remains must be one compile and one link, with start.s not assembled
        // again.
        const QStringList rebuilt = host.outputs.mid(printed).filter("\"");
        QCOMPARE(rebuilt.filter("mips-elf-gcc").size(), 1);
        QCOMPARE(rebuilt.filter("mips-elf-as").size(), 0);
        QCOMPARE(rebuilt.filter("mips-elf-ld").size(), 1);
    }

    void debugBuild()
    {
        BuildHostRecorder host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        p.buildDebug();
        QVERIFY(waitForQueue(p));
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("\n")));
        QVERIFY(p.isDebugBuild());
        // Each source is preprocessed for its declarations, then compiled with a listing.
        const QStringList gccLines = host.outputs.filter("mips-elf-gcc");
        // The first compiler call must be the preprocessing one, hence value(0); the compile with
        // the listing may come at any later place.
        QVERIFY(gccLines.value(0).contains(" -E -dD "));
        QVERIFY(!gccLines.value(0).contains(" -g "));
        QVERIFY(!gccLines.filter(" -g -Wa,-adhls ").isEmpty());
        QVERIFY(host.outputs.filter("mips-elf-as").value(0).contains(" -adhls "));
        QVERIFY(host.debuggable.contains(dir + "/main.c"));
        QVERIFY(readAll(dir + "/debug/demo.bin").size() > 48 + 4 * 46);
        // The debug build cleaned the release folder.
        QVERIFY(!QFile::exists(dir + "/release/demo.bin"));

        // The sources' digests, made beside the window while the steps ran,
        // are in the build's reading: of the text compiled. A build stopped
        // right after its start, before they can have been made, has them too.
        const auto expectDigests = [&] {
            const QHash<QString, QByteArray> digests = p.latestReading().debugSourceDigests;
            QCOMPARE(digests.keys().size(), 3);
            for (const QString& file : {"main.c", "start.s", "board.h"})
                QCOMPARE(digests.value(file),
                         QCryptographicHash::hash(readAll(dir + "/" + file), QCryptographicHash::Sha1));
        };
        expectDigests();
        const QByteArray mainText = readAll(dir + "/main.c");
        writeText(dir + "/main.c", mainText + "/* changed */\n");
        // The stop follows directly on the start, with no event loop turning in between. The
        // digest must still be that of the changed main.c, so it cannot come from the build
        // before.
        p.buildDebug();
        QVERIFY(p.buildQueue->isBusy());
        p.buildQueue->stop("stopped");
        QVERIFY(!p.buildQueue->isBusy());
        expectDigests();
        // Takes the added line out again, so that later slots compile the text they expect.
        writeText(dir + "/main.c", mainText);
    }

    void syntaxErrorStops()
    {
        BuildHostRecorder host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        // The missing semicolon stands on the only line of the file, which is why the message must
        // name main.c:1.
        writeText(dir + "/main.c", "int main(void) { return 0 }\n");
        p.buildRelease();
        QVERIFY(waitForQueue(p));
        QVERIFY2(host.errors.join("\n").contains("main.c:1:"), qPrintable(host.errors.join("\n")));
        QVERIFY(host.errors.join("\n").contains(" error: "));
        QVERIFY(host.outputs.filter("mips-elf-ld").isEmpty());
        // The debug build before this one removed the old image, and this build stops before
        // linking, so none may be there.
        QVERIFY(!QFile::exists(dir + "/release/demo.bin"));

        // A second build while one runs is refused.
        writeText(dir + "/main.c", "int main(void) { return 0; }\n");
        p.buildRelease();
        QVERIFY(p.buildQueue->isBusy());
        // Emptied so that the comparison sees the refusal alone. The refused call must not disturb
        // the running build, which still has to produce the image below.
        host.errors.clear();
        p.buildRelease();
        QCOMPARE(host.errors, QStringList({"A build is already running, wait until it has ended"}));
        QVERIFY(waitForQueue(p));
        QVERIFY(QFile::exists(dir + "/release/demo.bin"));
        // The later rows change board.h and count the compiles it makes.
        writeText(dir + "/main.c", fixtureMain);
    }

    void consoleConversion()
    {
        BuildHostRecorder host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        // The conversions below work on the linked program release/demo, so a build has to come
        // first.
        p.buildRelease();
        QVERIFY(waitForQueue(p));
        // With the build's output gone, value(0) is the first line printed by the conversion.
        host.outputs.clear();

        // Load mode ROM: the converter and the folder, no option.
        QVERIFY(p.runConvert(1));
        QVERIFY(waitForQueue(p));
        QCOMPARE(host.outputs.value(0), "\"" + installDir + "/bin/convert\" release/demo");
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("\n")));
        QCOMPARE(p.getBinaryPath(), QString("release/demo.bin"));

        // Load mode FLASH: mode 2 is -i, mode 3 is refused and queues nothing.
        host.loadMode = 1;
        host.outputs.clear();
        QVERIFY(p.runConvert(2));
        QVERIFY(waitForQueue(p));
        QCOMPARE(host.outputs.value(0), "\"" + installDir + "/bin/convert\" -i release/demo");
        host.outputs.clear();
        // The refusal must show in the return value and leave no trace: no step queued, no command
        // printed.
        QVERIFY(!p.runConvert(3));
        QVERIFY(!p.buildQueue->isBusy());
        QVERIFY(p.buildQueue->queuedSteps().isEmpty());
        QVERIFY(host.outputs.isEmpty());
    }

    void savePrompt()
    {
        BuildHostRecorder host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        host.pane.document()->setModified(true);
        prompts.clear();
        // The answer has to be in place before the build starts, because the prompt is opened and
        // answered inside buildRelease. Cancel must then keep the build from queuing or printing
        // anything.
        prompts.answers << QVariant(int(QMessageBox::Cancel));
        p.buildRelease();
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(prompts.records[0].title, QString("Save Changes"));
        QCOMPARE(prompts.records[0].text, QString("The following files have been modified."));
        QCOMPARE(prompts.records[0].informativeText,
                 dir + "/demo.tvk\nDo you want to save your changes?");
        QCOMPARE(prompts.records[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QVERIFY(!p.buildQueue->isBusy());
        QVERIFY(host.outputs.isEmpty());
        prompts.clear();
    }

    void converters()
    {
        const QString elf = dir + "/debug/demo";
        QVERIFY(QFile::exists(elf) || QFile::exists(dir + "/release/demo"));
        // Takes whichever linked program the earlier slots have left, the debug one first.
        const QString program = QFile::exists(elf) ? elf : dir + "/release/demo";
        QProcess conv;
        // The values given for -x, -d, -r and -m are all different, so two options written to each
        // other's header word would be noticed. They come back as words 3 to 6: 12, 1, 3 and 2.
        conv.start(installDir + "/bin/flashconvert",
                   {"-i", "-c", "10000000", "-u", "10000008", "-x", "12", "-d", "1", "-r", "3", "-m", "2",
                    "-o", tmp.path() + "/out.bin", program});
        QVERIFY(conv.waitForFinished(10000));
        QCOMPARE(conv.exitCode(), 0);
        QVERIFY(conv.readAllStandardOutput().contains("header 8: 00000069"));
        const QByteArray img = readAll(tmp.path() + "/out.bin");
        // Reads word i at byte 4 * i, lowest byte first. It holds img by reference and does not
        // check the range, so i must lie within the image.
        auto word = [&img](int i) { return qFromLittleEndian<quint32>(img.constData() + 4 * i); };
        QCOMPARE(word(0), 0x10000000u);
        QCOMPARE(word(1), 0x10000008u);
        // Word 2 counts the words after the header of 9: an image of 136 bytes has 34 words and
        // stores 25.
        QCOMPARE(int(word(2)), img.size() / 4 - 9);
        QCOMPARE(word(3), 12u);
        QCOMPARE(word(4), 1u);
        QCOMPARE(word(5), 3u);
        QCOMPARE(word(6), 2u);
        // The checksum adds up the words after the header and wraps at 32 bits; the header words,
        // this one among them, are not part of it.
        quint32 sum = 0;
        for (int i = 9; i < img.size() / 4; ++i)
            sum += word(i);
        QCOMPARE(word(7), sum);
        QVERIFY(img.mid(36).contains(QByteArray("\x0d\xf0\xfe\xca", 4)));

        // Data linked into RAM is left out of the image with a warning.
        const QString split = tmp.path() + "/split";
        writeText(tmp.path() + "/data.s", "\t.text\n\t.globl main\nmain:\tjr $ra\n\tnop\n\t.data\n\t.word 5\n");
        QProcess tool;
        tool.start(installDir + "/compiler/bin/mips-elf-as",
                   {"-EL", "-o", tmp.path() + "/data.o", tmp.path() + "/data.s"});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        // The linker is given release/start.o as a relative path. The setting stays with the
        // QProcess and serves the second link below as well.
        tool.setWorkingDirectory(dir);
        tool.start(installDir + "/compiler/bin/mips-elf-ld",
                   {"-EL", "-eentry", "-N", "-Ttext", "10000000", "-Tdata", "01000100", "-o", split,
                    "release/start.o", tmp.path() + "/data.o"});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        // The first run is told the load address, the second has to find it in the program; both
        // must write 0x10000000 as the first header word.
        for (const QStringList& args : {QStringList{"-p", "-c", "10000000", split}, QStringList{"-p", split}}) {
            conv.start(installDir + "/bin/flashconvert", args);
            QVERIFY(conv.waitForFinished(10000));
            QCOMPARE(conv.exitCode(), 0);
            const QByteArray err = conv.readAllStandardError();
            QVERIFY2(err.contains("flashconvert: warning: section .data at 01000100 lies outside the image at 10000000"),
                     err.constData());
            QVERIFY(!err.contains(" error:"));
            QCOMPARE(qFromLittleEndian<quint32>(readAll(split + ".bin").constData()), 0x10000000u);
        }

        // The same data linked with the program's script: stored at its load
        // address behind the code, no warning.
        tool.start(installDir + "/compiler/bin/mips-elf-ld",
                   {"-EL", "-eentry", "-N", "-T", installDir + "/lib/T4/program.ld", "-Ttext", "10000000",
                    "-Tdata", "01000100", "-o", split, "release/start.o", tmp.path() + "/data.o"});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        conv.start(installDir + "/bin/flashconvert", {"-p", split});
        QVERIFY(conv.waitForFinished(10000));
        QCOMPARE(conv.exitCode(), 0);
        // Compared with an empty array, so that any warning at all fails the test, not just the
        // one about .data.
        QCOMPARE(conv.readAllStandardError(), QByteArray());
        const QByteArray loaded = readAll(split + ".bin");
        // Header of 9 words, 16 words of code (start.o and main), then the data.
        QVERIFY(loaded.mid(36 + 64).contains(QByteArray("\x05\0\0\0", 4)));
        // Byte 8 is header word 2. Its count must now take in the data stored behind the code.
        QCOMPARE(qFromLittleEndian<quint32>(loaded.constData() + 8), quint32(loaded.size() / 4 - 9));

        // Bad input: a message with " error:" and a failing exit status.
        const struct { QStringList args; QByteArray message; } bad[] = {
            {{dir + "/main.c"}, "is not an ELF file"},
            {{dir + "/none"}, "cannot open"},
            {{"-c", "20000000", program}, "no code lies at the load address 20000000"},
            {{"-q", program}, "unknown option -q"},
            {{"-x", "fast", program}, "bad value 'fast' for option -x"},
        };
        // These runs use convert, not flashconvert, and the message must begin with the program's
        // own name. The exit status has to be exactly 1, which also tells a refusal from a crash.
        for (const auto& b : bad) {
            conv.start(installDir + "/bin/convert", b.args);
            QVERIFY(conv.waitForFinished(10000));
            QCOMPARE(conv.exitCode(), 1);
            const QByteArray err = conv.readAllStandardError();
            QVERIFY2(err.startsWith("convert: error: ") && err.contains(b.message), err.constData());
        }
    }

    void libraryBuild()
    {
        BuildHostRecorder host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        p.buildLibrary();
        QVERIFY(waitForQueue(p));
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("\n")));
        QVERIFY(QFileInfo(dir + "/lib/libdemo.a").size() > 0);
        // The whole command is compared, so the order counts: the object of the assembly source
        // comes before that of the C source.
        QCOMPARE(host.outputs.filter("mips-elf-ar").value(0),
                 "\"" + installDir + "/compiler/bin/mips-elf-ar\" rcs lib/libdemo.a lib/start.o lib/main.o");
        QVERIFY(p.isLibraryBuild());
    }

    void imageWrittenBesideWindow()
    {
        // The build's end writes the image and the link record, each write
        // waiting for the disk: beside the window. While that work is held
        // the window turns and the build has not ended; let go, it ends.
        BuildHostRecorder host;
        KTProject p(&host);
        p.open(dir + "/demo.tvk");
        // Without a changed header the release build could be up to date, and there would be no
        // image to write and nothing to hold.
        writeText(dir + "/board.h", "#define LIMIT 9\n");
        BesideWindow::hold(true);
        p.buildRelease();
        // Waits until the steps are done and the held work has begun. The first condition ends the
        // wait early for a build that finishes in spite of the hold, so that the check below fails
        // at once and not after a minute.
        QTRY_VERIFY_WITH_TIMEOUT(!p.buildQueue->isBusy()
                                     || (BesideWindow::underWay > 0 && p.buildQueue->queuedSteps().isEmpty()),
                                 60000);
        // Gives a build that does not wait for the held work time to end and be noticed.
        QTest::qWait(300);
        // Both states are read while the work is held but checked only after it is let go: a
        // failing check leaves the function, and the hold would otherwise stay on for the slots
        // that follow.
        const bool heldBusy = p.buildQueue->isBusy();
        const bool saidSize = host.outputs.join('\n').contains("Executable file size");
        BesideWindow::hold(false);
        QVERIFY2(heldBusy && !saidSize, "the build ended with its image written on the window's thread");
        QVERIFY(waitForQueue(p));
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("\n")));
        QVERIFY(host.outputs.join('\n').contains("Executable file size"));
        QCOMPARE(readAll(dir + "/release/demo.bin").left(4), QByteArray("\x00\x00\x00\x39", 4));
        QCOMPARE(host.actionStates.last(), true);

        // Stopped while its image is written: a new build waits for that
        // write (both write the same file), then runs.
        writeText(dir + "/board.h", "#define LIMIT 11\n");
        BesideWindow::hold(true);
        p.buildRelease();
        QTRY_VERIFY_WITH_TIMEOUT(BesideWindow::underWay > 0 && p.buildQueue->queuedSteps().isEmpty(), 60000);
        QTest::qWait(300);
        // Stopping ends the build for the queue at once, although the held write is still under
        // way.
        p.buildQueue->stop();
        QVERIFY(!p.buildQueue->isBusy());
        // Changed once more so that the new build has exactly one source to compile; that compile
        // is the sign that it has started.
        writeText(dir + "/board.h", "#define LIMIT 12\n");
        const int before = host.outputs.size();
        p.buildRelease();
        QTest::qWait(300);
        const QStringList whileHeld = host.outputs.mid(before).filter("mips-elf-gcc");
        BesideWindow::hold(false);
        QVERIFY2(whileHeld.isEmpty(), "a new build started while a stopped one wrote its image");
        QVERIFY(waitForQueue(p));
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("\n")));
        QCOMPARE(host.outputs.mid(before).filter("mips-elf-gcc").size(), 1);
        QVERIFY(host.outputs.mid(before).join('\n').contains("Executable file size"));

        // Closed while the image is written: the build has ended at once and
        // nothing more is said of it.
        writeText(dir + "/board.h", "#define LIMIT 10\n");
        // Made with new so that it can be deleted in the middle of its build.
        auto* closing = new KTProject(&host);
        closing->open(dir + "/demo.tvk");
        BesideWindow::hold(true);
        closing->buildRelease();
        // The queue outlives its project, so the pointer is taken before the project goes, and the
        // test deletes the queue itself at the end.
        processThread* queue = closing->buildQueue;
        QTRY_VERIFY_WITH_TIMEOUT(BesideWindow::underWay > 0 && queue->queuedSteps().isEmpty(), 60000);
        QTest::qWait(300);
        // Counted before the project is deleted: closing it must add one message, the stop error,
        // and the write that ends later must add none. Outputs and errors are summed so that a
        // late word in either is caught.
        const int said = host.outputs.size() + host.errors.size();
        delete closing;
        BesideWindow::hold(false);
        QVERIFY(!queue->isBusy());
        // The released work has to finish first, and the short wait after it lets anything it
        // still reports arrive before the count.
        QTRY_COMPARE_WITH_TIMEOUT(int(BesideWindow::underWay), 0, 10000);
        QTest::qWait(100);
        QCOMPARE(host.outputs.size() + host.errors.size(), said + 1);
        QCOMPARE(host.errors.last(), QString("Build stopped: the project was closed"));
        delete queue;
    }

    void closingStopsBuild()
    {
        BuildHostRecorder host;
        auto* p = new KTProject(&host);
        p->open(dir + "/demo.tvk");
        p->buildDebug();
        // Here the project is closed while steps are still running, not during the image write.
        // Its queue stays behind as before and is deleted by the test.
        processThread* queue = p->buildQueue;
        QVERIFY(queue->isBusy());
        delete p;
        QVERIFY(!queue->isBusy());
        QVERIFY(host.errors.contains("Build stopped: the project was closed"));
        // Lets events left over from the stopped build be delivered while the project is gone and
        // the queue still exists.
        QTest::qWait(200);
        delete queue;
    }
};

QTEST_MAIN(TestBuildProject)
#include "test_buildproject.moc"
