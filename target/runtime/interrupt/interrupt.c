/* Interrupt module: interrupt entry, UART debug monitor, UART phase sync,
 * system set-up, flash and id routines.
 *
 * One source, several builds, chosen by one macro:
 *   KT_BUILD_BUSMONTRAP  monitor; commands and replies in master-slave frames
 *   KT_BUILD_MONTRAP     monitor without frames
 *   KT_BUILD_INTERRUPT   no monitor, no frames
 *   KT_BUILD_BUSTRAP     no monitor; framed sync message, older phase search
 *   KT_BUILD_OLDPLAIN    no monitor, older register map (the examples' build)
 * Without one, a "ktconfig.h" on the include path may define it; otherwise
 * the module is built with the monitor, in frames when KT_MASTER_SLAVE is
 * defined (the IDE defines it for a master-slave project).
 */
#if !defined(KT_BUILD_BUSMONTRAP) && !defined(KT_BUILD_MONTRAP) && \
    !defined(KT_BUILD_INTERRUPT) && !defined(KT_BUILD_BUSTRAP) && \
    !defined(KT_BUILD_OLDPLAIN) && !defined(KT_BUILD_NONE)
#if defined(__has_include)
#if __has_include("ktconfig.h")
#include "ktconfig.h"
#endif
#endif
#endif

#if !defined(KT_BUILD_BUSMONTRAP) && !defined(KT_BUILD_MONTRAP) && \
    !defined(KT_BUILD_INTERRUPT) && !defined(KT_BUILD_BUSTRAP) && \
    !defined(KT_BUILD_OLDPLAIN) && !defined(KT_BUILD_NONE)
#ifdef KT_MASTER_SLAVE /* the IDE's build of a master-slave project */
#define KT_BUILD_BUSMONTRAP
#else
#define KT_BUILD_MONTRAP
#endif
#endif

#ifndef KT_BUILD_NONE /* a program that brings no interrupt module */

#include "mcu.h"
#include "str.h"
#include "phase.h"

#if defined(KT_BUILD_BUSMONTRAP) || defined(KT_BUILD_MONTRAP)
#define KT_MONITOR 1
#else
#define KT_MONITOR 0
#endif
#ifdef KT_BUILD_BUSMONTRAP
#define KT_FRAMING 1
#else
#define KT_FRAMING 0
#endif
#if defined(KT_BUILD_BUSMONTRAP) || defined(KT_BUILD_BUSTRAP)
#define KT_SYNC_FRAMED 1
#else
#define KT_SYNC_FRAMED 0
#endif
#ifdef KT_BUILD_BUSTRAP
#define KT_SYNC_FALLBACK 0
#else
#define KT_SYNC_FALLBACK 1
#endif
#ifdef KT_BUILD_OLDPLAIN
#define KT_OLDMAP 1
#else
#define KT_OLDMAP 0
#endif

#define GDB_LIST_MAX 100

unsigned char __mac_id __attribute__((section(".sdata"))) = PC_PORT_ID;

/* ---- flash and id ---- */

void flashWrite(uint32_t value, uint32_t address)
{
    KT_CALL2(ROM_FLASH_WRITE, value, address);
}

uint32_t flashEraseAddress(uint32_t address)
{
    return ((((address >> 16) & 0xFu) | 0x1010u) << 16) + (address & 0xFFFFu);
}

void flashErase(uint32_t address)
{
    KT_CALL1(ROM_FLASH_ERASE, flashEraseAddress(address));
}

unsigned int getMAC(void)
{
    return KT_RD32(MCU_MAC_ADDR) & 0xFFu;
}

/* Flash bits can only be cleared by a write, so the word is erased first. */
void setMAC(unsigned char id)
{
    flashErase(MCU_MAC_ADDR);
    flashWrite(id, MCU_MAC_ADDR);
}

/* ---- set-up and phase sync ---- */

void sys_init(void)
{
    KT_WR32(MCU_SETUP_BASE + 2, 0xFF);
    KT_WR32(MCU_SETUP_BASE + 3, 0xFF);
    KT_WR32(MCU_SETUP_BASE, 0);
    KT_WR32(SYS_REG(SYS_GPIO_CTRL), 0);
    KT_WR32(MCU_DEBUG_BASE, 0);
    KT_WR32(MCU_IRQ_NEST_ADDR, 0);
    KT_WR32(MCU_USER_IRQ_FLAG_ADDR, 0);
#if !KT_OLDMAP
    __mac_id = (unsigned char)getMAC();
#endif
}

void _Uart_sync(void)
{
#if KT_OLDMAP
    kt_phase_sync(SYS_REG(SYS_BUSDIV), 4, KT_SYNC_FALLBACK, getch);
#else
    kt_phase_sync(MCU_UART_PHASE_ADDR, 0, KT_SYNC_FALLBACK, getch);
#endif
#if KT_SYNC_FRAMED
    CommSendHead(PC_PORT_ID);
#endif
    puts("\rUART SYNC DONE!\r");
#if KT_SYNC_FRAMED
    CommSendTail();
#endif
}

