// The MCU's clock and UART rate: clock frequency and load speed through the
// monitor or the boot-ROM menu, and the calibration of a clock that runs off.
#include "tarvik.h"

#include "clockcodes.h"
#include "halvorun.h"
#include "ktlinkhost.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "linkoperation.h"
#include "loadsteps.h"
#include "ratesteps.h"

#include <QCoreApplication>
#include <QThread>
#include <QtMath>

// The table is indexed by half the divider, so an odd divider takes the entry of the even one
// below it: 16 gives index 6 and code 2. Dividers 4 and 32 reach the table's two ends, and the
// tests before it keep the index inside.
int toClockCode(int divider)
{
    if (divider <= 3)
        return 4;
    if (divider > 32)
        return 10;
    static const int codes[] = {4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8, 11, 10}; // k = 2 .. 16
    return codes[divider / 2 - 2];
}

// Folds a signed step count into 0 to 15, which fits the four bits adjustClock gives it: 0 to 7
// stay as they are, -1 becomes 8, -8 becomes 15, and counts beyond either end are clamped.
int toTrimCode(int steps)
{
    if (steps >= 0)
        return qMin(steps, 7);
    return 7 - qMax(steps, -8);
}

// Works out the clock word and divisor, puts them into its own copy of the block at 10200200 and
// writes that to flash. Every path returns 0, so success or failure shows only in the printed
// text.
int Tarvik::adjustClock(int targetBaud, int measuredBaud, QVector<QString> words)
{
    // Outside these the divider or the divisor has no value: nothing is written.
    if (targetBaud <= 0) {
        printError("Adjust MCU clock failed: target baudrate " + QString::number(targetBaud));
        return 0;
    }
    // A measured rate of 9600 stands for 8 MHz. It gives n 16, clock code 2, m 8000000 and trim 0,
    // so the clock word is 200 in hexadecimal; a targetBaud of 38400 gives the divisor 682.
    const float f = float(double(measuredBaud) / 9600.0 * 8000000.0);
    const double q = 128000000.0 / double(f);
    // A measured rate of 0 makes q infinite, which must not be converted to int; above 153600 q
    // drops below 1. Both leave n at 0 for the refusal below.
    int n = measuredBaud > 0 ? int(q) : 0;
    if (n > 0 && q - n > 0.5)
        ++n;
    if (n <= 0) {
        printError("Adjust MCU clock failed: measured baudrate " + QString::number(measuredBaud) + " out of range");
        return 0;
    }
    const int clockCode = toClockCode(n);
    const int m = 128000000 / n;
    const double ratio = std::log(double(m) / double(f));
    // The two constants are the logarithms of 1/0.95 and 1.05, so t counts steps of 5 % down or up
    // from f to m, and int() drops the fraction.
    const double t = double(f) > m ? ratio / 0.05129329438755058 : ratio / 0.04879016416943205;
    const int trimCode = toTrimCode(int(t));
    const QString clockWord = QString::number(clockCode * 256 + trimCode * 4096, 16);
    const QString divisor = QString::number(64000000 / targetBaud, 16);

    if (!serialPort->isOpen())
        return 0;
    LinkOperation adjust(this, "Adjust MCU clock failed: ");
    setPortRate(measuredBaud);
    pause(30);
    // The acknowledge comes quickly: the wait starts before any pause, else
    // an acknowledge handled during the pause would be missed.
    writeData(QByteArray("\x11\x07\x00", 3), false);
    bool ok = waitMemWriteDone();
    pause(30);
    if (ok) {
        writeData(QByteArray(1, '\0'), false);
        ok = waitMemWriteDone();
        pause(30);
    }
    // Kept apart from ok, because flash writing has to be switched off again once it was switched
    // on, even if a later write fails.
    const bool on = ok && enableFlashWrite();
    ok = on && writeMemory("1F800b07", "A5");
    for (int i = 0; i < words.size(); ++i) {
        const QString address = QString::number(0x10200200u + 4u * quint32(i), 16);
        // Index 16 is address 10200240 and index 24 is 10200260. The named addresses are tested
        // first, so the range test for 18 to 27 changes only the other words there, and only those
        // that are all ones.
        if (address == "10200240") {
            if (words[i] == "FFFFFFFF")
                words[i] = "1";
        } else if (address == "10200244") {
            words[i] = clockWord;
        } else if (address == "10200248") {
            words[i] = "2000";
        } else if (address == "10200260") {
            words[i] = divisor;
        } else if (i >= 18 && i <= 27 && words[i] == "FFFFFFFF") {
            words[i] = "0";
        }
    }
    if (ok) {
        writeFlashBlock("10200200", words, false);
        ok = primitiveOk;
    }
    if (on) {
        LinkCleanup cleanup(this);  // tried once even after a missing answer
        // The call stands before the && so that a false ok cannot skip it.
        ok = disableFlashWrite() && ok;
    }
    if (!ok) {
        adjust.fail("the MCU did not take the clock block");
        return 0;
    }
    // The divisor is worked out for a 32 MHz clock: the rate scales with the clock set.
    const qint64 rate = qint64(targetBaud) * m / 32000000;
    printOutput("Adjusted MCU clock to " + QString::number(m / 1e6, 'g', 4) + "Mhz, baudrate to "
                + QString::number(rate));
    return 0;
}

