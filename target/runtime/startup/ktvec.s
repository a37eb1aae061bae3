# Vectored start-up: jump table, reset code.
# The interrupt service routine and the coprocessor-0 and flash routines
# follow in the same file (ktentryvec.s is assembled from three parts).

        .equ    KT_ROM_VECTOR, 0x10001A94
        .equ    KT_STACK_TOP, 0x01001FC0    # below the saved stack pointers
        .weak   _stack_top
        .weak   _data_load, _data_start, _data_end

        .text
        .set    noreorder
        .globl  entry
        .type   entry, @function
        .ent    entry
entry:
        nop                             # +0x00
        j       kt_reset                # +0x04
        nop                             # +0x08
        j       kt_isr                  # +0x0C
        nop                             # +0x10
        jal     interrupt               # +0x14
        nop                             # +0x18
        j       KT_ROM_VECTOR           # +0x1C
        nop                             # +0x20
        .set    reorder

kt_reset:                               # +0x24
        la      $gp, _gp
        # initial values of the data, when the link keeps them apart in flash
        la      $t0, _data_start
        la      $t1, _data_end
        la      $t2, _data_load
        beq     $t0, $t2, 2f
1:      bgeu    $t0, $t1, 2f
        lw      $t3, 0($t2)
        sw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        addiu   $t2, $t2, 4
        b       1b
2:      # clear bss byte by byte: its bounds need not be word aligned
        la      $t0, __bss_start
        la      $t1, _end
3:      bgeu    $t0, $t1, 4f
        sb      $zero, 0($t0)
        addiu   $t0, $t0, 1
        b       3b
4:      # the linker script's stack top, else the top of RAM below the
        # reserved words
        la      $sp, _stack_top
        bnez    $sp, 5f
        li      $sp, KT_STACK_TOP
5:      mfc0    $t0, $12
        ori     $t0, $t0, 0xFFFF          # interrupt enable and all mask bits
        mtc0    $t0, $12
        jal     main
6:      b       6b
        .end    entry
        .size   entry, . - entry

