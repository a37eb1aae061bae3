// Build from the main window: the Build action on an example project, the
// actions off while the build runs, the output pane, a compiler error in red;
// a step's compiler ends with the window; a compiler's long output.
#include "mcusim/simroad.h"
#include "../project/fakehost.h"
#include "globals.h"
#include "heldread.h"
#include "buildwait.h"
#include "ktproject.h"
#include "processthread.h"
#include "prompts.h"
#include "tarvik.h"
#include "tarvikform.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextBrowser>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// A type as the tables hold it, all of it, as text.
static QString typeText(const TypeNode& t)
{
    QStringList members;
    for (int i = 0; i < t.members.size(); ++i)
        members << t.names.value(i) + "@" + QString::number(t.offsets.value(i)) + ":" + typeText(t.members.at(i));
    return QString("%1/%2/%3/%4/%5/%6/%7{%8}")
        .arg(t.name).arg(t.kind).arg(t.size).arg(t.count).arg(t.align).arg(t.isArray).arg(t.isSigned)
        .arg(members.join(','));
}

// The types, macros and declarations of a reading, one line each, in order.
static QStringList declaredText(const DebugRecord& r)
{
    QStringList lines;
    for (auto t = r.types.cbegin(); t != r.types.cend(); ++t)
        lines << "type " + t.key() + " " + typeText(*t);
    for (auto d = r.defines.cbegin(); d != r.defines.cend(); ++d)
        lines << "define " + d.key() + " " + *d;
    for (auto f = r.declarations.cbegin(); f != r.declarations.cend(); ++f)
        for (auto fn = f->cbegin(); fn != f->cend(); ++fn)
            for (auto v = fn->cbegin(); v != fn->cend(); ++v)
                lines << "declared " + f.key() + ":" + fn.key() + ":" + v.key() + " " + typeText(*v);
    for (auto f = r.blockDeclarations.cbegin(); f != r.blockDeclarations.cend(); ++f)
        for (auto fn = f->cbegin(); fn != f->cend(); ++fn)
            for (const BlockDeclaration& b : *fn)
                lines << QString("block %1:%2:%3 %4-%5 %6").arg(f.key(), fn.key(), b.name).arg(b.line).arg(b.endLine)
                             .arg(typeText(b.node));
    return lines;
}

static QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A process that runs (not a zombie) in a folder: the tools of a build step.
struct FolderProcess
{
    pid_t pid;
    QByteArray comm;
    QByteArray cmdline;
};

static QVector<FolderProcess> processesIn(const QString& folder)
{
    const QString where = QFileInfo(folder).canonicalFilePath();
    QVector<FolderProcess> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == ::getpid() || QFileInfo("/proc/" + entry + "/cwd").symLinkTarget() != where)
            continue;
        const QByteArray stat = readFile("/proc/" + entry + "/stat");
        const int close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(close + 2, 1) == "Z")
            continue;
        found.append({pid, readFile("/proc/" + entry + "/comm").trimmed(),
                      readFile("/proc/" + entry + "/cmdline").replace('\0', ' ')});
    }
    return found;
}

// Whatever is left in the folder is ended when the test ends.
struct EndLeftovers
{
    QString folder;
    ~EndLeftovers()
    {
        for (const FolderProcess& p : processesIn(folder))
            ::kill(p.pid, SIGKILL);
    }
};

static QString describe(const QVector<FolderProcess>& processes)
{
    QStringList lines;
    for (const FolderProcess& p : processes)
        lines << QString("%1 %2: %3").arg(p.pid).arg(QString(p.comm), QString(p.cmdline).left(200));
    return lines.join('\n');
}

// Sets an environment variable for a test's tools, unset again at the end.
struct ToolEnvironment
{
    QList<QByteArray> names;
    void set(const char* name, const QByteArray& value)
    {
        qputenv(name, value);
        names << name;
    }
    void clear()
    {
        for (const QByteArray& name : names)
            qunsetenv(name.constData());
        names.clear();
    }
    ~ToolEnvironment() { clear(); }
};

class TestBuildWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;

    static bool waitIdle(Tarvik* w)
    {
        return waitForBuildQueue(w->project);
    }

    static QList<bool> buildActionStates(Tarvik* w)
    {
        QList<bool> on;
        for (QAction* a : {w->ui->actionBuild, w->ui->actionBuild_Debug, w->ui->actionBuild_Library,
                           w->ui->actionClean, w->ui->actionClean_Library})
            on << a->isEnabled();
        return on;
    }

    // A window with a copy of the installed example uartecho open from dir;
    // null when the example is not installed.
    static Tarvik* openExampleCopy(const QString& dir)
    {
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        const QString example = inst + "/example/basic/uartecho";
        if (!QFile::exists(example + "/uartecho.tvk"))
            return nullptr;
        QDir().mkpath(dir);
        for (const QFileInfo& f : QDir(example).entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), dir + "/" + f.fileName());
        QDir::setCurrent(inst + "/bin");
        auto* w = new Tarvik(qApp);
        w->openProject(dir + "/uartecho.tvk");
        return w;
    }

    // The same, with a Build Debug of it run to its end.
    static Tarvik* debugBuiltExampleCopy(const QString& dir)
    {
        Tarvik* w = openExampleCopy(dir);
        if (w && w->project) {
            w->ui->actionBuild_Debug->trigger();
            waitIdle(w);
        }
        return w;
    }


    // A project as New Project writes it whose main.c includes a header of
    // count macros, open in a shown window; null when the toolchain is missing.
    static const int manyMacros = 80000;
    static Tarvik* openManyMacros(const QString& folder)
    {
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        if (!QFile::exists(inst + "/compiler/bin/mips-elf-gcc"))
            return nullptr;
        QDir::setCurrent(inst + "/bin");
        auto* w = new Tarvik(qApp);
        w->show();
        const QByteArray source = "#include \"regs.h\"\n"
                                  "struct pair { short a; int b; };\n"
                                  "struct pair table[REG_ROWS];\n"
                                  "char names[REG_ROWS][REG_12];\n"
                                  "int main(void)\n{\n    int k = REG_7;\n"
                                  "    table[1].b = k;\n    names[0][1] = (char)k;\n"
                                  "    return table[0].a + names[1][2];\n}\n";
        if (!simroad::newProject(*w, folder, "macros", "T4", source))
            return w;
        QByteArray header = "#define REG_ROWS 3\n";
        for (int i = 0; i < manyMacros; ++i)
            header += "#define REG_" + QByteArray::number(i) + " 0x" + QByteArray::number(i % 4096 + 1, 16) + "\n";
        QFile h(w->project->getPath() + "/regs.h");
        if (h.open(QIODevice::WriteOnly))
            h.write(header);
        h.close();
        w->project->awaitRead();
        return w;
    }

