// loader_run: the flow from the moment startup has moved the image to its link address
// until the kernel runs, or the halt on a bad payload. Contract in boot/loader.h.
#include "boot/loader.h"

#include "boot/cache.h"
#include "boot/memory_map.h"
#include "console/console.h"
#include "lzma/lzma.h"

uint32_t kernel_load_address;

namespace {

// The loader's messages, each handed to console_printf as its format.
const char banner[] CONSOLE_MESSAGE = "\n\nSelvane kernel loader for AR7XXX/AR9XXX\n";
// The authorship notice: one line, printed as a format, so it holds no conversion (no
// percent sign) and stays far below the 256-byte chunk limit.
constexpr char authorship_notice[] CONSOLE_MESSAGE = "Copyright (C) 2026 The Selvane developers\n";
const char bad_properties_message[] CONSOLE_MESSAGE = "Incorrect LZMA stream properties!\n";
const char decompressing_message[] CONSOLE_MESSAGE = "Decompressing kernel... ";
const char failed_message[] CONSOLE_MESSAGE = "failed, ";
const char data_error_message[] CONSOLE_MESSAGE = "data error!\n";
const char done_message[] CONSOLE_MESSAGE = "done!\n";
const char start_message[] CONSOLE_MESSAGE = "Starting kernel at %08x...\n\n";
const char halted_message[] CONSOLE_MESSAGE = "\nSystem halted!\n";

constexpr bool holds_percent(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '%') return true;
    }
    return false;
}
static_assert(!holds_percent(authorship_notice), "the notice is printed as a format");
static_assert(sizeof(authorship_notice) - 1 <= 256, "the notice is one chunk of output");

uint32_t address_of(const char* symbol) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(symbol));
}

// Enters the kernel at `entry` like a routine of four arguments that never returns.
// The `sync` before waits until every write-back of the cache maintenance has reached
// memory; `jr.hb` clears the instruction hazards, so the kernel's first fetches see
// the invalidated instruction cache. The delay slot stays empty.
[[noreturn]] void enter_kernel(uint32_t entry, const uint32_t (&arguments)[4]) {
    register uint32_t a0 asm("$4") = arguments[0];
    register uint32_t a1 asm("$5") = arguments[1];
    register uint32_t a2 asm("$6") = arguments[2];
    register uint32_t a3 asm("$7") = arguments[3];
    asm volatile(
        ".set push\n\t"
        ".set noreorder\n\t"
        "jr.hb %4\n\t"
        " nop\n\t"
        ".set pop"
        :
        : "r"(a0), "r"(a1), "r"(a2), "r"(a3), "r"(entry)
        : "memory");
    __builtin_unreachable();
}

}  // namespace

void loader_halt() {
    console_printf(halted_message);
    asm volatile(
        ".set push\n\t"
        ".set noreorder\n"
        "1:\tb 1b\n\t"
        " nop\n\t"
        ".set pop");
    __builtin_unreachable();
}

void loader_run(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    const uint32_t boot_arguments[4] = {a0, a1, a2, a3};

    console_printf(banner);
    console_printf(authorship_notice);

    kernel_load_address = LOAD_ADDRESS;
    payload_cursor = reinterpret_cast<const uint8_t*>(payload_start);
    payload_remaining = address_of(payload_size);

    if (lzma_read_header() != lzma_header_accepted) {
        console_printf(bad_properties_message);
        loader_halt();
    }

    console_printf(decompressing_message);
    if (lzma_decode() != lzma_decode_success) {
        console_printf(failed_message);
        console_printf(data_error_message);
        loader_halt();
    }
    console_printf(done_message);

    // Every line from the one holding the kernel's first byte through the one holding
    // its last. The extent comes from the header's size, bounded by the kernel region
    // (the build never exceeds it), so the loop ends for any size; a size of 0 treats
    // no line.
    const uint32_t kernel = kernel_load_address;
    uint32_t size = kernel_size;
    if (size > KERNEL_SIZE_LIMIT) size = KERNEL_SIZE_LIMIT;
    cache_flush_range(kernel, kernel + size);
    // The write-backs of the kernel's lines reach memory before it runs.
    asm volatile("sync" ::: "memory");

    console_printf(start_message, kernel);
    enter_kernel(kernel, boot_arguments);
}