namespace {

// Clock word and link rate of a frequency, by technology; false when refused.
bool clockFor(int tech, int mhz, QString& word, int& rate)
{
    struct Row { int mhz; const char* word; int rate; };
    static const Row t4[] = {{3, "0", 9600}, {6, "1000", 19200}, {12, "2000", 38400}};
    static const Row t5[] = {{3, "0", 9600}, {6, "100", 19200}, {12, "200", 38400}};
    static const Row y[] = {{6, "0", 9600}, {12, "1000", 19200}, {24, "2000", 38400}};
    // The rates are 3200 baud per MHz in t4 and t5 but 1600 in y, so 12 MHz means 38400 or 19200.
    // When no row matches, word and rate stay untouched.
    const Row* rows = tech == 1 ? t5 : tech >= 3 ? y : t4;
    for (int i = 0; i < 3; ++i) {
        if (rows[i].mhz == mhz) {
            word = rows[i].word;
            rate = rows[i].rate;
            return true;
        }
    }
    return false;
}

} // namespace

void Tarvik::setClockFrequency(int mhz, QString brp)
{
    const QString adapterRefusal = HalvoRun::resetRequestRefusal(*this, "Clock setting");
    if (!adapterRefusal.isEmpty()) {
        printError(adapterRefusal);
        return;
    }
    if (!requireROMState() || !requireProject())
        return;
    LinkOperation setting(this, "Clock setting failed: ");
    const int tech = linkTechIndex(this);
    QString word;
    int rate = 0;
    if (!clockFor(tech, mhz, word, rate)) {
        printOutput(tech >= 3 ? "\rClock Freq has to be 6, 12, or 24 (MHz)" : "\rClock Freq has to be 3, 6, or 12 (MHz)");
        return;
    }
    // Here both values go by memory writes, and a failed brp write leaves the clock word
    // unwritten.
    if (romVersion >= 2) {
        if (!brp.isEmpty() && !writeMemory("1f800007", brp))
            return;
        writeMemory("1f800702", word);
        return;
    }

    // A menu step that fails ends the sequence with its message.
    int step = 0;
    const auto menuStep = [this, &step](int wait, const QString& text, const char* signal) {
        ++step;
        if (romMenuStep(wait, text, signal))
            return true;
        printError("MCU clock adjust fail " + QString::number(step));
        romMenuWait = 6;
        sportOutput = true;
        return false;
    };
    sportOutput = false;
    if (!brp.isEmpty()) {
        if (!menuStep(2, "1", SIGNAL(romMenuAddrReady())) || !menuStep(3, "1f800007\n", SIGNAL(romMenuValueReady()))
            || !menuStep(1, brp + "\n", SIGNAL(romMenuChoiceReady())))
            return;
    } else {
        // Skips the numbers of the three brp steps, so a failure in the clock write reads 4 to 6
        // whether or not brp was given.
        step = 3;
    }
    // The third step waits for romMenuClockReady, not the choice prompt, since the new clock
    // changes the link's rate: the port must follow first, and the empty line sent afterwards
    // brings the choice prompt.
    if (!menuStep(2, "1", SIGNAL(romMenuAddrReady())) || !menuStep(3, "1f800702\n", SIGNAL(romMenuValueReady()))
        || !menuStep(5, word + "\n", SIGNAL(romMenuClockReady())))
        return;
    reconnectAt(rate);
    // The Connect inside reconnectAt has set this to true, but the menu exchange is not over yet.
    sportOutput = false;
    pause(1);
    if (!menuStep(1, "\n", SIGNAL(romMenuChoiceReady())))
        return;
    romMenuWait = 6;
    sportOutput = true;
}

