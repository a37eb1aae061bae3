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
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>


#include "buildwait.h"
#include "ktblock.h"
#include "ktblockconfdialog.h"
#include "ktchipview.h"
#include "ktdesign.h"
#include "kteditor.h"
#include "ktproject.h"
#include "projdialog.h"
#include "filesizelimit.h"
#include "prompts.h"
#include "qcodeeditor.h"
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
// A watchdog against a window held by a hostile file, not a measure of speed.
const int answerBoundMs = 30000;

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// The regular backups of a file (name.backup, name.backup2 ...) with their bytes.
QMap<QString, QByteArray> backupsOf(const QString& file)
{
    QMap<QString, QByteArray> found;
    const QFileInfo info(file);
    for (const QFileInfo& b : info.dir().entryInfoList({info.fileName() + ".backup*"}, QDir::Files | QDir::System)) {
        if (!b.isSymLink() && b.isFile())
            found.insert(b.fileName(), bytesOf(b.filePath()));
    }
    return found;
}

void makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
}

void makeLink(const QString& target, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QVERIFY(QFile::link(target, path));
}

// Chooses a function of a block from its menu and takes its dialog's values.
void useBlock(KTBlock* block, const QString& function)
{
    KTBlock::setMenuRunner([&](QMenu* menu, const QPoint&) {
        for (QAction* a : menu->actions())
            if (a->text() == function)
                return a;
        return static_cast<QAction*>(nullptr);
    });
    block->showFunctionMenu(QPoint());
    KTBlock::setMenuRunner(nullptr);
    KTBlockConfDialog* d = block->getConfDialog(block->getSelectedFunction());
    QVERIFY(d && d->isVisible());
    d->getOkButton()->click();
}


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

    // Files of the project folder that are not what their names say: links
    // to the zero device, pipes, dangling links, a file system too full for a
    // backup. Through the shown window each road answers, changes nothing
    // outside the project, loses none of the user's text and says one clear
    // message.
    void hostileFiles_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("action");   // open, read, build, generate, save, new project, load example
        QTest::addColumn<QString>("said");     // in the output pane, or in the box when one is expected
        QTest::addColumn<QString>("box");      // the title of the one box the road shows

        const QString device = "a symbolic link to /dev/zero, which is a device, not a regular file.";
        const QString pipe = "a pipe, not a regular file.";
        QTest::newRow("the link record is a link to the zero device")
            << "link release/demo.link" << "build" << "/release/demo.link is not read: it is " + device << "";
        QTest::newRow("the link record is a pipe")
            << "pipe release/demo.link" << "build" << "/release/demo.link is not read: it is " + pipe << "";
        QTest::newRow("a kept view's key is a link to the zero device")
            << "link debug/main.i.key" << "open" << "/debug/main.i.key is not read: it is " + device << "";
        QTest::newRow("a kept view's key is a pipe")
            << "pipe debug/main.i.key" << "open" << "/debug/main.i.key is not read: it is " + pipe << "";
        QTest::newRow("a kept view is a pipe")
            << "pipe debug/main.i" << "open" << "/debug/main.i is not read: it is " + pipe << "";
        QTest::newRow("the project file is a link to the zero device")
            << "link demo.tvk" << "open" << "/demo.tvk is not read: it is " + device << "can not open project ";
        QTest::newRow("an earlier backup is a link to the zero device, Generate Code")
            << "link main.c.backup" << "generate" << "" << "";
        QTest::newRow("an earlier backup is a pipe, Generate Code")
            << "pipe main.c.backup" << "generate" << "" << "";
        QTest::newRow("a generated source is a link to a file outside")
            << "outside GPIOconf.c" << "generate" << "/GPIOconf.c was a symbolic link to " << "";
        QTest::newRow("a source includes a pipe made after the open")
            << "include pipe" << "build"
            << "Build stopped: main.c includes gate.h, which is a pipe, not a regular file; the compiler would wait "
               "on it." << "";
        QTest::newRow("a source replaced by a link to the zero device after the open")
            << "source zero" << "build"
            << "Build stopped: the source main.c is a symbolic link to /dev/zero, which is a device, not a regular "
               "file." << "";
        // The read names what the compiler would wait on instead of running it.
        const QString notRun = ": the compiler's preprocessor does not run on main.c";
        QTest::newRow("a source includes the zero device")
            << "include zero" << "read" << "main.c includes zero.h, which is " + device.chopped(1) + notRun << "";
        QTest::newRow("a source includes a pipe nobody writes")
            << "include open pipe" << "read" << "main.c includes gate.h, which is " + pipe.chopped(1) + notRun << "";
        QTest::newRow("the backup's name is taken by a dangling link")
            << "dangling main.c.backup" << "save" << "its disk version is kept as %1/main.c.backup2." << "Application";
        QTest::newRow("the file system is too full for the backup")
            << "full" << "save" << "could not be kept as %1/main.c.backup" << "Application";
        QTest::newRow("New Project asks about the Project pane")
            << "pane" << "new project" << "The following files have been modified." << "";
        QTest::newRow("Load Example asks about the Project pane before it copies")
            << "pane" << "load example" << "The following files have been modified." << "";
    }

    void hostileFiles()
    {
        QFETCH(QString, setup);
        QFETCH(QString, action);
        QFETCH(QString, said);
        QFETCH(QString, box);
        const QString install = qEnvironmentVariable("TARVIK_INSTALL");
        const QString example = install + "/example/basic/uartecho";
        if (!QFile::exists(example + "/main.c"))
            QSKIP("the installation's example uartecho is not built");

        const QString sandbox = tmp.filePath("files" + QString::number(qHash(QTest::currentDataTag())));
        const QString proj = sandbox + "/proj";
        const QString outside = sandbox + "/outside";
        said.replace("%1", proj);
        QDir().mkpath(proj);
        put(outside + "/keep.txt", "the user's own file\n");
        for (const QString& f : {"main.c", "ktconfig.h"})
            QVERIFY(QFile::copy(example + "/" + f, proj + "/" + f));
        put(proj + "/demo.tvk", "TECH = T4\nLOADTYPE = FLASH\nCOM = UART\nTARGET = demo\nC_SOURCES = main.c\n"
                                "HEADERS = ktconfig.h\nLIBRARY = RUNTIME\n");
        const QString what = setup.section(' ', 1);
        if (setup.startsWith("link ")) {
            makeLink("/dev/zero", proj + "/" + what);
        } else if (setup.startsWith("pipe ")) {
            makeFifo(proj + "/" + what);
            if (what == "debug/main.i")
                put(proj + "/debug/main.i.key", "{}");
        } else if (setup == "outside GPIOconf.c") {
            makeLink(outside + "/keep.txt", proj + "/GPIOconf.c");
        } else if (setup == "include pipe") {
            put(proj + "/gate.h", "");
        } else if (setup == "include open pipe") {
            makeFifo(proj + "/gate.h");
        } else if (setup == "include zero") {
            makeLink("/dev/zero", proj + "/zero.h");
        } else if (setup == "dangling main.c.backup") {
            makeLink(outside + "/gone.c", proj + "/main.c.backup");
        }
        if (setup.startsWith("include ")) {
            const QByteArray main = bytesOf(proj + "/main.c");
            put(proj + "/main.c", "#include \"" + (setup.endsWith("pipe") ? QByteArray("gate.h") : "zero.h") + "\"\n"
                                      + main);
        }
        const QByteArray originalMain = bytesOf(proj + "/main.c");
        const QMap<QString, QByteArray> before = snapshot(sandbox, "proj");

        WorkingDir wd(install + "/bin");
        Tarvik w(qApp);
        w.resize(1000, 800);
        w.show();
        prompts.clear();
        QElapsedTimer answer;
        answer.start();
        w.openProject(proj + "/demo.tvk");
        QVERIFY2(answer.elapsed() < answerBoundMs, qPrintable(QString("Open Project took %1 ms").arg(answer.elapsed())));
        QVERIFY(w.project);
        const int openBoxes = prompts.records.size();
        // A kept view is read with the sources, beside the window: said as the read goes.
        if ((action != "open" || setup.contains("debug/main.i")) && action != "read")
            w.project->awaitRead();

        QString theirs;
        KTEditor* editor = nullptr;
        answer.restart();
        if (action == "read") {
            // A pipe nobody writes is let go at half the read's time limit:
            // a read that waited on it ends only then.
            std::unique_ptr<PipeRelease> watchdog;
            if (setup == "include open pipe")
                watchdog.reset(new PipeRelease(proj + "/gate.h", w.project->preprocessorTimeLimitMs / 2));
            w.project->awaitRead();
            QVERIFY2(!watchdog || !watchdog->released(), "the project read waited on the pipe");
        } else if (action == "build") {
            if (setup == "include pipe") {
                QFile::remove(proj + "/gate.h");
                makeFifo(proj + "/gate.h");
            } else if (setup == "source zero") {
                QVERIFY(QFile::rename(proj + "/main.c", proj + "/main.c.mine"));
                makeLink("/dev/zero", proj + "/main.c");
            }
            w.ui->actionBuild->trigger();
            QVERIFY2(answer.elapsed() < answerBoundMs, qPrintable(QString("Build took %1 ms to answer").arg(answer.elapsed())));
            QVERIFY(waitForBuildQueue(w.project));
        } else if (action == "generate") {
            QVERIFY(w.designWindow);
            if (setup == "outside GPIOconf.c")
                useBlock(w.designWindow->chipView()->getBlockByName("GPIO"), "Port");
            w.ui->actionGenerate_Code->trigger();
        } else if (action == "save") {
            prompts.answers.prepend(proj + "/main.c");
            w.ui->actionOpen_File->trigger();
            editor = w.findEditor(proj + "/main.c");
            QVERIFY(editor);
            QTest::keyClick(editor->codeEditor(), Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClicks(editor->codeEditor(), "int mine;");
            QTest::keyClick(editor->codeEditor(), Qt::Key_Return);
            // Another program writes the file; its version is bigger than the
            // room left for the backup when the file system is full.
            theirs = QString("int theirs;\n") + (setup == "full" ? QString(64 * 1024, '/') + "\n" : QString());
            put(proj + "/main.c", theirs.toUtf8());
            prompts.clear();
            prompts.answers << int(QMessageBox::Save);
            answer.restart();
            if (setup == "full") {
                FileSizeLimit full(16 * 1024);
                w.ui->actionSave->trigger();
            } else {
                w.ui->actionSave->trigger();
            }
        } else if (action == "new project" || action == "load example") {
            QPlainTextEdit* pane = w.ui->projEditor;
            QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(pane, Qt::Key_Return);
            QTest::keyClicks(pane, "AUTOLOAD = true");
            prompts.clear();
            prompts.answers << int(QMessageBox::Cancel);
            KTProject* const open = w.project;
            if (action == "new project") {
                projDialog* d = w.getProjDialog();
                d->dirEdit->setText(sandbox);
                d->nameEdit->setText("fresh");
                d->techButtons.first()->setChecked(true);
                d->okButton->click();
            } else {
                prompts.answers.prepend(sandbox);   // the folder for the copy
                w.loadExample("basic/uartecho");
            }
            QCOMPARE(w.project, open);
            QVERIFY(pane->toPlainText().endsWith("AUTOLOAD = true") && pane->document()->isModified());
            QVERIFY2(!QFileInfo::exists(sandbox + "/fresh") && !QFileInfo::exists(sandbox + "/uartecho"),
                     qPrintable(QDir(sandbox).entryList().join(' ')));
            pane->document()->setModified(false);
        }
        QVERIFY2(answer.elapsed() < answerBoundMs,
                 qPrintable(QString("the window took %1 ms to answer").arg(answer.elapsed())));

        // Nothing outside the project folder was written, made or removed.
        const QMap<QString, QByteArray> after = snapshot(sandbox, "proj");
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QVERIFY2(before.value(it.key()) == it.value(), qPrintable("written outside: " + it.key()));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.contains(it.key()), qPrintable("removed outside: " + it.key()));

        // No text of the user's is lost.
        if (action == "generate") {
            QVERIFY2(backupsOf(proj + "/main.c").values().contains(originalMain),
                     qPrintable(backupsOf(proj + "/main.c").keys().join(' ')));
        } else if (action == "save") {
            QVERIFY(editor->text().startsWith("int mine;\n"));
            if (setup == "full") {
                QCOMPARE(bytesOf(proj + "/main.c"), theirs.toUtf8());
                QVERIFY(editor->isModified());
            } else {
                QVERIFY(bytesOf(proj + "/main.c").startsWith("int mine;\n"));
                QVERIFY(backupsOf(proj + "/main.c").values().contains(theirs.toUtf8()));
            }
        } else {
            QCOMPARE(bytesOf(proj + (setup == "source zero" ? "/main.c.mine" : "/main.c")), originalMain);
        }

        // One clear message.
        const QString out = w.ui->textBrowser->toPlainText();
        QList<PromptRecord> boxes;
        for (const PromptRecord& p : qAsConst(prompts.records))
            if (p.kind == PromptRecord::Box)
                boxes << p;
        if (action == "new project" || action == "load example") {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first().text, said);
            QVERIFY(boxes.first().informativeText.contains(proj + "/demo.tvk"));
        } else if (!box.isEmpty()) {
            QVERIFY2(!boxes.isEmpty() && boxes.last().title == box, qPrintable(prompts.texts().join("|")));
            QVERIFY2(boxes.last().text.contains(said), qPrintable(boxes.last().text));
            if (setup == "full")
                QVERIFY2(boxes.last().text.contains("still in this tab"), qPrintable(boxes.last().text));
            QCOMPARE(boxes.size(), action == "save" ? 1 + (setup == "full") : 1);
        } else {
            QVERIFY2(boxes.isEmpty(), qPrintable(prompts.texts().join("|")));
            if (!said.isEmpty())
                QVERIFY2(out.count(said) == 1, qPrintable(out.right(2500)));
        }
        Q_UNUSED(openBoxes)
    }

    // A source that includes a pipe through a macro (which only the compiler
    // expands): Open Project returns at once, the window takes what the user
    // types while the compiler's run waits on the pipe, and a console command
    // that needs the project's macros waits for the read.
    void openAnswersWhileReading()
    {
        const QString install = qEnvironmentVariable("TARVIK_INSTALL");
        const QString proj = tmp.filePath("reading");
        put(proj + "/main.c", "#define GATE \"gate.h\"\n#include GATE\n#include \"cfg.h\"\nint main(void)\n{\n"
                              "    return RATE;\n}\n");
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

    // Starting a process holds the window's thread a moment: Open Project
    // returns before the read starts the compiler, and the compiler runs only
    // once the window has read the files the project lists; then the read
    // ends by itself with no failure.
    void openStartsCompilerAfterListedFiles()
    {
        const QString install = qEnvironmentVariable("TARVIK_INSTALL");
        const QString proj = tmp.filePath("runsafter");
        QByteArray list;
        for (int i = 0; i < 120; ++i) {
            const QByteArray n = QByteArray::number(i);
            put(proj + "/s" + n + ".c", "int f" + n + "(int x)\n{ return x + " + n + "; }\n");
            list += " s" + n + ".c";
        }
        put(proj + "/runsafter.tvk", "TECH = T4\nTARGET = runsafter\nBUILD = ROM\nC_SOURCES =" + list + "\n");
        // The processes that work in the project's folder (the compiler's).
        const auto compilers = [&proj]() {
            QStringList found;
            for (const QString& pid : QDir("/proc").entryList(QDir::Dirs))
                if (pid.toInt() > 0 && pid.toLongLong() != QCoreApplication::applicationPid()
                    && QFileInfo("/proc/" + pid + "/cwd").symLinkTarget() == QFileInfo(proj).canonicalFilePath())
                    found << pid + " " + QFileInfo("/proc/" + pid + "/exe").symLinkTarget();
            return found;
        };

        WorkingDir wd(install + "/bin");
        Tarvik w(qApp);
        prompts.clear();
        w.openProject(proj + "/runsafter.tvk");
        QVERIFY(w.project && w.project->isReading());
        QVERIFY2(compilers().isEmpty(), qPrintable(compilers().join(", ")));
        QElapsedTimer watchdog;
        watchdog.start();
        while (!w.listedEditors.isEmpty() && watchdog.elapsed() < 120000) {
            QVERIFY2(compilers().isEmpty(), qPrintable(compilers().join(", ")));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QVERIFY(w.listedEditors.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!w.project->isReading(), 120000);
        QCOMPARE(w.project->preprocessorRunCount(), 120);
        const QString out = w.ui->textBrowser->toPlainText();
        QVERIFY2(!out.contains("preprocessor failed"), qPrintable(out.right(1500)));
        QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.texts().join("|")));
    }
};

QTEST_MAIN(TestHostileProjects)
#include "test_hostileprojects.moc"
