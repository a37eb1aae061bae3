// The views of a halted program on the simulated MCU running the real code:
// a user's own project built for debugging, uploaded into the boot ROM and
// halted at a breakpoint. Every row of the Variables view and of the core
// registers is compared with the simulated memory, the context the interrupt
// service routine saved and the registers the core held at the halt. Then what a user does in the session: the Dec base, set var, a Step
// In into the runtime library, Save Project with the sources unchanged and
// after an edit.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "console.h"
#include "globals.h"
#include "kteditor.h"
#include "prompts.h"
#include "simroad.h"
#include "tablewindow.h"

namespace {

const uint32_t IrqNestAddr = 0x01001FF4u;
const uint32_t IrqPcAddr = 0x01001FF8u;

const char* const Source =
    "struct pair { int a; short b; unsigned char c; };\n"
    "struct pair gp = {5, -2, 9};\n"
    "int arr[4] = {10, 20, 30, 40};\n"
    "int big[40] = {7, 8, 9};\n"
    "volatile int total;\n"
    "struct __attribute__((packed)) tight { char c; int i; };\n"
    "struct tight pk = {1, 0x12345678};\n"
    "int neg = -9;\n"
    "signed char sc = -5;\n"
    "struct fields { int f : 5; unsigned int u : 3; };\n"
    "struct fields bf = {-3, 5};\n"
    "void *memset(void *dst, int c, unsigned int n);\n"
    "\n"
    "int work(int k)\n"
    "{\n"
    "    static int calls;\n"
    "    static int seen = 7;\n"
    "    int local[3];\n"
    "    struct pair p;\n"
    "    int window[20];\n"
    "    int j;\n"
    "    calls++;\n"
    "    seen += 2;\n"
    "    local[0] = k;\n"
    "    local[1] = k * 2;\n"
    "    local[2] = k * 3;\n"
    "    p.a = k + 1;\n"
    "    p.b = -k;\n"
    "    p.c = 0x3c;\n"
    "    for (j = 0; j < 20; j++)\n"
    "        window[j] = 3 * j + 1;\n"
    "    total += local[2] + p.a;\n"
    "    memset(local, 0, sizeof local);\n"
    "    return total + local[1];\n"
    "}\n"
    "\n"
    "int main(void)\n"
    "{\n"
    "    int i = 0;\n"
    "    while (1) {\n"
    "        work(i);\n"
    "        i++;\n"
    "    }\n"
    "}\n";

} // namespace

class TestSimViews : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    McuPeer peer;
    SimMcuPersona sim{0, 3};
    Tarvik* w = nullptr;
    QString dir;
    KTEditor* tab = nullptr;

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    int line(const QString& text) const
    {
        const QString s = QString::fromLatin1(Source);
        const int at = s.indexOf(text);
        return at < 0 ? -1 : s.left(at).count('\n') + 1;
    }
    // The action run up to the next halt that the window shows.
    bool halt(QAction* action)
    {
        const int before = sim.mcu.debugHalts;
        action->trigger();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < McuPeer::ArrivalBoundMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (sim.mcu.debugHalts > before && w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled())
                return true;
        }
        return false;
    }
    void type(const QString& text)
    {
        w->ui->lineEdit->setText(text);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    }
    // name -> "address=value" of the Variables view.
    QHash<QString, QString> variableRows() const
    {
        QHash<QString, QString> rows;
        const QStringList addresses = w->ui->vartable->column(0);
        const QStringList names = w->ui->vartable->column(1);
        const QStringList values = w->ui->vartable->values();
        for (int i = 0; i < names.size(); ++i)
            rows.insert(names[i], addresses.value(i) + "=" + values.value(i));
        return rows;
    }
    // The value of size bytes at a byte address of the simulated RAM.
    uint32_t memoryValue(uint32_t address, int size) const
    {
        const uint32_t word = sim.mcu.word(address & ~3u) >> (8 * (address & 3u));
        return size == 4 ? word : word & ((1u << (8 * size)) - 1);
    }

private slots:
    void initTestCase();
    void variablesAndRegisters();
    void baseAndSetVariable();
    void largeAggregateOpensOnDemand_data();
    void largeAggregateOpensOnDemand();
    void valuesAsTheirTypes();
    void readRegisterWords();
    void stepIntoTheRuntime();
    void breakLineNeedsATabOnShow();
    void saveProjectInTheSession();
    void cleanupTestCase();
};

