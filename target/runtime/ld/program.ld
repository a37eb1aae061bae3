/* User programs built by the IDE. The link gives the addresses: -Ttext the
 * code address, -Tdata the RAM address of the data (when it lies elsewhere),
 * --section-start for .rodata. The start-up object comes first, so that the
 * image starts with its entry. Initialised data is linked at its RAM address
 * and loaded behind the read-only data inside the image; the start-up copies
 * it from _data_load to _data_start.._data_end and clears
 * __bss_start.._end. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(entry)

SECTIONS
{
    .text : {
        KEEP(*ktentry*.o(.text))
        *(.text.startup .text.startup.*)
        *(.text .text.* .stub)
    }
    .rodata : {
        *(.rodata .rodata.* .rodata1)
    }
    . = ALIGN(16);
    _data_load = .;
    .data : AT(_data_load) {
        _data_start = .;
        *(.data .data.*)
        _gp = ALIGN(16) + 0x7FF0;
        *(.sdata .sdata.*)
        . = ALIGN(4);
        _data_end = .;
    }
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.sbss .sbss.* .scommon)
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _end = .;
    }
    /DISCARD/ : {
        *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.mdebug.*)
    }
}
