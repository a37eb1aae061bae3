/*
 * Gives a test program its entry point, raw system calls and whole-stream input and output.
 * Control enters at _start, which calls main and hands its result to the exit call. Output gathers
 * in one static buffer shared by rt_output and rt_flush, so main must flush before it returns or
 * the tail is lost.
 */
#include "mipsrt.h"

int main(void);

__asm__(".section .text.start,\"ax\",@progbits\n"
        ".globl _start\n"
        "_start:\n"
        ".set noreorder\n"
        "  addiu $sp, $sp, -32\n"
        "  jal main\n"
        "  nop\n"
        "  move $a0, $v0\n"
        "  li $v0, 4001\n" /* exit */
        "  syscall\n"
        "1: b 1b\n"
        "  nop\n"
        ".set reorder\n"
        ".previous\n");

#define SYS_EXIT 4001
#define SYS_READ 4003
#define SYS_WRITE 4004

static long sys3(long nr, long a, long b, long c)
{
    register long v0 __asm__("$2") = nr;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
                       "$24", "$25", "hi", "lo", "memory");
    /* The kernel flags failure in a3 and leaves a positive error number in v0; the negation lets
       callers test for n < 0. */
    return a3 ? -v0 : v0;
}

void rt_exit(int status)
{
    for (;;)
        sys3(SYS_EXIT, status, 0, 0);
}

static uint8_t inBuf[4u << 20];
static uint8_t outBuf[1u << 20];
static uint32_t outLen;

uint32_t rt_input(const uint8_t **data)
{
    uint32_t len = 0;
    for (;;) {
        long n;
        if (len == sizeof inBuf)
            rt_exit(3);
        n = sys3(SYS_READ, 0, (long)(inBuf + len), (long)(sizeof inBuf - len));
        if (n < 0)
            rt_exit(4);
        if (n == 0)
            break;
        len += (uint32_t)n;
    }
    *data = inBuf;
    return len;
}

void rt_flush(void)
{
    uint32_t done = 0;
    while (done < outLen) {
        long n = sys3(SYS_WRITE, 1, (long)(outBuf + done), (long)(outLen - done));
        /* A short write is resumed at done; zero ends the program, since retrying it could loop
           without progress. */
        if (n <= 0)
            rt_exit(5);
        done += (uint32_t)n;
    }
    outLen = 0;
}

void rt_output(const void *data, uint32_t n)
{
    const uint8_t *p = data;
    while (n--) {
        if (outLen == sizeof outBuf)
            rt_flush();
        outBuf[outLen++] = *p++;
    }
}
