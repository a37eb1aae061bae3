/* Memory map of the MCU and the routines of the interrupt module.
 * One table shared by all code that runs on the MCU. */
#ifndef MCU_H
#define MCU_H

#include "ktreg.h"

/* Address spaces */
#define MCU_RAM_BASE            0x01000000u
#define MCU_RAM_SIZE            0x00002000u
#define MCU_FLASH_BASE          0x10000000u
#define MCU_MAC_ADDR            0x1001F3F0u
#define MCU_FLASH_STATUS_ADDR   0x10100000u
#define MCU_FLASH_STATUS_BUSY   0x7u
#define MCU_ERASE_WINDOW        0x10100000u

/* Reserved RAM words at the top of RAM */
#define MCU_IRQ_NEST_ADDR       0x01001FF4u
#define MCU_IRQ_PC_ADDR         0x01001FF8u
#define MCU_USER_IRQ_FLAG_ADDR  0x01001FFCu
/* Saved stack pointer of interrupt nesting level n (n from 1). */
#define MCU_IRQ_SP_ADDR(n)      (MCU_IRQ_NEST_ADDR - 4u * (uint32_t)(n))
/* The stack starts below the saved stack pointers of up to 12 levels. */
#define MCU_STACK_TOP           0x01001FC0u

/* UART blocks (UART1 has the same layout) */
#define MCU_UART0_BASE          0x1F800000u
#define MCU_UART1_BASE          0x1F800800u
#define UART_RX                 0u   /* received byte in bits 0..7 */
#define UART_TX_STATUS          1u   /* bit 0: transmitter busy */
#define UART_TX                 2u   /* transmit data */
#define UART_CTRL               4u   /* bit 0: receive interrupt enable */
#define UART_RX_STATUS          5u   /* bit 0: byte waiting */
#define UART_BAUD               7u   /* baud divisor */
#define UART_TX_BUSY            0x1u
#define UART_RX_READY           0x1u
#define UART_CTRL_RX_IRQ        0x1u

/* Timer/counter 0 */
#define MCU_TIMER0_BASE         0x1F800100u
#define TIMER_CTRL              0u
#define TIMER_REF               1u
#define TIMER_COUNT             2u
#define TIMER_RESTART_A         3u
#define TIMER_PRESCALE          4u
#define TIMER_RESTART_B         5u
#define TIMER_CTRL_FLAG         0x80000000u

/* Block touched only by the set-up routines */
#define MCU_SETUP_BASE          0x1F800500u

/* ADC */
#define MCU_ADC_BASE            0x1F800600u
#define ADC_CTRL                0u
#define ADC_CONFIG              1u
#define ADC_RESULT              2u
#define ADC_CLEAR               3u
#define ADC_START               4u
#define ADC_CONFIG_SELF_START   0x4u
#define ADC_RESULT_DONE         0x8000u
#define ADC_CTRL_DONE_OLD       0x80000000u

/* UART receive sample phase: newer map bits 0..2 here, older map bits 4..6
 * of the system block's word + 2. */
#define MCU_UART_PHASE_ADDR     0x1F80060Au

/* System block */
#define MCU_SYS_BASE            0x1F800700u
#define SYS_CTRL                0u
#define SYS_CLOCK               1u
#define SYS_BUSDIV              2u
#define SYS_GPIO_CTRL           4u
#define SYS_GPIO_DATA           5u
#define MCU_IRQ_STATUS_ADDR     0x1F800707u
#define IRQ_STATUS_UART0_RX     0x1u
#define IRQ_STATUS_DEBUG        0x10u

/* Debug block (breakpoint registers follow its first word) */
#define MCU_DEBUG_BASE          0x1F800C00u

/* Boot-ROM routines, called by absolute address */
#define ROM_FLASH_WRITE         0x2D8u
#define ROM_FLASH_ERASE         0x30Cu
#define ROM_FLASH_WRITE_OLD     0x2C4u

/* Register addresses */
#define UART0_REG(r)            (MCU_UART0_BASE + (r))
#define UART1_REG(r)            (MCU_UART1_BASE + (r))
#define TIMER0_REG(r)           (MCU_TIMER0_BASE + (r))
#define ADC_REG(r)              (MCU_ADC_BASE + (r))
#define SYS_REG(r)              (MCU_SYS_BASE + (r))

/* Master-slave link */
#define PC_PORT_ID              0x20
#define ALL_MCU_ID              0
#define SYNC_BYTE               0x01
#define GDB_BREAK_BYTE          0x06

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt module */
extern unsigned char __mac_id;
void interrupt(void);
void gdb(void);
void _Uart_sync(void);
void sys_init(void);
void flashWrite(uint32_t value, uint32_t address);
void flashErase(uint32_t address);
unsigned int getMAC(void);
void setMAC(unsigned char id);
/* Folds a flash address into the boot ROM's erase window. */
uint32_t flashEraseAddress(uint32_t address);

/* Provided by the user program */
void user_interrupt(void);
void user_init(void);

#ifdef __cplusplus
}
#endif

#endif
