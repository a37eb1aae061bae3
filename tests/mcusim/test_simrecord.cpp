// The debugger shows the program on the MCU whatever the user does around a
// session: sequences of builds (debug and release, a failed link), edits in
// the tab or on disk answered with Save or Discard, and uploads of either
// image, each step followed by p, the Variables view and a Step Over, all
// checked against the simulated MCU's memory and halt, read through the
// symbols and the line table of the image that was uploaded last.
#include <QtTest>

#include "testshard.h"

#include <QDirIterator>
#include <QMenu>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "heldread.h"
#include "kteditor.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "simroad.h"
#include "tablewindow.h"

namespace {

const char* const Program = "struct pt { int x; int y; };\n"
                            "struct pt p = { 5, 7 };\n"
                            "int *px = &p.x;\n"
                            "int *py = &p.y;\n"
                            SIMROAD_COUNT_AND_ADD
                            "\n"
                            "int main(void)\n"
                            "{\n"
                            "    while (1) {\n"
                            "        count++;\n"
                            "        p.y = p.x + 2;\n"
                            "        total = add(total, 2);\n"
                            "    }\n"
                            "}\n";
const char* const Padded = "struct pt { int pad; int x; int y; };";
const uint32_t IrqPcAddr = 0x01001FF8u;

using simroad::lineOf;

} // namespace

class TestSimRecord : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    std::unique_ptr<Tarvik> w;
    std::unique_ptr<McuPeer> peer;
    std::unique_ptr<SimMcuPersona> sim;
    int techIndex = 0;
    QString dir;
    QString uploadedElf;   // a copy of the program the MCU runs
    SimMcu uploaded;       // its symbols
    bool uploadedDebug = false;
    int rows = 0;
    int links = 0;
    QHash<bool, QString> builtElf;   // the last Build Debug's and Build's programs, with symbols

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    QString where() const
    {
        return QString("state %1 line %2 busy %3 halts %4\n")
                   .arg(w->mcuState)
                   .arg(w->stopLocation.line)
                   .arg(w->busy.debugOps)
                   .arg(sim ? sim->mcu.debugHalts : -1)
            + output().right(2500);
    }
    bool halted() const { return w->mcuState == 3 && w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled(); }
    KTEditor* mainTab()
    {
        w->openFileInEditor(dir + "/main.c", true);
        return w->findEditor(dir + "/main.c");
    }
    void type(const QString& text)
    {
        w->ui->lineEdit->setText(text);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    }
    void writeMain(const QString& text)
    {
        QFile c(dir + "/main.c");
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(text.toLatin1());
    }
    // The count line of main.c as it is on disk.
    int countLine() const
    {
        QFile c(dir + "/main.c");
        return c.open(QIODevice::ReadOnly) ? lineOf(QString::fromLatin1(c.readAll()), "count++;") : -1;
    }
    bool debuggerOn()
    {
        if (!w->ui->menuDebug->isEnabled())
            w->ui->actionDebugger->trigger();
        return QTest::qWaitFor([this] { return w->mcuState == 3 && w->ui->actionStart_Debugging->isEnabled(); },
                               McuPeer::ArrivalBoundMs);
    }
    // The program the build just wrote, linked again with its symbols and line table.
    QString keepBuiltProgram()
    {
        const bool debug = w->project->getBinaryPath().startsWith("debug/");
        if (!QFile::exists(QDir(dir).filePath(w->project->getBinaryPath())))
            return QString();
        builtElf[debug] = tmp.filePath(QString("program%1").arg(++links));
        return simlines::relinkWithSymbols(dir, w->project->getBinaryPath(), builtElf[debug]);
    }
    QString image(bool debug) const { return dir + (debug ? "/debug/" : "/release/") + w->project->getTarget() + ".bin"; }

    // A window takes its installation from the folder it starts in.
    void newWindow()
    {
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        w.reset(new Tarvik(qApp));
        w->show();
    }
    // A new project of source built with Build Debug (folder and name
    // `name`); uploaded and halted at the count line when that is asked.
    // Empty when all went well.
    QString newProject(const QString& name, const QString& source, bool uploadAndHalt, const QString& tech = "T4")
    {
        if (simroad::buildOwnProject(*w, tmp.filePath(name.toLower()), name, source.toLatin1(), tech).isEmpty())
            return "Build Debug of " + name + ": " + output().right(2000);
        dir = w->project->getPath();
        QString failed = keepBuiltProgram();
        if (failed.isEmpty() && uploadAndHalt)
            failed = act("upload debug");
        if (failed.isEmpty() && uploadAndHalt)
            failed = act("halt");
        return failed;
    }
    static void techs()
    {
        QTest::addColumn<QString>("tech");
        QTest::newRow("T4") << "T4";
        QTest::newRow("Y7") << "Y7";
    }
    // One step of a sequence; empty when it went as the user would expect.
    QString act(const QString& step);
    // An upload of file, typed into the Load Program dialog; elf its program with symbols.
    QString upload(const QString& file, const QString& elf, const std::function<void()>& meanwhile = {})
    {
        w->on_actionDisconnect_triggered();
        sim.reset();
        peer.reset(new McuPeer);
        sim.reset(new SimMcuPersona(techIndex, 3));
        if (meanwhile) {
            auto once = std::make_shared<bool>(false);
            connect(peer.get(), &McuPeer::bytesReceived, peer.get(), [once, meanwhile](const QByteArray&) {
                if (!std::exchange(*once, true))
                    meanwhile();
            });
        }
        if (!simroad::uploadThroughTheBootRom(*w, *peer, *sim, file))
            return "upload of " + file + ": " + output().right(1500);
        uploadedDebug = file.contains("/debug/");
        uploadedElf = elf;
        QString error;
        if (!uploaded.loadElf(uploadedElf, &error))
            return "the uploaded program " + uploadedElf + ": " + error;
        return QString();
    }
    // The program quit and started again: Open Project of the project in dir.
    QString session(const QString& name)
    {
        w->on_actionDisconnect_triggered();
        newWindow();
        prompts.answers << dir + "/" + name + ".tvk";
        w->ui->actionOpen_Project->trigger();
        return w->project && w->project->getPath() == dir ? QString() : "Open Project: " + output().right(1500);
    }
    // p, the Variables view and a Step Over against the MCU; empty when they agree.
    QString check();

