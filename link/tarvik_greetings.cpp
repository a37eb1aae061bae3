// UART text from the MCU: terminal, log file, receive buffer, greetings that
// set the MCU state, and the boot-ROM prompt detector with its reply timer.
#include "tarvik.h"

#include "console.h"
#include "ktserialport.h"
#include "ktlinkhost.h"
#include "ktwaveform.h"
#include "mcurule.h"
#include "panewriter.h"
#include "tarvikform.h"

#include <QCheckBox>
#include <QDateTime>
#include <QMutexLocker>

#include <cstring>

namespace {

// The terminal takes text at most this often: a stream is shown in pieces
// of this many milliseconds, a piece after a pause at once.
const int TerminalFlushMs = KTLogPane::FlushMs;

// The buffer's last n bytes contain the text.
bool tailHas(const QByteArray& buffer, int n, const char* text)
{
    return buffer.right(n).contains(text);
}

// text within the last n bytes, completed by the added last bytes: a
// greeting counts once, not again with each piece that follows it. Only the
// places where it would end among the added bytes are compared: a line's
// piece costs a few byte compares per greeting.
bool greetingIn(const QByteArray& buffer, int n, const char* text, int added)
{
    const int length = int(qstrlen(text));
    const int size = buffer.size();
    const char* data = buffer.constData();
    const int firstEnd = qMax(qMax(0, size - n) + length, size - added + 1);
    for (int end = size; end >= firstEnd; --end)
        if (data[end - 1] == text[length - 1] && std::memcmp(data + end - length, text, size_t(length)) == 0)
            return true;
    return false;
}

// The MCU answers the reset request 0x11 0x07 0x00 with the marker bytes
// a5 a5 (the rate probes count them): no text, so the terminal does not
// show them. A pair after a byte of 0x80 or more may be part of a UTF-8
// character and stays.
QByteArray withoutMarkers(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    for (int i = 0; i < data.size(); ++i) {
        const bool pair = uchar(data[i]) == 0xA5 && i + 1 < data.size() && uchar(data[i + 1]) == 0xA5;
        if (pair && (i == 0 || uchar(data[i - 1]) < 0x80)) {
            ++i;
            continue;
        }
        out.append(data[i]);
    }
    return out;
}

// The added bytes end a line of a program's own text: printable, with a word
// in it, and no part of a greeting (a greeting cut between two reads ends
// its line in the piece that completes it). Noise of a wrong rate is no
// text.
bool programLine(const QByteArray& buffer, int added)
{
    int end = buffer.size();
    while (end > 0 && end > buffer.size() - added && buffer[end - 1] != '\n' && buffer[end - 1] != '\r')
        --end;
    if (end <= buffer.size() - added)
        return false;  // no line ends among the added bytes
    while (end > 0 && (buffer[end - 1] == '\n' || buffer[end - 1] == '\r'))
        --end;
    int start = end;
    while (start > 0 && buffer[start - 1] != '\n' && buffer[start - 1] != '\r')
        --start;
    const QByteArray line = buffer.mid(start, end - start);
    int letters = 0;
    for (const char c : line) {
        if (uchar(c) < 0x20 && c != '\t')
            return false;
        if (uchar(c) > 0x7e)
            return false;
        letters += QChar::isLetterOrNumber(uchar(c)) ? 1 : 0;
    }
    for (const char* greeting : {"hello", "from MCU", "JTAG Probe", "flash1.0", "Halvo", "> "})
        if (line.contains(greeting))
            return false;
    return letters >= 2;
}

// What a greeting rule found, applied once the buffer's lock is released.
struct Greeting
{
    int state = -1;           // -1: unchanged
    int romVersion = -1;      // -1: unchanged
    int monitorActive = -1;   // -1: unchanged, else 0 or 1
    bool writer = false;      // the flash writer greeted: it takes commands, no program runs
    bool halvoAnswer = false; // send the adapter's UART-limit command
    bool talks = false;       // a line of a program's own text, no greeting
};

} // namespace

