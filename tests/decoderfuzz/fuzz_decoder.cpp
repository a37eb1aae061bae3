// libFuzzer target: random byte streams with random read splits and option
// changes through the receive decoder. Besides the sanitizers it checks the
// decoder's bounds after every read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "ktlinkdecoder.h"

namespace {

// The settings are plain fields that the fuzz loop flips between reads. The callbacks read through
// the buffers they get and abort on values the decoder must not hand out.
class FuzzClient : public KTDecoderClient
{
public:
    bool framed = false, sync = false, writeAck = true;
    int portId = 0x20, recvPortId = 0x20;
    long events = 0;

    bool usePortIds() override { return framed; }
    bool isUartSync() override { return sync; }
    int getPortId() override { return portId; }
    int getRecvPortId() override { return recvPortId; }
    bool isWriteAck() override { return writeAck; }
    void writeMemReadData(const QByteArray& d) override { touch(d); }
    // 3 is the one state the decoder may report, so another number ends the run as a failure.
    void setMCUState(int s) override
    {
        if (s != 3)
            std::abort();
    }
    void setDebugMonitorActive(bool) override {}
    void echo(const QByteArray& b, const char* colour) override
    {
        touch(b);
        (void)KTLinkDecoder::logText(b).size();
        if (!colour)
            std::abort();
    }
    void memWriteDone() override { ++events; }
    void memReadReady() override { ++events; }
    void uartReadReady(const QByteArray& d) override { touch(d); }
    void traceReadReady(const QByteArray& d) override { touch(d); }
    void gdbReady() override { ++events; }
    void skipReady() override { ++events; }
    void flashBlockEraseReady() override { ++events; }

private:
    void touch(const QByteArray& d)
    {
        // Reading every byte lets the sanitizers see a bad buffer.
        for (char c : d)
            events += (c == 0);
    }
};

} // namespace

// The whole run is driven by the input bytes, and client and decoder are local. A failing input
// therefore replays in the same way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzClient client;
    client.framed = in.ConsumeBool();
    client.sync = in.ConsumeBool();
    client.writeAck = in.ConsumeBool();
    // Half of the choices keep the id 0x20, so that random heads have a fair chance to match. The
    // other half take an arbitrary byte.
    client.portId = in.ConsumeBool() ? 0x20 : in.ConsumeIntegral<uint8_t>();
    client.recvPortId = in.ConsumeBool() ? 0x20 : in.ConsumeIntegral<uint8_t>();
    // The low end of 16 lets one read of up to 300 bytes overflow a block.
    const int blockLimit = in.ConsumeIntegralInRange<int>(16, 4096);

    KTLinkDecoder decoder(&client);
    decoder.setBlockLimit(blockLimit);
    decoder.resetState();
    decoder.startLink();

    // A round consumes at least one byte for the step, so the loop ends. Steps 0 to 5 change
    // something first and 6 to 15 just feed.
    while (in.remaining_bytes() > 0) {
        const int step = in.ConsumeIntegralInRange<int>(0, 15);
        // The option changes without a reset, so the decoder has to cope with a packet mode that
        // switches in mid-stream.
        if (step == 0)
            client.framed = !client.framed;
        else if (step == 1)
            decoder.resetPacketState();
        else if (step == 2)
            decoder.setLastToken(0);
        else if (step == 3)
            client.sync = !client.sync;
        else if (step == 4)
            client.writeAck = !client.writeAck;
        else if (step == 5)
            decoder.resetState();
        // Length 0 is allowed and gives an empty read. Near the end of the input the piece is
        // shorter than asked for, which is why its own size is passed on.
        const size_t len = in.ConsumeIntegralInRange<size_t>(0, 300);
        const std::string piece = in.ConsumeBytesAsString(len);
        decoder.feed(piece.data(), int(piece.size()));

        if (!decoder.getUartLine().isEmpty())
            std::abort(); // all text of a read is handed on
        if (decoder.getWindow().size() > 2)
            std::abort();
        if (decoder.getDataBuf().size() > blockLimit)
            std::abort();
        // The packet state must be 1, 2, 3, 4 or 6 between reads. A read that ends in state 5
        // counts as a failure.
        const int state = decoder.getPacketState();
        if (state != 1 && state != 2 && state != 3 && state != 4 && state != 6)
            std::abort();
        const int ack = decoder.getAckState();
        if (ack < 1 || ack > 4)
            std::abort();
        if (decoder.getPreambleCount() < 0 || decoder.getPreambleCount() > 8)
            std::abort();
    }
    return 0;
}
