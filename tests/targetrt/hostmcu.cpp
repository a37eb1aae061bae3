/*
 * Answers register loads and stores from one global Model: UART0 input comes from a queue, bytes
 * stored to either transmit register are captured, and other addresses act as words in a map. A
 * test usually calls reset(), feeds input, runs code that goes through the kt_host_ functions,
 * then inspects captures and logs. State carries over between tests until reset().
 */
#include "hostmcu.h"
#include "mcu.h"

#include <QHash>
#include <QQueue>

namespace {
struct Model {
    QHash<uint32_t, uint32_t> mem;
    QQueue<uint8_t> rx;
    QByteArray tx0, tx1;
    QVector<hostmcu::Write> writes;
    QVector<hostmcu::Call> calls;
    int idlePolls = 0;
};
Model m;
const int kMaxIdlePolls = 2000000;
const int kMaxLoggedWrites = 1000000; // long-running programs keep the first ones

bool isUart(uint32_t addr, uint32_t base) { return addr >= base && addr < base + 8; }

void store(uint32_t addr, uint32_t value, int width)
{
    if (m.writes.size() < kMaxLoggedWrites)
        m.writes.append({addr, value, width});
    // Transmit stores return before the map is touched, so peek() never shows a sent byte.
    if (addr == UART0_REG(UART_TX)) {
        m.tx0.append(char(value & 0xFF));
        return;
    }
    if (addr == UART1_REG(UART_TX)) {
        m.tx1.append(char(value & 0xFF));
        return;
    }
    // A narrow store replaces the entry at its exact address and is not merged into the containing
    // word: a byte stored at 0x101 leaves the entry for 0x100 unchanged.
    m.mem[addr] = value;
}
}

namespace hostmcu {
void reset() { m = Model(); }
void feed(const QByteArray &bytes)
{
    for (char c : bytes)
        m.rx.enqueue(uint8_t(c));
    m.idlePolls = 0;
}
int pending() { return m.rx.size(); }
QByteArray tx0() { return m.tx0; }
QByteArray tx1() { return m.tx1; }
void clearTx() { m.tx0.clear(); m.tx1.clear(); }
uint32_t peek(uint32_t addr) { return m.mem.value(addr, 0); }
void poke(uint32_t addr, uint32_t value) { m.mem[addr] = value; }
const QVector<Write> &writes() { return m.writes; }
QVector<Write> writesTo(uint32_t addr)
{
    QVector<Write> r;
    for (const Write &w : m.writes)
        if (w.addr == addr)
            r.append(w);
    return r;
}
const QVector<Call> &calls() { return m.calls; }
int idlePolls() { return m.idlePolls; }
}

extern "C" {

uint32_t kt_host_rd32(uint32_t addr)
{
    if (isUart(addr, MCU_UART0_BASE)) {
        switch (addr - MCU_UART0_BASE) {
        case UART_RX_STATUS:
            if (!m.rx.isEmpty()) {
                m.idlePolls = 0;
                return UART_RX_READY;
            }
            // Counts consecutive empty polls; feed() or a ready status restarts the count. Poll
            // 2,000,001 throws, which ends an otherwise endless wait.
            if (++m.idlePolls > kMaxIdlePolls)
                throw hostmcu::Starved();
            return 0;
        case UART_RX:
            // An empty queue reads as 0, the same as a received zero byte; only the status tells
            // them apart.
            return m.rx.isEmpty() ? 0 : m.rx.dequeue();
        case UART_TX_STATUS:
            return 0;
        }
    }
    if (addr == UART1_REG(UART_TX_STATUS))
        return 0;
    return m.mem.value(addr, 0);
}

void kt_host_wr32(uint32_t addr, uint32_t value) { store(addr, value, 32); }
void kt_host_wr16(uint32_t addr, uint32_t value) { store(addr, value & 0xFFFF, 16); }
void kt_host_wr8(uint32_t addr, uint32_t value) { store(addr, value & 0xFF, 8); }

uint32_t kt_host_call(uint32_t addr, uint32_t a0, uint32_t a1)
{
    m.calls.append({addr, a0, a1, int(m.tx0.size())});
    return 0;
}

}
