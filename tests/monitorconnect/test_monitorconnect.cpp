// Connect and Disconnect (direct, JTAG, through the Halvo adapter), the
// reconnection, clock and load-speed sequences, the baud probes and search,
// the calibration and the rate scan, through the pseudo-terminal.
#include "monitorrig.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "bootloaderdialog.h"
#include "clockcodes.h"
#include "persona_bootrom.h"
#include "persona_halvo.h"
#include "persona_monitor.h"

namespace {

// Rates the program set on the line whenever a reset request went out,
// without repeats in a row.
struct ResetRates
{
    // A new entry is added when the rate differs from the last one, so the several resets of one
    // try count once, while going back to an earlier rate is listed again (9600, 115200, 9600).
    QList<int> rates;
    QMetaObject::Connection c;
    explicit ResetRates(McuPeer& peer)
    {
        // The lambda keeps a pointer to this object, so a ResetRates must stay where it was built.
        // The line rate is read when the bytes arrive, which ties each request to the rate in
        // force at that moment.
        c = QObject::connect(&peer, &McuPeer::bytesReceived, [this, &peer](const QByteArray& bytes) {
            const int rate = peer.lineRate();
            if (bytes.contains("\x11\x07") && (rates.isEmpty() || rates.last() != rate))
                rates.append(rate);
        });
    }
    // Without the disconnect, a peer that outlives this object would go on calling the lambda with
    // a dangling pointer.
    ~ResetRates() { QObject::disconnect(c); }
};

// Answers a box and meanwhile does what the user would do (reset the MCU).
class ActingAnswerer : public PromptAnswerer
{
public:
    std::function<void()> action;
    // This initializer runs before the constructor body installs the new answerer, so it still
    // sees the former one. Answerers can therefore be nested, as long as they are destroyed in
    // reverse order.
    PromptAnswerer* previous = Prompts::answerer();
    ActingAnswerer() { Prompts::setAnswerer(this); }
    ~ActingAnswerer() override { Prompts::setAnswerer(previous); }
    // The action runs while the program is still held up in its box, so whatever the action
    // schedules on the peer arrives after the box has been answered with Ok. An unset action is
    // skipped.
    QVariant answer(const PromptRecord&) override
    {
        if (action)
            action();
        return int(QMessageBox::Ok);
    }
};

// Builds a clock block of 28 words in which each word is its own index, so a word that adjustClock
// should leave alone can be recognised (word 5 stays "5"). Words 16 and 19 start as FFFFFFFF,
// which shows that they are really replaced, by 1 and 0.
QVector<QString> clockBlock()
{
    QVector<QString> words;
    for (int i = 0; i < 28; ++i)
        words.append(i == 16 || i == 19 ? "FFFFFFFF" : QString::number(i));
    return words;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills
// the table for the test of the same name, which then runs once per row. The tests that talk to a
// line each build their own MonitorRig, so no connection state passes from one to the next.
class TestMonitorConnect : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot first and runs none of the tests if it fails, so a missing
    // TARVIK_INSTALL shows up as one clear failure.
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    // The line carries rates off the standard list (the searches need them).
    void customRatesReachTheLine()
    {
        MonitorRig r;
        MonitorPersona mcu;
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        // These rates are needed further down: findMCUBaudRate steps through 5136 and 10381, the
        // adapter search has to reach 24000, and the calibration measures 40000.
        for (int rate : {5136, 10381, 24000, 40000}) {
            r->setPortRate(rate);
            QCOMPARE(r.peer.lineRate(), rate);
        }
    }

    // --- Connect and Disconnect

    void connectDirect()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        r.peer.setPersona(&mcu);
        r.chooseLine(115200);
        r->on_actionConnect_triggered();
        QVERIFY(r->isPortOpen());
        QCOMPARE(r->ui->sportstatus->text(),
                 QString("UART Connected to %1 : 115200, 8, None, 1, None").arg(r.peer.slavePath()));
        // State 4 means the port is open but the MCU has not been heard yet. The greeting sent
        // below moves it to 1.
        QCOMPARE(r->mcuState, 4);
        QVERIFY(!r->ui->sportconbtn->isEnabled());
        QVERIFY(r->ui->sportdisconbtn->isEnabled());
        QVERIFY(r->ui->actionUpload->isEnabled());
        QVERIFY(r->linkThread.isRunning());
        QCOMPARE(r.peer.lineRate(), 115200);
        QVERIFY(!r.peer.waitForBytes(1, 100)); // nothing sent on a plain UART connect

        r.peer.send("\r\nBootloader V1.12 from MCU\r\n");
        // The greeting arrives asynchronously, hence the retrying compare. The next line compares
        // romVersion without a retry, so the version (2 for "V1.12") has to be set by the time the
        // state becomes 1.
        QTRY_COMPARE(r->mcuState, 1);
        QCOMPARE(r->romVersion, 2);

        r->on_actionDisconnect_triggered();
        QVERIFY(!r->isPortOpen());
        QCOMPARE(r->ui->sportstatus->text(), QString("Disconnected"));
        QCOMPARE(r->mcuState, 0);
        QVERIFY(r->ui->sportconbtn->isEnabled());
        QVERIFY(!r->ui->actionUpload->isEnabled());
        // Disconnect has to end the link thread as well as close the port. The check has no retry,
        // so the thread must have stopped by the time the handler returns.
        QVERIFY(!r->linkThread.isRunning());
        QVERIFY(r.prompts.records.isEmpty());
    }