const QVector<int>& LoadSteps::clockLoadSpeeds()
{
    // 3200 baud per MHz of the clocks 3, 6 and 12 MHz; no clock gives 57600.
    static const QVector<int> speeds = {9600, 19200, 38400};
    return speeds;
}

QString LoadSteps::loadSpeedRefusal(int tech, int speed, int lineRate)
{
    // The line's present rate passes even if no clock gives it: with lineRate 57600 a speed of
    // 57600 is accepted, while with lineRate 0 only the listed speeds pass.
    if (tech <= 2 && (speed != lineRate || speed <= 0) && !clockLoadSpeeds().contains(speed))
        return "Load Speed Not Supported, use 9600, 19200 or 38400";
    if (speed <= 0)
        return "Load Speed Not Supported, use the rate the MCU is connected at";
    return QString();
}

void Tarvik::setLoadSpeed(int speed)
{
    const QString adapterRefusal = HalvoRun::resetRequestRefusal(*this, "Load speed setting");
    if (!adapterRefusal.isEmpty()) {
        printError(adapterRefusal);
        return;
    }
    if (!requireROMState() || !requireProject())
        return;
    LinkOperation setting(this, "Load speed setting failed: ");
    const int tech = linkTechIndex(this);
    // A lineRate of 0 shuts out the exception for the present rate, as the clock is worked out
    // from the speed: 19200 / 3200 asks for 6 MHz.
    const QString refusal = LoadSteps::loadSpeedRefusal(tech, speed, 0);
    if (!refusal.isEmpty()) {
        printError(refusal);
        return;
    }
    if (tech <= 2) {
        // The clock gives the rate: 3200 baud per MHz.
        setClockFrequency(speed / 3200, brp);
        return;
    }
    // Twice the project's frequency in Hz over the speed, truncated: 48 MHz at 38400 gives 2500,
    // sent as 9c4.
    const QString divisor = QString::number(qint64(2.0 * project->getMcuFreq() * 1000000.0 / speed), 16);
    if (romVersion >= 2) {
        writeMemory("1f800007", divisor);
        return;
    }
    const auto failed = [this](const char* text) {
        printError(text);
        romMenuWait = 6;
        sportOutput = true;
    };
    sportOutput = false;
    if (!romMenuStep(2, "1", SIGNAL(romMenuAddrReady())))
        return failed("MCU baudrate adjust fail 0");
    if (!romMenuStep(3, "1f800007\n", SIGNAL(romMenuValueReady())))
        return failed("MCU baudrate adjust fail 1");
    if (!romMenuStep(5, divisor + "\n", SIGNAL(romMenuClockReady())))
        return failed("MCU baudrate adjust fail 2");
    reconnectAt(speed);
    sportOutput = false;
    pause(100);
    if (!romMenuStep(1, "\n", SIGNAL(romMenuChoiceReady())))
        return failed("MCU baudrate adjust fail 6");
    romMenuWait = 6;
    sportOutput = true;
}

