# Interrupt service routine: saves the interrupted program's registers in a
# 108-byte context on its stack, publishes the context and the resume
# address in the reserved RAM words and calls interrupt().
#
# Context offsets: 0x10 at, 0x14 v0, 0x18 v1, 0x1C..0x28 a0..a3,
# 0x2C..0x48 $t0..t7, 0x4C t8, 0x50 t9, 0x54 ra, 0x58 resume address
# (EPC - 4), 0x5C HI, 0x60 LO, 0x64 fp.

        .equ    KT_CONTEXT, 108
        .equ    KT_RAM_HI, 0x0100       # upper half of MCU_RAM_BASE
        .equ    KT_NEST, 0x1FF4         # MCU_IRQ_NEST_ADDR - MCU_RAM_BASE
        .equ    KT_IRQ_PC, 0x1FF8       # MCU_IRQ_PC_ADDR - MCU_RAM_BASE

        .text
        .globl  kt_isr
        .type   kt_isr, @function
        .ent    kt_isr
kt_isr:
        .set    noat
        .set    reorder
        addiu   $sp, $sp, -KT_CONTEXT
        sw      $1, 0x10($sp)
        sw      $2, 0x14($sp)
        sw      $3, 0x18($sp)
        sw      $4, 0x1C($sp)
        sw      $5, 0x20($sp)
        sw      $6, 0x24($sp)
        sw      $7, 0x28($sp)
        sw      $8, 0x2C($sp)
        sw      $9, 0x30($sp)
        sw      $10, 0x34($sp)
        sw      $11, 0x38($sp)
        sw      $12, 0x3C($sp)
        sw      $13, 0x40($sp)
        sw      $14, 0x44($sp)
        sw      $15, 0x48($sp)
        sw      $24, 0x4C($sp)
        sw      $25, 0x50($sp)
        sw      $31, 0x54($sp)
        mfc0    $26, $14                # EPC
        addiu   $26, $26, -4
        sw      $26, 0x58($sp)
        lui     $27, KT_RAM_HI
        sw      $26, KT_IRQ_PC($27)
        mfhi    $26
        sw      $26, 0x5C($sp)
        mflo    $26
        sw      $26, 0x60($sp)
        sw      $30, 0x64($sp)
        # nesting count + 1; its saved stack pointer below the count
        lw      $26, KT_NEST($27)
        addiu   $26, $26, 1
        sw      $26, KT_NEST($27)
        sll     $26, $26, 2
        subu    $26, $27, $26
        sw      $sp, KT_NEST($26)
        jal     interrupt
        lui     $27, KT_RAM_HI
        lw      $26, KT_NEST($27)
        addiu   $26, $26, -1
        sw      $26, KT_NEST($27)
        lw      $26, 0x5C($sp)
        mthi    $26
        lw      $26, 0x60($sp)
        mtlo    $26
        lw      $30, 0x64($sp)
        lw      $2, 0x14($sp)
        lw      $3, 0x18($sp)
        lw      $4, 0x1C($sp)
        lw      $5, 0x20($sp)
        lw      $6, 0x24($sp)
        lw      $7, 0x28($sp)
        lw      $8, 0x2C($sp)
        lw      $9, 0x30($sp)
        lw      $10, 0x34($sp)
        lw      $11, 0x38($sp)
        lw      $12, 0x3C($sp)
        lw      $13, 0x40($sp)
        lw      $14, 0x44($sp)
        lw      $15, 0x48($sp)
        lw      $24, 0x4C($sp)
        lw      $25, 0x50($sp)
        lw      $31, 0x54($sp)
        lw      $1, 0x10($sp)
        lw      $26, 0x58($sp)           # resume address
        addiu   $sp, $sp, KT_CONTEXT
        .set    noreorder
        jr      $26
        rfe
        .set    reorder
        .set    at
        .end    kt_isr
        .size   kt_isr, . - kt_isr

