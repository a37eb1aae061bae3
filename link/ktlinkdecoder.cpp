/*
 * Splits the received byte stream into UART text, data and trace blocks, and reply events for a
 * KTDecoderClient. Each byte is handled by packetState: the head and two id bytes decide whether a
 * packet is decoded or skipped, and payloadByte() takes the contents; without port ids a read
 * starts directly in the payload. A two-byte window slides over the stream, so a token is
 * recognised even when two reads divide it. Data, write and debug replies inside a packet wait in
 * ackState for the tail, while text goes out by the end of the read, apart from a byte that may
 * begin a token.
 */
#include "ktlinkdecoder.h"

#include <cstring>

namespace {

const char* const Blue = "blue";
const char* const Purple = "purple";

// A byte that can begin a doubled token and is kept back at the end of a read.
inline bool isLeadByte(quint8 c)
{
    switch (c) {
    case 0x02: case 0x03: case 0x05: case 0x06: case 0x08: case 0x0B: case 0x10:
        return true;
    default:
        return false;
    }
}

} // namespace

KTLinkDecoder::KTLinkDecoder(KTDecoderClient* client) : client(client) {}

void KTLinkDecoder::resetState()
{
    // Drops a half-received block and a held reply without telling the client; the client pointer
    // and the block limit stay.
    dataBuf.clear();
    windowSize = 0;
    uartLine.clear();
    lastToken = LinkToken::None;
    inData = false;
    traceFlag = false;
    packetState = PacketState::WaitHead;
    ackState = AckState::AckNone;
    preambleCount = 0;
}

void KTLinkDecoder::resetPacketState()
{
    packetState = client && client->usePortIds() ? PacketState::WaitHead : PacketState::Payload;
}

void KTLinkDecoder::setPacketState(int state)
{
    switch (state) {
    case PacketState::WaitHead:
    case PacketState::ExpectDestId:
    case PacketState::ExpectSrcId:
    case PacketState::Payload:
    case PacketState::SkipPacket:
        packetState = state;
        break;
    default:
        packetState = PacketState::WaitHead;
        break;
    }
}

void KTLinkDecoder::startLink()
{
    packetState = PacketState::WaitHead;
    ackState = AckState::AckNone;
}

int KTLinkDecoder::classifyToken() const
{
    // One-byte tokens count only while the window holds a single byte. payloadByte() asks with
    // two, so in the stream 0x04 or 0x14 is ordinary content.
    if (windowSize == 1) {
        switch (window[0]) {
        case 0x04: return LinkToken::LoadStart;
        case 0x13: return LinkToken::LoadStart2;
        case 0x14: return LinkToken::DebugStart;
        case 0x15: return LinkToken::DebugEnd;
        default: return LinkToken::None;
        }
    }
    if (windowSize != 2)
        return LinkToken::None;
    const quint8 a = window[0];
    const quint8 b = window[1];
    if (a == 0x0D)
        return b == 0x0A ? LinkToken::EndOfLine : LinkToken::None;
    if (a != b)
        return LinkToken::None;
    switch (a) {
    case 0x01: return LinkToken::PacHead;
    case 0x02: return LinkToken::DataStart;
    case 0x03: return LinkToken::DataEnd;
    case 0x05: return LinkToken::DbgAck;
    case 0x06: return LinkToken::WriteAck;
    case 0x08: return LinkToken::EraseFlashDone;
    case 0x0B: return LinkToken::TraceDataStart;
    case 0x10: return LinkToken::TraceDataEnd;
    case 0x17: return LinkToken::PacTail;
    default: return LinkToken::None;
    }
}

bool KTLinkDecoder::isTokenLead() const
{
    return windowSize > 0 && isLeadByte(window[windowSize - 1]);
}

QString KTLinkDecoder::logText(const char* data, int size)
{
    const void* zero = std::memchr(data, 0, size_t(size));
    if (zero)
        size = int(static_cast<const char*>(zero) - data);
    return QString::fromLatin1(data, size);
}

QString KTLinkDecoder::logText(const QByteArray& bytes)
{
    return logText(bytes.constData(), bytes.size());
}

void KTLinkDecoder::feed(const QByteArray& chunk)
{
    feed(chunk.constData(), chunk.size());
}

void KTLinkDecoder::shiftWindow()
{
    window[0] = window[1];
    windowSize = 1;
}

void KTLinkDecoder::toUart(char c)
{
    uartLine.append(c);
}

