/* Whole function heads written by a macro, interrupt-handler style. */
#define HANDLER(n) void handler_##n(int code)
/* Unlike HANDLER, makes the function static and lets the user name the parameter and its type. */
#define HANDLER_TAKES(n, type, arg) static int on_##n(type arg)

static volatile int last;

/* The parameter code is named only inside the macro. */
HANDLER(uart)
{
    int seen = code * 2;
    last = seen;
}

HANDLER(timer) {
    int ticks[3] = {code, code + 1, code + 2};
    last = ticks[1];
}

HANDLER_TAKES(wake, unsigned short, level)
{
    unsigned short held = level;
    return held + 1;
}

int main(void)
{
    handler_uart(7);
    handler_timer(2);
    /* handler_timer ran last and replaced 14 with 3, so this is 6 + 3, or 9. */
    return on_wake(5) + last;
}
