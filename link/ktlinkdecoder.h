#ifndef KTLINKDECODER_H
#define KTLINKDECODER_H

// The receive decoder of the serial link: it turns the byte stream from the
// MCU, its boot ROM, its debug monitor or the Halvo adapter into link events.
// It works on byte arrays only; everything it learns or hands on goes through
// a KTDecoderClient, so it can be driven without a port or a main window.

#include <QByteArray>
#include <QString>

// What the token window holds.
namespace LinkToken {
enum : int {
    None = 0,
    PacHead = 1,        // 0x01 0x01
    DataStart = 2,      // 0x02 0x02
    DataEnd = 3,        // 0x03 0x03
    LoadStart = 4,      // 0x04
    DbgAck = 5,         // 0x05 0x05
    WriteAck = 6,       // 0x06 0x06
    EraseFlashDone = 8, // 0x08 0x08
    EndOfLine = 10,     // 0x0D 0x0A
    TraceDataStart = 11,// 0x0B 0x0B
    TraceDataEnd = 16,  // 0x10 0x10
    LoadStart2 = 19,    // 0x13
    DebugStart = 20,    // 0x14
    DebugEnd = 21,      // 0x15
    PacTail = 23        // 0x17 0x17
};
}

// Link packet framing state of the receiver.
namespace PacketState {
enum : int { WaitHead = 1, ExpectDestId = 2, ExpectSrcId = 3, Payload = 4, SkipPacket = 6 };
}

// A reply held inside a packet until its tail.
namespace AckState {
enum : int { AckData = 1, AckWrite = 2, AckDebug = 3, AckNone = 4 };
}

// What the decoder asks and tells. The main window answers the link options;
// the events become the link object's signals.
class KTDecoderClient
{
public:
    virtual ~KTDecoderClient() = default;

    // Link options, asked while decoding.
    virtual bool usePortIds() = 0;
    virtual bool isUartSync() = 0;
    virtual int getPortId() = 0;
    virtual int getRecvPortId() = 0;
    virtual bool isWriteAck() = 0;

    // Calls into the main window.
    virtual void writeMemReadData(const QByteArray& data) = 0;
    virtual void setMCUState(int state) = 0;
    virtual void setDebugMonitorActive(bool on) = 0;
    // Log echo of received traffic; the bytes are only valid during the call.
    virtual void echo(const QByteArray& bytes, const char* colour) = 0;

    // Decoded events.
    virtual void memWriteDone() = 0;
    virtual void memReadReady() = 0;
    virtual void uartReadReady(const QByteArray& data) = 0;
    virtual void traceReadReady(const QByteArray& data) = 0;
    virtual void gdbReady() = 0;
    virtual void skipReady() = 0;
    virtual void flashBlockEraseReady() = 0;
};

class KTLinkDecoder
{
public:
    // UART text is handed on in pieces of at most this many bytes.
    static constexpr int MaxUartPiece = 1000;
    // A data or trace block longer than this loses its oldest bytes.
    static constexpr int DefaultBlockLimit = 4 * 1024 * 1024;

    // Without a client the decoder decodes nothing.
    explicit KTLinkDecoder(KTDecoderClient* client = nullptr);

    void setClient(KTDecoderClient* client) { this->client = client; }

    // Decode one read.
    void feed(const QByteArray& chunk);
    void feed(const char* data, int size);

    void resetState();
    void resetPacketState();
    // After a successful open: wait for a head, nothing held.
    void startLink();

    int getLastToken() const { return lastToken; }
    void setLastToken(int token) { lastToken = token; }
    int getPacketState() const { return packetState; }
    void setPacketState(int state);
    int getAckState() const { return ackState; }
    void setAckState(int state) { ackState = state; }
    int getPreambleCount() const { return preambleCount; }
    bool isInData() const { return inData; }
    bool isTraceFlag() const { return traceFlag; }
    QByteArray getDataBuf() const { return dataBuf; }
    QByteArray getUartLine() const { return uartLine; }
    QByteArray getWindow() const { return QByteArray(reinterpret_cast<const char*>(window), windowSize); }
    bool isWindowFull() const { return windowSize == 2; }

    int classifyToken() const;
    bool isTokenLead() const;

    void setBlockLimit(int bytes) { blockLimit = bytes < 16 ? 16 : bytes; }
    int getBlockLimit() const { return blockLimit; }

    // The log text of an echo: Latin-1, cut at the first zero byte.
    static QString logText(const QByteArray& bytes);
    static QString logText(const char* data, int size);

private:
    void payloadByte(const char* chunk, int index, int& textStart);
    void toUart(char c);
    void toBlock(char c);
    void flushUart();
    void echoRange(const char* chunk, int from, int to);
    void echoBeforeToken(const char* chunk, int index, int& textStart);
    void tag(const char* text);
    bool heldBack(quint8 c) const;
    void shiftWindow();

    KTDecoderClient* client;
    QByteArray dataBuf;
    QByteArray uartLine;
    bool inData = false;
    quint8 window[2] = {0, 0};
    int windowSize = 0;
    int lastToken = 0;
    int packetState = PacketState::WaitHead;
    int ackState = AckState::AckNone;
    int preambleCount = 0;
    bool traceFlag = false;
    int blockLimit = DefaultBlockLimit;
    bool framedRead = false; // link packets in use, asked once per read
};

#endif // KTLINKDECODER_H