private slots:
    void initTestCase();
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void sequences_data();
    void sequences();
    void anotherProject();
    void anotherProjectNotUploaded();
    void otherProgramVariables_data() { techs(); }
    void otherProgramVariables();
    void uploadNotEnded_data() { techs(); }
    void readDuringFailedRun_data() { techs(); }
    void readDuringFailedRun();
    void uploadNotEnded();
    void roads_data();
    void roads();
    void cleanup();
    void cleanupTestCase();
};

// What a failed row leaves goes before the next.
void TestSimRecord::cleanup()
{
    if (w)
        w->on_actionDisconnect_triggered();
    w.reset();
    sim.reset();
    peer.reset();
    prompts.clear();
}

void TestSimRecord::initTestCase()
{
    QVERIFY(tmp.isValid());
}

QString TestSimRecord::act(const QString& step)
{
    QString source = QString::fromLatin1(Program);
    if (step == "build debug" || step == "build") {
        w->ui->textBrowser->clear();
        (step == "build" ? w->ui->actionBuild : w->ui->actionBuild_Debug)->trigger();
        simroad::waitForBuild(*w);
        if (!QTest::qWaitFor([this] { return w->busy.debugOps == 0; }, McuPeer::ArrivalBoundMs))
            return "busy after the build: " + where();
        return keepBuiltProgram();
    }
    if (step == "save" || step == "discard") {
        prompts.answers << int(step == "save" ? QMessageBox::Save : QMessageBox::Discard);
        return QString();
    }
    if (step == "edit on disk") {
        writeMain(source.replace("struct pt { int x; int y; };", Padded));
        return QString();
    }
    if (step == "edit in tab") {
        KTEditor* tab = mainTab();
        QTextCursor edit = tab->codeEditor()->document()->find("struct pt { int x; int y; };");
        if (edit.isNull())
            return "no struct line in the tab";
        edit.insertText(Padded);
        return QString();
    }
    if (step == "watch count" || step == "watch p") {
        // On the watch list: one row each, as the Variables view lists them anyway.
        type("mon add " + step.mid(6));
        const QStringList names = w->ui->vartable->column(1);
        return names.count("count") == 1 && names.count("p.x") == 1 ? QString() : step + ": " + names.join(' ');
    }
    if (step == "count moved") {
        // A new global before it, on its line: the lines stay, count moves.
        writeMain(source.replace("int count;\n", "int spare[3]; int count;\n"));
        return QString();
    }
    if (step == "count line dropped") {
        writeMain(source.replace("        count++;\n", "        /* no code here */\n"));
        return QString();
    }
    if (step == "breakpoint said unplaced") {
        // The upload named the breakpoint without code once; it stays listed.
        const QString said = "the uploaded program has no code at main.c:" + QString::number(lineOf(Program, "count++;"));
        return output().count(said) == 1 ? QString() : "expected once: " + said + "\n" + output();
    }
    if (step == "build debug cancelled") {
        // Cancel in the box of modified files: no build, the reading as it was.
        w->ui->textBrowser->clear();
        prompts.answers << int(QMessageBox::Cancel);
        w->ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(*w);
        const DebugRecord& reading = w->project->latestReading();
        const int line = lineOf(Program, "count++;");
        if (!reading.debugTablesValid || reading.lineAddresses.value("main.c").value(line).isEmpty()
            || reading.assemblyTexts.value("main.c").isEmpty())
            return "the build that did not run changed the reading: " + output();
        return QString();
    }
    if (step == "count line back") {
        writeMain(source);
        return QString();
    }
    if (step == "unplaced shown off") {
        // No code at its line in the program on the MCU: off in the gutter and in info b.
        const int line = lineOf(Program, "count++;");
        w->ui->textBrowser->clear();
        type("info b");
        if (mainTab()->hasBreakpointLine(line) || !output().contains(":" + QString::number(line) + "\tdis"))
            return "the breakpoint without code shows enabled: " + output();
        return QString();
    }
    if (step == "two more breakpoints") {
        // Two other lines with code: both registers taken (a function's
        // opening line and its first body line halt at one word).
        if (!debuggerOn())
            return "Debugger: " + where();
        const int skip = lineOf(Program, "count++;");
        for (int line = 1; line < 20 && w->countActiveBreakpoints() < 2; ++line) {
            int at = line;
            if (line == skip || w->project->lineAddress(dir + "/main.c", at).isEmpty() || at != line)
                continue;
            if (w->addBreakpoint(mainTab()->getFileName(), line) < 1)
                return "breakpoint at " + QString::number(line) + ": " + output();
        }
        return w->countActiveBreakpoints() == 2 ? QString() : "two breakpoints: " + where();
    }
    if (step == "two enabled") {
        // The upload placed three wanted breakpoints: two enabled, the third off and named once.
        w->ui->textBrowser->clear();
        type("info b");
        int enabled = 0;
        for (int i = 1; i < w->breakpoints.size(); ++i)
            enabled += w->breakpoints.at(i).enabled ? 1 : 0;
        const int shownEn = output().count("\ten");
        const int marked = mainTab()->getBreakpointLines().size();
        if (enabled != 2 || shownEn != 2 || marked != 2 || w->countActiveBreakpoints() != 2)
            return QString("enabled %1, info b en %2, red circles %3\n").arg(enabled).arg(shownEn).arg(marked) + output();
        return QString();
    }
    if (step == "left off said once") {
        return output().count("only two break points can be enabled") == 1 ? QString() : "expected once:\n" + output();
    }
    if (step == "undefined call") {
        writeMain(source.replace("        p.y = p.x + 2;\n", "        p.y = p.x + 2; missing();\n")
                      .replace("int count;\n", "int count;\nvoid missing(void);\n"));
        return QString();
    }
    if (step == "upload debug" || step == "upload")
        return upload(image(step == "upload debug"), builtElf.value(step == "upload debug"));
    if (step == "halt") {
        // Debugger, the breakpoint on the count line, Start Debugging.
        if (!debuggerOn())
            return "Debugger: " + where();
        if (w->addBreakpoint(mainTab()->getFileName(), countLine()) < 1)
            return "breakpoint: " + where();
        w->ui->actionStart_Debugging->trigger();
        return QTest::qWaitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs) ? QString() : where();
    }
    if (step == "run") {
        w->on_actionSkip_All_Breakpoints_triggered();
        w->ui->actionContinue->trigger();
        return QTest::qWaitFor([this] { return w->mcuState != 3 && w->busy.debugOps == 0; }, McuPeer::ArrivalBoundMs)
            ? QString()
            : where();
    }
    if (step == "interrupt") {
        w->ui->actionInterrupt->trigger();
        if (!QTest::qWaitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs))
            return where();
        w->enableBreakpointAt(mainTab()->getFileName(), lineOf(Program, "count++;"));
        return QString();
    }
    if (step == "continue") {
        const int halts = sim->mcu.debugHalts;
        w->ui->actionContinue->trigger();
        if (!QTest::qWaitFor([&] { return sim->mcu.debugHalts > halts && halted(); }, McuPeer::ArrivalBoundMs))
            return "Continue did not halt: " + where();
        // The count line of the program on the MCU.
        return w->stopLocation.line == simroad::compiledLine(uploadedElf, "main.c", sim->mcu.word(IrqPcAddr))
                && w->stopLocation.line == lineOf(Program, "count++;")
            ? QString()
            : "Continue halted elsewhere: " + where();
    }
    if (step == "step in") {
        // Step Over to the line that calls add, Step In: the first line of
        // add's body, as the compiler's line table has the halt.
        const int callLine = lineOf(Program, "total = add(total, 2);");
        for (int turn = 0; turn < 4 && w->stopLocation.line != callLine; ++turn) {
            const int halts = sim->mcu.debugHalts;
            w->ui->actionStep_Over->trigger();
            if (!QTest::qWaitFor([&] { return sim->mcu.debugHalts > halts && halted(); }, McuPeer::ArrivalBoundMs))
                return "Step Over did not halt: " + where();
        }
        if (w->stopLocation.line != callLine)
            return "no halt at the call of add: " + where();
        w->ui->textBrowser->clear();
        const int halts = sim->mcu.debugHalts;
        w->ui->actionStep_In->trigger();
        if (!QTest::qWaitFor([&] { return sim->mcu.debugHalts > halts && halted(); }, McuPeer::ArrivalBoundMs))
            return "Step In did not halt: " + where();
        const int line = simroad::compiledLine(uploadedElf, "main.c", sim->mcu.word(IrqPcAddr));
        if (line != lineOf(Program, "return a + b;") || w->stopLocation.line != line || output().contains("ERR:"))
            return QString("Step In: line %1 by the compiler, shown %2\n").arg(line).arg(w->stopLocation.line) + where();
        return QString();
    }
    if (step == "new session") {
        // The program quit and started again, the MCU left as it is: Open
        // Project of the same folder.
        w->on_actionDisconnect_triggered();
        newWindow();
        prompts.answers << dir + "/record.tvk";
        w->ui->actionOpen_Project->trigger();
        return w->project && w->project->getPath() == dir ? QString() : "Open Project: " + output().right(1500);
    }
    if (step == "reopen") {
        // Open Project of the project that is open, its program running.
        w->ui->textBrowser->clear();
        prompts.answers << dir + "/record.tvk";
        w->ui->actionOpen_Project->trigger();
        return w->project && w->project->getPath() == dir && !output().contains("ERR:") ? QString()
                                                                                          : "Open Project: " + output();
    }
    if (step == "break at count line") {
        // Typed as the user does.
        w->ui->textBrowser->clear();
        type("b main.c:" + QString::number(countLine()));
        return w->countActiveBreakpoints() == 1 && !output().contains("ERR:") ? QString() : "b: " + output();
    }
    if (step == "image changed" || step == "record damaged") {
        // Changed since its Build Debug: a word more in the image, or a byte
        // of the record the build kept beside it.
        QFile f(step == "image changed" ? image(true) : dir + "/debug/record.record");
        if (!f.open(QIODevice::ReadWrite))
            return "cannot open " + f.fileName();
        QByteArray bytes = f.readAll();
        if (step == "image changed")
            bytes.append(4, '\0');
        else
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x5a);
        f.seek(0);
        f.write(bytes);
        return QString();
    }
    if (step == "no record said") {
        // One line says why the program has no debug information, and a
        // breakpoint asks for Build Debug.
        const QString ask = "the debugger has no debug information for the program on the MCU; run Build Debug "
                            "and upload the program";
        if (output().count(ask) != 1)
            return "expected once: " + ask + "\n" + output();
        if (!debuggerOn())
            return "Debugger: " + where();
        w->ui->textBrowser->clear();
        type("b main.c:" + QString::number(countLine()));
        return w->countActiveBreakpoints() == 0 && output().contains("run Build Debug and upload the program")
            ? QString()
            : "b: " + output();
    }
    return "unknown step " + step;
}

