// The console's variable and memory commands at a halt on the simulated MCU,
// with names that also read as hexadecimal numbers (a global "acc", a local
// "dec", a global "face") and with addresses outside the memory map. Each
// command either reaches the monitor as a normalised address inside the
// technology's memory or is refused with one line and nothing sent; after
// each, a halt whose Variables view and p still show what the RAM holds.
// Then a read reply that lost its end byte: the next exchanges stay in step.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>

#include "../dbgdata/dwarfvariables.h"
#include "kteditor.h"
#include "prompts.h"
#include "simroad.h"
#include "tablewindow.h"

namespace {

const char* const Source =
    "int acc = 9;\n"
    "int face = 8;\n"
    "volatile int total;\n"
    "long long wide = -81985529216486896LL;\n"
    "\n"
    "int work(int k)\n"
    "{\n"
    "    int dec = k + 4;\n"
    "    acc += 1;\n"
    "    total += dec;\n"
    "    face = total - acc;\n"
    "    wide -= dec;\n"
    "    return total;\n"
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

// The global variables the view and p show, by name.
const char* const Globals[] = {"acc", "face", "total", "wide"};

} // namespace

class TestSimConsole : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    McuPeer peer;
    SimMcuPersona sim{0, 3};
    Tarvik* w = nullptr;
    QString dir;
    QString elf;
    QHash<QString, uint32_t> symbols;
    KTEditor* tab = nullptr;

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    void type(const QString& text)
    {
        w->ui->lineEdit->setText(text);
        QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
    }
    // The commands the monitor got since the last clear, one a line.
    QStringList commandsSent() const
    {
        QStringList commands;
        for (const QByteArray& c : peer.received().split('\r')) {
            const QByteArray trimmed = c.trimmed();
            if (!trimmed.isEmpty())
                commands << QString::fromLatin1(trimmed);
        }
        return commands;
    }
    // Every address of a read or write command the monitor got, in order.
    QStringList addressesSent() const
    {
        QStringList addresses;
        for (const QString& c : commandsSent())
            if (c.startsWith('r') || c.startsWith('w'))
                addresses << c.mid(1).section(' ', 0, 0);
        return addresses;
    }
    // What is wrong in the Variables view and in p of every global against
    // the simulated RAM: empty when all is right.
    QString viewsAgainstRam();
    // A global's value in the simulated RAM, as its type has it.
    qint64 ramValue(const QString& name) const
    {
        const uint32_t at = symbols.value(name);
        return name == "wide" ? qint64(quint64(sim.mcu.word(at)) | quint64(sim.mcu.word(at + 4)) << 32)
                              : qint64(qint32(sim.mcu.word(at)));
    }

private slots:
    void initTestCase();
    void commands_data();
    void commands();
    void setWide_data();
    void setWide();
    void replyWithoutItsEnd();
    void cleanupTestCase();
};

void TestSimConsole::initTestCase()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    w = new Tarvik(qApp);
    w->disableLogOutput();
    dir = tmp.path() + "/hexnames";
    const QString image = simroad::buildOwnProject(*w, tmp.path(), "hexnames", Source);
    QVERIFY2(!image.isEmpty(), qPrintable(output().right(2000)));
    // The linker's own addresses of the globals.
    elf = tmp.path() + "/hexnames.elf";
    QString error = relinkUnstripped(output().split('\n'), elf, dir);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString& line : run("mipsel-linux-gnu-nm", {elf}, &error).split('\n')) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 3)
            symbols.insert(f[2], f[0].toUInt(nullptr, 16));
    }
    for (const char* name : Globals)
        QVERIFY2(symbols.value(name) >= SimMcu::RamBase, name);
    QVERIFY2(simroad::uploadThroughTheBootRom(*w, peer, sim, image), qPrintable(output().right(2000)));

    w->ui->actionDebugger->trigger();
    if (!w->ui->menuDebug->isEnabled())
        w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    w->openFileInEditor(dir + "/main.c", true);
    tab = w->findEditor(dir + "/main.c");
    QVERIFY(tab);
    QCOMPARE(w->addBreakpoint(tab->getFileName(), simroad::lineOf(Source, "face = total - acc;")), 1);
    QVERIFY2(simroad::haltThrough(*w, sim, w->ui->actionStart_Debugging), qPrintable(output().right(1000)));
    w->ui->vartable->decButton->click();
    const QString wrong = viewsAgainstRam();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

