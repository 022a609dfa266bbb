// The demo kernel's one job: show on the serial line what the loader handed over.
// It checks the checksum over its own bytes, writes the result to its record and
// prints two lines, each line feed followed by a carriage return as the loader does:
//
//   kernel: a0=XXXXXXXX a1=XXXXXXXX a2=XXXXXXXX a3=XXXXXXXX length=XXXXXXXX checksum ok
//   kernel: status=XXXXXXXX config=XXXXXXXX cause=XXXXXXXX watchlo=XXXXXXXX watchhi=XXXXXXXX count=XXXXXXXX compare=XXXXXXXX
//
// (eight lower-case hexadecimal digits each; "checksum bad" when it does not hold).
#include "demo_kernel.h"

namespace {

// The board's UART, through kseg1: 32-bit word accesses only.
constexpr uint32_t uart_transmit_holding = 0xB8020000;
constexpr uint32_t uart_line_status = 0xB8020014;
constexpr uint32_t uart_holding_empty = 0x20;
// Status reads to wait for the holding register before a byte is given up.
constexpr uint32_t uart_poll_limit = 1000000;

bool wait_holding_empty() {
    volatile uint32_t* const status = reinterpret_cast<volatile uint32_t*>(uart_line_status);
    for (uint32_t poll = 0; poll < uart_poll_limit; ++poll)
        if (*status & uart_holding_empty) return true;
    return false;
}

void put_byte(char character) {
    if (!wait_holding_empty()) return;
    *reinterpret_cast<volatile uint32_t*>(uart_transmit_holding) = uint32_t(uint8_t(character));
    wait_holding_empty();
}

void put_text(const char* text) {
    for (; *text; ++text) {
        put_byte(*text);
        if (*text == '\n') put_byte('\r');
    }
}

void put_hex(uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t digit = (value >> shift) & 0xF;
        put_byte(char(digit < 10 ? '0' + digit : 'a' + digit - 10));
    }
}

void put_field(const char* name, uint32_t value) {
    put_text(name);
    put_hex(value);
}

}  // namespace

extern "C" void kernel_main(demo_kernel::record* received) {
    const uint8_t* const self = reinterpret_cast<const uint8_t*>(DEMO_KERNEL_LOAD_ADDRESS);
    const uint32_t length = demo_kernel::read_be32(self + DEMO_KERNEL_LENGTH_OFFSET);
    const uint32_t stored = demo_kernel::read_be32(self + DEMO_KERNEL_CHECKSUM_OFFSET);
    const bool length_sane = length >= DEMO_KERNEL_HEADER_END && length <= DEMO_KERNEL_MAX_LENGTH;
    const uint32_t computed = length_sane ? demo_kernel::checksum(self, length) : ~stored;
    const bool holds = demo_kernel::read_be32(self + DEMO_KERNEL_MAGIC_OFFSET) == DEMO_KERNEL_MAGIC &&
                       length_sane && computed == stored;
    received->length = length;
    received->checksum_stored = stored;
    received->checksum_computed = computed;

    put_field("kernel: a0=", received->a0);
    put_field(" a1=", received->a1);
    put_field(" a2=", received->a2);
    put_field(" a3=", received->a3);
    put_field(" length=", length);
    put_text(holds ? " checksum ok\n" : " checksum bad\n");
    put_field("kernel: status=", received->status);
    put_field(" config=", received->config);
    put_field(" cause=", received->cause);
    put_field(" watchlo=", received->watchlo);
    put_field(" watchhi=", received->watchhi);
    put_field(" count=", received->count);
    put_field(" compare=", received->compare);
    put_text("\n");
    received->result = holds ? DEMO_RESULT_CHECKSUM_OK : DEMO_RESULT_CHECKSUM_BAD;
}