void TestSimViews::initTestCase()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    w = new Tarvik(qApp);
    w->disableLogOutput();
    dir = tmp.path() + "/views";
    const QString image = simroad::buildOwnProject(*w, tmp.path(), "views", Source);
    QVERIFY2(!image.isEmpty(), qPrintable(output().right(2000)));
    QVERIFY2(simroad::uploadThroughTheBootRom(*w, peer, sim, image), qPrintable(output().right(2000)));

    w->ui->actionDebugger->trigger();
    if (!w->ui->menuDebug->isEnabled())
        w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    w->openFileInEditor(dir + "/main.c", true);
    tab = w->findEditor(dir + "/main.c");
    QVERIFY(tab);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), line("total += local[2] + p.a;")), 1);
    QVERIFY2(halt(w->ui->actionStart_Debugging), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, line("total += local[2] + p.a;"));
    // The second call: no value is still zero by chance.
    QVERIFY2(halt(w->ui->actionContinue), qPrintable(output().right(1000)));
}

// Every row against the simulated memory and what the program computed for k = 1.
void TestSimViews::variablesAndRegisters()
{
    const QHash<QString, QString> rows = variableRows();
    // What the program computed and initialised: a wrong address reads
    // another value out of the simulated RAM.
    const struct { const char* name; int size; uint32_t value; } expected[] = {
        {"k", 4, 1},        {"local[0]", 4, 1}, {"local[1]", 4, 2}, {"local[2]", 4, 3}, {"p.a", 4, 2},
        {"p.b", 2, 0xffff}, {"p.c", 1, 0x3c},   {"gp.a", 4, 5},     {"gp.b", 2, 0xfffe}, {"gp.c", 1, 9},
        {"arr[0]", 4, 10},  {"arr[1]", 4, 20},  {"arr[3]", 4, 40},  {"total", 4, 1},     {"calls", 4, 2},
        {"seen", 4, 11}};
    QStringList shown;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        shown << it.key() + "@" + it.value();
    shown.sort();
    for (const auto& e : expected) {
        // A static of the function is listed under the compiler's name for it.
        QString name = e.name;
        if (name == "calls" || name == "seen")
            for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
                if (it.key().startsWith(name + "."))
                    name = it.key();
        QVERIFY2(rows.contains(name), qPrintable(QString(e.name) + " missing: " + shown.join(" ")));
        const uint32_t address = rows.value(name).section('=', 0, 0).toUInt(nullptr, 16);
        const uint32_t value = rows.value(name).section('=', 1).toUInt(nullptr, 16);
        QVERIFY2(address >= SimMcu::RamBase && address < SimMcu::RamBase + SimMcu::RamSize, e.name);
        QVERIFY2(memoryValue(address, e.size) == e.value && value == e.value,
                 qPrintable(QString("%1 at %2 shows %3, RAM holds %4, the program made %5")
                                .arg(name).arg(address, 0, 16).arg(value, 0, 16)
                                .arg(memoryValue(address, e.size), 0, 16).arg(e.value, 0, 16)));
    }

    // Core registers: the context the interrupt service routine saved, the
    // registers the core held at the halt, sp the program's own.
    QCOMPARE(sim.mcu.word(IrqNestAddr), 1u);
    const uint32_t context = sim.mcu.word(IrqNestAddr - 4);
    w->ui->coretable->refresh();
    const QStringList regs = w->ui->coretable->values();
    QCOMPARE(regs.size(), 23);
    static const int number[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 31, -1, -1, -1, 30, 29};
    for (int i = 0; i < 23; ++i) {
        const uint32_t shown = regs[i].toUInt(nullptr, 16);
        if (i < 22)
            QCOMPARE(shown, sim.mcu.word(context + 0x10 + 4 * uint32_t(i)));
        if (number[i] > 0)
            QVERIFY2(shown == sim.mcu.haltRegs[number[i]],
                     qPrintable(QString("register %1 shows %2, the core held %3")
                                    .arg(number[i]).arg(regs[i]).arg(sim.mcu.haltRegs[number[i]], 0, 16)));
    }
    QCOMPARE(regs[18].toUInt(nullptr, 16), sim.mcu.word(IrqPcAddr));
    // work does move s8,sp: fp and sp agree.
    QCOMPARE(regs[22], regs[21]);
}

// Dec shows decimal texts at the next halt and after set var; the base
// buttons convert what is shown.
void TestSimViews::baseAndSetVariable()
{
    tableWindow* view = w->ui->vartable;
    view->decButton->click();
    auto value = [this](const QString& name) { return variableRows().value(name).section('=', 1); };
    QCOMPARE(value("p.c"), QString("60"));
    QVERIFY2(halt(w->ui->actionContinue), qPrintable(output().right(1000)));
    QCOMPARE(value("p.c"), QString("60"));
    QCOMPARE(value("local[2]"), QString("6"));
    QCOMPARE(value("arr[1]"), QString("20"));

    type("set var local[1] 77");
    QCOMPARE(value("local[1]"), QString("77"));
    const uint32_t address = variableRows().value("local[1]").section('=', 0, 0).toUInt(nullptr, 16);
    QCOMPARE(sim.mcu.word(address), 77u);
    view->hexButton->click();
    QCOMPARE(value("local[1]"), QString("4d"));
    QCOMPARE(value("p.c"), QString("3c"));
}

