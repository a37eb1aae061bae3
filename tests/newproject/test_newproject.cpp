// A new user's project through the main window, for every technology: New
// Project, a main.c with an initialised global, statics and a loop, Build and
// Build Debug; the image's words checked against the linked program (objcopy)
// and the image run in the MIPS-I interpreter: the data hold their initial
// values when main begins, bss is cleared, and main computes from them.
#include "globals.h"
#include "kteditor.h"
#include "qcodeeditor.h"
#include "buildwait.h"
#include "hostmcu.h"
#include "ktproject.h"
#include "mcu.h"
#include "mipsemu.h"
#include "processthread.h"
#include "projdialog.h"
#include "prompts.h"
#include "tarvik.h"
#include "tarvikform.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtEndian>
#include <QtTest>
#include <memory>

namespace {

const char* const mainSource =
    "int limit = 5;                     /* an initialised global */\n"
    "static volatile int step = 7;      /* an initialised static of the file */\n"
    "volatile int total;                /* zero until main sets it */\n"
    "volatile int spins;\n"
    "\n"
    "int main(void)\n"
    "{\n"
    "    static volatile int calls = 3; /* an initialised static of main */\n"
    "    calls++;\n"
    "    total = limit * 100 + step * 10 + calls;\n"
    "    for (;;)\n"
    "        spins++;\n"
    "}\n";
const quint32 expectedTotal = 5 * 100 + 7 * 10 + 4;
const int registerWords = 46;
const int codeOffset = 48 + 4 * registerWords;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 word(const QByteArray& image, int offset)
{
    return qFromLittleEndian<quint32>(image.constData() + offset);
}

// The program's symbols (the image is linked stripped): the link command
// printed in the output pane run again without -s, and nm of what it writes.
// Static names carry GCC's suffix (calls.0): they are keyed without it.
QHash<QString, quint32> linkedSymbols(const QString& pane, const QString& dir)
{
    QHash<QString, quint32> symbols;
    const QStringList links = pane.split('\n').filter("mips-elf-ld\"");
    if (links.isEmpty())
        return symbols;
    QStringList args = QProcess::splitCommand(links.last().trimmed());
    const QString ld = args.takeFirst();
    args.removeAll("-s");
    args.removeAll("-M");
    const int out = args.indexOf("-o");
    if (out < 0 || out + 1 >= args.size())
        return symbols;
    const QString elf = dir + "/" + args.at(out + 1) + ".symbols";
    args[out + 1] = elf;
    QProcess tool;
    tool.setWorkingDirectory(dir);
    tool.start(ld, args);
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return symbols;
    tool.start("mipsel-linux-gnu-nm", {elf});
    if (!tool.waitForFinished(20000))
        return symbols;
    for (const QString& line : QString::fromLatin1(tool.readAllStandardOutput()).split('\n')) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3)
            symbols.insert(f.at(2).section('.', 0, 0), f.at(0).toUInt(nullptr, 16));
    }
    return symbols;
}

} // namespace

class TestNewProject : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString inst;
    PromptRecorder prompts;

    Tarvik* window()
    {
        QDir::setCurrent(inst + "/bin");
        return new Tarvik(qApp);
    }

    static bool waitIdle(Tarvik* w)
    {
        return waitForBuildQueue(w->project);
    }

    // New Project for a technology; false when the dialog does not offer it.
    static bool newProject(Tarvik* w, const QString& parent, const QString& name, const QString& tech)
    {
        projDialog* d = w->getProjDialog();
        const int index = d->techNames.indexOf(tech);
        if (index < 0)
            return false;
        d->dirEdit->setText(parent);
        d->nameEdit->setText(name);
        d->techButtons.at(index)->setChecked(true);
        d->okButton->click();
        return w->project && w->project->getTech() == tech;
    }

    // Runs an action and waits for its build; the output pane's text.
    static QString build(Tarvik* w, QAction* action)
    {
        w->ui->textBrowser->clear();
        action->trigger();
        if (!waitIdle(w))
            return "<build did not end>";
        return w->ui->textBrowser->toPlainText();
    }

    // The program's load image as the linker placed it, from objcopy.
    QByteArray linkedImage(const QString& elf)
    {
        QProcess objcopy;
        objcopy.start(inst + "/compiler/bin/mips-elf-objcopy", {"-O", "binary", elf, elf + ".raw"});
        if (!objcopy.waitForFinished(20000) || objcopy.exitCode() != 0)
            return QByteArray();
        QByteArray raw = readFile(elf + ".raw");
        raw.append(QByteArray((4 - raw.size() % 4) % 4, '\0'));
        return raw;
    }

