/*
 * Drains a queue given one byte, parses one frame twice and returns the summed results.
 */
#include "queue.h"

int parse_field(int kind, const uint8_t *text);

static const uint8_t frame[] = "$GPX,1";

int main(void)
{
    int status = 0;

    queue_put(&rx, 0x55);
    status += (int)queue_drain(&rx);
    status += parse_field(1, frame);
    status += parse_field(2, frame);
    return status;
}
