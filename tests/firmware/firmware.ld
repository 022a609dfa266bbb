/* Link layout of a test firmware: linked and loaded at 0x81800000, the loader's own
   link address, so that 0x80060000 stays free as the decoder's output region. The
   zeroed data, an 8 KiB stack and stack_top follow, as in the loader; the LZMA
   workspace starts at stack_top. */
OUTPUT_ARCH(mips)
ENTRY(firmware_start)

SECTIONS
{
    . = 0x81800000;
    firmware_image_start = .;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) *(.messages) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    firmware_image_end = .;

    . = ALIGN(32);
    firmware_zeroed_start = .;
    .bss (NOLOAD) : { *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) }
    . = ALIGN(32);
    firmware_zeroed_end = .;

    . += 0x2000;
    stack_top = .;

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.pdr) *(.gnu.attributes)
        *(.comment) *(.note*) *(.eh_frame*)
    }
}