namespace {

// The first rate from `from` (stepping by 7 %) below `to` at which the probe answers; 0 for none.
template <typename Probe>
int firstAnswering(Tarvik* w, int from, int to, Probe probe)
{
    // From 9600 the rates run 9600, 10272, 10991, with to itself excluded. A halted operation also
    // ends in 0, so the caller asks failed() before it reports that nothing was found.
    for (int rate = qMax(from, 1); rate < to && !LinkOperation::halted(w); rate = nextRate(rate, 1.07))
        if (probe(rate))
            return rate;
    return 0;
}

} // namespace

// Finds a rate the MCU answers at, reads its clock block, erases it, measures the rate again after
// a reset and hands the middle of the answering band to adjustClock, which writes the block back
// with new clock values. From the erase on the settings are held in block, so it must reach
// adjustClock intact.
void Tarvik::calibrateBaudRate(int fromRate, int toRate)
{
    const QString adapterRefusal = HalvoRun::resetRequestRefusal(*this, "Clock calibration");
    if (!adapterRefusal.isEmpty()) {
        printError(adapterRefusal);
        return;
    }
    if (!isPortOpen()) {
        printError("Please make sure UART is connected");
        return;
    }
    LinkOperation calibration(this, "Calibration failed: ");
    McuWait waiting(this);  // no user input reaches the window until it ends
    serialPort->setReadBufferSize(1);
    QCoreApplication::processEvents();
    const auto probe = [this](int rate) {
        printLog("check\n", "red");
        return probeMCUBaudMarker(rate);
    };
    const int first = firstAnswering(this, fromRate, toRate, probe);
    if (calibration.failed())
        return;
    pause(30);
    printLog("send reset\n", "red");
    QCoreApplication::processEvents();
    if (!first) {
        printOutput("failed to find MCU baudrate");
        return;
    }
    setPortRate(first);
    pause(30);
    printLog("send reset\n", "red");
    QCoreApplication::processEvents();
    writeData(QByteArray("\x11\x07\x00", 3), false);
    if (writeAck && waitForSignal(serialPort, SIGNAL(memWriteDone()), replyWaitMs) != 0) {
        printError("write ready not reached");
        return;
    }
    writeData(QByteArray(1, '\0'), false);
    QCoreApplication::processEvents();
    enableFlashWrite();
    const QStringList block = readMemory("10200200", "28");
    // Without the whole block the erase below would lose the MCU's settings.
    bool whole = primitiveOk && block.size() == 28;
    // isWireAddress serves here as the test for hexadecimal text; one bad word refuses the whole
    // block.
    for (const QString& word : block)
        whole = whole && isWireAddress(word);
    if (!whole) {
        printError("failed to read the MCU clock block at 10200200");
        disableFlashWrite();
        return;
    }
    // The block is written back only over an erase that completed.
    bool erased = writeMemory("1F800b07", "A5") && eraseFlash("10200200", "1") && eraseFlash("10200000", "1");
    {
        LinkCleanup cleanup(this);  // tried once even after a missing answer
        erased = disableFlashWrite() && erased;
    }
    if (!erased) {
        calibration.fail("the MCU clock block at 10200200 was not erased");
        return;
    }
    writeData(QByteArray("\x00\x11\x07", 3), false);

    // The rate in first can not be reused: the block that holds the clock word and divisor is now
    // erased, so the MCU may answer at another rate after the reset.
    const int found = firstAnswering(this, fromRate, toRate, [this](int rate) { return probeMCUBaudMarker(rate); });
    if (!found) {
        if (!calibration.failed())
            printOutput("failed to calibrate MCU frequency");
        return;
    }
    const int middle = bandMiddle(found, [this](int rate) { return probeMCUBaudMarker(rate); });
    // Probes of a halted operation answer false, which can shift the middle, so the result is
    // dropped before it reaches the flash.
    if (calibration.failed())
        return;
    printOutput("baudrate is " + QString::number(middle));
    adjustClock(38400, middle, block.toVector());
}
