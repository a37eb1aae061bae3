// adcprint: measures a pulse width with timer 0 and prints the average
#include "mcu.h"
#include "str.h"

#define TCTRL TIMER0_REG(TIMER_CTRL)
#define ADC_CFG ADC_REG(ADC_CONFIG)
#define ADC_CTL ADC_REG(ADC_CTRL)

void user_interrupt(void)
{
}

void delay(unsigned int n)
{
    volatile int i;
    while (n--)
        for (i = 0; i < 200; i++)
            ;
}

// Older register map: bit 31 of the control word marks a finished conversion.
unsigned int adc_sample(void)
{
    KT_WR32(ADC_REG(ADC_CLEAR), 0);
    delay(1);
    KT_WR32(ADC_REG(ADC_RESULT), 0);
    while (!(KT_RD32(ADC_CTL) & ADC_CTRL_DONE_OLD))
        ;
    return KT_RD32(ADC_REG(ADC_RESULT)) & 0xFFFFFF;
}

void ram_clear_2k(void)
{
    unsigned int a;
    for (a = MCU_RAM_BASE; a < MCU_RAM_BASE + 0x800; a++)
        *(volatile unsigned char *)a = 0;
}

// Average of the pulse widths above 1000 among 16 measurements.
int pulse_average(void)
{
    int sum = 0, count = 0, i;
    for (i = 0; i < 16; i++) {
        unsigned int width;
        KT_WR32(TIMER0_REG(TIMER_RESTART_A), 0);
        KT_WR32(TIMER0_REG(TIMER_RESTART_B), 0);
        while (!(KT_RD32(TCTRL) & TIMER_CTRL_FLAG))
            ;
        width = KT_RD32(TIMER0_REG(TIMER_COUNT));
        if (width > 1000) {
            sum += (int)width;
            count++;
        }
    }
    return count ? sum / count : 0;
}

int main(void)
{
    // timer 0: pulse-width measurement with a 100 us tick
    KT_WR32(TIMER0_REG(TIMER_RESTART_A), 0);
    KT_WR32(TIMER0_REG(TIMER_RESTART_B), 0);
    KT_CLR32(TCTRL, (1 << 6) | (1 << 7));
    KT_WR32(TIMER0_REG(TIMER_PRESCALE), 255);
    KT_WR32(TIMER0_REG(TIMER_REF), 0x1B);
    KT_SET32(TCTRL, 1 << 4);
    KT_CLR32(TCTRL, (1 << 2) | (1 << 7));
    KT_SET32(TCTRL, (1 << 2) | (1 << 3) | (1 << 4));
    KT_WR32(SYS_REG(SYS_CTRL), KT_RD32(SYS_REG(SYS_CTRL)));

    // ADC configuration and control
    KT_SET32(ADC_CFG, 1 << 0);
    KT_CLR32(ADC_CFG, 0xF0);
    KT_SET32(ADC_CFG, 1 << 5);
    KT_CLR32(ADC_CFG, 0xFF00);
    KT_SET32(ADC_CFG, 0x7700);
    KT_CLR32(ADC_CFG, 1 << 3);
    KT_CLR32(ADC_CTL, 1 << 8);
    KT_SET32(ADC_CTL, 1 << 8);
    KT_CLR32(ADC_CTL, (1 << 9) | (1 << 10));
    KT_WR32(ADC_CTL, KT_RD32(ADC_CTL));

    for (;;) {
        puts("channal1: ");
        puts(xtoa((unsigned int)pulse_average()));
        puts("\n");
    }
}