void KTLinkDecoder::toBlock(char c)
{
    dataBuf.append(c);
    // Cutting to three quarters, not just to the limit, keeps the move of the buffer rare: with a
    // limit of 16, the 17th byte drops 5 and leaves 12, so 4 more fit before the next cut.
    if (dataBuf.size() > blockLimit) {
        // A block that never ends: keep its newest three quarters.
        const int drop = dataBuf.size() - blockLimit * 3 / 4;
        dataBuf.remove(0, drop);
        const QByteArray note = "\n<block overflow: oldest " + QByteArray::number(drop) + " bytes dropped>\n";
        client->echo(note, Purple);
    }
}

void KTLinkDecoder::flushUart()
{
    if (uartLine.isEmpty())
        return;
    client->uartReadReady(uartLine);
    uartLine.clear();
}

void KTLinkDecoder::echoRange(const char* chunk, int from, int to)
{
    // fromRawData() does not copy, so chunk must outlive the call. The range is empty or negative
    // when a token opens the read or began in the last one; nothing is echoed then.
    if (to > from)
        client->echo(QByteArray::fromRawData(chunk + from, to - from), Blue);
}

// With a token at offsets 4 and 5, index is 5: offsets 0 to 3 are echoed and textStart becomes 6,
// so the log shows the caller's tag in place of the token.
void KTLinkDecoder::echoBeforeToken(const char* chunk, int index, int& textStart)
{
    // The token's two bytes end at index; the first may belong to the last read.
    echoRange(chunk, textStart, index - 1);
    textStart = index + 1;
}

void KTLinkDecoder::tag(const char* text)
{
    client->echo(QByteArray::fromRawData(text, int(std::strlen(text))), Purple);
}

bool KTLinkDecoder::heldBack(quint8 c) const
{
    if (isLeadByte(c))
        return true;
    // A packet head or tail split over two reads must still be seen.
    switch (packetState) {
    case PacketState::WaitHead:
        return c == 0x01;
    case PacketState::SkipPacket:
        return c == 0x17;
    case PacketState::Payload:
        return c == 0x17 && framedRead;
    default:
        return false;
    }
}

void KTLinkDecoder::payloadByte(const char* chunk, int i, int& textStart)
{
    // The window holds at most one byte on entry, because each path below empties it or shifts it
    // back to one.
    window[windowSize++] = quint8(chunk[i]);
    const int token = windowSize == 2 ? classifyToken() : LinkToken::None;

    if (!inData) {
        switch (token) {
        case LinkToken::DataStart:
        case LinkToken::TraceDataStart:
            lastToken = token;
            windowSize = 0;
            flushUart(); // text before the block is not lost
            inData = true;
            dataBuf.clear();
            echoBeforeToken(chunk, i, textStart);
            if (token == LinkToken::TraceDataStart) {
                traceFlag = true;
                tag("\n<tracedata_start>\n");
            } else {
                tag("\n<data_start>\n");
            }
            return;
        case LinkToken::DbgAck:
            lastToken = token;
            windowSize = 0;
            client->setMCUState(3);
            echoBeforeToken(chunk, i, textStart);
            tag("\n<dbg_ack>\n");
            client->setDebugMonitorActive(true);
            if (framedRead)
                ackState = AckState::AckDebug;
            else
                client->gdbReady();
            return;
        case LinkToken::WriteAck:
            lastToken = token;
            windowSize = 0;
            // With write acknowledges off the token is swallowed without event or tag; textStart
            // stays, so its bytes still appear in the raw echo.
            if (!client->isWriteAck())
                return;
            echoBeforeToken(chunk, i, textStart);
            tag("\n<write_ack>\n");
            if (framedRead)
                ackState = AckState::AckWrite;
            else
                client->memWriteDone();
            return;
        case LinkToken::EraseFlashDone:
            lastToken = token;
            windowSize = 0;
            echoBeforeToken(chunk, i, textStart);
            tag("\n<erase flash done>\n");
            // Sent at once even inside a packet, unlike the replies kept in ackState.
            client->flashBlockEraseReady();
            return;
        case LinkToken::PacTail: {
            windowSize = 0;
            packetState = PacketState::WaitHead;
            preambleCount = 0;
            // Cleared before the event, so a client that reacts from inside the call finds the
            // decoder already waiting for a head, and the reply is not reported twice.
            const int held = ackState;
            ackState = AckState::AckNone;
            if (held == AckState::AckData)
                client->memReadReady();
            else if (held == AckState::AckWrite)
                client->memWriteDone();
            else if (held == AckState::AckDebug)
                client->gdbReady();
            return;
        }
        default:
            // The older byte is text, but the newer may still begin a token: in 'A' 0x02 0x02, 'A'
            // goes out and the two 0x02 then open a block.
            if (windowSize == 2) {
                toUart(char(window[0]));
                shiftWindow();
            }
            return;
        }
    }

    // Inside a block only the two end tokens and the line end are recognised; other pairs, even
    // 0x17 0x17, are contents.
    switch (token) {
    case LinkToken::DataEnd:
        lastToken = token;
        windowSize = 0;
        inData = false;
        traceFlag = false; // a trace block ended this way must not silence the log
        // The client must have the data before memReadReady() reports it, here or at the tail.
        // dataBuf is not cleared, so getDataBuf() still returns the block afterwards.
        client->writeMemReadData(dataBuf);
        echoBeforeToken(chunk, i, textStart);
        tag("\n<data_end>\n");
        if (framedRead)
            ackState = AckState::AckData;
        else
            client->memReadReady();
        return;
    case LinkToken::TraceDataEnd:
        lastToken = token;
        windowSize = 0;
        inData = false;
        textStart = i + 1; // trace bytes are not echoed
        tag("\n<tracedata_end>\n");
        traceFlag = false;
        client->traceReadReady(dataBuf);
        return;
    case LinkToken::EndOfLine:
        lastToken = token;
        windowSize = 0;
        // A line end hands over what the block has gathered as UART text, without the 0x0D 0x0A;
        // the block itself stays open.
        client->uartReadReady(dataBuf);
        dataBuf.clear();
        tag("\n<endofline>\n");
        return;
    default:
        if (windowSize == 2) {
            toBlock(char(window[0]));
            shiftWindow();
        }
        return;
    }
}

