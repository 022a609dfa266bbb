// Polled transmission on the UART and chunk output with line-end expansion.
#include "console.h"
#include "uart_registers.h"

namespace {

// Reads the line status until bit 0x20 shows. Returns false, and gives the console
// up for the rest of the run, when uart_poll_limit reads did not show it.
bool uart_wait_holding_empty() {
    for (uint32_t polls = uart_poll_limit; polls != 0; --polls) {
        if ((uart_read_line_status() & uart_line_status_holding_empty) != 0) {
            return true;
        }
    }
    uart_given_up = 1;
    return false;
}

}  // namespace

extern "C" {

uint32_t uart_given_up;

void uart_putc(char character) {
    if (uart_given_up != 0 || !uart_wait_holding_empty()) {
        return;
    }
    // Widened with its sign: 0xFF goes out as the word 0xFFFFFFFF.
    uart_write_transmit_holding(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(character))));
    uart_wait_holding_empty();
}

void console_write(const char* buffer, int32_t length) {
    // The one-byte NUL chunk ends every lp_Print call; it is dropped untouched.
    if (length <= 0 || (length == 1 && buffer[0] == '\0')) {
        return;
    }
    const char* const end = buffer + length;
    do {
        const char byte = *buffer++;
        uart_putc(byte);
        if (byte == '\n') {
            uart_putc('\r');
        }
    } while (buffer != end);
}

}  // extern "C"