QString TestSimConsole::viewsAgainstRam()
{
    QStringList wrong;
    const QStringList names = w->ui->vartable->column(1);
    const QStringList values = w->ui->vartable->values();
    w->ui->textBrowser->clear();
    for (const char* name : Globals) {
        const qint64 ram = ramValue(name);
        const int row = names.indexOf(name);
        if (row < 0 || values.value(row) != QString::number(ram))
            wrong << QString("view %1: %2, RAM %3").arg(name, row < 0 ? "no row" : values.value(row)).arg(ram);
        type(QString("p ") + name);
        if (!output().contains(QString("%1 = %2\n").arg(name).arg(ram)))
            wrong << QString("p %1 printed {%2}, RAM %3").arg(name, output()).arg(ram);
        w->ui->textBrowser->clear();
    }
    // The local at its frame slot.
    const int row = names.indexOf("dec");
    type("p dec");
    const QString printed = output();
    w->ui->textBrowser->clear();
    if (row < 0 || !printed.contains("dec = " + values.value(row) + "\n"))
        wrong << "dec: view " + values.value(row) + ", p {" + printed + "}";
    return wrong.join('\n');
}

void TestSimConsole::commands_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("said");        // a line the output must hold ("" for none)
    QTest::addColumn<QStringList>("watched"); // the watch list after it
    QTest::addColumn<QString>("address");     // an address the monitor must get ("" for none)

    const QString outside = "outside the memory map";
    QTest::newRow("mon add acc: an address outside memory")
        << QStringList{"mon add acc"} << outside << QStringList() << QString();
    QTest::newRow("mon add face") << QStringList{"mon add face"} << outside << QStringList() << QString();
    QTest::newRow("mon add DEC") << QStringList{"mon add DEC"} << outside << QStringList() << QString();
    QTest::newRow("mon add of an address beyond 32 bits")
        << QStringList{"mon add 1000100000"} << "no 32-bit address" << QStringList() << QString();
    QTest::newRow("mon add of a RAM address, upper case and 0x")
        << QStringList{"mon add 0X01000ABC"} << QString() << QStringList{"0X01000ABC"} << "1000abc";
    QTest::newRow("mon add of a 64-bit global") << QStringList{"mon add wide"} << QString() << QStringList{"wide"}
                                                << QString();
    QTest::newRow("mon del of a name never added")
        << QStringList{"mon del acc"} << "acc is not watched" << QStringList() << QString();
    QTest::newRow("mon add then mon del of a RAM address")
        << QStringList{"mon add 1000100", "mon del 1000100"} << QString() << QStringList() << QString();
    QTest::newRow("p acc: the variable") << QStringList{"p acc"} << "acc = " << QStringList() << QString();
    QTest::newRow("p 0xacc: outside memory") << QStringList{"p 0xacc"} << outside << QStringList() << QString();
    QTest::newRow("p 0xface") << QStringList{"p /x 0xface"} << outside << QStringList() << QString();
    QTest::newRow("p of an address in RAM")
        << QStringList{"p 0x01000100"} << QString() << QStringList() << "1000100";
    QTest::newRow("set var acc") << QStringList{"set var acc 12"} << QString() << QStringList() << QString();
    QTest::newRow("set var dec, a local") << QStringList{"set var dec 0x21"} << QString() << QStringList() << QString();
    QTest::newRow("read acc") << QStringList{"read acc"} << outside << QStringList() << QString();
    QTest::newRow("read face 2") << QStringList{"read face 2"} << outside << QStringList() << QString();
    QTest::newRow("read beyond RAM") << QStringList{"read 1002000"} << outside << QStringList() << QString();
}

// Typed at a halt: the monitor gets only normalised addresses inside the
// memory map; a refusal is one line that does not blame the MCU; then a
// halt whose views are right.
void TestSimConsole::commands()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, said);
    QFETCH(QStringList, watched);
    QFETCH(QString, address);
    w->ui->textBrowser->clear();
    peer.clearReceived();
    for (const QString& command : typed)
        type(command);
    const QString printed = output();
    QVERIFY2(said.isEmpty() || printed.contains(said), qPrintable(printed));
    QVERIFY2(!printed.contains("no answer") && !printed.contains("corrupted") && !printed.contains("no response"),
             qPrintable(printed));
    // One line for a refusal.
    if (said.contains("outside") || said.contains("address"))
        QVERIFY2(printed.trimmed().count('\n') <= typed.size(), qPrintable(printed));
    static const QRegularExpression normalised(QStringLiteral("^[0-9a-f]{1,8}$"));
    for (const QString& a : addressesSent()) {
        QVERIFY2(normalised.match(a).hasMatch(), qPrintable(commandsSent().join(" | ")));
        const uint32_t at = a.toUInt(nullptr, 16);
        const bool inMemory = (at >= SimMcu::RamBase && at < SimMcu::RamBase + SimMcu::RamSize)
                              || (at >= SimMcu::FlashBase && at < SimMcu::FlashBase + SimMcu::FlashSize)
                              || at >= SimMcu::PeripheralBase;
        QVERIFY2(inMemory, qPrintable(commandsSent().join(" | ")));
    }
    QVERIFY2(address.isEmpty() || addressesSent().contains(address), qPrintable(commandsSent().join(" | ")));
    QStringList names;
    for (const VariableRecord& v : qAsConst(w->monitoredVars))
        names << v.name;
    QCOMPARE(names, watched);
    if (!watched.isEmpty()) {
        // The watched word as the RAM holds it.
        const QStringList rows = w->ui->vartable->column(1);
        const int row = rows.indexOf(watched.first());
        QVERIFY(row >= 0);
        const qint64 ram = symbols.contains(watched.first()) ? ramValue(watched.first())
                                                              : qint32(sim.mcu.word(address.toUInt(nullptr, 16)));
        QCOMPARE(w->ui->vartable->values().value(row), QString::number(ram));
        type("mon del " + watched.first());
        QVERIFY(w->monitoredVars.isEmpty());
    }
    QVERIFY2(simroad::haltThrough(*w, sim, w->ui->actionContinue), qPrintable(output().right(1000)));
    const QString wrong = viewsAgainstRam();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + "\n" + printed));
}

