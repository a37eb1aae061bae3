/* A one-byte static as the first common symbol of its source; the
   assembler lists it without its place in the assembler text. */
#include <stdbool.h>

static bool ready = false;
static int count;

int main(void)
{
    ready = true;
    count++;
    return ready + count;
}
