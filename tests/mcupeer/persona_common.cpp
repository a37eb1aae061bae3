/*
 * Gives the personas their word memory, rate check and input splitting. The memory is a sparse
 * map: an erase removes entries, and read() supplies the value of a missing one. RatedPersona
 * stands between the peer and a derived persona, and asks rateMatches() both for each piece that
 * arrives and for each reply.
 */
#include "persona_common.h"

const QByteArray WriteAck("\x06\x06", 2);
const QByteArray EraseDone("\x08\x08", 2);

bool parseHexWord(const QByteArray& text, quint32& value)
{
    if (text.isEmpty() || text.size() > 8)
        return false;
    // toUInt would also take a 0x prefix, so the digits are checked first; value stays untouched
    // on failure.
    for (char c : text)
        if (!isxdigit(uchar(c)))
            return false;
    value = text.toUInt(nullptr, 16);
    return true;
}

QByteArray dataBlock(const QByteArray& text)
{
    return QByteArray("\x02\x02", 2) + text + QByteArray("\x03\x03", 2);
}

bool McuMemory::isFlash(quint32 address) const
{
    return (address >= flashBase && address - flashBase < flashSize) || (address >= NrvBase && address - NrvBase < NrvSize);
}

quint32 McuMemory::read(quint32 address) const
{
    address = key(address);
    const auto it = words.constFind(address);
    if (it != words.constEnd())
        return it.value();
    return isFlash(address) ? 0xffffffffu : 0u;
}

bool McuMemory::store(quint32 address, quint32 value)
{
    address = key(address);
    if (address == FlashEraseWord) {
        eraseFlash();
        return true;
    }
    value ^= corruptions.value(address, 0);
    if (!isFlash(address)) {
        words[address] = value;
        return true;
    }
    if (!flashWritable()) {
        ++refusedStores;
        return false;
    }
    // 0x0f stored over 0xf0 leaves 0, while an erased word takes the value unchanged.
    words[address] = read(address) & value; // programming only clears bits
    return true;
}

void McuMemory::eraseRange(quint32 from, quint32 to)
{
    auto it = words.lowerBound(from);
    while (it != words.end() && it.key() < to)
        it = words.erase(it);
}

void McuMemory::eraseBlocks(quint32 address, int blocks)
{
    // Rounds down to the block start: 0x10000234 with 2 blocks clears 0x10000200 up to, but not
    // including, 0x10000600.
    const quint32 from = address & ~(BlockBytes - 1);
    eraseRange(from, from + quint32(blocks) * BlockBytes);
}

void McuMemory::eraseFlash()
{
    eraseRange(flashBase, flashBase + flashSize);
}

void McuMemory::eraseNrv()
{
    eraseRange(NrvBase, NrvBase + NrvSize);
}

bool RatedPersona::rateMatches() const
{
    if (rateLow <= 0 && rateHigh <= 0)
        return true;
    const int line = peer ? peer->lineRate() : -1;
    return line >= rateLow && line <= rateHigh;
}

void RatedPersona::received(const QByteArray& bytes)
{
    if (!rateMatches()) {
        lostBytes += bytes.size();
        return;
    }
    heard(bytes);
}

void RatedPersona::reply(const QByteArray& bytes)
{
    if (!peer)
        return;
    // The rate is checked at the moment of the reply, so a rate changed just before garbles this
    // answer; its length is kept.
    peer->send(rateMatches() ? bytes : QByteArray(bytes.size(), '?'));
}

CommandScanner::Kind CommandScanner::feed(char c, bool startsLine)
{
    // Tested first, so 0x11 inside a command line is text and not the lead of a reset.
    if (inLine) {
        if (c == '\r') {
            inLine = false;
            return Line;
        }
        line.append(c);
        return Nothing;
    }
    if (resetLead) {
        // A lead without 0x07 after it is dropped, and this byte is judged as usual.
        resetLead = false;
        if (c == '\x07')
            return Reset;
    }
    if (c == '\x11') {
        resetLead = true;
        return Nothing;
    }
    if (startsLine) {
        inLine = true;
        line = QByteArray(1, c);
        return LineStart;
    }
    return Byte;
}