#if KT_MONITOR

/* ---- debug monitor ---- */

#define DBG_ACK     0x05
#define WRITE_ACK   0x06
#define DATA_START  0x02
#define DATA_END    0x03

static void reply_begin(void)
{
#if KT_FRAMING
    CommSendHead(PC_PORT_ID);
#endif
}

static void reply_end(void)
{
#if KT_FRAMING
    CommSendTail();
#endif
}

static void command_end(void)
{
#if KT_FRAMING
    (void)CommRecvTail();
#endif
}

static void reply_byte(int c)
{
    reply_begin();
    putc_uart(c);
    reply_end();
}

static void send_word(uint32_t value)
{
    puts(xtoa(value));
    puts(" ");
}

static void send_words(uint32_t addr, uint32_t n)
{
    uint32_t i;
    reply_begin();
    putc_uart(DATA_START);
    for (i = 0; i < n; i++)
        send_word(KT_RD32(addr + 4 * i));
    putc_uart(DATA_END);
    reply_end();
}

static void store_words(uint32_t addr, uint32_t n)
{
    uint32_t i;
    for (i = 0; i < n; i++)
        KT_WR32(addr + 4 * i, getnum());
}

void _w_func(void)
{
    uint32_t addr = getnum();
    uint32_t n = getnum();
    store_words(addr, n);
    command_end();
    reply_byte(WRITE_ACK);
}

void _r_func(void)
{
    uint32_t addr = getnum();
    uint32_t n = getnum();
    command_end();
    send_words(addr, n);
}

/* Addresses beyond the list's 100 entries are read off the line but not
 * kept, so the command stays in step and only the first 100 are answered. */
void _R_func(void)
{
    uint32_t list[GDB_LIST_MAX];
    uint32_t n = getnum();
    uint32_t i, kept = n < GDB_LIST_MAX ? n : GDB_LIST_MAX;
    for (i = 0; i < n; i++) {
        uint32_t addr = getnum();
        if (i < GDB_LIST_MAX)
            list[i] = addr;
    }
    command_end();
    reply_begin();
    putc_uart(DATA_START);
    for (i = 0; i < kept; i++)
        send_word(KT_RD32(list[i]));
    putc_uart(DATA_END);
    reply_end();
}

/* The frame tail follows the data words, as the PC sends one command in
 * one frame. */
void _s_func(void)
{
    uint32_t ptr = getnum();
    uint32_t offset = getnum();
    uint32_t n = getnum();
    store_words(KT_RD32(ptr) + offset, n);
    command_end();
    reply_byte(WRITE_ACK);
}

void _l_func(void)
{
    uint32_t ptr = getnum();
    uint32_t offset = getnum();
    uint32_t n = getnum();
    command_end();
    send_words(KT_RD32(ptr) + offset, n);
}

void _j_func(void)
{
    uint32_t addr = getnum();
    command_end();
    reply_byte(WRITE_ACK);
    KT_CALL0(addr);
}

void _S_func(void)
{
    unsigned char id;
    if (getch() != SET_ID_COMMAND)
        return;
    id = (unsigned char)getch();
    __mac_id = id;
    setMAC(id);
    command_end();
}

/* The command's frame tail is taken first, so that it does not count as
 * the byte that ends the wait for the probe. */
void _ProbeConn_func(void)
{
    uint32_t tries = 0;
    command_end();
    reply_begin();
    puts("\rstart connecting probe ");
    while (!kbhit()) {
        probe_setup();
        ++tries;
        if (tries == 1000)
            puts(".");
        if (tries == 100000)
            break;
    }
    puts("\rprobe connected\n");
    reply_end();
}

void gdb(void)
{
    for (;;) {
#if KT_FRAMING
        char sender;
        if (!CommRecvHead(&sender))
            continue;
#endif
        switch (getch()) {
        case 'w': _w_func(); break;
        case 'r': _r_func(); break;
        case 'R': _R_func(); break;
        case 's': _s_func(); break;
        case 'l': _l_func(); break;
        case 'j': _j_func(); break;
        case 'S': _S_func(); break;
        case 'P': _ProbeConn_func(); break;
        case 'g':
            command_end();
            return;
        default:
            break;
        }
    }
}

void interrupt(void)
{
    uint32_t status = KT_RD32(MCU_IRQ_STATUS_ADDR);
    int byte = read_uart();
    if ((status & IRQ_STATUS_DEBUG) ||
        ((status & IRQ_STATUS_UART0_RX) && byte == GDB_BREAK_BYTE)) {
        reply_byte(DBG_ACK);
        gdb();
        return;
    }
    KT_WR32(MCU_USER_IRQ_FLAG_ADDR, 1);
    user_interrupt();
}

#else

void interrupt(void)
{
    KT_WR32(MCU_USER_IRQ_FLAG_ADDR, 1);
    user_interrupt();
}

#endif /* KT_MONITOR */

#endif /* KT_BUILD_NONE */
