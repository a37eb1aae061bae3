/* Master-slave frames on UART0: head, destination id, sender id, body, tail.
 * Built with KT_DOUBLED, the head and tail bytes go out and are expected as
 * the doubled pairs 01 01 and 17 17 that the PC sends and recognises; the
 * ids and the body stay single bytes. */
#include "mcu.h"
#include "str.h"

static unsigned char own_id(void)
{
    return (unsigned char)(KT_RD32(MCU_MAC_ADDR) & 0xFFu);
}

/* The id is the low byte of the flash word; the bytes above it are not
 * compared, so an id word written over erased flash still matches. */
static int for_me(int dest)
{
    return dest == ALL_MCU_ID || dest == own_id();
}

static void send_marker(int c)
{
    outbyte(c);
#ifdef KT_DOUBLED
    outbyte(c);
#endif
}

void CommSendHeadFrom(unsigned char dest, unsigned char sender)
{
    send_marker(PAC_HEAD);
    outbyte(dest);
    outbyte(sender);
}

void CommSendHead(unsigned char dest)
{
    CommSendHeadFrom(dest, own_id());
}

void CommSendTail(void)
{
    send_marker(PAC_TAIL);
}

void CommSend(unsigned char dest, const char *s)
{
    int n;
    CommSendHead(dest);
    for (n = 0; n < DATA_SIZE && s[n]; n++)
        outbyte((unsigned char)s[n]);
    CommSendTail();
}

void CommSendValue(const char *label, uint32_t value)
{
    CommSendHead(PC_PORT_ID);
    puts(label);
    puts(xtoa(value));
    puts("\r");
    CommSendTail();
}

#ifdef KT_DOUBLED
/* The head comes as an even run of 0x01 bytes (the pair, after a preamble of
 * further pairs); an odd run means that its last byte is the destination id. */
int CommRecvHead(char *sender)
{
    int c = getch();
    int ones = 1;
    int dest;
    if (c != PAC_HEAD)
        return 0;
    while ((c = getch()) == PAC_HEAD)
        ones++;
    if (ones & 1) {
        dest = PAC_HEAD;
        *sender = (char)c;
    } else {
        dest = c;
        *sender = (char)getch();
    }
    return for_me(dest);
}

int CommRecvTail(void)
{
    if (getch() != PAC_TAIL)
        return 0;
    return getch() == PAC_TAIL;
}
#else
int CommRecvHead(char *sender)
{
    int head = getch();
    int dest = getch();
    *sender = (char)getch();
    return head == PAC_HEAD && for_me(dest);
}

int CommRecvTail(void)
{
    return getch() == PAC_TAIL;
}
#endif

int CommPollHead(char *sender)
{
    if (!kbhit())
        return 0;
    return CommRecvHead(sender);
}

/* Next body byte, or -1 at the tail. */
#ifdef KT_DOUBLED
static int held = -1;

static int body_byte(void)
{
    int c;
    if (held >= 0) {
        c = held;
        held = -1;
        return c;
    }
    c = getch();
    if (c == PAC_TAIL) {
        int d = getch();
        if (d == PAC_TAIL)
            return -1;
        held = d; /* a lone 0x17 is body data */
    }
    return c;
}
#else
static int body_byte(void)
{
    int c = getch();
    return c == PAC_TAIL ? -1 : c;
}
#endif

int CommRecv(char *sender, char *buf)
{
    int n = 0;
    int c;
    buf[0] = 0;
#ifdef KT_DOUBLED
    held = -1;
#endif
    if (!kbhit())
        return 0;
    if (!CommRecvHead(sender))
        return 0;
    while ((c = body_byte()) >= 0) {
        if (n == DATA_SIZE) {
            buf[0] = 0;
            return 0;
        }
        buf[n++] = (char)c;
    }
    if (n == DATA_SIZE) {
        buf[0] = 0;
        return 0;
    }
    buf[n] = 0;
    if (n >= 3 && buf[0] == SET_ID_COMMAND && buf[1] == SET_ID_COMMAND) {
        KT_CALL2(ROM_FLASH_WRITE_OLD, (unsigned char)buf[2], MCU_MAC_ADDR);
        return 0;
    }
    return 1;
}
