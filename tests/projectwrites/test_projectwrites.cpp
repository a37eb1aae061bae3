// What the program writes in a project as New Project makes it, through the
// main window and the real cross toolchain: a link planted while a file is
// written is never written through (backups, the compiler view's key), an
// output a tool wrote through a folder swapped for a link is named, and a
// refusal names its cause.

#include <QtTest>

#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <thread>

#include <cerrno>
#include <linux/capability.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "filebackup.h"
#include "kteditor.h"
#include "ktdesign.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "readbound.h"
#include "../mcusim/simroad.h"
#include "../shellwindow/shellfixture.h"

namespace {

const QByteArray victimText = "the user's own file\n";

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

bool present(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool regular(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Calls plant(name) from a thread of its own each time a file of the folder
// is opened (or made, with IN_CREATE), as another program could.
class Watcher
{
public:
    Watcher(const QString& folder, uint32_t events, std::function<void(const QString&)> plant)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(fd, QFile::encodeName(folder).constData(), events);
        worker = std::thread([this, plant] {
            alignas(inotify_event) char buffer[4096];
            while (!done) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (e->len > 0)
                        plant(QFile::decodeName(e->name));
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        });
    }
    ~Watcher()
    {
        done = true;
        worker.join();
        ::close(fd);
    }

private:
    int fd;
    std::atomic<bool> done{false};
    std::thread worker;
};

// Keeps a link to victim at the name once trigger stands, planting it again
// each time it is gone, until a regular file takes the name (or a minute).
class LinkKeeper
{
public:
    LinkKeeper(const QString& trigger, const QString& name, const QString& victim)
        : worker([this, trigger = QFile::encodeName(trigger), name = QFile::encodeName(name),
                  victim = QFile::encodeName(victim)] {
              struct stat st;
              QElapsedTimer clock;
              clock.start();
              while (!done && ::lstat(trigger.constData(), &st) != 0 && clock.elapsed() < 60000)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              while (!done && clock.elapsed() < 60000) {
                  if (::lstat(name.constData(), &st) != 0)
                      ::symlink(victim.constData(), name.constData());
                  else if (S_ISREG(st.st_mode))
                      break;
              }
          })
    {
    }
    ~LinkKeeper()
    {
        done = true;
        worker.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread worker;
};

// While it lives, this thread obeys file permissions as an ordinary user
// would (root's overrides dropped from its effective set).
class NoPermissionOverride
{
public:
    NoPermissionOverride()
    {
        header.pid = 0;
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        active = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~NoPermissionOverride()
    {
        if (active)
            syscall(SYS_capset, &header, saved);
    }

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool active = false;
};

// A program large enough that reading it takes a while.
QByteArray largeProgram()
{
    QByteArray text = "/*\n";
    while (text.size() < 8 * 1024 * 1024)
        text += "   a long comment that makes the file take a while to read\n";
    return text + "*/\nint main(void)\n{\n    return 0;\n}\n";
}

} // namespace

class TestProjectWrites : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;

    QString sandbox() const { return tmp.filePath(QString::number(qHash(QTest::currentDataTag()))); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        if (!QFileInfo::exists(qEnvironmentVariable("TARVIK_INSTALL") + "/compiler/bin/mips-elf-gcc"))
            QSKIP("the installation's toolchain is not built");
    }

    // A link to a file outside appears at the backup's or the key's name
    // while the program writes it: the outside file keeps its text and the
    // program's own text lands in the project.
    void linkAppearsWhileWritten_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Generate Code keeps main.c") << "generate";
        QTest::newRow("Save after a change on disk keeps main.c") << "save";
        QTest::newRow("Build Debug keeps the compiler view's key") << "key";
    }

    void linkAppearsWhileWritten()
    {
        QFETCH(QString, action);
        const QString folder = sandbox();
        const QString outside = folder + "/outside";
        QDir().mkpath(outside);
        const QString victim = outside + "/keep.txt";
        put(victim, victimText);

        WorkingDir wd(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        Tarvik w(qApp);
        w.show();
        const QByteArray program = action == "key" ? QByteArray(simroad::LoopProgram) : largeProgram();
        QVERIFY(simroad::newProject(w, folder, "demo", "T4", program));
        const QString proj = w.project->getPath();
        const QString main = proj + "/main.c";
        w.project->awaitRead();
        w.loadListedFiles();
        prompts.clear();

        // At each open of main.c a link to the outside file takes the first
        // free backup name.
        const auto plantBackup = [&](const QString& name) {
            if (name != "main.c")
                return;
            QString backup = main + ".backup";
            for (int n = 2; present(backup); ++n)
                backup = main + ".backup" + QString::number(n);
            ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(backup).constData());
        };
        if (action == "generate") {
            QVERIFY(w.designWindow);
            Watcher watch(proj, IN_OPEN, plantBackup);
            w.ui->actionGenerate_Code->trigger();
        } else if (action == "save") {
            prompts.answers << main;
            w.ui->actionOpen_File->trigger();
            KTEditor* editor = w.findEditor(main);
            QVERIFY(editor);
            w.showEditor(editor);
            QTest::keyClick(editor->codeEditor(), Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClicks(editor->codeEditor(), "int mine;");
            QTest::keyClick(editor->codeEditor(), Qt::Key_Return);
            // Another program writes the file meanwhile.
            put(main, "int theirs;\n" + program);
            prompts.answers << int(QMessageBox::Save);
            Watcher watch(proj, IN_OPEN, plantBackup);
            w.ui->actionSave->trigger();
            QVERIFY2(bytesOf(main).startsWith("int mine;\n"), qPrintable(prompts.texts().join("|")));
        } else {
            LinkKeeper keeper(proj + "/debug/main.i", proj + "/debug/main.i.key", victim);
            w.ui->actionBuild_Debug->trigger();
            simroad::waitForBuild(w);
        }
        QCOMPARE(bytesOf(victim), victimText);
        if (action == "key") {
            QVERIFY2(regular(proj + "/debug/main.i.key"), qPrintable(w.ui->textBrowser->toPlainText().right(2000)));
        } else {
            // The version replaced is kept in a regular backup of the project.
            const QString kept = FileBackup::lastKept(main);
            QVERIFY2(regular(kept) && QFileInfo(kept).absolutePath() == proj, qPrintable(kept));
            QVERIFY(bytesOf(kept).endsWith(program));
        }
    }

    // The output folder is swapped for a link out of the project while a
    // compile step runs: the build stops and names the file written there.
    void outputFolderSwappedDuringStep()
    {
        const QString folder = sandbox();
        const QString outside = folder + "/outside";
        const QString temporary = folder + "/tmp";
        QDir().mkpath(outside);
        QDir().mkpath(temporary);
        WorkingDir wd(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        Tarvik w(qApp);
        QVERIFY(simroad::newProject(w, folder, "demo", "T4", simroad::LoopProgram));
        const QString proj = w.project->getPath();
        w.project->awaitRead();
        w.ui->textBrowser->clear();

        // The compiler's first temporary file: release/ becomes a link.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary));
        std::atomic<bool> swapped{false};
        {
            Watcher watch(temporary, IN_CREATE, [&](const QString&) {
                if (!swapped.exchange(true)) {
                    QDir().rename(proj + "/release", proj + "/release.mine");
                    QFile::link(outside, proj + "/release");
                }
            });
            w.on_actionBuild_triggered();
            simroad::waitForBuild(w);
        }
        qputenv("TMPDIR", oldTmp);
        QVERIFY(swapped);
        const QStringList written = QDir(outside).entryList({"*.o"}, QDir::Files);
        QVERIFY2(!written.isEmpty(), "no object was written through the link");
        const QString out = w.ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("release/" + written.first() + " was written to " + QDir(outside).canonicalPath() + "/"
                              + written.first()),
                 qPrintable(out.right(2000)));
    }

    // A refusal names its cause.
    void messagesNameTheCause_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("said");      // in the box (when it is named) or the output pane
        QTest::addColumn<QString>("box");       // the box's title; empty: the output pane
        QTest::addColumn<QString>("notSaid");   // advice that does not fit the cause
        QTest::newRow("a project file without read permission")
            << "unreadable project" << "/demo.tvk: Permission denied" << "can not open project " << "";
        QTest::newRow("Build in a read-only folder")
            << "read-only build" << "Build stopped: the output folder release cannot be made in %1 (Permission denied)."
            << "" << "";
        QTest::newRow("Save in a read-only folder")
            << "read-only save"
            << "(Permission denied). Your text is still in this tab: the folder may not be written" << "Application"
            << "free some space";
        QTest::newRow("a computed include of a missing header")
            << "computed include" << "cfg.h is not loaded into system, file may not exist (the header of #include H)"
            << "" << "H is not loaded";
        QTest::newRow("a read past the bound of what one read holds")
            << "read bound"
            << "main.c: the compiler's preprocessor failed (left out: the project read would hold more than 1 MB in "
               "all)" << "" << "";
        QTest::newRow("a header past the bound of what one read holds")
            << "read bound" << "/big.h is not read: the project read would hold more than 1 MB in all." << ""
            << "big.h is not loaded";
        QTest::newRow("a computed include of an undefined macro")
            << "undefined include"
            << "H is not loaded into system: #include H names a macro that is not defined where the include stands"
            << "" << "";
    }

    void messagesNameTheCause()
    {
        QFETCH(QString, setup);
        QFETCH(QString, said);
        QFETCH(QString, box);
        QFETCH(QString, notSaid);
        const QString folder = sandbox();
        WorkingDir wd(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        QByteArray program = simroad::LoopProgram;
        if (setup == "computed include")
            program = "#define H \"cfg.h\"\n#include H\n" + program;
        else if (setup == "undefined include")
            program = "#include H\n" + program;
        else if (setup == "read bound")
            program = "#include \"big.h\"\n" + program;
        QString proj;
        {
            Tarvik w(qApp);
            QVERIFY(simroad::newProject(w, folder, "demo", "T4", program));
            proj = w.project->getPath();
        }
        said.replace("%1", proj);
        struct BoundReset
        {
            ~BoundReset() { ReadBound::setLimit(0); }
        } boundReset;
        if (setup == "read bound") {
            QByteArray big;
            for (int i = 0; big.size() < 2 * 1024 * 1024; ++i)
                big += "#define REG_" + QByteArray::number(i) + " (*(volatile unsigned *)0x1f800000)\n";
            put(proj + "/big.h", big);
            ReadBound::setLimit(1024 * 1024);
        }

        // A new session on the project New Project made (started, as the
        // program starts, in the installation's bin folder).
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        Tarvik w(qApp);
        w.show();
        prompts.clear();
        std::unique_ptr<NoPermissionOverride> ordinaryUser;
        if (setup == "unreadable project") {
            QVERIFY(QFile(proj + "/demo.tvk").setPermissions({}));
            ordinaryUser.reset(new NoPermissionOverride);
        }
        w.openProject(proj + "/demo.tvk");
        if (setup != "unreadable project") {
            w.project->awaitRead();
            w.loadListedFiles();
        }
        if (setup == "read-only build") {
            QVERIFY(QDir(proj + "/release").removeRecursively());
            QVERIFY(QFile(proj).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            ordinaryUser.reset(new NoPermissionOverride);
            w.ui->textBrowser->clear();
            w.on_actionBuild_triggered();
            simroad::waitForBuild(w);
        } else if (setup == "read-only save") {
            prompts.answers << proj + "/main.c";
            w.ui->actionOpen_File->trigger();
            KTEditor* editor = w.findEditor(proj + "/main.c");
            QVERIFY(editor);
            w.showEditor(editor);
            QTest::keyClick(editor->codeEditor(), Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClicks(editor->codeEditor(), "int mine;");
            QTest::keyClick(editor->codeEditor(), Qt::Key_Return);
            QVERIFY(QFile(proj).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            ordinaryUser.reset(new NoPermissionOverride);
            prompts.clear();
            QVERIFY(editor->isModified());
            w.ui->actionSave->trigger();
            QVERIFY2(editor->isModified(), qPrintable(prompts.texts().join("|")));
        }
        ordinaryUser.reset();
        QFile(proj).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QString out = w.ui->textBrowser->toPlainText();
        if (box.isEmpty()) {
            QVERIFY2(out.contains(said), qPrintable(out.right(2000)));
            QVERIFY2(notSaid.isEmpty() || !out.contains(notSaid), qPrintable(out.right(2000)));
        } else {
            QVERIFY2(!prompts.records.isEmpty() && prompts.records.last().title == box,
                     qPrintable(prompts.titles().join("|")));
            const QString text = prompts.records.last().text;
            QVERIFY2(text.contains(said), qPrintable(text));
            QVERIFY2(notSaid.isEmpty() || !text.contains(notSaid), qPrintable(text));
        }
    }
};

QTEST_MAIN(TestProjectWrites)
#include "test_projectwrites.moc"
