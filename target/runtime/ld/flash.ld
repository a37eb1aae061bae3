/* Example programs: code, read-only data and the initial values of the data
 * in flash; data, bss and the
 * stack in the 8 KB of RAM, the stack below the reserved words and the saved
 * stack pointers at the top of RAM. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(entry)

MEMORY
{
    flash (rx) : ORIGIN = 0x10000000, LENGTH = 0x1F000
    ram (rw)   : ORIGIN = 0x01000000, LENGTH = 0x1FC0
}

SECTIONS
{
    .text : {
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    } > flash
    .rodata : {
        *(.rodata .rodata.* .rodata1)
        . = ALIGN(4);
    } > flash
    /* initialised data: kept in flash, copied to RAM by the reset code */
    .data : {
        _data_start = .;
        *(.data .data.*)
        _gp = ALIGN(16) + 0x7FF0;
        *(.sdata .sdata.*)
        . = ALIGN(4);
        _data_end = .;
    } > ram AT > flash
    _data_load = LOADADDR(.data);
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.sbss .sbss.* .scommon)
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _end = .;
    } > ram
    _stack_top = ORIGIN(ram) + LENGTH(ram);
    /DISCARD/ : {
        *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.mdebug.*)
    }
}
