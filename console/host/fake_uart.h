// Host build: the fake UART behind console/uart_registers.h, driven by the tests.
//
// It answers line status reads and takes transmit holding writes, and records every
// access in order. Modes: ready at once; busy for `busy_reads` status reads at reset
// and again after each write (so the first byte waits before its write and every
// byte waits after it); never ready.
// A busy read answers 0xDF (every bit but 0x20 set), a ready read 0x20 alone (the
// transmitter-empty bit 0x40 clear), so that only bit 0x20 can be the one tested.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace fake_uart {

inline constexpr uint32_t busy_status = 0xDF;
inline constexpr uint32_t ready_status = 0x20;

struct access {
    bool write;     // true: a transmit holding write; false: a line status read
    uint32_t word;  // the word written, or the word the read answered
    bool operator==(const access&) const = default;
};

// Clears the log, sets the mode, and clears the console's given-up flag. With
// `busy_at_reset` false the busy reads start only after the first write.
void reset(uint32_t busy_reads = 0, bool never_ready = false, bool busy_at_reset = true);

const std::vector<access>& accesses();

// The bytes that reached the line: the low 8 bits of each word written.
std::string sent();

}  // namespace fake_uart