QString TestSimRecord::check()
{
    if (!uploadedDebug) {
        // A program without debug information: breakpoints say what is needed.
        if (!debuggerOn())
            return "Debugger: " + where();
        w->ui->textBrowser->clear();
        const int number = w->addBreakpoint(mainTab()->getFileName(), lineOf(Program, "count++;"));
        // A Build Debug not uploaded yet: kept, off, for its upload.
        if (w->project->latestReading().debugTablesValid)
            return number > 0 && w->countActiveBreakpoints() == 0 && output().contains("enabled by the upload")
                ? QString()
                : "a breakpoint for a build not uploaded: " + output();
        if (number != -1 || !output().contains("Build Debug and upload"))
            return "a breakpoint in a program without debug information: " + output();
        return QString();
    }
    if (!halted())
        return QString();
    const auto word = [this](uint32_t address) { return sim->mcu.word(address); };
    const uint32_t xAt = word(uploaded.symbol("px"));
    const uint32_t yAt = word(uploaded.symbol("py"));
    const uint32_t countAt = uploaded.symbol("count");
    w->ui->textBrowser->clear();
    type("p p.x");
    type("p p.y");
    type("p count");
    for (const QString& expected : {QString("p.x = %1").arg(qint32(word(xAt))), QString("p.y = %1").arg(qint32(word(yAt))),
                                    QString("count = %1").arg(qint32(word(countAt)))})
        if (!output().contains(expected))
                return "p: expected " + expected + "\n" + output();
    w->ui->vartable->decButton->click();
    const QStringList names = w->ui->vartable->column(1);
    const QStringList values = w->ui->vartable->values();
    const QString shown = values.value(names.indexOf("count"));
    if (shown != QString::number(qint32(word(countAt))))
        return QString("Variables view: count %1, memory %2").arg(shown).arg(word(countAt));
    // Once, at the linker's address (also when it is watched).
    const QStringList addresses = w->ui->vartable->column(0);
    for (const auto& variable : {qMakePair(QString("count"), countAt), qMakePair(QString("p.x"), xAt)}) {
        const int row = names.indexOf(variable.first);
        if (names.count(variable.first) != 1 || addresses.value(row).toUInt(nullptr, 16) != variable.second)
            return QString("Variables view: %1 %2 times, at %3; the program has it at %4")
                .arg(variable.first)
                .arg(names.count(variable.first))
                .arg(addresses.value(row))
                .arg(variable.second, 0, 16);
    }

    // A step needs an enabled breakpoint: the project opened again starts without.
    if (w->countActiveBreakpoints() == 0)
        return QString();
    const int halts = sim->mcu.debugHalts;
    w->ui->actionStep_Over->trigger();
    if (!QTest::qWaitFor([&] { return sim->mcu.debugHalts > halts && halted(); }, McuPeer::ArrivalBoundMs))
        return "Step Over did not halt: " + where();
    const uint32_t pc = word(IrqPcAddr);
    const int line = simroad::compiledLine(uploadedElf, "main.c", pc);
    if (line < 0 || w->stopLocation.line != line)
        return QString("Step Over: halted at %1, line %2 by the compiler, shown %3\n").arg(pc, 0, 16).arg(line).arg(
                   w->stopLocation.line)
            + where();
    return QString();
}

