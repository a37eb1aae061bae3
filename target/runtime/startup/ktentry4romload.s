# Start-up of a program that the boot ROM loads and calls.
# +0x00 main entry: gp, the data set-up, then main, which returns to the
#       entry's caller.
# +0x0C interrupt entry: the boot ROM's exception vector jumps here; on to
#       the interrupt service routine kt_isr, or, in a program linked
#       without it, straight back to the interrupted code.
# +0x2C init entry: gp, the data set-up, the program's user_init,
#       gp = 0x01008000, return.
# The data set-up copies the initial values of the data from _data_load to
# _data_start.._data_end (when the link keeps them apart) and clears bss.
# It runs once per start: after the init entry the main entry keeps what
# user_init set.

        .equ    KT_DATA_READY, 0x4B54494E       # "KTIN"
        .weak   _data_load, _data_start, _data_end, __bss_start, _end

        .text
        .set    noreorder
        .globl  entry
        .type   entry, @function
        .ent    entry
entry:
        lui     $28, %hi(_gp)
        b       1f                      # over the interrupt entry
        addiu   $28, $28, %lo(_gp)
        .org    0x0C
        j       kt_isr
        nop
1:      move    $24, $31                # the caller's return address
        jal     kt_data_setup
        nop
        move    $31, $24
        j       main
        nop
        .org    0x2C
        .globl  init_entry
init_entry:
        addiu   $29, $29, -24
        sw      $31, 20($29)
        lui     $28, %hi(_gp)
        jal     kt_data_setup
        addiu   $28, $28, %lo(_gp)
        lui     $8, %hi(kt_data_ready)
        lui     $9, %hi(KT_DATA_READY)
        ori     $9, $9, %lo(KT_DATA_READY)
        jal     user_init
        sw      $9, %lo(kt_data_ready)($8)
        lui     $28, 0x0100
        ori     $28, $28, 0x8000
        lw      $31, 20($29)
        nop
        jr      $31
        addiu   $29, $29, 24
        .set    reorder
        .end    entry
        .size   entry, . - entry

# Without the interrupt service routine: back to the interrupted instruction
# (EPC holds its address + 4), interrupts as they were before.
        .weak   kt_isr
        .set    kt_isr, kt_no_isr
        .type   kt_no_isr, @function
        .ent    kt_no_isr
kt_no_isr:
        .set    noreorder
        mfc0    $26, $14
        nop
        addiu   $26, $26, -4
        jr      $26
        rfe
        .set    reorder
        .end    kt_no_isr
        .size   kt_no_isr, . - kt_no_isr

# Uses t0 to t3 only; the main entry keeps the caller's ra in t8.
        .type   kt_data_setup, @function
        .ent    kt_data_setup
kt_data_setup:
        # set up already by the init entry: the mark is taken, nothing else
        la      $8, kt_data_ready
        lw      $9, 0($8)
        li      $10, KT_DATA_READY
        bne     $9, $10, 1f
        sw      $0, 0($8)
        jr      $31
1:      la      $8, _data_start
        la      $9, _data_end
        la      $10, _data_load
        beq     $8, $10, 3f
2:      bgeu    $8, $9, 3f
        lw      $11, 0($10)
        sw      $11, 0($8)
        addiu   $8, $8, 4
        addiu   $10, $10, 4
        b       2b
3:      # bss byte by byte: its bounds need not be word aligned
        la      $8, __bss_start
        la      $9, _end
4:      bgeu    $8, $9, 5f
        sb      $0, 0($8)
        addiu   $8, $8, 1
        b       4b
5:      jr      $31
        .end    kt_data_setup
        .size   kt_data_setup, . - kt_data_setup

        .section .bss
        .align  2
kt_data_ready:
        .space  4
