#ifndef PERSONA_COMMON_H
#define PERSONA_COMMON_H

// What the simulated MCUs share: a word memory with a flash model, and a
// persona base that hears and answers only at the rate it runs at.

#include <QByteArray>
#include <QMap>
#include <QString>

#include "mcupeer.h"

// Word memory of an MCU. Flash (the main area and the NRV area 10200000 to
// 1020ffff) reads ffffffff when erased and is programmed (bits cleared) only
// while bit 6 of the flash control word 1f800004 is set; elsewhere a store
// replaces the word and unwritten words read 0. Peripheral registers (from
// 1f800000) are one word per byte address; memory is kept in aligned words.
class McuMemory
{
public:
    static constexpr quint32 ControlWord = 0x1f800004;
    static constexpr quint32 FlashEraseWord = 0x10300000;  // write: erase the main flash; read: erase NRV
    static constexpr quint32 NrvBase = 0x10200000;
    static constexpr quint32 NrvSize = 0x10000;
    static constexpr quint32 BlockBytes = 512;
    static constexpr quint32 PeripheralBase = 0x1f800000;
    static quint32 key(quint32 address) { return address >= PeripheralBase ? address : (address & ~3u); }

    quint32 flashBase = 0x10000000;
    quint32 flashSize = 0x20000;
    bool alwaysWritable = false; // a programmer's own flash: no enable bit

    bool isFlash(quint32 address) const;
    quint32 read(quint32 address) const;
    // A store as the MCU's write commands make it; false when the flash refused it.
    bool store(quint32 address, quint32 value);
    // Set a word directly (test set-up), bypassing the flash rules.
    void poke(quint32 address, quint32 value) { words[key(address)] = value; }
    void eraseBlocks(quint32 address, int blocks);
    void eraseFlash();
    void eraseNrv();
    bool flashWritable() const { return alwaysWritable || (read(ControlWord) & 0x40u); }
    // Fault: every store to address keeps value ^ mask instead.
    void corruptAt(quint32 address, quint32 mask) { corruptions[address & ~3u] = mask; }
    int refusedStores = 0;

    QMap<quint32, quint32> words;

private:
    void eraseRange(quint32 from, quint32 to);
    QMap<quint32, quint32> corruptions;
};

// A persona that runs at a rate: bytes that arrive while the program's line
// is set outside its window are lost, and what it sends then arrives as
// garbage ('?' for each byte). A window of 0 .. 0 takes every rate.
class RatedPersona : public McuPersona
{
public:
    void setRateWindow(int low, int high) { rateLow = low; rateHigh = high; }
    void setRate(int rate) { setRateWindow(rate, rate); }
    int rate() const { return rateLow; }
    bool rateMatches() const;
    void received(const QByteArray& bytes) override;
    int lostBytes = 0;

protected:
    // Bytes heard at a matching rate.
    virtual void heard(const QByteArray& bytes) = 0;
    void reply(const QByteArray& bytes);

    int rateLow = 0;
    int rateHigh = 0;
};

// Splits a monitor's input into command lines (a starting letter up to the
// carriage return), the reset pair 0x11 0x07 and the bytes in between.
class CommandScanner
{
public:
    enum Kind { Nothing, LineStart, Line, Reset, Byte };
    // One byte; startsLine tells whether it would open a command line.
    Kind feed(char c, bool startsLine);
    // The letter at LineStart was a command of its own: no line follows.
    void endLine() { inLine = false; }
    QByteArray line; // the line, valid at LineStart and Line

private:
    bool inLine = false;
    bool resetLead = false;
};

// Monitor replies: a data block and the doubled acknowledge bytes.
QByteArray dataBlock(const QByteArray& text);
extern const QByteArray WriteAck;
extern const QByteArray EraseDone;

// A hexadecimal number of 1 to 8 digits; false otherwise.
bool parseHexWord(const QByteArray& text, quint32& value);

#endif // PERSONA_COMMON_H