void KTLinkDecoder::feed(const char* chunk, int size)
{
    uartLine.clear();
    if (size <= 0 || !client)
        return;
    // Asked once, so an option changed during a callback cannot switch the framing rules halfway
    // through a read.
    framedRead = client->usePortIds();
    if (!framedRead)
        packetState = PacketState::Payload;

    int textStart = 0;
    for (int i = 0; i < size; ++i) {
        const quint8 b = quint8(chunk[i]);
        switch (packetState) {
        case PacketState::WaitHead:
            // The window slides here: what is not a head is UART text.
            if (windowSize == 2) {
                toUart(char(window[0]));
                shiftWindow();
            }
            window[windowSize++] = b;
            if (windowSize == 2 && window[0] == 0x01 && window[1] == 0x01) {
                windowSize = 0;
                // With UART sync the first eight heads count as preamble: sixteen 0x01 bytes are
                // consumed and the ninth pair opens the packet. The tail resets the count, so the
                // next packet needs its own preamble.
                if (client->isUartSync() && preambleCount < 8) {
                    ++preambleCount;
                } else {
                    flushUart(); // text before the packet goes first
                    packetState = PacketState::ExpectDestId;
                }
            }
            break;
        case PacketState::ExpectDestId:
            // 0x20 passes whatever id is configured; another mismatch skips everything up to the
            // tail.
            packetState = (b == client->getPortId() || b == 0x20) ? PacketState::ExpectSrcId
                                                                  : PacketState::SkipPacket;
            break;
        case PacketState::ExpectSrcId:
            packetState = (b == client->getRecvPortId() || b == 0x20) ? PacketState::Payload
                                                                      : PacketState::SkipPacket;
            break;
        case PacketState::SkipPacket:
            // The bytes of a packet for another node are dropped.
            if (windowSize == 2)
                shiftWindow();
            window[windowSize++] = b;
            if (windowSize == 2 && window[0] == 0x17 && window[1] == 0x17) {
                windowSize = 0;
                preambleCount = 0;
                packetState = PacketState::WaitHead;
                client->skipReady();
            }
            break;
        default:
            payloadByte(chunk, i, textStart);
            break;
        }
        if (!uartLine.isEmpty()) {
            // Either line character ends a piece, so "ok\r\n" arrives as "ok\r" and "\n".
            const char last = uartLine.at(uartLine.size() - 1);
            if (last == '\n' || last == '\r' || uartLine.size() >= MaxUartPiece)
                flushUart();
        }
    }

    if (!traceFlag)
        echoRange(chunk, textStart, size);

    if (windowSize > 0) {
        // In a block the last byte stays in the window whatever its value, since the next read
        // decides what it is; sent as text it would be missing from the block.
        if (packetState == PacketState::Payload && inData) {
            if (windowSize == 2) {
                toBlock(char(window[0]));
                shiftWindow();
            }
        } else {
            const bool toText = packetState != PacketState::SkipPacket;
            // A possible first half of a token waits for the next read: 0x02 at the end of this
            // one and 0x02 at the start of the next still open a block. Other bytes go out now, so
            // a prompt without a line end is not delayed.
            if (heldBack(window[windowSize - 1])) {
                if (windowSize == 2) {
                    if (toText)
                        toUart(char(window[0]));
                    shiftWindow();
                }
            } else {
                for (int k = 0; k < windowSize && toText; ++k)
                    toUart(char(window[k]));
                windowSize = 0;
            }
        }
    }
    flushUart();
}
