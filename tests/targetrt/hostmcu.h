// Register model of the MCU for host tests of the runtime's C routines:
// memory as a word map, UART0/UART1 with a receive queue and transmit
// capture, and a log of writes and of calls to absolute addresses.
#pragma once

#include <QByteArray>
#include <QVector>
#include <cstdint>
#include <stdexcept>

namespace hostmcu {

struct Write {
    uint32_t addr;
    uint32_t value;
    int width; // 8, 16, 32
};

struct Call {
    uint32_t addr, a0, a1;
    int txBefore; // UART0 bytes sent before the call
};

// Thrown when the code under test waits for a byte that never comes.
struct Starved : std::runtime_error {
    Starved() : std::runtime_error("UART0 receive queue ran dry") {}
};

void reset();
void feed(const QByteArray &bytes);  // bytes arriving on UART0
int pending();                       // UART0 bytes not yet read
QByteArray tx0();                    // bytes sent on UART0
QByteArray tx1();
void clearTx();
uint32_t peek(uint32_t addr);        // memory/register word, no side effect
void poke(uint32_t addr, uint32_t value);
const QVector<Write> &writes();      // every store, in order
QVector<Write> writesTo(uint32_t addr);
const QVector<Call> &calls();        // ROM routines and monitor calls
int idlePolls();                     // status reads since UART0 ran dry

}