void TestSimConsole::setWide_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("bits");   // what the RAM holds after it, "" when nothing is written
    QTest::newRow("both words") << "0x123456789abcdef0" << "123456789abcdef0";
    QTest::newRow("the high word cleared") << "0x1F" << "1f";
    QTest::newRow("all 64 bits, decimal") << "18446744073709551615" << "ffffffffffffffff";
    QTest::newRow("above 32 bits, decimal") << "4294967311" << "10000000f";
    QTest::newRow("negative") << "-1" << QString();
}

// set var writes all 8 bytes of a 64-bit variable; the view and p show
// them, and so does the next halt.
void TestSimConsole::setWide()
{
    QFETCH(QString, value);
    QFETCH(QString, bits);
    const uint32_t at = symbols.value("wide");
    const quint64 before = quint64(sim.mcu.word(at)) | quint64(sim.mcu.word(at + 4)) << 32;
    w->ui->textBrowser->clear();
    type("set var wide " + value);
    const quint64 after = quint64(sim.mcu.word(at)) | quint64(sim.mcu.word(at + 4)) << 32;
    if (bits.isEmpty()) {
        QVERIFY2(output().contains("variable value not valid"), qPrintable(output()));
        QCOMPARE(after, before);
    } else {
        QCOMPARE(QString::number(after, 16), bits);
    }
    QString wrong = viewsAgainstRam();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(simroad::haltThrough(*w, sim, w->ui->actionContinue), qPrintable(output().right(1000)));
    wrong = viewsAgainstRam();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// A read reply that lost its end byte on the line: that read is not read
// (p prints no other bytes), and the next exchanges are in step again.
void TestSimConsole::replyWithoutItsEnd()
{
    bool dropped = false;
    peer.setOutputFilter([&dropped](const QByteArray& piece) {
        QByteArray out = piece;
        const int end = out.indexOf("\x03");
        if (!dropped && end >= 0) {
            out.remove(end, 1);
            dropped = true;
        }
        return out;
    });
    w->ui->textBrowser->clear();
    type("p total");
    peer.setOutputFilter(nullptr);
    QVERIFY(dropped);
    const QString printed = output();
    const qint64 total = qint32(sim.mcu.word(symbols.value("total")));
    QVERIFY2(printed.contains("total = not read\n"), qPrintable(printed));
    // Another word next: the rest of the lost answer must not pass for it.
    w->ui->textBrowser->clear();
    type("p acc");
    const qint64 acc = qint32(sim.mcu.word(symbols.value("acc")));
    QVERIFY2(acc != total && output().contains(QString("acc = %1\n").arg(acc)),
             qPrintable(QString("acc %1, total %2 in RAM; ").arg(acc).arg(total) + output()));
    w->ui->textBrowser->clear();
    type("p total");
    QVERIFY2(output().contains(QString("total = %1\n").arg(total)), qPrintable(output()));
    w->ui->textBrowser->clear();
    type("read 1000100");
    QVERIFY2(output().contains("addr: 1000100 value: " + QString::number(sim.mcu.word(0x1000100u), 16).toUpper()),
             qPrintable(output()));
    QVERIFY2(simroad::haltThrough(*w, sim, w->ui->actionContinue), qPrintable(output().right(1000)));
    const QString wrong = viewsAgainstRam();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestSimConsole::cleanupTestCase()
{
    if (!w)
        return;
    w->on_actionDisconnect_triggered();
    delete w;
}

QTEST_MAIN(TestSimConsole)
#include "test_simconsole.moc"