void TestSimViews::largeAggregateOpensOnDemand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<uint>("third");   // what the program put in its element 2
    QTest::newRow("global") << "big" << 40 << 9u;
    QTest::newRow("local of the frame") << "window" << 20 << 7u;
}

// An array of more rows than the view shows open is one closed row that
// nothing reads, so a halt costs the same whatever the program's data; the
// closed row stands at the array's address in RAM (a local's too, not its
// frame offset); a double click opens it, every element read from the MCU.
void TestSimViews::largeAggregateOpensOnDemand()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(uint, third);
    QHash<QString, QString> rows = variableRows();
    QVERIFY2(rows.contains(name) && !rows.contains(name + "[0]"), qPrintable(QStringList(rows.keys()).join(' ')));
    QVERIFY2(rows.value(name).section('=', 1).startsWith(QString("{%1 rows").arg(count)), qPrintable(rows.value(name)));
    const uint32_t base = rows.value(name).section('=', 0, 0).toUInt(nullptr, 16);
    QVERIFY2(base >= SimMcu::RamBase && base < SimMcu::RamBase + SimMcu::RamSize, qPrintable(rows.value(name)));
    // The halt's refresh reads no word of it.
    peer.clearReceived();
    QCOMPARE(w->updateDebugView(), 0);
    w->ui->vartable->setTableType(0);
    for (const QByteArray& command : peer.received().split('\r')) {
        if (!command.startsWith('r'))
            continue;
        const QList<QByteArray> f = command.mid(1).split(' ');
        const uint32_t at = f.value(0).toUInt(nullptr, 16);
        const uint32_t words = f.value(1).toUInt(nullptr, 16);
        QVERIFY2(at + 4 * words <= base || at >= base + 4 * uint32_t(count), command.constData());
    }
    const int row = w->ui->vartable->column(1).indexOf(name);
    QVERIFY(row >= 0);
    emit w->ui->vartable->table->cellDoubleClicked(row, 1);
    rows = variableRows();
    QVERIFY(!rows.contains(name));
    for (int i = 0; i < count; ++i) {
        const QString shown = rows.value(QString("%1[%2]").arg(name).arg(i));
        QCOMPARE(shown.section('=', 0, 0).toUInt(nullptr, 16), base + 4 * uint32_t(i));
        QCOMPARE(shown.section('=', 1).toUInt(nullptr, 16), sim.mcu.word(base + 4 * uint32_t(i)));
    }
    QCOMPARE(rows.value(name + "[2]").section('=', 1).toUInt(nullptr, 16), third);
}

// A packed member across two words reads both; in Dec a signed type's value
// shows signed, an unsigned one unsigned, as p prints them.
void TestSimViews::valuesAsTheirTypes()
{
    tableWindow* view = w->ui->vartable;
    auto value = [this](const QString& name) { return variableRows().value(name).section('=', 1); };
    view->hexButton->click();
    QCOMPARE(value("pk.i").toUInt(nullptr, 16), 0x12345678u);
    QCOMPARE(value("pk.c").toUInt(nullptr, 16), 1u);
    QCOMPARE(value("bf.u").toUInt(nullptr, 16), 5u);
    view->decButton->click();
    QCOMPARE(value("pk.i"), QString::number(0x12345678));
    QCOMPARE(value("neg"), QString("-9"));
    QCOMPARE(value("sc"), QString("-5"));
    QCOMPARE(value("bf.f"), QString("-3"));
    QCOMPARE(value("bf.u"), QString("5"));
    // The view made anew, as a halt makes it.
    view->setTableType(0);
    QCOMPARE(value("neg"), QString("-9"));
    QCOMPARE(value("bf.f"), QString("-3"));
    view->hexButton->click();
    QCOMPARE(value("neg").toUInt(nullptr, 16), 0xfffffff7u);
    QCOMPARE(value("sc").toUInt(nullptr, 16), 0xfbu);
    view->binaryButton->click();
    QCOMPARE(value("bf.f"), QString("11101"));
    view->decButton->click();
    QCOMPARE(value("sc"), QString("-5"));
    view->hexButton->click();

    w->ui->textBrowser->clear();
    type("p neg");
    type("p sc");
    type("p bf.f");
    type("p pk.i");
    const QString printed = output();
    for (const char* line : {"neg = -9", "sc = -5", "bf.f = -3", "pk.i = 305419896"})
        QVERIFY2(printed.contains(line), qPrintable(printed));
}