private slots:
    void initTestCase()
    {
        inst = qEnvironmentVariable("TARVIK_INSTALL");
        QVERIFY2(QFileInfo(inst + "/bin/convert").isExecutable(), "the installation is not built");
    }

    // Six New Projects, each with its main.c opened in a tab: the window
    // holds the newest project's tab only; an older project's changed text
    // keeps its tab.
    void newProjectReplacesTheTabs()
    {
        std::unique_ptr<Tarvik> w(window());
        const QString parent = tmp.path() + "/walks";
        KTEditor* kept = nullptr;
        for (int i = 1; i <= 6; ++i) {
            const QString name = "walk" + QString::number(i);
            QVERIFY(newProject(w.get(), parent, name, "T4"));
            QFile src(parent + "/" + name + "/main.c");
            QVERIFY(src.open(QIODevice::WriteOnly));
            src.write(mainSource);
            src.close();
            prompts.clear();
            prompts.answers << src.fileName();
            w->ui->actionOpen_File->trigger();
            QTabWidget* tabs = w->ui->fileTabs;
            QCOMPARE(tabs->count(), kept ? 2 : 1);
            QCOMPARE(tabs->tabText(tabs->currentIndex()), QString("main.c"));
            QCOMPARE(qobject_cast<KTEditor*>(tabs->currentWidget())->getFileName(), src.fileName());
            QVERIFY(w->findEditor(src.fileName()));
            if (i == 4) {
                // Text not saved is not dropped with its project.
                kept = qobject_cast<KTEditor*>(tabs->currentWidget());
                QTextCursor(kept->codeEditor()->document()).insertText("/* mine */\n");
            }
        }
        QVERIFY(w->ui->fileTabs->indexOf(kept) >= 0);
        QVERIFY(kept->isModified());
        for (int i = 1; i <= 3; ++i)
            QVERIFY(!w->findEditor(parent + "/walk" + QString::number(i) + "/main.c"));
        QVERIFY2(prompts.records.size() == 1, qPrintable(prompts.texts().join("|")));
        kept->codeEditor()->document()->setModified(false);
    }

    void buildAndRun_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<bool>("romLoad");   // the boot-ROM-load start-up, else the vectored one
        QTest::addColumn<QString>("extra");  // further lines of the project text
        QTest::addColumn<bool>("monitor");   // the interrupt module is compiled in
        QTest::addColumn<bool>("framed");    // its master-slave build
        QTest::newRow("T4") << "T4" << true << "" << true << false;
        // A new project brings the debug monitor on every technology.
        QTest::newRow("T5") << "T5" << true << "" << true << false;
        QTest::newRow("D6") << "D6" << true << "" << true << false;
        QTest::newRow("Y5") << "Y5" << true << "" << true << false;
        QTest::newRow("Y6") << "Y6" << false << "" << true << false;
        QTest::newRow("Y7") << "Y7" << false << "" << true << false;
        QTest::newRow("T4 master-slave") << "T4" << true << "ARCHITECT = master-slave\nMAC_ADDRESS = 5\n" << true
                                         << true;
        QTest::newRow("Y7 module") << "Y7" << false << "MODULES = interrupt\n" << true << false;
    }
    void buildAndRun()
    {
        QFETCH(QString, tech);
        QFETCH(bool, romLoad);
        QFETCH(QString, extra);
        QFETCH(bool, monitor);
        QFETCH(bool, framed);
        std::unique_ptr<Tarvik> w(window());
        const QString parent = tmp.path() + "/" + QTest::currentDataTag();
        QVERIFY2(newProject(w.get(), parent, "first", tech), qPrintable(tech + " is not offered or not made"));
        const QString dir = parent + "/first";
        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write(mainSource);
        src.close();
        // Further settings go into the Project pane, which Build saves; a
        // source put into the project folder takes part without a word.
        prompts.clear();
        if (!extra.isEmpty()) {
            w->getProjEditor()->appendPlainText(extra);
            prompts.answers << int(QMessageBox::Save);
        }

        // Every technology builds in release and debug; the rows with
        // further settings build in release only.
        struct Run { QAction* action; QString folder; };
        QVector<Run> runs{{w->ui->actionBuild, "release"}};
        if (extra.isEmpty())
            runs.append({w->ui->actionBuild_Debug, "debug"});
        for (const Run& run : runs) {
            const QString out = build(w.get(), run.action);
            QVERIFY2(!out.contains("ERR:") && out.contains("Executable file size "), qPrintable(out));
            QVERIFY2(prompts.records.size() <= 1, qPrintable(prompts.texts().join("|")));
            QCOMPARE(w->project->cSources, QVector<QString>{"main.c"});
            const QString elf = dir + "/" + run.folder + "/first";
            const QByteArray image = readFile(elf + ".bin");

            // Count word, the converter's header in the header words, the
            // register words, then the program as linked: code at the load
            // address, the data's initial values behind it.
            const QByteArray linked = linkedImage(elf);
            QVERIFY(!linked.isEmpty());
            QCOMPARE(qFromBigEndian<quint32>(image.constData()), quint32(registerWords + 11));
            QCOMPARE(word(image, 4), MCU_FLASH_BASE);                                  // load address
            QCOMPARE(word(image, 12), quint32((image.size() - codeOffset) / 4));        // code words
            QCOMPARE(image.mid(codeOffset), linked);
            const quint32 loadAddress = w->project->getTargetAddress().toUInt(nullptr, 16);
            QCOMPARE(loadAddress, MCU_FLASH_BASE);

            const QHash<QString, quint32> at = linkedSymbols(out, dir);
            for (const char* name : {"main", "limit", "step", "calls", "total", "spins"})
                QVERIFY2(at.value(name), name);
            QVERIFY(at["limit"] >= MCU_RAM_BASE && at["limit"] < MCU_RAM_BASE + MCU_RAM_SIZE);

            // The image in the interpreter, RAM filled with a pattern first.
            hostmcu::reset();
            MipsEmu emu;
            for (quint32 a = MCU_RAM_BASE; a < MCU_RAM_BASE + MCU_RAM_SIZE; a += 4)
                emu.setFlashWord(a, 0xA5A5A5A5u);
            for (int k = codeOffset; k + 4 <= image.size(); k += 4)
                emu.setFlashWord(loadAddress + quint32(k - codeOffset), word(image, k));
            // The boot ROM calls the init entry and then the main entry; the
            // release run takes the main entry alone.
            if (romLoad && run.folder == "debug")
                QCOMPARE(emu.call(loadAddress + 0x2C, MCU_STACK_TOP), MipsEmu::Returned);
            QCOMPARE(emu.call(loadAddress, MCU_STACK_TOP, 1), MipsEmu::StepLimit);
            for (int steps = 0; emu.pc() != at["main"] && steps < 200000; ++steps)
                QCOMPARE(emu.run(1), MipsEmu::StepLimit);
            QCOMPARE(emu.pc(), at["main"]);
            QCOMPARE(emu.word(at["limit"]), 5u);
            QCOMPARE(emu.word(at["step"]), 7u);
            QCOMPARE(emu.word(at["calls"]), 3u);
            QCOMPARE(emu.word(at["total"]), 0u);
            QCOMPARE(emu.word(at["spins"]), 0u);
            QCOMPARE(emu.run(20000), MipsEmu::StepLimit);
            QCOMPARE(emu.word(at["total"]), expectedTotal);
            QVERIFY(emu.word(at["spins"]) > 0);
        }
        // The interrupt module, linked with the library it calls; a
        // master-slave project gets its framed monitor build.
        const QString module = dir + "/" + runs.last().folder + "/interrupt.o";
        QCOMPARE(QFileInfo::exists(module), monitor);
        if (monitor) {
            QProcess nm;
            nm.start("mipsel-linux-gnu-nm", {module});
            QVERIFY(nm.waitForFinished(20000));
            const QByteArray symbols = nm.readAllStandardOutput();
            QVERIFY2(symbols.contains(" T gdb\n"), symbols.constData());
            QCOMPARE(symbols.contains(" U CommSendHead\n"), framed);
        }
        QCOMPARE(prompts.records.size(), extra.isEmpty() ? 0 : 1);   // the save prompt of the first build
    }

    // A source that a build leaves out is named in the output: one found in
    // the folder and deleted since the last build (also in a new window),
    // and one in the folder lib, where Build Library writes.
    void sourcesLeftOutAreSaid_data()
    {
        QTest::addColumn<QString>("place");    // the source's place in the project folder
        QTest::addColumn<bool>("deleted");     // deleted after a first build
        QTest::addColumn<bool>("newWindow");   // the second build in a new window
        QTest::addColumn<bool>("debug");       // Build Debug, else Build
        QTest::addColumn<bool>("called");      // main calls it: the link needs it
        QTest::addColumn<QString>("said");     // empty: neither left out nor named
        const QString gone = "Left out of the link, the source is gone: extra.c";
        const QString lib = "Not built: lib/extra.c: the folder lib holds what Build Library writes, and Clean "
                            "Library empties it; move the sources to another folder of the project";
        QTest::newRow("found, deleted") << "extra.c" << true << false << false << false << gone;
        QTest::newRow("found, deleted, Build Debug") << "extra.c" << true << false << true << false << gone;
        QTest::newRow("found, deleted, new window") << "extra.c" << true << true << true << false << gone;
        QTest::newRow("in lib") << "lib/extra.c" << false << false << false << false << lib;
        QTest::newRow("in lib, Build Debug") << "lib/extra.c" << false << false << true << false << lib;
        // Folders of the user's named like the output folders, below the top.
        for (const char* place : {"src/lib/extra.c", "src/debug/extra.c", "drivers/debug/extra.c",
                                  "src/release/extra.c", "lib2/extra.c", "src/lib/lib/extra.c"}) {
            QTest::addRow("%s, Build", place) << place << false << false << false << true << QString();
            QTest::addRow("%s, Build Debug", place) << place << false << false << true << true << QString();
        }
        QTest::newRow("src/lib, Build Debug in a new window") << "src/lib/extra.c" << true << true << true << false
                                                               << "Left out of the link, the source is gone: "
                                                                  "src/lib/extra.c";
    }
    void sourcesLeftOutAreSaid()
    {
        QFETCH(QString, place);
        QFETCH(bool, deleted);
        QFETCH(bool, newWindow);
        QFETCH(bool, debug);
        QFETCH(bool, called);
        QFETCH(QString, said);
        std::unique_ptr<Tarvik> w(window());
        const QString parent = tmp.path() + "/left/" + QTest::currentDataTag();
        prompts.clear();
        QVERIFY(newProject(w.get(), parent, "left", "T4"));
        const QString dir = parent + "/left";
        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write(called ? QByteArray(mainSource)
                               .replace("calls++;", "calls += extraCount();")
                               .prepend("int extraCount(void);\n")
                         : QByteArray(mainSource));
        src.close();
        QDir(dir).mkpath(QFileInfo(place).path());
        QFile extra(dir + "/" + place);
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.write("int extraCount(void) { return 7; }\n");
        extra.close();
        QAction* action = debug ? w->ui->actionBuild_Debug : w->ui->actionBuild;
        QString out = build(w.get(), action);
        QVERIFY2(!out.contains("ERR:") && out.contains("Executable file size "), qPrintable(out));
        // Built where the project scan finds it: everywhere but the top lib.
        const QString object = QString(debug ? "debug/" : "release/") + QString(place).replace(".c", ".o");
        QCOMPARE(out.contains(object), !place.startsWith("lib/"));
        if (called) {
            // The linker placed the source's function in the program main calls it from.
            const QHash<QString, quint32> symbols = linkedSymbols(out, dir);
            QVERIFY2(symbols.contains("extraCount") && symbols.contains("main"), qPrintable(out));
        }
        if (deleted) {
            QVERIFY(QFile::remove(extra.fileName()));
            if (newWindow) {
                w.reset(window());
                w->openProject(dir + "/left.tvk");
                QVERIFY(w->project);
                action = debug ? w->ui->actionBuild_Debug : w->ui->actionBuild;
            }
            out = build(w.get(), action);
            QVERIFY2(!out.contains("ERR:") && out.contains("Executable file size "), qPrintable(out));
            QVERIFY2(!out.contains(object), qPrintable(out));
        }
        if (said.isEmpty())
            QVERIFY2(!out.contains("Not built") && !out.contains("Left out"), qPrintable(out));
        else
            QCOMPARE(out.count(said), 1);
        QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.texts().join("|")));
    }

    // A project named like one of its source folders (its library in cobs/,
    // the project cobs): the folder's objects never take the place of the
    // linked program, in either build and in a build after it.
    void projectNamedLikeItsFolder_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("debug");
        for (const char* place : {"cobs/cobs.c", "cobs/inner/cobs.c", "cobs.bin/cobs.c"}) {
            QTest::addRow("%s, Build", place) << place << false;
            QTest::addRow("%s, Build Debug", place) << place << true;
        }
    }
    void projectNamedLikeItsFolder()
    {
        QFETCH(QString, place);
        QFETCH(bool, debug);
        std::unique_ptr<Tarvik> w(window());
        const QString parent = tmp.path() + "/named/" + QTest::currentDataTag();
        prompts.clear();
        QVERIFY(newProject(w.get(), parent, "cobs", "T4"));
        const QString dir = parent + "/cobs";
        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write(QByteArray(mainSource).replace("calls++;", "calls += cobsLength(4);").prepend("int cobsLength(int);\n"));
        src.close();
        QDir(dir).mkpath(QFileInfo(place).path());
        QFile lib(dir + "/" + place);
        QVERIFY(lib.open(QIODevice::WriteOnly));
        lib.write("int cobsLength(int n) { return n + n / 254 + 1; }\n");
        lib.close();
        QAction* action = debug ? w->ui->actionBuild_Debug : w->ui->actionBuild;
        const QString folder = dir + (debug ? "/debug/" : "/release/");
        for (int round = 0; round < 2; ++round) {
            // The second build finds the objects where the first left them.
            const QString out = build(w.get(), action);
            const bool linked = out.contains("Executable file size ");
            QVERIFY2(!out.contains("ERR:") && !out.contains("stopped")
                         && (round == 0 ? linked : linked || out.contains("Nothing to build")),
                     qPrintable(out));
            QVERIFY(QFileInfo(folder + "cobs").isFile());
            QVERIFY(QFileInfo(folder + "cobs.bin").isFile());
            if (!linked)
                continue;
            const QHash<QString, quint32> symbols = linkedSymbols(out, dir);
            QVERIFY2(symbols.contains("cobsLength") && symbols.contains("main"), qPrintable(out));
            if (debug) {
                // The folder's source is read for debugging like any other.
                int line = 1;
                const quint32 at = w->project->lineAddress(place, line).toUInt(nullptr, 16);
                QVERIFY2(at >= symbols["cobsLength"] && at < symbols["cobsLength"] + 0x40,
                         qPrintable(w->project->lineAddress(place, line)));
            }
        }
        QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.texts().join("|")));
    }

    // The Project pane through Build: register keys reach the image and
    // leave it again, a pane with a format error stays as typed, and a build
    // that cannot run or has nothing to do says so.
    void projectPaneAndBuild()
    {
        std::unique_ptr<Tarvik> w(window());
        QVERIFY(newProject(w.get(), tmp.path() + "/pane", "regs", "T5"));
        const QString dir = tmp.path() + "/pane/regs";
        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write(mainSource);
        src.close();
        QPlainTextEdit* pane = w->getProjEditor();
        const QString base = pane->toPlainText();
        auto buildWithPane = [&](const QString& text) {
            pane->setPlainText(text);
            pane->document()->setModified(true);
            prompts.clear();
            prompts.answers << int(QMessageBox::Save);
            return build(w.get(), w->ui->actionBuild);
        };
        const int ctrl = 48 + 4 * 3, pll = 48 + 4 * 4;   // MCU_CTRL, MCU_PLL_CTRL

        QString out = buildWithPane(base + "MCU_CTRL = 0x12\nMCU_PLL_CTRL = 300\n");
        QVERIFY2(!out.contains("ERR:"), qPrintable(out));
        QByteArray image = readFile(dir + "/release/regs.bin");
        QCOMPARE(word(image, ctrl), 0x12u);
        QCOMPARE(word(image, pll), 300u);

        out = buildWithPane(base + "MCU_PLL_CTRL = 300\n");
        QVERIFY2(!out.contains("ERR:"), qPrintable(out));
        image = readFile(dir + "/release/regs.bin");
        QCOMPARE(word(image, ctrl), 0xffffffffu);
        QCOMPARE(word(image, pll), 300u);

        // Nothing changed: the build says so.
        out = build(w.get(), w->ui->actionBuild);
        QVERIFY2(out.contains("Nothing to build: release/regs.bin is up to date"), qPrintable(out));

        // A format error: nothing is saved or built, the pane keeps the text.
        const QString broken = base + "MCU_CTRL = twelve\n";
        const QByteArray file = readFile(dir + "/regs.tvk");
        out = buildWithPane(broken);
        QVERIFY2(out.contains("project file has format error at line"), qPrintable(out));
        QVERIFY2(out.contains("Build stopped: the project text has an error"), qPrintable(out));
        QCOMPARE(pane->toPlainText(), broken);
        QCOMPARE(readFile(dir + "/regs.tvk"), file);
        QCOMPARE(readFile(dir + "/release/regs.bin"), image);

        // Discarding the changes reads the pane as it stands: the same stop.
        pane->document()->setModified(true);
        prompts.clear();
        prompts.answers << int(QMessageBox::Discard);
        out = build(w.get(), w->ui->actionBuild);
        QVERIFY2(out.contains("Build stopped: the project text has an error"), qPrintable(out));
        QCOMPARE(pane->toPlainText(), broken);

        // A project without a target cannot build.
        out = buildWithPane("TECH = T5\n");
        QVERIFY2(out.contains("Build stopped: the project names no target"), qPrintable(out));
    }
};

QTEST_MAIN(TestNewProject)
#include "test_newproject.moc"