void TestSimRecord::sequences_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QStringList>("steps");
    const QList<QPair<QString, QStringList>> rows = {
        {"struct changed on disk, Build Debug", {"halt", "edit on disk", "build debug"}},
        {"Build Debug then Build, release uploaded",
         {"halt", "build debug", "build", "continue", "upload", "build debug", "upload debug", "halt"}},
        {"edit in the tab, Save", {"halt", "edit in tab", "save", "build debug", "continue"}},
        {"edit in the tab, Discard", {"halt", "edit in tab", "discard", "build debug", "continue"}},
        {"failed link", {"halt", "undefined call", "build debug", "continue"}},
        {"new build uploaded", {"halt", "edit on disk", "build debug", "upload debug", "halt"}},
        {"watched variable moved by a new build",
         {"halt", "watch count", "count moved", "build debug", "upload debug", "halt"}},
        {"watched structure laid out anew by a new build",
         {"halt", "watch p", "edit on disk", "build debug", "upload debug", "halt"}},
        {"breakpoint line without code uploaded",
         {"halt", "count line dropped", "build debug", "upload debug", "breakpoint said unplaced"}},
        {"running session", {"halt", "run", "edit on disk", "build debug", "build", "interrupt", "continue"}},
        {"Build Debug cancelled", {"halt", "edit in tab", "build debug cancelled", "continue"}},
        {"breakpoint without code shown off",
         {"halt", "count line dropped", "build debug", "upload debug", "unplaced shown off"}},
        {"third breakpoint placed by an upload",
         {"halt", "count line dropped", "build debug", "upload debug", "two more breakpoints", "count line back",
          "build debug", "upload debug", "left off said once", "two enabled"}},
        {"Step In to a function of the project", {"halt", "step in"}},
        {"new session, the image of the last Build Debug uploaded",
         {"halt", "new session", "upload debug", "halt", "step in"}},
        {"project opened again while its program runs",
         {"halt", "run", "reopen", "interrupt", "break at count line", "continue"}},
        {"project opened again while its program halts, a newer build on disk",
         {"halt", "edit on disk", "build debug", "reopen", "break at count line"}},
        {"new session, image changed since its Build Debug",
         {"new session", "image changed", "upload debug", "no record said"}},
        {"new session, record damaged", {"new session", "record damaged", "upload debug", "no record said"}},
    };
    for (const QString& tech : {"T4", "Y7"})
        for (const auto& row : rows)
            QTest::newRow(qPrintable(tech + ": " + row.first)) << tech << row.second;
}