private slots:
    void buildActionOnExample()
    {
        const QString dir = tmp.path() + "/with blank/uartecho";
        std::unique_ptr<Tarvik> w(openExampleCopy(dir));
        if (!w)
            QSKIP("the example uartecho is not installed");
        QVERIFY(w->project);
        w->ui->textBrowser->clear();

        w->ui->actionBuild->trigger();
        QVERIFY(w->project->buildQueue->isBusy());
        QCOMPARE(buildActionStates(w.get()), QList<bool>({false, false, false, false, false}));
        QVERIFY(waitIdle(w.get()));
        QCOMPARE(buildActionStates(w.get()), QList<bool>({true, true, true, true, true}));
        const QString out = w->ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("Executable file size "), qPrintable(out.right(600)));
        QVERIFY2(!out.contains("ERR:"), qPrintable(out));
        const QByteArray image = readFile(dir + "/release/uartecho.bin");
        QVERIFY(image.size() > 48 + 4 * 46);

        // A syntax error: the build stops with the compiler's message in red.
        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::Append));
        src.write("\nint broken(void) { return 1 }\n");
        src.close();
        QVERIFY(src.open(QIODevice::Append));
        QVERIFY(src.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        src.close();
        w->ui->textBrowser->clear();
        w->ui->actionBuild->trigger();
        QVERIFY(waitIdle(w.get()));
        const QString failed = w->ui->textBrowser->toPlainText();
        QVERIFY2(failed.contains("ERR: ") && failed.contains(" error: "), qPrintable(failed));
        QVERIFY(!failed.contains("Executable file size"));
        QVERIFY(w->ui->textBrowser->toHtml().contains("#ff0000"));
        // The image of the last good build stays as it was.
        QCOMPARE(readFile(dir + "/release/uartecho.bin"), image);
        QVERIFY(prompts.records.isEmpty());
    }

    // However the window goes while a build step's compiler runs (File >
    // Exit, the close box, the program quitting with the window open), the
    // compiler and what it started end with it: none is left in the
    // project's folder. The compiler is a stand-in that waits with a helper
    // in its group, or the real one reading a pipe the source includes, or
    // one whose helper starts its successor in a new session over and over.
    // The next session builds the project.
    void buildStepEndsWithTheWindow_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("realCompiler");
        QTest::addColumn<QByteArray>("helper");
        QTest::newRow("File > Exit") << "exit" << false << QByteArray("hang");
        QTest::newRow("close box") << "close box" << false << QByteArray("hang");
        QTest::newRow("quit") << "quit" << false << QByteArray("hang");
        QTest::newRow("close box, the compiler reading a pipe") << "close box" << true << QByteArray();
        QTest::newRow("File > Exit, a helper re-forking into new sessions") << "exit" << false << QByteArray("refork");
    }
    void buildStepEndsWithTheWindow()
    {
        QFETCH(QString, way);
        QFETCH(bool, realCompiler);
        QFETCH(QByteArray, helper);
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        if (!QFile::exists(inst + "/compiler/bin/mips-elf-gcc"))
            QSKIP("the toolchain is not installed");
        const QString folder = tmp.path() + "/closing " + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W"), "_");
        ToolEnvironment env;
        if (!realCompiler) {
            env.set("MIPS_ELF_CC", QFile::encodeName(qEnvironmentVariable("TARVIK_SOURCE") + "/tests/buildwindow/fixtures/stepcc"));
            env.set("STEPCC", helper);
        }
        const QByteArray source = realCompiler ? "#define H \"pipe5.h\"\n#include H\nint main(void)\n{\n    return 0;\n}\n"
                                               : "int main(void)\n{\n    return 0;\n}\n";
        QDir::setCurrent(inst + "/bin");
        std::unique_ptr<Tarvik> w(new Tarvik(qApp));
        w->show();
        QVERIFY(simroad::newProject(*w, folder, "closing", "T4", source));
        const QString project = w->project->getPath();
        if (realCompiler)
            QVERIFY(::mkfifo(QFile::encodeName(project + "/pipe5.h").constData(), 0600) == 0);
        const EndLeftovers leftovers{project};

        w->ui->actionBuild->trigger();
        // The step's compiler runs.
        const auto compilerRuns = [&] {
            for (const FolderProcess& p : processesIn(project)) {
                if (realCompiler ? p.comm == "cc1" && !p.cmdline.contains(" -E ") && p.cmdline.contains("main.c")
                                 : p.comm == "sleep")
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(compilerRuns(), 120000);
        QVERIFY(w->project->buildQueue->isBusy());
        // A chain of helpers stops itself when the test ends, however it went.
        const auto generation = [&] { return readFile(project + "/chain.gen").trimmed(); };
        struct EndChain
        {
            QString stopFile;
            ~EndChain() { QFile(stopFile).open(QIODevice::WriteOnly); }
        } endChain{project + "/chain.stop"};
        if (helper == "refork")
            QTRY_VERIFY_WITH_TIMEOUT(!generation().isEmpty(), 60000);

        if (way == "exit") {
            QMenuBar* bar = w->menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w->ui->menuFile->menuAction()).center());
            QTRY_VERIFY(w->ui->menuFile->isVisible());
            QTest::mouseClick(w->ui->menuFile, Qt::LeftButton, {},
                              w->ui->menuFile->actionGeometry(w->ui->actionExit).center());
            QTRY_VERIFY(!w->isVisible());
        } else if (way == "close box") {
            QVERIFY(w->windowHandle());
            w->windowHandle()->close();
            QTRY_VERIFY(!w->isVisible());
        } else {
            w.reset();
        }
        if (helper == "refork") {
            // Ended before the window went: no generation follows.
            QTest::qWait(300);
            const QByteArray last = generation();
            QTest::qWait(300);
            QCOMPARE(generation(), last);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(processesIn(project).isEmpty(), qPrintable(describe(processesIn(project))), 20000);
        w.reset();
        QVERIFY2(processesIn(project).isEmpty(), qPrintable(describe(processesIn(project))));
        if (realCompiler)
            return;
        // The next session builds the project with the real compiler.
        env.clear();
        QDir::setCurrent(inst + "/bin");
        w.reset(new Tarvik(qApp));
        w->openProject(project + "/closing.tvk");
        QVERIFY(w->project);
        w->ui->actionBuild->trigger();
        QVERIFY(waitForBuildQueue(w->project));
        const QString out = w->ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("Executable file size ") && !out.contains("ERR:"), qPrintable(out.right(600)));
    }

    // The window's process ended by a signal during Build Debug (killed,
    // crashed): the step's keeper and its compiler, which writes its output
    // over and over, end with it; none is left in the project's folder and
    // nothing is written there after. The window is this test program run
    // again for debugBuildOfAGoneWindow.
    void goneWindowEndsTheDebugBuild_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("crashed") << int(SIGSEGV);
    }
    void goneWindowEndsTheDebugBuild()
    {
        QFETCH(int, signal);
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        if (!QFile::exists(inst + "/compiler/bin/mips-elf-gcc"))
            QSKIP("the toolchain is not installed");
        const QString folder = tmp.path() + "/gone " + QTest::currentDataTag();
        const QString project = folder + "/gone";
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVIK_GONE_WINDOW", folder);
        env.insert("MIPS_ELF_CC", qEnvironmentVariable("TARVIK_SOURCE") + "/tests/buildwindow/fixtures/stepcc");
        env.insert("STEPCC", "drip");
        env.insert("QTEST_DISABLE_CORE_DUMP", "1");
        env.insert("QTEST_DISABLE_STACK_DUMP", "1");
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QCoreApplication::applicationFilePath(), {"debugBuildOfAGoneWindow"});
        QVERIFY(window.waitForStarted(30000));
        // The compile step's stand-in has written its output at least once.
        const auto dripped = [&] {
            const QByteArray name = readFile(project + "/dripping").trimmed();
            return name.isEmpty() ? QString() : QDir(project).filePath(QString::fromLocal8Bit(name));
        };
        const EndLeftovers leftovers{project};
        QTRY_VERIFY_WITH_TIMEOUT(!dripped().isEmpty() && QFileInfo(dripped()).size() > 0, 120000);
        QVERIFY(!processesIn(project).isEmpty());
        ::kill(pid_t(window.processId()), signal);
        QVERIFY(window.waitForFinished(30000));
        QTRY_VERIFY2_WITH_TIMEOUT(processesIn(project).isEmpty(), qPrintable(describe(processesIn(project))), 20000);
        const QFileInfo before(dripped());
        const QDateTime last = before.lastModified();
        const qint64 size = before.size();
        QTest::qWait(300);
        const QFileInfo after(dripped());
        QCOMPARE(after.lastModified(), last);
        QCOMPARE(after.size(), size);
    }
    // The window of goneWindowEndsTheDebugBuild: a project as New Project
    // writes it, Build Debug pressed, then nothing until it is ended.
    void debugBuildOfAGoneWindow()
    {
        const QString folder = qEnvironmentVariable("TARVIK_GONE_WINDOW");
        if (folder.isEmpty())
            QSKIP("run by goneWindowEndsTheDebugBuild");
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        Tarvik w(qApp);
        w.show();
        QVERIFY(simroad::newProject(w, folder, "gone", "T4", "int main(void)\n{\n    return 0;\n}\n"));
        w.ui->actionBuild_Debug->trigger();
        QTest::qWait(120000);
    }

    // Closing the window while Build Debug waits for the project read (the
    // compiler reading a pipe that a computed include names) ends the read
    // at once: the build, waiting beside the window, ends with it, long
    // before the read's own bound, and no compiler is left in the folder.
    void closingEndsTheReadABuildWaitsFor()
    {
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        if (!QFile::exists(inst + "/compiler/bin/mips-elf-gcc"))
            QSKIP("the toolchain is not installed");
        const QString folder = tmp.path() + "/closing a read";
        const QByteArray source = "#define H \"pipe5.h\"\n#include H\nint main(void)\n{\n    return 0;\n}\n";
        QDir::setCurrent(inst + "/bin");
        std::unique_ptr<Tarvik> w(new Tarvik(qApp));
        w->show();
        QVERIFY(simroad::newProject(*w, folder, "waiting", "T4", source));
        const QString project = w->project->getPath();
        QVERIFY(::mkfifo(QFile::encodeName(project + "/pipe5.h").constData(), 0600) == 0);
        const EndLeftovers leftovers{project};
        // The read would wait two minutes for the pipe.
        w->project->preprocessorTimeLimitMs = 120000;
        w->project->open(project + "/waiting.tvk");
        const auto readerRuns = [&] {
            for (const FolderProcess& p : processesIn(project))
                if (p.comm == "cc1" && p.cmdline.contains(" -E "))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readerRuns(), 60000);

        QElapsedTimer waited;
        waited.start();
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(w->project->isReading());
        QVERIFY(w->project->buildQueue->isBusy());
        w->windowHandle()->close();
        QTRY_VERIFY(!w->isVisible());
        QVERIFY2(waited.elapsed() < 60000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(w->ui->textBrowser->toPlainText().count("Build stopped: the window was closed"), 1);
        QVERIFY(!w->project->buildQueue->isBusy());
        QVERIFY(w->project->buildQueue->queuedSteps().isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(processesIn(project).isEmpty(), qPrintable(describe(processesIn(project))), 20000);
    }

    // Closing a project (Open Project of another) while the tab of its large
    // header is read beside the window and the project's read runs: the
    // window answers (a zero-timer fires) while that tab's read is still
    // held; let go, the read ends by itself, and no compiler is left.
    void closingAnswersBeforeTheReadEnds()
    {
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        if (!QFile::exists(inst + "/compiler/bin/mips-elf-gcc"))
            QSKIP("the toolchain is not installed");
        QDir::setCurrent(inst + "/bin");
        std::unique_ptr<Tarvik> w(new Tarvik(qApp));
        w->show();
        QVERIFY(simroad::newProject(*w, tmp.path() + "/closed other", "other", "T4", "int main(void)\n{\n    return 0;\n}\n"));
        const QString other = w->project->getPath() + "/other.tvk";
        QVERIFY(simroad::newProject(*w, tmp.path() + "/closed held", "held", "T4",
                                    "#include \"regs.h\"\nint main(void)\n{\n    return 0;\n}\n"));
        const QString project = w->project->getPath();
        QByteArray header;
        for (int i = 0; i < 20000; ++i)
            header += "#define REG_" + QByteArray::number(i) + " 0x" + QByteArray::number(i, 16) + "\n";
        QFile file(project + "/regs.h");
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(header) == header.size());
        file.close();
        const EndLeftovers leftovers{project};
        BesideWindow::hold(true);
        // Against a hang only: a window that waits for the held read gets it let go here.
        std::atomic<bool> testEnded{false};
        std::thread watchdog([&testEnded] {
            for (int i = 0; i < 3000 && !testEnded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            BesideWindow::hold(false);
        });
        w->openProject(project + "/held.tvk");
        QElapsedTimer opened;
        for (opened.start(); BesideWindow::underWay == 0 && opened.elapsed() < 20000;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const bool tabReads = BesideWindow::underWay > 0;
        const bool projectReads = w->project->isReading();
        bool heldWhenAnswered = false;
        QTimer::singleShot(0, [&] { heldWhenAnswered = BesideWindow::held && BesideWindow::underWay > 0; });
        w->openProject(other);
        QTest::qWait(50);
        BesideWindow::hold(false);
        testEnded = true;
        watchdog.join();
        QVERIFY(tabReads);
        QVERIFY(projectReads);
        QVERIFY(heldWhenAnswered);
        QCOMPARE(w->project->getPath(), QFileInfo(other).path());
        QTRY_VERIFY_WITH_TIMEOUT(BesideWindow::underWay == 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->project->isReading(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(processesIn(project).isEmpty(), qPrintable(describe(processesIn(project))), 20000);
    }

    // A compiler that prints megabytes on a project as New Project writes
    // it: the build ends, and the output pane keeps what a user reads of it:
    // the newest warning lines with a line saying how much of a step's
    // output was left out; the beginning of a warning line of a megabyte;
    // a line for each step whose standard output is too large to read (a
    // listing of 40 MB), saying it is left out. None of it stops the build.
    void longCompilerOutputOnANewProject_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("amount");
        QTest::addColumn<QString>("said");   // a line of the output pane, as a pattern
        QTest::addColumn<bool>("error");     // the line is an error line
        QTest::newRow("10 MB of warning lines")
            << QByteArray("warn") << QByteArray("200000")
            << "\\[\\.\\.\\. \\d+ lines \\([\\d.]+ MB\\) of this output left out \\.\\.\\.\\]" << false;
        QTest::newRow("a warning line of 1 MB")
            << QByteArray("longline") << QByteArray("1048576")
            << "main.c:1:1: warning: a string of x+ \\[\\.\\.\\. [\\d.]+ KB more of this line left out\\]" << false;
        QTest::newRow("40 MB on standard output")
            << QByteArray("stdout") << QByteArray("41943040")
            << "The standard output of the compile step of \\S+ is 40.0 MB, more than the 4 MB that is read: "
               "its listing is left out" << true;
    }
    void longCompilerOutputOnANewProject()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, amount);
        QFETCH(QString, said);
        QFETCH(bool, error);
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        if (!QFile::exists(inst + "/compiler/bin/mips-elf-gcc"))
            QSKIP("the toolchain is not installed");
        ToolEnvironment env;
        env.set("MIPS_ELF_CC", QFile::encodeName(qEnvironmentVariable("TARVIK_SOURCE") + "/tests/buildwindow/fixtures/stepcc"));
        env.set("STEPCC", mode);
        env.set("STEPCC_LINES", amount);
        env.set("STEPCC_BYTES", amount);
        QDir::setCurrent(inst + "/bin");
        std::unique_ptr<Tarvik> w(new Tarvik(qApp));
        w->show();
        QVERIFY(simroad::newProject(*w, tmp.path() + "/warnings " + mode, "warned", "T4",
                                    "int main(void)\n{\n    return 0;\n}\n"));
        w->ui->textBrowser->clear();
        w->ui->actionBuild->trigger();
        // Only against a hang: the whole of it once took more than ten minutes.
        QVERIFY(waitForBuildQueue(w->project, 240000));
        const QString out = w->ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("Executable file size "), qPrintable(out.right(600)));
        QVERIFY(w->ui->textBrowser->document()->blockCount() <= 10000);
        const QRegularExpression line("^" + QString(error ? "ERR: " : "") + said + "$",
                                      QRegularExpression::MultilineOption);
        QVERIFY2(out.contains(line), qPrintable(out.left(600)));
        // Each compile step's is said once, and nothing else is an error.
        QCOMPARE(out.count("ERR:"), error ? out.count(line) : 0);
        if (error)
            QVERIFY(out.contains("compile step of main.c is 40.0 MB"));
        if (mode == "warn")
            QVERIFY(out.contains("main.c:1:1: warning: a warning the compiler repeats\n"));
    }

    // A Build Debug whose link fails wrote no program: its tables are not
    // valid debug tables.
    void failedLinkLeavesNoDebugTables()
    {
        const QString dir = tmp.path() + "/unlinked/uartecho";
        std::unique_ptr<Tarvik> w(debugBuiltExampleCopy(dir));
        if (!w)
            QSKIP("the example uartecho is not installed");
        QVERIFY(w->project && !w->project->buildQueue->isBusy());
        QVERIFY2(w->project->isDebugBuild(), qPrintable(w->ui->textBrowser->toPlainText().right(600)));

        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::Append));
        src.write("\nvoid never_defined(void);\nvoid calls_it(void) { never_defined(); }\n");
        src.close();
        w->ui->textBrowser->clear();
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(waitIdle(w.get()));
        const QString out = w->ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("undefined reference"), qPrintable(out.right(600)));
        QVERIFY(!out.contains("Executable file size"));
        QVERIFY(!w->project->isDebugBuild());
    }

    // Build Debug of a source that includes a header of many macros: the
    // window's timer fires while the preprocessor output's macros are being
    // read (it sees a part of them read), and the build ends with valid
    // tables equal to those one read of the same output at once gives, the
    // sizes of its data as the compiler's symbol table gives them. The
    // compile step's listing is read with the compiler's lines of main.c,
    // made beside the window: the window's timer turns while they are made,
    // the step ended and its listing not read yet.
    void debugBuildReadsALargeOutputInSlices()
    {
        std::unique_ptr<Tarvik> w(openManyMacros(tmp.path() + "/macros"));
        if (!w)
            QSKIP("the toolchain is not installed");
        QVERIFY(w->project && QFile::exists(w->project->getPath() + "/regs.h"));
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        const QString dir = w->project->getPath();
        const int count = manyMacros;

        // What the window's timer sees of the build's macros, each time it fires.
        int partial = 0, fired = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] {
            ++fired;
            const int n = w->project->latestReading().defines.size();
            if (w->project->buildQueue->isBusy() && n > 0 && n < count)
                ++partial;
        });
        sample.start(1);
        w->ui->textBrowser->clear();
        const KTProject* project = w->project;
        std::unique_ptr<HeldRead> held(new HeldRead([project] {
            return QString("step %1, listing of main.c %2")
                .arg(project->buildQueue->lastKind())
                .arg(project->latestReading().lineAddresses.contains("main.c") ? "read" : "not read");
        }));
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(waitIdle(w.get()));
        sample.stop();
        const QStringList seen = held->seen;
        held.reset();
        const DebugRecord& built = w->project->latestReading();
        QVERIFY2(built.debugTablesValid, qPrintable(w->ui->textBrowser->toPlainText().right(600)));
        QVERIFY2(partial >= 2, qPrintable(QString("fired %1, partial %2").arg(fired).arg(partial)));
        QCOMPARE(seen, QStringList{QString("step %1, listing of main.c not read").arg(int(Compile))});
        QVERIFY(built.lineAddresses.contains("main.c") && built.functionIndex.contains("main"));

        FakeHost host;
        KTProject once(&host);
        once.setPath(dir);
        QVERIFY(once.parsePreprocessed("main.c"));
        QCOMPARE(declaredText(built), declaredText(once.latestReading()));
        QCOMPARE(built.defines.value("REG_7"), QString("0x8"));
        QVERIFY(built.defines.size() > count);

        // The sizes of the data as the compiler laid them out.
        QProcess objdump;
        objdump.start(inst + "/compiler/bin/mips-elf-objdump", {"-t", dir + "/debug/main.o"});
        QVERIFY(objdump.waitForFinished(60000));
        QHash<QString, int> sizes;   // "00000000 g     O .bss	00000018 table"
        const QByteArray symbols = objdump.readAllStandardOutput();
        for (const QByteArray& line : symbols.split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 5 && words.contains("O"))
                sizes.insert(words.last(), words.at(words.size() - 2).toInt(nullptr, 16));
        }
        QVERIFY2(sizes.contains("table") && sizes.contains("names"),
                 symbols.left(2000).constData());
        const QMap<QString, TypeNode> globals = built.declarations.value(QString()).value(QString());
        QCOMPARE(globals.value("table").size, sizes.value("table"));
        QCOMPARE(globals.value("names").size, sizes.value("names"));
    }

    // Build Debug pressed while the project read runs beside the window (a
    // header of many macros) waits beside the window: the press returns
    // with the read under way and the build actions off, and the build's
    // steps are queued once the read has ended, never during it. The
    // project text saved meanwhile reads the project again: the build waits
    // for that read instead and builds once. The project closed meanwhile
    // ends the build with one line.
    void debugBuildWaitsBesideTheRead_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the read ends") << QString();
        QTest::newRow("the project text saved") << QString("save");
        QTest::newRow("the project closed") << QString("close");
    }
    void debugBuildWaitsBesideTheRead()
    {
        QFETCH(QString, meanwhile);
        std::unique_ptr<Tarvik> w(openManyMacros(tmp.path() + "/queued macros " + meanwhile));
        if (!w)
            QSKIP("the toolchain is not installed");
        KTProject* project = w->project;
        QVERIFY(project && QFile::exists(project->getPath() + "/regs.h"));
        const QString folder = project->getPath();
        project->open(project->getPath() + "/" + project->getName() + ".tvk");
        QVERIFY(project->isReading());
        bool stepsSeen = false, stepsDuringRead = false;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] {
            if (!w->project || w->project->buildQueue->queuedSteps().isEmpty())
                return;
            stepsSeen = true;
            stepsDuringRead = stepsDuringRead || project->isReading();
        });
        sample.start(1);
        w->ui->textBrowser->clear();
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(project->isReading());
        QVERIFY(project->buildQueue->isBusy());
        QVERIFY(project->buildQueue->queuedSteps().isEmpty());
        QCOMPARE(buildActionStates(w.get()), QList<bool>({false, false, false, false, false}));
        // Pressed again meanwhile: said, and built once.
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(w->ui->textBrowser->toPlainText().contains("A build is already running"));
        if (meanwhile == "save") {
            // Read again from the Project pane: a new read under way.
            QVERIFY(w->ui->actionSave_Project->isEnabled());
            w->ui->actionSave_Project->trigger();
            QVERIFY(project->isReading());
            QVERIFY(project->buildQueue->isBusy());
            QCOMPARE(buildActionStates(w.get()), QList<bool>({false, false, false, false, false}));
        } else if (meanwhile == "close") {
            w->setProject(nullptr);
            sample.stop();
            const QString out = w->ui->textBrowser->toPlainText();
            QCOMPARE(out.count("Build stopped: the project was closed"), 1);
            QVERIFY(!out.contains("Executable file size "));
            QTRY_VERIFY2_WITH_TIMEOUT(processesIn(folder).isEmpty(), qPrintable(describe(processesIn(folder))),
                                      20000);
            QVERIFY(!stepsSeen);
            return;
        }
        QVERIFY(waitIdle(w.get()));
        sample.stop();
        QVERIFY(stepsSeen);
        QVERIFY(!stepsDuringRead);
        const QString out = w->ui->textBrowser->toPlainText();
        QCOMPARE(out.count("Executable file size "), 1);
        QVERIFY(!out.contains("Build stopped"));
        const DebugRecord& built = project->latestReading();
        QVERIFY2(built.debugTablesValid, qPrintable(out.right(600)));
        QCOMPARE(built.defines.value("REG_7"), QString("0x8"));
        QCOMPARE(buildActionStates(w.get()), QList<bool>({true, true, true, true, true}));
    }

    // Closing the window while Build Debug reads such an output drops the
    // read: the build ends, no macro is read after it, and the tables are
    // no valid debug tables.
    void closingDropsTheDebugBuildsRead()
    {
        std::unique_ptr<Tarvik> w(openManyMacros(tmp.path() + "/closed macros"));
        if (!w)
            QSKIP("the toolchain is not installed");
        KTProject* project = w->project;
        QVERIFY(project && QFile::exists(project->getPath() + "/regs.h"));
        bool closed = false;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] {
            const int n = project->latestReading().defines.size();
            if (!closed && project->buildQueue->isBusy() && n > 0 && n < manyMacros) {
                closed = true;
                w->windowHandle()->close();
            }
        });
        sample.start(1);
        w->ui->actionBuild_Debug->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(closed || !project->buildQueue->isBusy(), 120000);
        sample.stop();
        QVERIFY2(closed, "the build ended, its macros never seen in part");
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!project->buildQueue->isBusy());
        const int left = project->latestReading().defines.size();
        QVERIFY(left < manyMacros);
        // Only events: a read still under way would take more of them here.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        QCOMPARE(project->latestReading().defines.size(), left);
        QVERIFY(!project->latestReading().debugTablesValid);
    }

    // Save Project after a Build Debug keeps its tables while the sources
    // are as they were built, and says which changed otherwise. The sources
    // are read again beside the window: held there, the read lets the
    // window's timer fire before anything is said; the save goes on once it
    // is let go.
    void saveReadsTheSourcesBesideTheWindow_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("sources as built") << false;
        QTest::newRow("main.c edited on disk") << true;
    }
    void saveReadsTheSourcesBesideTheWindow()
    {
        QFETCH(bool, edited);
        const QString dir = tmp.path() + "/saved tables " + QString::number(edited) + "/uartecho";
        std::unique_ptr<Tarvik> w(debugBuiltExampleCopy(dir));
        if (!w)
            QSKIP("the example uartecho is not installed");
        QVERIFY(w->project && !w->project->buildQueue->isBusy());
        QVERIFY2(w->project->latestReading().debugTablesValid, qPrintable(w->ui->textBrowser->toPlainText()));
        if (edited) {
            QFile src(dir + "/main.c");
            QVERIFY(src.open(QIODevice::Append));
            src.write("\nint edited_after_the_build;\n");
        }
        w->ui->textBrowser->clear();
        const QString outOfDate = "The debug information is out of date: main.c changed since the last Build Debug.";
        {
            const HeldRead held([&] {
                return QString("said %1").arg(w->ui->textBrowser->toPlainText().count("out of date"));
            });
            w->ui->actionSave_Project->trigger();
            QCOMPARE(held.seen, QStringList({"said 0"}));
        }
        const QString out = w->ui->textBrowser->toPlainText();
        QCOMPARE(out.count(outOfDate), edited ? 1 : 0);
        QCOMPARE(w->project->latestReading().debugTablesValid, !edited);
    }

    // Saving before a build reads the project again; the breakpoints stay
    // with the program on the MCU.
    void buildAfterSaveKeepsBreakpoints()
    {
        std::unique_ptr<Tarvik> w(openExampleCopy(tmp.path() + "/saved/uartecho"));
        if (!w)
            QSKIP("the example uartecho is not installed");
        QVERIFY(w->project);
        BreakpointRecord bp;
        bp.file = "main.c";
        bp.line = 3;
        bp.enabled = true;
        w->breakpoints.append(bp);
        w->getProjEditor()->document()->setModified(true);

        prompts.clear();
        prompts.answers << int(QMessageBox::Save);
        w->ui->actionBuild->trigger();
        // Asked once the project read has ended.
        QTRY_COMPARE_WITH_TIMEOUT(prompts.records.size(), 1, 60000);
        QCOMPARE(prompts.records.first().text, QString("The following files have been modified."));
        QCOMPARE(w->breakpoints.size(), 2);
        QCOMPARE(w->breakpoints.at(1).line, 3);
        QVERIFY(waitIdle(w.get()));
        prompts.clear();
    }
};

QTEST_MAIN(TestBuildWindow)
#include "test_buildwindow.moc"
