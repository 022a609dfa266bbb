// Host build: the fake UART and the console's halt hook.
#include "fake_uart.h"

#include "../console.h"
#include "../console_halt.h"
#include "../uart_registers.h"

namespace fake_uart {
namespace {

// Simulates the UART's two registers in memory: status reads count down a busy period, writes
// restart it, and both append to one log from which the sent bytes are derived.
std::vector<access> log;
uint32_t busy_after_write = 0;
uint32_t busy_left = 0;
bool never = false;

}  // namespace

void reset(uint32_t busy_reads, bool never_ready, bool busy_at_reset) {
    log.clear();
    busy_after_write = busy_reads;
    busy_left = busy_at_reset ? busy_reads : 0;
    never = never_ready;
    uart_given_up = 0;
}

// The reference stays bound to the live log: later register accesses extend it and reset empties
// it.
const std::vector<access>& accesses() {
    return log;
}

std::string sent() {
    std::string bytes;
    for (const access& entry : log) {
        if (entry.write) {
            bytes.push_back(static_cast<char>(entry.word & 0xFF));
        }
    }
    return bytes;
}

}  // namespace fake_uart

uint32_t uart_read_line_status() {
    using namespace fake_uart;
    uint32_t status = ready_status;
    // This mode wins over the countdown and leaves busy_left unchanged.
    if (never) {
        status = busy_status;
    } else if (busy_left != 0) {
        --busy_left;
        status = busy_status;
    }
    log.push_back({false, status});
    return status;
}

void uart_write_transmit_holding(uint32_t word) {
    fake_uart::log.push_back({true, word});
    // With a busy count of 2, the next two status reads answer 0xDF and the third 0x20.
    fake_uart::busy_left = fake_uart::busy_after_write;
}

void (*console_halt_hook)() = nullptr;

void console_halt() {
    if (console_halt_hook != nullptr) {
        console_halt_hook();
    }
    for (;;) {
    }
}