// From a fresh project built for debugging and uploaded, each step of the
// sequence, then the checks.
void TestSimRecord::sequences()
{
    QFETCH(QString, tech);
    QFETCH(QStringList, steps);
    techIndex = tech == "Y7" ? 5 : 0;
    newWindow();
    prompts.clear();
    const QString image = simroad::buildOwnProject(*w, tmp.filePath(QString::number(++rows)), "record", Program, tech);
    QVERIFY2(!image.isEmpty(), qPrintable(output().right(2000)));
    dir = w->project->getPath();
    QString failed = keepBuiltProgram();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = act("upload debug");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    bool anew = false;   // a new window or project: the breakpoint is set again
    for (const QString& step : steps) {
        failed = act(step);
        QVERIFY2(failed.isEmpty(), qPrintable(step + ": " + failed));
        failed = check();
        QVERIFY2(failed.isEmpty(), qPrintable("after " + step + ": " + failed));
        anew = (anew || step == "new session" || step == "reopen") && step != "halt" && step != "break at count line";
        // The breakpoint stays through every build and box, on the count
        // line as the tab shows it (where it stood when that line is gone).
        const int shown = lineOf(mainTab()->text(), "count++;");
        QVERIFY2(anew || w->findBreakpoint(mainTab()->getFileName(), shown > 0 ? shown : lineOf(Program, "count++;")) > 0
                     || step == "upload",
                 qPrintable("after " + step + ": the breakpoint is gone"));
    }
    // A failed link leaves the build's tables invalid.
    if (steps.contains("undefined call"))
        QVERIFY(!w->project->latestReading().debugTablesValid);
}

// Breakpoints of one project never reach the registers for another's program.
void TestSimRecord::anotherProject()
{
    techIndex = 0;
    newWindow();
    QString failed = newProject("A", Program, true);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    w->ui->actionDebugger->trigger();   // off

    // Project B: the same program moved down by two lines.
    failed = newProject("B", "int spare;\nint other;\n" + QString::fromLatin1(Program), false);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = act("upload debug");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    w->ui->textBrowser->clear();
    failed = act("halt");   // the count line of A's source, which is another line of B
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    type("info b");
    QVERIFY2(!output().contains(tmp.filePath("a")), qPrintable(output()));
    QCOMPARE(w->stopLocation.line, countLine());
    QCOMPARE(simroad::compiledLine(uploadedElf, "main.c", sim->mcu.word(IrqPcAddr)), countLine());
}

// A breakpoint in a project whose program is not on the MCU is kept, off,
// for the upload of that program, and the registers keep the MCU's own.
void TestSimRecord::anotherProjectNotUploaded()
{
    techIndex = 0;
    newWindow();
    QString failed = newProject("C", Program, true);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Project D, built and not uploaded, while C's program halts.
    failed = newProject("D", "int spare;\nint other;\n" + QString::fromLatin1(Program), false);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString registers = w->brk0 + " " + w->brk1;
    w->ui->textBrowser->clear();
    QVERIFY(w->addBreakpoint(mainTab()->getFileName(), countLine()) > 0);
    QVERIFY2(output().contains("is kept, disabled, and is enabled by the upload of that build"), qPrintable(output()));
    QCOMPARE(w->brk0 + " " + w->brk1, registers);
    QCOMPARE(w->countActiveBreakpoints(), 0);
    QVERIFY(!mainTab()->hasBreakpointLine(countLine()));
    type("info b");
    QVERIFY2(output().contains(":" + QString::number(countLine()) + "\tdis"), qPrintable(output()));

    // D's upload places it: Start Debugging halts there.
    failed = act("upload debug");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(w->countActiveBreakpoints(), 1);
    QVERIFY(debuggerOn());
    w->ui->actionStart_Debugging->trigger();
    QVERIFY2(QTest::qWaitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs), qPrintable(where()));
    QCOMPARE(w->stopLocation.line, countLine());
    QCOMPARE(simroad::compiledLine(uploadedElf, "main.c", sim->mcu.word(IrqPcAddr)), countLine());
}

