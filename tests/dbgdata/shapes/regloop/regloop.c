/* A register macro written as an lvalue in a loop body without braces. */
#define REG32(a) (*(volatile unsigned int *)(a))
#define PUMP_PWM REG32(0x1f800104u)

static void pump(const unsigned int *block, int n)
{
    while (n > 0)
        PUMP_PWM = block[--n];
}

int main(void)
{
    unsigned int block[2] = { 3, 4 };
    pump(block, 2);
    return 0;
}
