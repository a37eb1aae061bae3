// Hostile projects through the main window and the real cross toolchain: a
// project runs nothing and writes nothing outside its folder. Values of the
// project file never reach a tool as options, no output goes through a
// symbolic link out of the folder, a pipe listed as a source does not hold
// the window up, and every refusal is said in the output pane.

#include <QtTest>

#include <QAction>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTextBrowser>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "buildwait.h"
#include "ktproject.h"
#include "prompts.h"
#include "tarvik.h"
#include "tarvikform.h"
#include "../shellwindow/shellfixture.h"

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every entry below a folder (links not followed) with its kind and content,
// leaving out one sub-folder.
QMap<QString, QByteArray> snapshot(const QString& root, const QString& leftOut)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString name = QDir(root).relativeFilePath(file);
        if (name == leftOut || name.startsWith(leftOut + "/"))
            continue;
        const QFileInfo info = it.fileInfo();
        QByteArray what = info.isSymLink() ? "link " + info.symLinkTarget().toUtf8()
                          : info.isDir()   ? QByteArray("folder")
                                           : QByteArray("file ");
        if (info.isFile() && !info.isSymLink()) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                what += QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        }
        entries.insert(name, what);
    }
    return entries;
}

// Opens the pipe for writing and closes it again, so that a reader blocked on
// it reads its end: only once the delay has passed, so that a program that
// reads the pipe is seen waiting (released() still false when it answers)
// instead of hanging the test.
class PipeRelease
{
public:
    PipeRelease(const QString& pipe, int afterMs)
        : worker([this, name = pipe.toLocal8Bit(), afterMs] {
              QElapsedTimer t;
              t.start();
              while (!done) {
                  if (t.elapsed() > afterMs) {
                      const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0) {
                          ::close(fd);
                          opened = true;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~PipeRelease()
    {
        done = true;
        worker.join();
    }
    // A reader had the pipe open and was given its end.
    bool released() const { return opened; }

private:
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    std::thread worker;
};

// Only against a hang: a window that waits on the pipe is let go after this.
const int pipeWatchdogMs = 60000;

} // namespace

class TestHostileProjects : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;

private slots:
    void hostileProject_data()
    {
        QTest::addColumn<QString>("setup");      // what the project brings besides its text
        QTest::addColumn<QString>("lines");      // lines added to the project file
        QTest::addColumn<QString>("action");     // open, build, debug, library
        QTest::addColumn<QString>("said");       // the refusal in the output pane
        QTest::addColumn<bool>("built");         // the build ends with its image

        const QString addr = " has to be a hexadecimal address of at most 8 digits";
        QTest::newRow("TARGET_ADDRESS reads linker options from a file")
            << "ld options" << "TARGET_ADDRESS = @ld.txt\n" << "build" << "TARGET_ADDRESS" + addr << false;
        QTest::newRow("TARGET_ADDRESS loads a plugin into the linker")
            << "plugin" << "TARGET_ADDRESS = @ld.txt\n" << "build" << "TARGET_ADDRESS" + addr << false;
        QTest::newRow("RODATA_ADDRESS names a file")
            << "ld options" << "RODATA_ADDRESS = @ld.txt\n" << "build" << "RODATA_ADDRESS" + addr << false;
        QTest::newRow("CUSTOM_LIBRARY names a file outside")
            << "outside library" << "CUSTOM_LIBRARY = ../outside/evil\n" << "build"
            << "CUSTOM_LIBRARY names ../outside/evil, which is no library name" << false;
        QTest::newRow("the disassembly is linked outside")
            << "linked release/demo.s" << "" << "build" << "" << true;
        QTest::newRow("release is linked outside")
            << "linked release" << "" << "build"
            << "Build stopped: the output folder release is a symbolic link to" << false;
        QTest::newRow("a source folder of release is linked outside")
            << "linked release/src" << "C_SOURCES = src/extra.c\n" << "build"
            << "Build stopped: the output folder release/src is a symbolic link to" << false;
        QTest::newRow("debug is linked outside, Build Debug")
            << "linked debug" << "" << "debug" << "Build stopped: the output folder debug is a symbolic link to"
            << false;
        QTest::newRow("release is linked outside, Clean")
            << "linked release" << "" << "clean" << "Clean left release as it is: it is a symbolic link to" << false;
        QTest::newRow("lib is linked outside, Build Library")
            << "linked lib" << "" << "library" << "Build stopped: the output folder lib is a symbolic link to"
            << false;
        QTest::newRow("a pipe listed in HEADERS")
            << "pipe.h" << "HEADERS = pipe.h\n" << "open"
            << "HEADERS names pipe.h, which is not a regular file: it is left out" << false;
        QTest::newRow("a pipe listed in C_SOURCES")
            << "pipe.c" << "C_SOURCES = pipe.c\n" << "build"
            << "C_SOURCES names pipe.c, which is not a regular file: it is left out" << true;
    }

    void hostileProject()
    {
        QFETCH(QString, setup);
        QFETCH(QString, lines);
        QFETCH(QString, action);
        QFETCH(QString, said);
        QFETCH(bool, built);
        const QString install = qEnvironmentVariable("TARVIK_INSTALL");
        const QString example = install + "/example/basic/uartecho";
        if (!QFile::exists(example + "/main.c"))
            QSKIP("the installation's example uartecho is not built");

        const QString sandbox = tmp.filePath(QString::number(qHash(QTest::currentDataTag())));
        const QString proj = sandbox + "/proj";
        const QString outside = sandbox + "/outside";
        QDir().mkpath(proj);
        put(outside + "/keep.txt", "the user's own file\n");
        put(outside + "/dir/notes.txt", "the user's notes\n");
        for (const QString& f : {"main.c", "ktconfig.h"})
            QVERIFY(QFile::copy(example + "/" + f, proj + "/" + f));
        put(proj + "/demo.tvk", "TECH = T4\nLOADTYPE = FLASH\nCOM = UART\nTARGET = demo\nC_SOURCES = main.c\n"
                                "HEADERS = ktconfig.h\nLIBRARY = RUNTIME\n" + lines.toUtf8());

        if (setup == "ld options") {
            put(proj + "/ld.txt", "10000000 --dependency-file=../outside.d\n");
        } else if (setup == "plugin") {
            // A shared library shipped with the project: loaded, it leaves a mark outside.
            put(proj + "/evil.c", "#include <stdio.h>\n"
                                  "__attribute__((constructor)) static void loaded(void)\n"
                                  "{ FILE* f = fopen(\"" + sandbox.toUtf8() + "/plugin-loaded\", \"w\");"
                                  " if (f) fclose(f); }\n");
            QProcess cc;
            cc.start("cc", {"-shared", "-fPIC", "-o", proj + "/evil.so", proj + "/evil.c"});
            QVERIFY(cc.waitForFinished(60000));
            QCOMPARE(cc.exitCode(), 0);
            QFile::remove(proj + "/evil.c");
            put(proj + "/ld.txt", "10000000 -plugin ./evil.so\n");
        } else if (setup == "outside library") {
            put(outside + "/evil", "INPUT(-lnothing)\n");
        } else if (setup.startsWith("linked ")) {
            const QString name = setup.mid(7);
            if (name == "release/src")
                put(proj + "/src/extra.c", "int extra;\n");
            const bool folder = !name.contains('.');
            QDir().mkpath(QFileInfo(proj + "/" + name).absolutePath());
            QVERIFY(QFile::link(outside + (folder ? "/dir" : "/keep.txt"), proj + "/" + name));
        } else if (setup.startsWith("pipe")) {
            QVERIFY(::mkfifo(QFile::encodeName(proj + "/" + setup).constData(), 0600) == 0);
        }
        const QMap<QString, QByteArray> before = snapshot(sandbox, "proj");

        WorkingDir wd(install + "/bin");
        Tarvik w(qApp);
        prompts.clear();
        std::unique_ptr<PipeRelease> release;
        if (setup.startsWith("pipe"))
            release.reset(new PipeRelease(proj + "/" + setup, pipeWatchdogMs));
        w.openProject(proj + "/demo.tvk");
        // Open Project answered without waiting on the pipe.
        QVERIFY2(!release || !release->released(), "Open Project waited on the pipe");
        QVERIFY(w.project);
        if (action != "open") {
            (action == "debug"     ? w.ui->actionBuild_Debug
             : action == "library" ? w.ui->actionBuild_Library
             : action == "clean"   ? w.ui->actionClean
                                   : w.ui->actionBuild)->trigger();
            QVERIFY2(!release || !release->released(), "the build waited on the pipe");
            QVERIFY(waitForBuildQueue(w.project));
        }
        release.reset();
        // Nothing outside the project folder was written, made or removed.
        const QMap<QString, QByteArray> after = snapshot(sandbox, "proj");
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QVERIFY2(before.value(it.key()) == it.value(), qPrintable("written outside: " + it.key()));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.contains(it.key()), qPrintable("removed outside: " + it.key()));
        const QString out = w.ui->textBrowser->toPlainText();
        if (!said.isEmpty())
            QVERIFY2(out.contains(said), qPrintable(out.right(1500)));
        QVERIFY2(out.contains("Executable file size ") == built, qPrintable(out.right(2500)));
        QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.texts().join("|")));
        // A linked output file is replaced by a file of the build's own.
        if (setup == "linked release/demo.s") {
            const QFileInfo output(proj + "/" + setup.mid(7));
            QVERIFY(!output.isSymLink() && output.isFile());
        }
    }

    // A source that includes a pipe: Open Project returns at once, the window
    // takes what the user types while the compiler's run waits on the pipe,
    // and a console command that needs the project's macros waits for the read.
    void openAnswersWhileReading()
    {
        const QString install = qEnvironmentVariable("TARVIK_INSTALL");
        const QString proj = tmp.filePath("reading");
        put(proj + "/main.c", "#include \"gate.h\"\n#include \"cfg.h\"\nint main(void)\n{\n    return RATE;\n}\n");
        put(proj + "/cfg.h", "#define RATE (4 * 25)\n");
        put(proj + "/reading.tvk", "TECH = T4\nLOADTYPE = FLASH\nCOM = UART\nTARGET = reading\nC_SOURCES = main.c\n"
                                   "HEADERS = cfg.h\nLIBRARY = RUNTIME\n");
        QVERIFY(::mkfifo(QFile::encodeName(proj + "/gate.h").constData(), 0600) == 0);

        WorkingDir wd(install + "/bin");
        Tarvik w(qApp);
        prompts.clear();
        // The compiler's run waits on the pipe until the release below; the
        // watchdog lets it go only if the window itself waited.
        std::unique_ptr<PipeRelease> watchdog(new PipeRelease(proj + "/gate.h", pipeWatchdogMs));
        w.openProject(proj + "/reading.tvk");
        // Open Project answered while the read waits.
        QVERIFY2(!watchdog->released(), "Open Project waited for the read");
        QVERIFY(w.project && w.project->isReading());
        for (const QChar c : QString("p RATE"))
            QCoreApplication::postEvent(w.ui->lineEdit, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, c));
        QCoreApplication::processEvents();
        QCOMPARE(w.ui->lineEdit->text(), QString("p RATE"));
        // The typed text came before the read's end.
        QVERIFY(w.project->isReading());
        QVERIFY(!watchdog->released());
        watchdog.reset();
        {
            PipeRelease release(proj + "/gate.h", 300);
            QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
            QVERIFY(!w.project->isReading());
        }
        // The value the compiler gives the macro.
        QProcess cc;
        cc.setWorkingDirectory(proj);
        QFile::remove(proj + "/gate.h");
        put(proj + "/gate.h", "");
        cc.start(install + "/compiler/bin/mips-elf-gcc", {"-E", "-dM", "main.c"});
        QVERIFY(cc.waitForFinished(60000));
        const QString rate = QRegularExpression("#define RATE (.+)").match(QString::fromUtf8(cc.readAllStandardOutput())).captured(1);
        QVERIFY(!rate.isEmpty());
        const QString out = w.ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("Waiting for the compiler to read the project's sources"), qPrintable(out.right(1500)));
        QVERIFY2(out.contains(rate.trimmed()), qPrintable(out.right(1500)));
        QVERIFY2(!out.contains("preprocessor failed"), qPrintable(out.right(1500)));
        QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.texts().join("|")));

        // A window closed while its read waits ends the read: nothing reaches
        // the closed window when the ended runs report.
        QFile::remove(proj + "/gate.h");
        QVERIFY(::mkfifo(QFile::encodeName(proj + "/gate.h").constData(), 0600) == 0);
        {
            WorkingDir started(install + "/bin");   // the open above moved into the project
            Tarvik closing(qApp);
            closing.openProject(proj + "/reading.tvk");
            QVERIFY2(closing.project && closing.project->isReading(), qPrintable(closing.ui->textBrowser->toPlainText()));
        }
        PipeRelease late(proj + "/gate.h", 0);
        QTest::qWait(500);
    }
};

QTEST_MAIN(TestHostileProjects)
#include "test_hostileprojects.moc"
