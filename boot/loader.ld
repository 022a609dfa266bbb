/* Link layout of the loader image, the memory map of the running loader.

   The image is linked for loader_link_address and holds, in this order: startup
   (the entry routine, the image's first byte), the other routines and their
   read-only tables, the messages (the texts the loader prints and nothing else),
   and the payload at the first 4-byte boundary behind them. The image ends with the
   payload's last byte. Outside the image follow the zeroed data (the globals), the
   8 KiB stack and stack_top, where the LZMA workspace begins. Every address here is
   an absolute constant in the code; only startup runs, up to its final jump, where
   the boot monitor placed the image.

   The payload comes from an input section named .payload (the image build
   assembles it from the compressed kernel). */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)
EXTERN(startup)

loader_link_address = 0x81800000;

SECTIONS
{
    . = loader_link_address;

    /* The code: the routines, then the read-only tables they use (lookup tables,
       switch tables, constant pools: every read-only input section that is not a
       string literal). */
    .text : {
        code_start = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        INPUT_SECTION_FLAGS(!SHF_STRINGS) *(.rodata .rodata.*)
        code_end = .;
    }

    /* The messages: every text the loader prints, each with its NUL, one behind the
       other. They are declared with CONSOLE_MESSAGE (console/console.h), which puts
       them in .messages with byte alignment, so nothing lies between them. */
    .messages : {
        messages_start = .;
        *(.messages)
        messages_end = .;
    }

    .payload ALIGN(4) : {
        payload_start = .;
        KEEP(*(.payload))
        payload_end = .;
    }
    payload_size = payload_end - payload_start;

    .bss ALIGN(32) (NOLOAD) : {
        zeroed_data_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(8);
        zeroed_data_end = .;
    }

    .stack (NOLOAD) : {
        stack_bottom = .;
        . += 0x2000;
        stack_top = .;
    }

    /* Initialised writable data and gp-relative data have no place in the loader: its
       globals live in the zeroed data, and no code uses a global pointer. These
       sections, outside the image and placed where their alignment moves nothing
       else, only collect such input so that the checks below can refuse it. */
    .data (NOLOAD) : {
        initialised_data_start = .;
        *(.data .data.*)
        *(.sdata .sdata.*) *(.lit4) *(.lit8) *(.got) *(.got.*)
        initialised_data_end = .;
    }
    /* String literals would be texts outside the messages region, each aligned to 4
       bytes; collected here only to be refused below. */
    .string_literals (NOLOAD) : {
        string_literals_start = .;
        *(.rodata .rodata.*)
        string_literals_end = .;
    }
    .sbss (NOLOAD) : {
        small_zeroed_data_start = .;
        *(.sbss .sbss.*) *(.scommon)
        small_zeroed_data_end = .;
    }

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.pdr) *(.gnu.attributes)
        *(.comment) *(.note*) *(.eh_frame*) *(.mdebug*)
    }
}

ASSERT(initialised_data_end == initialised_data_start,
       "loader.ld: the image must hold no initialised writable or gp-relative data")
ASSERT(small_zeroed_data_end == small_zeroed_data_start,
       "loader.ld: the loader must hold no gp-relative zeroed data")
ASSERT(string_literals_end == string_literals_start,
       "loader.ld: a text the loader prints must be declared with CONSOLE_MESSAGE, not as a string literal")
ASSERT(messages_start == code_end, "loader.ld: the messages must follow the code directly")
ASSERT(payload_start == ALIGN(messages_end, 4), "loader.ld: the payload must start at the first 4-byte boundary behind the messages")
ASSERT(zeroed_data_start % 32 == 0, "loader.ld: zeroed_data_start must lie on a 32-byte boundary")
ASSERT(stack_top == zeroed_data_end + 0x2000, "loader.ld: 8 KiB of stack must lie below stack_top")
ASSERT(stack_top % 8 == 0, "loader.ld: stack_top must lie on an 8-byte boundary")
