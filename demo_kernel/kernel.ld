/* The demo kernel: linked for and entered at 0x80060000, its entry first. It has no
   writable data of its own (its record and stack lie below the load address), so
   the file is code and constants only and the kernel never changes its own bytes. */
OUTPUT_ARCH(mips)
ENTRY(kernel_entry)

SECTIONS
{
    . = 0x80060000;
    kernel_image_start = .;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    kernel_image_end = .;
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    .bss : { *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) }
    ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the demo kernel must not carry writable data")

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.pdr) *(.gnu.attributes)
        *(.comment) *(.note*) *(.eh_frame*)
    }
}