void Tarvik::writeUartConsole(QByteArray data)
{
    if (uartLogFile.isOpen()) {
        uartLogFile.write(data);
        uartLogFile.flush();
    }
    if (sportOutput) {
        // The hex display shows every byte.
        const QByteArray shown = uartDebug ? data : withoutMarkers(data);
        if (!shown.isEmpty())
            showTerminalText(shown);
    } else if (data.contains("start") || data.contains("done")) {
        sportWindow->putData(data, uartDebug);
        sportWindow->putData((QDateTime::currentDateTime().toString(Qt::ISODate) + "\n").toUtf8(), uartDebug);
    }
    writeSPortData(data);
    waveformWindow->parseSamples(data);

    const QByteArray buffer = getSPortBuf();
    switch (romMenuWait) {
    case 1:
        if (buffer.endsWith("o> "))
            emit romMenuChoiceReady();
        if (loadMode == 3 && (tailHas(buffer, 8, "1.11 >") || tailHas(buffer, 8, "1.12 >")))
            emit romMenuChoiceReady();
        break;
    case 2:
        if (buffer.endsWith("Address in hex> "))
            emit romMenuAddrReady();
        break;
    case 3:
        if (buffer.endsWith("Value in hex> "))
            emit romMenuValueReady();
        break;
    case 4:
        if (buffer.right(13).endsWith("at " + loadAddress.toLocal8Bit() + "\r\n"))
            emit romMenuFileReady();
        break;
    case 5:
        emit romMenuClockReady();
        break;
    default:
        if (buffer.right(20).endsWith("debugger\rsetup done\r"))
            on_actionStop_Debugging_triggered();
        break;
    }
}

void Tarvik::writeUartPieces(QByteArrayList pieces)
{
    // A piece may open an event loop (a prompt) in which the next read's
    // pieces arrive: whoever runs takes the oldest first.
    uartPieces += pieces;
    while (!uartPieces.isEmpty())
        writeUartConsole(uartPieces.takeFirst());
}

void Tarvik::showTerminalText(const QByteArray& data)
{
    // The hex display and a NUL (which ends a piece's text) keep their pieces.
    if (uartDebug || data.contains('\0')) {
        flushTerminalText();
        sportWindow->putData(data, uartDebug);
        return;
    }
    terminalPending.append(data);
    if (!terminalFlush.isActive()) {
        if (!terminalFlush.isSingleShot()) {
            terminalFlush.setSingleShot(true);
            connect(&terminalFlush, &QTimer::timeout, this, [this] {
                // The pane takes its text once the exchange under way has ended.
                if (busy.inExchange())
                    terminalFlush.start(TerminalFlushMs);
                else
                    flushTerminalText();
            });
        }
        const qint64 since = sinceTerminalFlush.isValid() ? sinceTerminalFlush.elapsed() : TerminalFlushMs;
        terminalFlush.start(int(qBound<qint64>(0, TerminalFlushMs - since, TerminalFlushMs)));
    }
}

void Tarvik::flushTerminalText()
{
    terminalFlush.stop();
    if (terminalPending.isEmpty())
        return;
    const QByteArray text = terminalPending;
    terminalPending.clear();
    sinceTerminalFlush.start();
    sportWindow->putData(text, false);
    // The log's batch goes with it: both panes are painted in one pass.
    ui->statusBrowser->flush();
}

// Y6 and Y7 greet alike at every reset. One that no request of the window's
// asked for (no exchange waits on it, no reset request is unanswered) is the
// MCU's reset button: the boot ROM then starts the program whose flash
// header the window's last load wrote. Without such a load since Connect
// (a new session, another MCU) the window does not know what flash holds:
// the boot ROM answers, or a program runs, until the MCU tells.
static void resetButtonPressed(Tarvik* w)
{
    if (w->mcuProgram.startsAtReset)
        w->setMCUState(2);  // the program runs, without the debugger
    else
        McuRule::set(w, McuRule::Doing::Restarted);
}