    void connectOpenError()
    {
        MonitorRig r;
        r.chooseLine(9600);
        r.w->settingsDialog->ui->serialPortInfoListBox->setEditText("/dev/no-such-line");
        // Takes the typed port name into the settings directly, without going through the Apply
        // button.
        r.w->settingsDialog->updateSettings();
        r->on_actionConnect_triggered();
        QCOMPARE(r.prompts.titles(), QStringList{"Error"});
        QCOMPARE(r.prompts.texts(),
                 QStringList{"Cannot open the serial port /dev/no-such-line: No such file or directory"});
        QCOMPARE(r->ui->sportstatus->text(), QString("Open error"));
        QCOMPARE(r->mcuState, 0);
        r->on_actionDisconnect_triggered(); // closed already: still the closed arrangement
        QCOMPARE(r->ui->sportstatus->text(), QString("Disconnected"));
    }

    // A baud rate of 0 (a "Custom" rate left empty) is refused at Apply and
    // at Connect; nothing is opened.
    void baudRateZero_data()
    {
        QTest::addColumn<QString>("typed");
        // Both rows end as the number 0: empty text does not convert to a rate, and "0" is zero
        // already.
        QTest::newRow("empty") << "";
        QTest::newRow("zero") << "0";
    }
    void baudRateZero()
    {
        QFETCH(QString, typed);
        MonitorRig r;
        r.chooseLine(9600);
        SettingsDialog* dialog = r.w->settingsDialog;
        QComboBox* rates = dialog->ui->baudRateBox;
        dialog->show();
        // The entry has to be selected before the text is typed, because selecting an item in an
        // editable combo box overwrites its edit text.
        rates->setCurrentIndex(rates->count() - 1);  // "Custom"
        rates->setEditText(typed);
        dialog->ui->applyButton->click();
        QCOMPARE(r.prompts.titles(), QStringList{"Error"});
        QCOMPARE(r.prompts.texts(), QStringList{SettingsDialog::BaudRateRefusal});
        // A refused Apply leaves the dialog open for correction and the previous settings, 9600,
        // in force.
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->settings().baudRate, 9600);

