# Start-up of a program that the boot ROM loads and calls.
# +0x00 main entry: gp, then main, which returns to the entry's caller.
# +0x2C init entry: gp, the program's user_init, gp = 0x01008000, return.

        .text
        .set    noreorder
        .globl  entry
        .type   entry, @function
        .ent    entry
entry:
        lui     $28, %hi(_gp)
        addiu   $28, $28, %lo(_gp)
        j       main
        nop
        .org    0x2C
        .globl  init_entry
init_entry:
        addiu   $29, $29, -24
        sw      $31, 20($29)
        lui     $28, %hi(_gp)
        jal     user_init
        addiu   $28, $28, %lo(_gp)
        lui     $28, 0x0100
        ori     $28, $28, 0x8000
        lw      $31, 20($29)
        nop
        jr      $31
        addiu   $29, $29, 24
        .set    reorder
        .end    entry
        .size   entry, . - entry