static void heardProgramText(Tarvik* w)
{
    // Text outside an exchange, from an MCU never heard since Connect or
    // from a monitor ROM, which prints nothing but its greeting: a program
    // runs and talks (it was running at Connect, or the reset button started
    // it from flash after its boot ROM's greeting). Over JTAG the probe's
    // monitor and the flash writer print nothing but theirs either.
    const McuRule::Doing now = McuRule::doing(w);
    const bool jtag = w->connectionKind == 1;
    const bool quietBefore = now == McuRule::Doing::Unheard
                             || ((now == McuRule::Doing::Rom || now == McuRule::Doing::Restarted)
                                 && (jtag || w->romVersion >= 2))
                             || (jtag && now == McuRule::Doing::Writer);
    if (!quietBefore || w->busy.inExchange() || w->romMenuWait != 6 || w->debugging)
        return;
    w->setMCUState(2);
    McuRule::set(w, McuRule::Doing::Runs);
}

void Tarvik::writeSPortData(QByteArray data)
{
    Greeting found;
    {
        QMutexLocker lock(&sportBufMutex);
        if (data.size() > 1000) {
            printError("data writen to sportBuf is longer than 1000\r");
            return;
        }
        const int excess = sportBuf.size() + data.size() - 1999;
        if (excess > 0)
            sportBuf.remove(0, excess);
        sportBuf.append(data);
        const int added = data.size();

        if (greetingIn(sportBuf, 30, "hello from MCU debugger", added)) {
            found.state = 3;
            found.monitorActive = 1;
        } else if (greetingIn(sportBuf, 20, "hello from MCU", added)) {
            if (linkTechIndex(this) > 3) {
                found.state = 1;
                found.romVersion = 3;
            } else {
                found.state = 2;
            }
        } else if (greetingIn(sportBuf, 25, "JTAG Probe Connected", added)) {
            found.state = 1;
        } else if (greetingIn(sportBuf, 20, "flash1.0 hello> ", added)) {
            found.state = 2;
            found.monitorActive = 0;
            found.writer = true;
        } else if (greetingIn(sportBuf, 10, "o> ", added) || greetingIn(sportBuf, 10, "1.8> ", added)
                   || greetingIn(sportBuf, 10, "from MCU", added) || greetingIn(sportBuf, 10, "> v1.11 >", added)
                   || greetingIn(sportBuf, 10, "> v1.12 >", added)) {
            found.state = 1;
            found.romVersion = greetingIn(sportBuf, 10, "from MCU", added) ? 2 : 1;
            found.monitorActive = 0;
        } else if (tailHas(sportBuf, 20, "hello from Halvo")) {
            found.halvoAnswer = ui->useDebugInterface->isChecked();
        } else {
            found.talks = programLine(sportBuf, added);
        }
    }
    // Without the lock: the state change and the answer may run modal boxes,
    // in whose event loops more text arrives here.
    if (found.romVersion >= 0)
        romVersion = found.romVersion;
    if (found.state >= 0) {
        ++greetingsSeen;
        const bool asked = serialPort && serialPort->takeResetRequest(replyWaitMs);
        // A greeting other than the debugger's: the MCU has restarted, and
        // with it ends a debug session.
        if (found.state != 3 && debugging) {
            setDebugEndedActions();
            printOutput("The MCU restarted: debugging ended");
        }
        setMCUState(found.state);
        if (found.writer)
            McuRule::set(this, McuRule::Doing::Writer);
        else if (found.romVersion == 3 && !asked && !busy.inExchange())
            resetButtonPressed(this);
    }
    if (found.talks)
        heardProgramText(this);
    if (found.monitorActive >= 0)
        debugMonitorActive = found.monitorActive != 0;
    if (found.halvoAnswer)
        writeData(QByteArray("c800 60\r"), false);
}

void Tarvik::writeUartConsoleTimeout()
{
    replyTimedOut = true;
    printError("UART communication failed, reset the MCU\n");
    setCursor(Qt::ArrowCursor);
    switch (romMenuWait) {
    case 1: emit romMenuChoiceReady(); break;
    case 2: emit romMenuAddrReady(); break;
    case 3: emit romMenuValueReady(); break;
    case 4: emit romMenuFileReady(); break;
    case 5: emit romMenuClockReady(); break;
    default: break;
    }
}
