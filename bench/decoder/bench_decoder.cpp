// Receive decoder throughput over 10 MB of mixed traffic: UART text, memory
// read blocks, trace blocks and framed packets, in reads of typical sizes.
// Goal: at least 100 times the fastest line rate (1,500,000 baud, 150 KB/s),
// that is 15 MB/s.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QVector>

#include "../common/measuredrows.h"
#include "ktlinkdecoder.h"

namespace {

// Counts what comes out, the way a cheap receiver would.
class CountingClient : public KTDecoderClient
{
public:
    // Must match the stream fed in: decode() sets it from the same flag that traffic() gets,
    // before the decoder is built.
    bool framed = false;
    long long bytesOut = 0;
    long long events = 0;

    bool usePortIds() override { return framed; }
    bool isUartSync() override { return false; }
    int getPortId() override { return 0x20; }
    int getRecvPortId() override { return 0x20; }
    bool isWriteAck() override { return true; }
    void writeMemReadData(const QByteArray& d) override { bytesOut += d.size(); }
    void setMCUState(int) override { ++events; }
    // Left uncounted, so this call alone does not count as delivered output.
    void setDebugMonitorActive(bool) override {}
    void echo(const QByteArray& b, const char*) override { bytesOut += b.size(); }
    void memWriteDone() override { ++events; }
    void memReadReady() override { ++events; }
    void uartReadReady(const QByteArray& d) override { bytesOut += d.size(); }
    void traceReadReady(const QByteArray& d) override { bytesOut += d.size(); }
    void gdbReady() override { ++events; }
    void skipReady() override { ++events; }
    void flashBlockEraseReady() override { ++events; }
};

// Each word is eight hex digits and a space, 9 bytes, so 64 words give 576. The unsigned
// arithmetic wraps, and the same seed gives the same text in every run.
QByteArray hexWords(int count, unsigned seed)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Zero padding keeps small values at eight digits, so the block length does not depend on
        // the seed.
        out += QByteArray::number(seed, 16).rightJustified(8, '0') + ' ';
    }
    return out;
}

// About `size` bytes of traffic as the MCU side sends it.
QByteArray traffic(int size, bool framed)
{
    QByteArray out;
    unsigned n = 0;
    // The last two bytes equal the 0x20 that CountingClient returns for both port ids.
    const QByteArray head("\x01\x01\x20\x20", 4);
    const QByteArray tail("\x17\x17", 2);
    // The size is tested before a piece is added, so the stream ends on a whole piece and may
    // overshoot by up to 585 bytes.
    while (out.size() < size) {
        // n is already raised inside the cases: the first text line says tick 1 and the first
        // block is seeded with 2.
        switch (n++ % 5) {
        case 0:
            out += "hello from MCU debugger, tick " + QByteArray::number(n) + "\r\n";
            break;
        case 1: {
            const QByteArray block = "\x02\x02" + hexWords(64, n) + "\x03\x03";
            // A plain block is 580 bytes, a framed one 586. Only this case and case 3 are framed;
            // text and trace go bare in both streams.
            out += framed ? head + block + tail : block;
            break;
        }
        case 2:
            out += "\x0b\x0b" + hexWords(32, n) + "\x10\x10";
            break;
        case 3:
            out += framed ? head + QByteArray("\x06\x06", 2) + tail : QByteArray("\x06\x06", 2);
            break;
        default:
            out += "1.8> r 10006000 40\r";
            break;
        }
    }
    return out;
}

void decode(benchmark::State& state, bool framed)
{
    const int total = 10 * 1024 * 1024;
    // Built once, outside the timed loop, so generating the traffic does not count.
    const QByteArray stream = traffic(total, framed);
    const int readSize = int(state.range(0));
    CountingClient client;
    client.framed = framed;
    KTLinkDecoder decoder(&client);
    for (auto _ : state) {
        decoder.resetState();
        decoder.startLink();
        // The last read is shorter: with 50000-byte reads, 209 full ones leave about 36 KB for the
        // 210th.
        for (int at = 0; at < stream.size(); at += readSize)
            decoder.feed(stream.constData() + at, qMin(readSize, stream.size() - at));
        benchmark::DoNotOptimize(client.bytesOut);
    }
    // The counts add up over the iterations, so this shows only that something came out, not that
    // each pass was complete.
    if (!measured(state, client.events > 0 && client.bytesOut > 0, "the decoder delivered nothing"))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    // One pass is about 69.9 seconds of line time, so a pass of 0.7 s gives about 100, the goal.
    state.counters["times_line_rate"] = benchmark::Counter(double(stream.size()) / 150000.0,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodePlain(benchmark::State& state) { decode(state, false); }
void BM_DecodeFramed(benchmark::State& state) { decode(state, true); }

} // namespace

// Reads of 64 bytes (a slow line), 4 KB and the port's whole 50000-byte buffer.
BENCHMARK(BM_DecodePlain)->Arg(64)->Arg(4096)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFramed)->Arg(64)->Arg(4096)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Takes the benchmark flags out of argv, so it has to come before the rows run.
    benchmark::Initialize(&argc, argv);
    return runRows();
}
