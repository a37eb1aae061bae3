// hellodebug: a program to try the debugger on; prints counters and keeps
// variables in every data section
#include "rtlib2.h"

int small_word __attribute__((section(".sdata"))) = 0; // small data
int bss_word;          // set by main
int init_word;         // set by user_init; stays 0 when started at main
int mod_word;          // set by mod_test

// Called by the start-up's init entry (+0x2C), which the boot ROM calls;
// Run and Start Debugging start the program at its main entry instead.
void user_init(void)
{
    init_word = 100;
}

int mod_test(int a, int b)
{
    mod_word = 10000;
    return a % b;
}

int main(void)
{
    int local[4] = { 0x1234, 0x4321, 0x1111, 0x11 };
    int limit = 50000;
    int i, r;

    small_word = 1000;
    bss_word = 10;
    for (i = 0; i < limit; i++) {
        puts0(tohex(i));
        puts0(" ");
        puts0("hello world ");
        puts0(tohex(i));
        puts0(" ");
        puts0("hello world ");
        r = mod_test(i, 3);
        if (r == 1) {
            puts0(tohex(20 * i));
            puts0(" ");
            puts0("helloworld1 ");
        } else if (r == 2) {
            puts0(tohex(8 * i));
            puts0(" helloworld2 ");
        } else {
            puts0("helloworld3 ");
        }
        local[1] = 2 * i;
        puts0(tohex(local[1]));
        puts0("\n\r");
    }
    return 0;
}