// Words of the register block in one read, as the MCU holds them.
void TestSimViews::readRegisterWords()
{
    w->ui->textBrowser->clear();
    type("read 1f800700 2");
    const QString expected = QString("addr: 1F800700 count: 2\n  %1\n  %2\n")
                                 .arg(QString::number(sim.mcu.reg(0x1F800700u), 16).toUpper())
                                 .arg(QString::number(sim.mcu.reg(0x1F800704u), 16).toUpper());
    QVERIFY2(output().contains(expected), qPrintable(output() + "\nexpected\n" + expected));
}

// Step In into memset, which the runtime library of the installation holds:
// its source opens from the installation, or the halt says there is none.
void TestSimViews::stepIntoTheRuntime()
{
    const int memsetLine = line("memset(local, 0, sizeof local);");
    QVERIFY2(halt(w->ui->actionStep_Over), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, memsetLine);
    prompts.clear();
    w->ui->textBrowser->clear();
    QVERIFY2(halt(w->ui->actionStep_In), qPrintable(output().right(1000)));
    auto* shown = qobject_cast<KTEditor*>(w->ui->fileTabs->currentWidget());
    QVERIFY(shown);
    QVERIFY2(prompts.records.isEmpty(), qPrintable(prompts.texts().join(", ")));
    if (w->stopLocation.file == "main.c") {
        // No tables for the library: the step went over the call.
        QCOMPARE(shown, tab);
    } else {
        QVERIFY2(QFileInfo(shown->getFileName()).isFile(), qPrintable(shown->getFileName()));
        QVERIFY2(shown->getFileName().startsWith(installDir + "/src/") || output().contains("has no source"),
                 qPrintable(shown->getFileName() + output()));
        QCOMPARE(shown->currentDebugLine(), w->stopLocation.line);
    }
    QVERIFY(!QFile::exists(dir + "/ktinit.c"));
}

// b with a line alone takes the tab on show, not one of the project's
// sources that the window keeps without a tab.
void TestSimViews::breakLineNeedsATabOnShow()
{
    while (w->ui->fileTabs->count() > 0)
        w->ui->fileTabs->removeTab(0);
    const int before = w->breakpoints.size();
    w->ui->textBrowser->clear();
    type("b 12");
    QVERIFY2(output().contains("ERR: b <line> needs a file open in the editor"), qPrintable(output()));
    QCOMPARE(w->breakpoints.size(), before);
    w->showEditor(tab);
}

// Save Project keeps the tables while the sources are as built: p, the
// Variables view and the markers as before; an edited source makes the
// project's reading out of date, and the window says so, while the debugger
// goes on with the program on the MCU.
void TestSimViews::saveProjectInTheSession()
{
    const QVector<int> markers = tab->getBreakpointLines();
    QCOMPARE(markers.size(), 1);
    w->ui->actionSave_Project->trigger();
    w->ui->actionSave_Project->trigger();
    QVERIFY(w->project->isDebugBuild());
    QCOMPARE(tab->getBreakpointLines(), markers);
    w->ui->textBrowser->clear();
    type("p gp.a");
    QVERIFY2(output().contains("gp.a = 5"), qPrintable(output()));

    QVERIFY2(halt(w->ui->actionContinue), qPrintable(output().right(1000)));
    QCOMPARE(w->stopLocation.line, line("total += local[2] + p.a;"));
    QCOMPARE(variableRows().value("local[0]").section('=', 1).toUInt(nullptr, 16), 3u);

    QFile c(dir + "/main.c");
    QVERIFY(c.open(QIODevice::Append));
    c.write("/* edited */\n");
    c.close();
    w->ui->textBrowser->clear();
    w->ui->actionSave_Project->trigger();
    QVERIFY(!w->project->latestReading().debugTablesValid);
    QVERIFY2(output().contains("The debug information is out of date: main.c changed since the last Build Debug"),
             qPrintable(output()));
    QCOMPARE(tab->getBreakpointLines(), markers);
    QVERIFY(w->project->isDebugBuild());
    w->ui->textBrowser->clear();
    type("p gp.a");
    QVERIFY2(output().contains("gp.a = 5"), qPrintable(output()));
}

void TestSimViews::cleanupTestCase()
{
    if (!w)
        return;
    w->on_actionDisconnect_triggered();
    delete w;
}

QTEST_MAIN(TestSimViews)
#include "test_simviews.moc"