// p and the Variables view of a project whose program is not on the MCU read
// nothing at its build's addresses: one line says why.
void TestSimRecord::otherProgramVariables()
{
    QFETCH(QString, tech);
    techIndex = tech == "Y7" ? 5 : 0;
    newWindow();
    QString failed = newProject("E" + tech, Program, true, tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // Project F, built and not uploaded, while E's program halts.
    failed = newProject("F" + tech, "int spare;\nint other;\n" + QString::fromLatin1(Program), false, tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(halted());
    w->ui->textBrowser->clear();
    type("p p.x");
    type("p count");
    QVERIFY2(!output().contains("p.x =") && !output().contains("count ="), qPrintable(output()));
    QVERIFY2(output().count("Variables are not read: the program on the MCU is not an upload of F" + tech) == 2,
             qPrintable(output()));
    w->ui->textBrowser->clear();
    w->ui->vartable->decButton->click();
    QVERIFY2(!w->ui->vartable->column(1).contains("count"), qPrintable(w->ui->vartable->column(1).join(' ')));

    // E's program runs on and is interrupted while F is open: the window
    // expects it, says it in one line, no error; a step says why it is refused.
    const QString notOurs = "the program on the MCU is not an upload of F" + tech;
    w->ui->actionContinue->trigger();
    QVERIFY2(QTest::qWaitFor([this] { return w->mcuState != 3 && w->busy.debugOps == 0; }, McuPeer::ArrivalBoundMs),
             qPrintable(where()));
    w->ui->textBrowser->clear();
    w->ui->actionInterrupt->trigger();
    QVERIFY2(QTest::qWaitFor([this] { return w->mcuState == 3 && w->busy.debugOps == 0 && w->ui->actionContinue->isEnabled(); },
                             McuPeer::ArrivalBoundMs),
             qPrintable(where()));
    QVERIFY2(!output().contains("ERR:") && output().count("Halted at ") == 1 && output().contains(notOurs),
             qPrintable(output()));
    w->ui->textBrowser->clear();
    w->ui->actionStep_Over->trigger();
    QVERIFY2(output().contains("Step Over: " + notOurs) && !output().contains("a step needs"), qPrintable(output()));

    // F's upload: its variables, as the MCU's memory holds them.
    failed = act("upload debug");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = act("halt");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = check();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// An upload that stops part way leaves part of the new program on the MCU:
// the window no longer reads the old one through its record, the breakpoints
// wait, off, for the next upload, one line says so; the next upload places
// them in the new program.
void TestSimRecord::uploadNotEnded()
{
    QFETCH(QString, tech);
    techIndex = tech == "Y7" ? 5 : 0;
    newWindow();
    prompts.clear();
    QString failed = newProject("Cut" + tech, Program, true, tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int line = lineOf(Program, "count++;");
    QCOMPARE(w->countActiveBreakpoints(), 1);

    // A new build, its upload cut: the line goes silent inside the image.
    for (const QString& step : {"edit on disk", "build debug"}) {
        failed = act(step);
        QVERIFY2(failed.isEmpty(), qPrintable(step + ": " + failed));
    }
    w->on_actionDisconnect_triggered();
    sim.reset();
    peer.reset(new McuPeer);
    sim.reset(new SimMcuPersona(techIndex, 3));
    const qint64 cutAfter = simroad::programWords(image(true)) * 2;
    qint64 received = 0;
    McuPeer* const line0 = peer.get();
    connect(line0, &McuPeer::bytesReceived, line0, [&received, line0, cutAfter](const QByteArray& bytes) {
        received += bytes.size();
        if (received > cutAfter)
            line0->setSilent(true);
    });
    w->ui->textBrowser->clear();
    QVERIFY2(!simroad::uploadThroughTheBootRom(*w, *peer, *sim, image(true)), qPrintable(output()));
    // Kept in the list, off: no register is loaded for a program nobody knows.
    QCOMPARE(w->countActiveBreakpoints(), 0);
    QVERIFY(w->findBreakpoint(mainTab()->getFileName(), line) > 0);
    QVERIFY(!mainTab()->hasBreakpointLine(line));
    QVERIFY(!w->project->isDebugBuild());
    QVERIFY2(output().count("did not end, the MCU may hold part of it") == 1, qPrintable(output()));
    type("info b");
    QVERIFY2(output().contains(":" + QString::number(line) + "\tdis"), qPrintable(output()));

    // The upload again: the breakpoint is placed in the new program and halts there.
    failed = act("upload debug");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(w->countActiveBreakpoints(), 1);
    QVERIFY(debuggerOn());
    w->ui->actionStart_Debugging->trigger();
    QVERIFY2(QTest::qWaitFor([this] { return halted(); }, McuPeer::ArrivalBoundMs), qPrintable(where()));
    QCOMPARE(simroad::compiledLine(uploadedElf, "main.c", sim->mcu.word(IrqPcAddr)), line);
    QCOMPARE(w->stopLocation.line, line);
    failed = check();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// A build that reads the project again (a new source) says a failed
// preprocessor run of it; p asked while that line is printed reads the
// program on the MCU, never the half-made reading.
void TestSimRecord::readDuringFailedRun()
{
    QFETCH(QString, tech);
    techIndex = tech == "Y7" ? 5 : 0;
    newWindow();
    QString failed = newProject("Run" + tech, Program, true, tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    {
        QFile extra(dir + "/extra.c");
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.write("#include \"nosuch.h\"\nint extra;\n");
    }
    QString asked;
    bool said = false;
    const QMetaObject::Connection hook = connect(w->ui->textBrowser, &QTextBrowser::textChanged, this, [&] {
        if (said || !output().contains("extra.c: the compiler's preprocessor failed"))
            return;
        said = true;
        const int before = output().size();
        type("p p.x");
        asked = output().mid(before);
    });
    w->ui->textBrowser->clear();
    w->ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(*w);
    disconnect(hook);
    QVERIFY2(said, qPrintable(output().right(2000)));
    const uint32_t xAt = sim->mcu.word(uploaded.symbol("px"));
    const QString expected = QString("p.x = %1").arg(qint32(sim->mcu.word(xAt)));
    QVERIFY2(asked.contains(expected), qPrintable("expected " + expected + ":\n" + asked));
    QVERIFY(QFile::remove(dir + "/extra.c"));
}

// Every way an image and a record reach the debugger, on a project as New
// Project writes it, in a new session where the way crosses one.
void TestSimRecord::roads_data()
{
    QTest::addColumn<QString>("tech");
    QTest::addColumn<QString>("road");
    for (const QString& tech : {"T4", "Y7"})
        for (const QString& road : {"another project's image", "Build Debug in another process during the upload",
                                    "source changed, same session", "source changed, new session",
                                    "Open Project, the last Build Debug's image uploaded", "folder copied, new session",
                                    "folder copied, project file renamed, new session",
                                    "record not written, New Project, Open Project back",
                                    "the same image built again in another window from moved lines",
                                    "image and record moved into a sub-folder, new session",
                                    "image and record moved into a sub-folder, a source gone"})
            QTest::addRow("%s: %s", qPrintable(tech), qPrintable(road)) << tech << road;
}

void TestSimRecord::roads()
{
    QFETCH(QString, tech);
    QFETCH(QString, road);
    techIndex = tech == "Y7" ? 5 : 0;
    newWindow();
    prompts.clear();
    const QString n = QString::number(++rows);
    const auto copyFile = [](const QString& from, const QString& to) {
        QFile::remove(to);
        return QFile::copy(from, to);
    };
    const auto record = [](const QString& image) { return image.left(image.size() - 4) + ".record"; };
    const QString changed = "Info: main.c changed since the Build Debug of the program on the MCU";
    QString failed;
    const auto step = [&](const QString& what) {
        if (failed.isEmpty())
            failed = act(what);
        if (!failed.isEmpty())
            failed = what + ": " + failed;
    };

    if (road == "another project's image") {
        // Alpha's image typed into the Load Program dialog of Beta, a
        // project of the same program moved down.
        failed = newProject("Alpha" + n, "int spare[4];\n" + QString::fromLatin1(Program), false, tech);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString alpha = image(true), alphaElf = builtElf.value(true);
        failed = newProject("Beta" + n, Program, false, tech);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = session("Beta" + n);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        w->ui->textBrowser->clear();
        failed = upload(alpha, alphaElf);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString notOurs = "the program on the MCU is not an upload of Beta" + n;
        QVERIFY2(output().count(notOurs) == 1 && !w->project->isDebugBuild(), qPrintable(output()));
        QVERIFY2(debuggerOn(), qPrintable(where()));
        QVERIFY2(output().contains("the program on the MCU was not uploaded from this project"), qPrintable(output()));
        w->ui->textBrowser->clear();
        type("p count");
        QVERIFY2(output().contains("Variables are not read: " + notOurs) && !output().contains("count ="),
                 qPrintable(output()));
        return;
    }
    failed = newProject("Road" + n, Program, false, tech);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString name = "Road" + n;

    if (road == "Build Debug in another process during the upload") {
        // The first build's image goes to the MCU; as its bytes go out, a
        // second build of an edited source writes its image and record.
        const QString first = tmp.filePath("first" + n), firstElf = builtElf.value(true);
        const QHash<QString, QByteArray> firstSources = w->project->latestReading().debugSourceDigests;
        QVERIFY(copyFile(image(true), first + ".bin") && copyFile(record(image(true)), first + ".record"));
        step("edit on disk");
        step("build debug");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString second = tmp.filePath("second" + n);
        QVERIFY(copyFile(image(true), second + ".bin") && copyFile(record(image(true)), second + ".record"));
        QVERIFY(copyFile(first + ".bin", image(true)) && copyFile(first + ".record", record(image(true))));
        failed = session(name);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        w->ui->textBrowser->clear();
        const QString bin = image(true);
        failed = upload(bin, firstElf, [=] {
            // As a build writes them: each complete beside, then in place.
            for (const QString& to : {bin, record(bin)}) {
                copyFile(second + to.mid(to.lastIndexOf('.')), to + ".new");
                std::rename(QFile::encodeName(to + ".new").constData(), QFile::encodeName(to).constData());
            }
        });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The first build's record, or none with one line; never the second's.
        const bool none = !w->project->isDebugBuild();
        QVERIFY2(none ? output().count("is not the image its Build Debug left") == 1
                      : w->project->record().debugSourceDigests == firstSources,
                 qPrintable(output()));
        return;
    }
    if (road == "source changed, same session" || road == "source changed, new session") {
        // Saved after the Build Debug: named at the upload and at the Debugger switch.
        step("edit on disk");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        if (road.endsWith("new session"))
            failed = session(name);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        w->ui->textBrowser->clear();
        // The record is chosen beside the window: held there, the read lets
        // the window's timer fire, the Upload's controls as while it runs
        // and no record in use yet; the upload goes on once it is let go.
        {
            const HeldRead held([this] {
                return QString("upload %1, debug tables %2")
                    .arg(w->ui->actionUpload->isEnabled() ? "on" : "off")
                    .arg(w->project->isDebugBuild() ? "in" : "not in");
            });
            step("upload debug");
            QCOMPARE(held.seen, QStringList({"upload off, debug tables not in"}));
        }
        QVERIFY2(failed.isEmpty() && w->project->isDebugBuild(), qPrintable(failed + output()));
        // Said once the files are read again beside the window.
        QTRY_VERIFY2_WITH_TIMEOUT(output().count(changed) == 1, qPrintable(output()), 30000);
        // So are they at the Debugger switch: the line comes once the held
        // read is let go, the Debugger's controls busy until then.
        {
            const HeldRead held([&] {
                return QString("said %1, debugger operations %2")
                    .arg(output().count(changed))
                    .arg(w->busy.debugOps > 0 ? "under way" : "none");
            });
            QVERIFY2(debuggerOn(), qPrintable(where()));
            QCOMPARE(held.seen, QStringList({"said 1, debugger operations under way"}));
        }
        QVERIFY2(output().count(changed) == 2, qPrintable(output()));
        return;
    }
    if (road == "Open Project, the last Build Debug's image uploaded") {
        // The lines say that an upload is enough; it is.
        failed = session(name);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        peer.reset(new McuPeer);
        sim.reset(new SimMcuPersona(techIndex, 3));
        sim->rom.setGreeting("\r\nready\r\n");
        QVERIFY2(simroad::connectToSim(*w, *peer, *sim), qPrintable(output()));
        QVERIFY2(debuggerOn(), qPrintable(where()));
        QVERIFY2(output().contains("upload the image of its last Build Debug"), qPrintable(output()));
        step("upload debug");
        step("halt");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(!output().contains(changed), qPrintable(output()));
        failed = check();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        return;
    }
    if (road.startsWith("folder copied")) {
        // The whole folder, as a file manager copies it; the project file
        // renamed after the copy where the road says so (its TARGET kept).
        const QString copy = tmp.filePath("copy" + n);
        QDirIterator files(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next().mid(dir.size());
            QVERIFY(QDir().mkpath(QFileInfo(copy + file).path()));
            QVERIFY2(copyFile(dir + file, copy + file), qPrintable(file));
        }
        dir = copy;
        QString opened = name;
        if (road.contains("renamed")) {
            opened = name + "-v2";
            QVERIFY(QFile::rename(dir + "/" + name + ".tvk", dir + "/" + opened + ".tvk"));
        }
        failed = session(opened);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(w->project->getTarget(), name);
        w->ui->textBrowser->clear();
        step("upload debug");
        step("halt");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(w->project->isDebugBuild() && !output().contains("not an upload of")
                     && !output().contains("upload the image of its last Build Debug"),
                 qPrintable(output()));
        failed = check();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        return;
    }
    if (road == "record not written, New Project, Open Project back") {
        // A folder where the record goes: the Build Debug keeps its record
        // for the session only, and says so.
        const QString trap = record(image(true));
        const QMetaObject::Connection hook = connect(w->ui->textBrowser, &QTextBrowser::textChanged, this, [&] {
            if (!QFileInfo::exists(trap) && QFileInfo(QFileInfo(trap).path()).isDir()
                && output().contains("mips-elf-gcc"))
                QDir().mkpath(trap);
        });
        step("build debug");
        disconnect(hook);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The record is written beside the window's thread: its line comes
        // when the write ends.
        QTRY_VERIFY2_WITH_TIMEOUT(
            QFileInfo(trap).isDir()
                && output().count("Info: the debug information of this build is kept for this session only") == 1,
            qPrintable(output()), 60000);
        // Another project made and built in the same window, then this one opened again.
        const QString own = dir, ownElf = builtElf.value(true);
        failed = newProject("Other" + n, "int spare[2];\n" + QString::fromLatin1(Program), false, tech);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        dir = own;
        builtElf[true] = ownElf;
        prompts.answers << dir + "/" + name + ".tvk";
        w->ui->actionOpen_Project->trigger();
        QVERIFY2(w->project && w->project->getPath() == dir, qPrintable(output()));
        w->ui->textBrowser->clear();
        step("upload debug");
        step("halt");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(w->project->isDebugBuild() && !output().contains("cannot be read"), qPrintable(output()));
        failed = check();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        return;
    }
    if (road == "the same image built again in another window from moved lines") {
        // Lines put above the program change no code: the second window's
        // Build Debug writes the bytes this window built, and the record of
        // where its lines now are. This window uploads the image without a
        // build of its own since.
        const auto bytesOf = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytesOf(image(true));
        writeMain("/* built again in another window */\n\n" + QString::fromLatin1(Program));
        QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
        QHash<QString, QByteArray> builtThere;
        {
            Tarvik other(qApp);
            other.show();
            prompts.answers << dir + "/" + name + ".tvk";
            other.ui->actionOpen_Project->trigger();
            QVERIFY2(other.project && other.project->getPath() == dir, qPrintable(output()));
            other.ui->actionBuild_Debug->trigger();
            simroad::waitForBuild(other);
            QVERIFY2(other.project->latestReading().debugTablesValid,
                     qPrintable(other.ui->textBrowser->toPlainText().right(2000)));
            builtThere = other.project->latestReading().debugSourceDigests;
            other.ui->actionExit->trigger();
        }
        QCOMPARE(bytesOf(image(true)), before);
        failed = keepBuiltProgram();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        w->ui->textBrowser->clear();
        step("upload debug");
        step("halt");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(w->project->record().debugSourceDigests == builtThere && !output().contains(changed),
                 qPrintable(output()));
        QCOMPARE(w->stopLocation.line, countLine());
        failed = check();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        return;
    }
    if (road.startsWith("image and record moved")) {
        // Moved together, as a file manager moves them, into debug/kept/;
        // the moved image uploaded in a new session.
        const QString kept = dir + "/debug/kept/" + QFileInfo(image(true)).fileName();
        QVERIFY(QDir().mkpath(QFileInfo(kept).path()));
        QVERIFY(QFile::rename(image(true), kept) && QFile::rename(record(image(true)), record(kept)));
        if (road.endsWith("a source gone"))
            QVERIFY(QFile::rename(dir + "/main.c", dir + "/main0.c"));
        failed = session(name);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        w->ui->textBrowser->clear();
        failed = upload(kept, builtElf.value(true));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(!output().contains("not an upload of"), qPrintable(output()));
        if (road.endsWith("a source gone")) {
            // Refused, with why: the record names a source the project lacks.
            QVERIFY2(!w->project->isDebugBuild()
                         && output().count("moved with it, but names sources that are not files of " + name
                                           + " (main.c)")
                             == 1,
                     qPrintable(output()));
            return;
        }
        step("halt");
        QVERIFY2(failed.isEmpty() && w->project->isDebugBuild(), qPrintable(failed + output()));
        failed = check();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        return;
    }
    QFAIL(qPrintable("unknown road " + road));
}

void TestSimRecord::cleanupTestCase()
{
    cleanup();
}

QTEST_MAIN(TestSimRecord)
#include "test_simrecord.moc"
