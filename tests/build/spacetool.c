/* A tool for the queue tests that asks for memory:
 *   spacetool RESERVE-MB WRITE-MB TOUCH-MB [HOLD-MS]
 * reserves RESERVE-MB of address space (no access), maps WRITE-MB of private
 * writable memory and writes to its first TOUCH-MB, then holds it HOLD-MS
 * milliseconds. Prints "ok", or
 * "refused" (exit code 1) when a mapping is refused. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    const size_t mb = (size_t)1 << 20;
    const size_t reserve = strtoull(argv[1], NULL, 10) * mb;
    const size_t write = strtoull(argv[2], NULL, 10) * mb;
    const size_t touch = strtoull(argv[3], NULL, 10) * mb;
    if (reserve && mmap(NULL, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED) {
        puts("refused");
        return 1;
    }
    if (write) {
        char* at = mmap(NULL, write, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) {
            puts("refused");
            return 1;
        }
        for (size_t i = 0; i < touch && i < write; i += 4096)
            at[i] = 1;
    }
    if (argc == 5) {
        const long hold = strtol(argv[4], NULL, 10);
        const struct timespec pause = {hold / 1000, (hold % 1000) * 1000000L};
        nanosleep(&pause, NULL);
    }
    puts("ok");
    return 0;
}