        dialog->updateSettings();  // as a caller that does not go through Apply
        QCOMPARE(dialog->settings().baudRate, 0);
        r->on_actionConnect_triggered();
        // The list still holds the box from Apply, so the second "Error" is the one from Connect.
        // The zero rate is thus stopped even when the dialog's own check was bypassed.
        QCOMPARE(r.prompts.titles(), (QStringList{"Error", "Error"}));
        QVERIFY(!r->isPortOpen());
        QCOMPARE(r->ui->sportstatus->text(), QString("Open error"));
        QCOMPARE(r->mcuState, 0);
    }

    // Disconnect in state 0 sends nothing, not even the adapter's "q".
    void disconnectInStateZero()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        // With the adapter option ticked, Disconnect from a live connection ends with "q", as the
        // end of halvoSearch shows. Here state 0 alone has to hold it back.
        r->ui->useDebugInterface->setChecked(true);
        r->setMCUState(0);
        r->on_actionDisconnect_triggered();
        QVERIFY(!r.peer.waitForBytes(1, 100));
        QVERIFY(r.prompts.records.isEmpty());
        QVERIFY(!r->isPortOpen());
    }

    void connectJtag()
    {
        MonitorRig r;
        JtagPersona probe;
        r.peer.setPersona(&probe);
        r->setConnectionKind(1);
        r.chooseLine(1500000, true);
        r->on_actionConnect_triggered();
        QVERIFY(r.peer.waitForReceived("\x11\x07"));
        // The whole traffic is one reset request. A plain UART connect sends nothing and waits for
        // the MCU to greet, as connectDirect checks.
        QCOMPARE(r.peer.received(), QByteArray("\x11\x07"));
        QCOMPARE(r->ui->sportstatus->text(),
                 QString("JTAG Connected to %1 : 1500000, 8, None, 1, None").arg(r.peer.slavePath()));
        QTRY_COMPARE(r->mcuState, 1);
        // Over JTAG the ROM state takes monitor commands.
        probe.memory.poke(0x01000000, 0x5a);
        QCOMPARE(r->readMemory("01000000", "1"), QStringList{"5a"});
        QVERIFY(r->enterDebugMode());
        QCOMPARE(r->mcuState, 3);
    }

    // Each row gives the rate the adapter listens at and the rate the search should report. 40000
    // is a rate the search does not try, so that row runs through the whole candidate list.
    void halvoSearch_data()
    {
        QTest::addColumn<int>("adapterRate"); // -1: no adapter, the MCU answers itself
        QTest::addColumn<int>("found");       // 0: never
        QTest::newRow("already at 9600") << 9600 << 9600;
        QTest::newRow("at 38400") << 38400 << 38400;
        QTest::newRow("tenth candidate") << 24000 << 24000;
        QTest::newRow("never at 40000") << 40000 << 0;
        QTest::newRow("the MCU without adapter") << -1 << 0;
    }
    void halvoSearch()
    {
        QFETCH(int, adapterRate);
        QFETCH(int, found);
        MonitorRig r;
        HalvoPersona halvo(adapterRate);
        MonitorPersona mcu(2);
        if (adapterRate > 0)
            r.peer.setPersona(&halvo);
        else
            r.peer.setPersona(&mcu);
        r->ui->useDebugInterface->setChecked(true);
        r.chooseLine(115200);
        // Must exist before Connect is triggered, since the search runs inside that call and its
        // first requests would otherwise be missed.
        ResetRates resets(r.peer);
        r->on_actionConnect_triggered();
        if (!found) {
            // Nothing to talk to: the port closes, Connect is offered again
            // and the output pane says why.
            QCOMPARE(r->ui->sportstatus->text(), QString("Halvo connection baud rate not match"));
            QCOMPARE(r->mcuState, 0);
            QVERIFY(!r->isPortOpen());
            QVERIFY(r->ui->sportconbtn->isEnabled());
            QVERIFY(!r->ui->sportdisconbtn->isEnabled());
            QVERIFY(!r->ui->actionUpload->isEnabled());
            QCOMPARE(r.prompts.titles(), QStringList());
            if (adapterRate > 0) {
                // ResetRates drops repeats in a row, so a candidate that is itself 9600 merges
                // with the 9600 tries beside it and does not lengthen the list. A change to the
                // candidates or their order changes this count.
                QCOMPARE(resets.rates.size(), 47); // each candidate, then 9600 (9600, 115200, 9600, 38400 ...)
                // The adapter must not have taken in a command or a quit, since no try was made at
                // its rate.
                QVERIFY(halvo.lines.isEmpty());
                QCOMPARE(halvo.quits, 0);
                QVERIFY2(r.output().contains("ERR: Connect: no Halvo adapter answered on " + r.peer.slavePath()
                                             + " at any rate it may listen at (9600 to 38400 and the "
                                               "serial settings' rates): reset the Halvo adapter"),
                         qPrintable(r.output()));
            } else {
                QCOMPARE(mcu.resets, 2); // the first try's two resets: it greeted
                QVERIFY2(r.output().contains("ERR: Connect: the MCU answers on " + r.peer.slavePath()
                                             + " without the Halvo adapter: untick \"Use Debug Interface\""),
                         qPrintable(r.output()));
            }
            return;
        }
        QVERIFY(r->isPortOpen());
        // The line is printed for the rate that answered and not for each candidate, hence exactly
        // one.
        QCOMPARE(r.output().count("detect Halvo baudrate at "), 1);
        QVERIFY(r.output().contains("detect Halvo baudrate at " + QString::number(found) + "\n"));
        // The command is "b" followed by the new rate in hexadecimal: 0x1c200 is 115200. The
        // adapter found at its own rate is thereby moved to the rate chosen in the settings, and
        // the line follows it.
        QVERIFY(halvo.lines.contains("b1c200"));
        QCOMPARE(halvo.listenRate(), 115200);
        QCOMPARE(r.peer.lineRate(), 115200);
        // Finding the adapter says nothing about the MCU, so the state is still the one that waits
        // for a greeting.
        QCOMPARE(r->mcuState, 4);
        // The adapter's greeting got the UART-limit answer.
        QTRY_VERIFY(halvo.lines.contains("c800 60"));
        r->on_actionDisconnect_triggered();
        // (The line falls back to its first rate on the close, before the peer reads.)
        QTRY_VERIFY_WITH_TIMEOUT(r.peer.received().endsWith("q"), McuPeer::ArrivalBoundMs);
        QVERIFY(r.prompts.records.isEmpty());
    }

    // Behind the adapter the MCU's monitor answers as if connected directly.
    void mcuBehindHalvo()
    {
        MonitorRig r;
        HalvoPersona halvo(9600);
        MonitorPersona mcu(2);
        // The target is set before the persona goes on the line, so the adapter already has an MCU
        // behind it when Connect starts.
        halvo.setTarget(&mcu);
        r.peer.setPersona(&halvo);
        r->ui->useDebugInterface->setChecked(true);
        r.chooseLine(38400);
        r->on_actionConnect_triggered();
        // 9600 was where the adapter was found, and the connect moved it to the rate of the
        // settings.
        QCOMPARE(halvo.listenRate(), 38400);
        // State and ROM version are set by hand, because this test does not wait for a greeting
        // that would set them.
        r->setMCUState(1);
        r->romVersion = 2;
        mcu.memory.poke(0x01000000, 0xbeef);
        QCOMPARE(r->readMemory("01000000", "1"), QStringList{"beef"});
        QVERIFY(r->writeMemory("01000004", "cafe"));
        QCOMPARE(mcu.memory.read(0x01000004), 0xcafeu);
        // The commands reach the MCU unchanged by the adapter. The number after the address is the
        // count of words, which writeMemory fills in as 1 for a single value.
        QCOMPARE(mcu.lines, QList<QByteArray>({"r01000000 1", "w01000004 1 cafe"}));
    }

    void reconnectKeepsTheState()
    {
        MonitorRig r;
        MonitorPersona mcu;
        r.peer.setPersona(&mcu);
        r.chooseLine(9600);
        r->on_actionConnect_triggered();
        r->setMCUState(1);
        r->reconnectAt(38400);
        // A first connect would leave state 4 until the MCU greets. Reconnecting at another rate
        // keeps state 1, so a sequence that changes the rate can go on at once.
        QCOMPARE(r->mcuState, 1);
        QVERIFY(r->isPortOpen());
        QCOMPARE(r.peer.lineRate(), 38400);
        // Both ends are checked: the rate on the pseudo-terminal and the rate the port object
        // remembers for later use.
        QCOMPARE(r->serialPort->getBaudRate(), 38400);
    }

    void connectionKind()
    {
        MonitorRig r;
        r->setConnectionKind(1);
        QCOMPARE(r->loadDialog->speedBox->currentText(), QString("1500000"));
        // isHidden() reports the label's own flag, whereas isVisible() would be false anyway while
        // the dialog around it is not shown.
        QVERIFY(r->loadDialog->speedLabel->isHidden());
        QCOMPARE(r->connectionKind, 1);
        r.useProject("D6");
        r->setConnectionKind(0);
        QVERIFY(!r->loadDialog->speedLabel->isHidden());
        r.useProject("Y5"); // loads at the link's rate, which the row shows
        r->setConnectionKind(0);
        QVERIFY(!r->loadDialog->speedLabel->isHidden());
    }

    void checkPortKind()
    {
        MonitorRig r;
        MonitorPersona mcu;
        r.peer.setPersona(&mcu);
        QVERIFY(r->checkPortKind()); // closed: nothing
        QCOMPARE(r->ui->sportstatus->text(), QString("Disconnected"));
        r.chooseLine(9600);
        r->on_actionConnect_triggered();
        // The field is set directly, so that the kind the project wants can differ from the kind
        // the open port has, with nothing else reacting to the change.
        r->connectionKind = 0;
        QVERIFY(r->checkPortKind());
        QVERIFY(r->isPortOpen());
        r->connectionKind = 1; // the project says JTAG, the port is a UART
        // The result is true in all three cases, so it does not tell a caller that the port was
        // closed. That shows in isPortOpen() and in the state going to 0.
        QVERIFY(r->checkPortKind());
        QVERIFY(!r->isPortOpen());
        QCOMPARE(r->mcuState, 0);
    }

    // --- clock frequency and load speed

    void clockOverBootRom_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<int>("mhz");
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<int>("rate");
        QTest::newRow("T5 12") << "T5" << 12 << QByteArray("200") << 38400;
        QTest::newRow("T4 12") << "T4" << 12 << QByteArray("2000") << 38400;
        QTest::newRow("D6 6") << "D6" << 6 << QByteArray("1000") << 19200;
        QTest::newRow("Y6 12") << "Y6" << 12 << QByteArray("1000") << 19200;
    }
    void clockOverBootRom()
    {
        QFETCH(QString, tech);
        QFETCH(int, mhz);
        QFETCH(QByteArray, word);
        QFETCH(int, rate);
        MonitorRig r;
        BootRomPersona rom;
        // Tells the persona which rate it changes to when this word is written. If the program did
        // not follow to the same rate, the two would lose each other.
        rom.clockRates = {{QString::fromLatin1(word), rate}};
        rom.setRate(9600);
        r.peer.setPersona(&rom);
        r.useProject(tech);
        r.chooseLine(9600);
        r->on_actionConnect_triggered();
        r->setMCUState(1);
        r->romVersion = 1;
        r->setClockFrequency(mhz, QString());
        // The first "1" is the menu choice and 1f800702 the address, as the persona's record on
        // the next line separates them. The word follows on its own line, and an empty line ends
        // the entry.
        QCOMPARE(r.peer.received(), "11f800702\n" + word + "\n\n");
        QCOMPARE(rom.choices, QList<QByteArray>{"1 1f800702 " + word});
        QCOMPARE(r.peer.lineRate(), rate);
        QCOMPARE(r->serialPort->getBaudRate(), rate);
        QCOMPARE(r->mcuState, 1);
        // The sequence has to leave the menu wait at 6 and the output switched on.
        // silentClockSequences demands the same after a failure.
        QCOMPARE(r->romMenuWait, 6);
        QVERIFY(r->sportOutput);
        QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));
    }

    // The permitted set depends on the chip: 3 is refused on Y5 but allowed on D6, and 24 the
    // other way round. A refusal is a message in the output pane, with nothing sent.
    void clockRefused_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<int>("mhz");
        QTest::addColumn<QString>("message");
        QTest::newRow("3 on Y5") << "Y5" << 3 << "Clock Freq has to be 6, 12, or 24 (MHz)";
        QTest::newRow("24 on D6") << "D6" << 24 << "Clock Freq has to be 3, 6, or 12 (MHz)";
        QTest::newRow("5 on Y7") << "Y7" << 5 << "Clock Freq has to be 6, 12, or 24 (MHz)";
    }
    void clockRefused()
    {
        QFETCH(QString, tech);
        QFETCH(int, mhz);
        QFETCH(QString, message);
        MonitorRig r;
        MonitorPersona mcu;
        QVERIFY(r.attach(&mcu, 1, 1));
        r.useProject(tech);
        r->setClockFrequency(mhz, QString());
        QVERIFY(r.output().contains(message));
        QVERIFY(!r.peer.waitForBytes(1, 100));
    }

    void clockAndSpeedOverMonitor()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 2));
        r.useProject("T4");
        r->setClockFrequency(6, QString());
        // ROM version 2 takes the clock change as a single monitor write, where the boot ROM needs
        // the menu dialogue of clockOverBootRom.
        QCOMPARE(mcu.lines, QList<QByteArray>{"w1f800702 1 1000"});
        QCOMPARE(r.peer.lineRate(), 115200);
        r.useProject("Y6", 24);
        // Drops the clock command recorded above, so that the next compare sees the load-speed
        // writes alone.
        mcu.lines.clear();
        r->setLoadSpeed(1500000);
        r->setLoadSpeed(115200);
        // The divisors are hexadecimal and fit twice the clock over the rate, cut to a whole
        // number. At 24 MHz, 48000000 / 1500000 is 32, or 0x20, and 48000000 / 115200 is 416.67,
        // cut to 416, or 0x1a0.
        QCOMPARE(mcu.lines, QList<QByteArray>({"w1f800007 1 20", "w1f800007 1 1a0"}));
    }

    void loadSpeedRefused()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 1));
        r.useProject("T4");
        r->setLoadSpeed(115200);
        QVERIFY(r.output().contains("Load Speed Not Supported, use 9600, 19200 or 38400"));
        // Clears the first refusal, otherwise the same text would satisfy the second check as
        // well.
        r->ui->textBrowser->clear();
        r->setLoadSpeed(57600); // no clock gives it
        QVERIFY(r.output().contains("Load Speed Not Supported, use 9600, 19200 or 38400"));
        QVERIFY(!r.peer.waitForBytes(1, 100));
        // In a state that cannot take commands both calls answer with a box instead of a line in
        // the output pane, one box per call.
        r->setMCUState(2);
        r->setLoadSpeed(9600);
        r->setClockFrequency(3, QString());
        QCOMPARE(r.prompts.titles(), QStringList({"MCU not ready", "MCU not ready"}));
        QVERIFY(!r.peer.waitForBytes(1, 100));
    }

    // With a divisor the divisor register is written first, then the clock.
    void loadSpeedWithDivisorOverBootRom()
    {
        MonitorRig r;
        BootRomPersona rom;
        rom.setRate(9600);
        r.peer.setPersona(&rom);
        r.useProject("T4");
        r.chooseLine(9600);
        r->on_actionConnect_triggered();
        r->setMCUState(1);
        r->romVersion = 1;
        r->brp = "55";
        r->setLoadSpeed(19200);
        // On T4 the rate 19200 is reached through the clock: 1000 is the word that
        // clockAndSpeedOverMonitor gets for 6 MHz. The divisor text is passed on as it stands.
        QCOMPARE(rom.choices, QList<QByteArray>({"1 1f800007 55", "1 1f800702 1000"}));
        QCOMPARE(r.peer.lineRate(), 19200);
        QCOMPARE(r->romMenuWait, 6);
    }

    void loadSpeedByDivisorOverBootRom()
    {
        MonitorRig r;
        BootRomPersona rom;
        rom.setRate(9600);
        // The persona is told its clock because here the rate follows from the divisor and the
        // clock together.
        rom.mcuFreqMHz = 24;
        r.peer.setPersona(&rom);
        r.useProject("Y6", 24);
        r.chooseLine(9600);
        r->on_actionConnect_triggered();
        r->setMCUState(1);
        r->romVersion = 1;
        r->setLoadSpeed(115200);
        // The traffic holds a single register entry, the divisor. The clock register is left
        // alone, unlike in the T4 case above.
        QCOMPARE(r.peer.received(), QByteArray("11f800007\n1a0\n\n"));
        QCOMPARE(r.peer.lineRate(), 115200);
        QCOMPARE(r->serialPort->getBaudRate(), 115200);
        QCOMPARE(r->romMenuWait, 6);
        QVERIFY(r->sportOutput);
        QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));
    }

    void silentClockSequences()
    {
        MonitorRig r;
        BootRomPersona rom;
        QVERIFY(r.attach(&rom, 1, 1, 9600));
        r.peer.setSilent(true);
        // Bounds the wait for a reply, so that a silent MCU does not hold the test up for the
        // normal time.
        r->replyWaitMs = MonitorRig::SilentBoundMs;
        r.useProject("Y6");
        QElapsedTimer t;
        t.start();
        r->setLoadSpeed(115200);
        QVERIFY(r.output().contains("MCU baudrate adjust fail 0"));
        // The change of project selects the other sequence: Y6 gets its load speed through the
        // divisor, while this call on T4 changes the clock.
        r.useProject("T4");
        r->setClockFrequency(6, QString());
        QVERIFY(r.output().contains("MCU clock adjust fail 4"));
        // Two sequences, one reply wait each: a sequence has to give up at the first missing
        // answer and not wait again at every later step.
        QVERIFY(t.elapsed() < 2 * MonitorRig::SilentBoundMs + MonitorRig::BusySlackMs);
        QCOMPARE(r->romMenuWait, 6);
        QVERIFY(r->sportOutput);
    }

    // --- baud probes and search

    void findMcuBaudRate()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        mcu.setRateWindow(9000, 9900);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        ResetRates resets(r.peer);
        // The result is the middle of the two edges found: (9013 + 9871) / 2 = 9442. The persona
        // answers between 9000 and 9900.
        QCOMPARE(r->findMCUBaudRate(4800, 115200), 9442);
        // Steps of 7 percent, cut to whole numbers: 4800 * 1.07 = 5136, then 5495, and so on until
        // 9438 falls inside the window.
        const QList<int> coarse{4800, 5136, 5495, 5879, 6290, 6730, 7201, 7705, 8244, 8821, 9438};
        // The lower edge is sought from 10 percent below the hit, 9438 * 0.9 = 8494, going up by 1
        // percent (8578, 8663) until 9013 answers.
        const QList<int> lower{8494, 8578, 8663, 8749, 8836, 8924, 9013};
        // The upper edge is sought from 10 percent above the hit, 9438 * 1.1 = 10381, going down
        // by 1 percent until 9871 answers.
        const QList<int> upper{10381, 10277, 10174, 10072, 9971, 9871};
        QCOMPARE(resets.rates, coarse + lower + upper);
        QVERIFY(r.output().contains("BaudRate is 9442"));
        // With the bounds reversed there is nothing to step through. The result is 9600, and the
        // next line shows that no reset went out.
        QCOMPARE(r->findMCUBaudRate(115200, 4800), 9600);
        QCOMPARE(resets.rates.size(), coarse.size() + lower.size() + upper.size());
    }

    // A lower bound the 7 % step cannot grow no longer loops for ever.
    void findMcuBaudRateFromTinyBound()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        r.peer.setSilent(true);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        // 1 * 1.07 cut to a whole number is 1 again, and the same holds for each start up to 14
        // (14.98 becomes 14). The search has to end all the same and falls back to 9600.
        QCOMPARE(r->findMCUBaudRate(1, 8), 9600);
    }

    void probes()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        QVERIFY(r->probeMCUBaudVersion(9600));
        QCOMPARE(mcu.resets, 3);
        QVERIFY(r->probeMCUBaudMarker(9600));
        QVERIFY(r.output().contains("test 9600"));
        QVERIFY(r.output().contains("return 6 9600"));
        // Only the greeting, one marker byte: counts as two.
        mcu.setGreeting("hello from MCU\r\n");
        int markers = 0;
        // Replaces the MCU's marker reply by a lone marker byte the first time and by nothing
        // afterwards. Other output passes unchanged, so the greeting still arrives.
        r.peer.setOutputFilter([&markers](const QByteArray& b) {
            if (b != "\x06\x06\xa5\xa5")
                return b;
            return QByteArray(markers++ == 0 ? "\xa5" : "");
        });
        QVERIFY(r->probeMCUBaudMarker(19200));
        QVERIFY(r.output().contains("return 2 19200"));
        // From here on each reply is turned into noise, which neither probe may take for an MCU.
        r.peer.setOutputFilter([](const QByteArray&) { return QByteArray("noise\r\n"); });
        QVERIFY(!r->probeMCUBaudVersion(9600));
        QVERIFY(!r->probeMCUBaudMarker(9600));
        QVERIFY(r->getSPortBuf().startsWith("noise")); // only what came during the probe
    }

    // --- calibration

    void clockCodes()
    {
        // Values between two codes share one: 3 gives the same code as 4, and 17 the same as 16.
        QCOMPARE(toClockCode(3), 4);
        QCOMPARE(toClockCode(33), 10);
        QCOMPARE(toClockCode(17), 2);
        QCOMPARE(toClockCode(16), 2);
        QCOMPARE(toClockCode(4), 4);
        QCOMPARE(toClockCode(10), 1);
        // The trim is limited on both sides: 9 is held at 7 and -20 at 15. Negative values take
        // the upper half of the range, starting with 8 for -1.
        QCOMPARE(toTrimCode(9), 7);
        QCOMPARE(toTrimCode(0), 0);
        QCOMPARE(toTrimCode(-1), 8);
        QCOMPARE(toTrimCode(-20), 15);
    }

    // The line names the clock set (the nominal one of the divider) and the
    // rate that the divisor, worked out for 32 MHz, gives at that clock.
    void adjustClock_data()
    {
        // The reported rate is the target 38400 scaled by the clock over 32 MHz: 8 MHz gives 9600,
        // 25.6 MHz gives 30720 and 128 MHz gives 153600.
        QTest::addColumn<int>("measured");
        QTest::addColumn<QString>("clockWord");
        QTest::addColumn<QString>("line");
        QTest::newRow("9600") << 9600 << "200" << "Adjusted MCU clock to 8Mhz, baudrate to 9600";
        QTest::newRow("36000") << 36000 << "1400" << "Adjusted MCU clock to 32Mhz, baudrate to 38400";
        QTest::newRow("43000") << 43000 << "9400" << "Adjusted MCU clock to 32Mhz, baudrate to 38400";
        QTest::newRow("40000") << 40000 << "400" << "Adjusted MCU clock to 32Mhz, baudrate to 38400";
        QTest::newRow("153600") << 153600 << "400" << "Adjusted MCU clock to 128Mhz, baudrate to 153600";
        QTest::newRow("28800") << 28800 << "1400" << "Adjusted MCU clock to 25.6Mhz, baudrate to 30720";
    }
    void adjustClock()
    {
        QFETCH(int, measured);
        QFETCH(QString, clockWord);
        QFETCH(QString, line);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        // The return value is 0 here and also in adjustClockOutOfRange, so the outcome has to be
        // read from the output pane and from the MCU's memory.
        QCOMPARE(r->adjustClock(38400, measured, clockBlock()), 0);
        // The MCU is still talking at the measured rate, so the line has to be set to it before
        // any command can get through.
        QCOMPARE(r.peer.lineRate(), measured);
        QVERIFY2(r.output().contains(line), qPrintable(r.output()));
        QByteArray written;
        // Finds the write of the whole block. 1c is 28 in hexadecimal, the number of words, and
        // the prefix is 13 characters long, which is why mid(13) starts at the first word. If
        // there were several such writes, the last would count.
        for (const QByteArray& line : mcu.lines)
            if (line.startsWith("f10200200 1c "))
                written = line;
        QList<QByteArray> words = written.mid(13).split(' ');
        QCOMPARE(words.size(), 28);
        QCOMPARE(words[16], QByteArray("1"));
        QCOMPARE(words[17], clockWord.toLatin1());
        QCOMPARE(words[18], QByteArray("2000"));
        QCOMPARE(words[19], QByteArray("0"));
        // 0x682 is 1666, which is 2 * 32000000 / 38400 cut to a whole number. It is the same in
        // each row because it does not depend on the measured rate.
        QCOMPARE(words[24], QByteArray("682"));
        QCOMPARE(words[5], QByteArray("5"));
        // Word 17 lies at 10200200 + 4 * 17 = 10200244, so this confirms that the command really
        // reached the memory.
        QCOMPARE(mcu.memory.read(0x10200244), clockWord.toUInt(nullptr, 16));
        QVERIFY(mcu.lines.contains("w1F800b07 1 A5"));
        QCOMPARE(mcu.memory.read(McuMemory::ControlWord) & 0x40, 0u); // writing disabled again
    }

    void adjustClockOutOfRange_data()
    {
        // Eight times the target (307200) is refused, while four times (153600) is still accepted
        // in adjustClock. Zeros on either side are refused too, before anything is sent.
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("measured");
        QTest::newRow("measured 307200") << 38400 << 307200;
        QTest::newRow("measured above") << 38400 << 1000000;
        QTest::newRow("target 0") << 0 << 9600;
        QTest::newRow("measured 0") << 38400 << 0;
    }
    void adjustClockOutOfRange()
    {
        QFETCH(int, target);
        QFETCH(int, measured);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        QCOMPARE(r->adjustClock(target, measured, clockBlock()), 0);
        QVERIFY(r.output().contains("Adjust MCU clock failed"));
        QVERIFY(!r.peer.waitForBytes(1, 100));
    }

    void calibrate()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        // The window is centred on 40000. The edges 10 percent below and above, 36000 and 44000,
        // both answer at once, and their middle is 40000 again.
        mcu.setRateWindow(36000, 44000);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        // Each word in memory holds its index, so the words that the calibration should carry over
        // can be told from those it replaces.
        for (int i = 0; i < 28; ++i)
            mcu.memory.poke(0x10200200 + 4 * i, quint32(i));
        mcu.memory.poke(McuMemory::ControlWord, 0);
        r->calibrateBaudRate(40000, 60000);
        QVERIFY2(r.output().contains("baudrate is 40000"), qPrintable(r.output()));
        QVERIFY(r.output().contains("Adjusted MCU clock to 32Mhz, baudrate to 38400"));
        // The same word as the 40000 row of adjustClock_data: the calibration passes its measured
        // rate on to that step.
        QCOMPARE(mcu.memory.read(0x10200244), 0x400u);
        QCOMPARE(mcu.memory.read(0x10200248), 0x2000u);
        QCOMPARE(mcu.memory.read(0x10200260), 0x682u);
        QCOMPARE(mcu.memory.read(0x10200214), 5u); // the rest as read
        QCOMPARE(mcu.memory.read(McuMemory::ControlWord) & 0x40, 0u);
        const int erases = int(std::count_if(mcu.lines.begin(), mcu.lines.end(),
                                             [](const QByteArray& l) { return l.startsWith("e1020"); }));
        QCOMPARE(erases, 2);
    }

    // An erase that does not complete: the block is not written back and no
    // success is reported.
    void calibrateEraseFails()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        mcu.setRateWindow(36000, 44000);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        // Swallows the reply that reports a finished erase and lets the rest through, so
        // everything up to the erase goes as normal.
        r.peer.setOutputFilter([](const QByteArray& b) { return b == "\x08\x08" ? QByteArray() : b; });
        r->calibrateBaudRate(40000, 60000);
        QVERIFY2(r.output().trimmed().endsWith("ERR: Calibration failed: the MCU clock block at 10200200 was not erased"),
                 qPrintable(r.output()));
        QVERIFY(!r.output().contains("Adjusted MCU clock"));
        for (const QByteArray& line : mcu.lines)
            QVERIFY(!line.startsWith("f10200200"));
        // The bit has to be cleared on the failing path too, otherwise the block would stay open
        // for writing.
        QCOMPARE(mcu.memory.read(McuMemory::ControlWord) & 0x40, 0u);
    }

    void calibrateFailures()
    {
        MonitorRig r;
        r->calibrateBaudRate(9600, 19200);
        QVERIFY(r.output().contains("Please make sure UART is connected"));
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 2, 9600));
        r->calibrateBaudRate(19200, 9600);
        QVERIFY(r.output().contains("failed to find MCU baudrate"));
        // The block does not come back: nothing is erased.
        r.peer.setOutputFilter([](const QByteArray& b) { return b.startsWith("\x02\x02") ? QByteArray() : b; });
        r->calibrateBaudRate(9600, 9700);
        QVERIFY(r.output().contains("failed to read the MCU clock block at 10200200"));
        // The block has to be read before it is erased, because the words that the calibration
        // does not change exist nowhere else.
        for (const QByteArray& line : mcu.lines)
            QVERIFY(!line.startsWith("e"));
    }

    // --- the rate scan

    void scan_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<int>("found");
        // The scan goes up by 5 percent, cut to whole numbers: 9600, 10080, 10584, 11113. The last
        // is the rate at which the peer gives the proper answer.
        QTest::newRow("greeting at the fourth rate") << QByteArray("hello from MCU\r\n") << 11113;
        QTest::newRow("marker byte only") << QByteArray("\xa5") << 11113;
        QTest::newRow("never") << QByteArray() << 0;
    }
    void scan()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(int, found);
        MonitorRig r;
        // Shortens the wait at each rate. It must stay well above the 20 ms after which the peer
        // answers.
        r->serialPort->scanWaitMs = 150;
        r->serialPort->setSettings(r.peer.slavePath(), 9600, QSerialPort::Data8, QSerialPort::NoParity,
                                   QSerialPort::OneStop, QSerialPort::NoFlowControl);
        ActingAnswerer user;
        QList<int> tried;
        // The scan shows one box per rate, with the line already set to that rate, so this list
        // records the rates in the order tried.
        user.action = [&] {
            tried.append(r.peer.lineRate());
            if (!greeting.isEmpty())
                r.peer.sendLater(20, r.peer.lineRate() == 11113 ? greeting : QByteArray("??\r\n"));
        };
        QCOMPARE(r->serialPort->scanBaudRate(9600), found);
        QVERIFY(!r->isPortOpen());
        if (found) {
            QCOMPARE(tried, QList<int>({9600, 10080, 10584, 11113}));
            QVERIFY(r.output().contains("find baudrate: 11113"));
            QCOMPARE(r->serialPort->getBaudRate(), 11113);
        } else {
            QCOMPARE(tried.size(), 20);
            // The rate is raised once more after the last failed try, so the port is left one step
            // beyond the last rate tested.
            QCOMPARE(r->serialPort->getBaudRate(), int(tried.last() * 1.05));
        }
    }
};

// Provides main() with an application object, which the widgets need. The moc file is included
// below it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestMonitorConnect)
#include "test_monitorconnect.moc"
