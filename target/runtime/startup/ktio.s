# Coprocessor-0 and flash routines of the start-up code.

        .equ    KT_FLASH_STATUS_HI, 0x1010  # MCU_FLASH_STATUS_ADDR >> 16

        .text
        .set    reorder

        .globl  read_cause
        .type   read_cause, @function
        .ent    read_cause
read_cause:
        mfc0    $2, $13
        j       $31
        .end    read_cause

        .globl  read_cp0_r3
        .type   read_cp0_r3, @function
        .ent    read_cp0_r3
read_cp0_r3:
        mfc0    $2, $3
        j       $31
        .end    read_cp0_r3

# flash_put_word(value, address): store, then wait while the flash
# controller is busy (status bits 0 to 2)
        .globl  flash_put_word
        .type   flash_put_word, @function
        .ent    flash_put_word
flash_put_word:
        sw      $4, 0($5)
        b       kt_flash_wait
        .end    flash_put_word

# flash_put_zero(address): store 0 (erases inside the erase window), wait
        .globl  flash_put_zero
        .type   flash_put_zero, @function
        .ent    flash_put_zero
flash_put_zero:
        sw      $0, 0($4)
kt_flash_wait:
        lui     $8, KT_FLASH_STATUS_HI
1:      lw      $9, 0($8)
        andi    $9, $9, 7
        bnez    $9, 1b
        j       $31
        .end    flash_put_zero

