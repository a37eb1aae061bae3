/*
 * Plays the boot ROM's menu dialogue as a state machine. heard() collects typed text until a line
 * end and passes it to finishLine(), which moves on to the value, the file or back to the menu.
 * File bytes bypass that path and gather until the quiet timer calls endFile(). Writes go through
 * McuMemory::store(), so its flash rules apply, and some register writes also move the ROM's rate
 * before the answer is sent.
 */
#include "persona_bootrom.h"

namespace {
const int MenuBytes = 318;
}

BootRomPersona::BootRomPersona()
{
    clockRates = {{"0", 9600}, {"1000", 19200}, {"2000", 38400}};
    quiet.setSingleShot(true);
    QObject::connect(&quiet, &QTimer::timeout, [this] { endFile(); });
}

QByteArray BootRomPersona::menu() const
{
    const QByteArray head = "\r\nBootloader V1.11\r\n1: write word\r\n2: read word\r\n5: receive file\r\n";
    const QByteArray prompt = rom2Prompt ? "\r\nboot> v1.11 >" : "\r\nchoose one, Bootloader V1.11 o> ";
    QByteArray out = head;
    // The dashes fill what head and prompt leave, so either prompt gives a menu of exactly
    // MenuBytes bytes.
    out += QByteArray(MenuBytes - head.size() - prompt.size() - 2, '-') + "\r\n";
    return out + prompt;
}

void BootRomPersona::heard(const QByteArray& bytes)
{
    // File data is taken raw: 0x11, 0x07 and line ends mean nothing here, and each piece restarts
    // the silence timer.
    if (step == Receiving) {
        file += bytes;
        quiet.start(quietMs);
        return;
    }
    for (char c : bytes) {
        if (resetLead) {
            resetLead = false;
            if (c == '\x07') {
                step = Choice;
                reply(menu());
                continue;
            }
        }
        if (c == '\x11') {
            resetLead = true;
            continue;
        }
        if (step == Choice) {
            if (c == '1' || c == '2' || c == '5') {
                choice = c;
                step = Address;
                text.clear();
                reply("Address in hex> ");
            } else if (c == '\n' || c == '\r') {
                reply(menu());
            }
            continue;
        }
        if (c == '\n' || c == '\r')
            finishLine();
        else
            text.append(c);
    }
}

void BootRomPersona::finishLine()
{
    if (step == Address) {
        addressText = text;
        if (!parseHexWord(text, address)) {
            step = Choice;
            reply("\r\nbad address" + menu());
            return;
        }
        text.clear();
        if (choice == '1') {
            step = Value;
            reply("\r\nValue in hex> ");
        } else if (choice == '2') {
            step = Choice;
            choices.append("2 " + addressText);
            // Reading this address erases the NRV area, before the word for the answer is fetched.
            if (address == McuMemory::FlashEraseWord)
                memory.eraseNrv();
            reply("\r\n" + QByteArray::number(memory.read(address), 16).rightJustified(8, '0') + menu());
        } else {
            step = Receiving;
            file.clear();
            reply("\r\nReceiving file at " + addressText + "\r\n");
            // Started before the first byte, so a file without bytes ends too.
            quiet.start(quietMs);
        }
        return;
    }
    // Value of a write.
    step = Choice;
    quint32 value = 0;
    choices.append("1 " + addressText + " " + text);
    if (!parseHexWord(text, value)) {
        reply("\r\nbad value" + menu());
        return;
    }
    memory.store(address, value);
    // Looked up by the text as typed: 1000 gives 19200, 01000 leaves the rate alone.
    if (address == 0x1f800702 && clockRates.contains(QString::fromLatin1(text)))
        setRate(clockRates.value(QString::fromLatin1(text)));
    else if (address == 0x1f800007 && mcuFreqMHz > 0 && value > 0)
    {
        // At 20 MHz a value of 0x40 gives 625000 baud and a window of about 606250 to 643750.
        const double rate = 2.0 * mcuFreqMHz * 1000000.0 / value; // a UART takes a few per cent off
        setRateWindow(int(rate * 0.97), int(rate * 1.03));
    }
    reply("\r\ndone" + menu());
}

void BootRomPersona::endFile()
{
    if (step != Receiving)
        return;
    step = Choice;
    choices.append("5 " + addressText + " " + QByteArray::number(file.size()));
    for (int at = 0; at < file.size(); at += 4) {
        quint32 word = 0;
        // Built from the highest byte down, so 01 02 03 04 becomes 0x04030201; missing bytes of
        // the last word count as 0.
        for (int k = 3; k >= 0; --k)
            word = (word << 8) | quint8(at + k < file.size() ? file.at(at + k) : 0);
        memory.store(address + quint32(at), word);
    }
    reply(menu());
}
