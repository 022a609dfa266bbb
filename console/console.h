// Console output of the loader: polled transmission on the board's UART, chunk
// output with line-end expansion, number formatting and the format interpreter.
//
// Everything here is freestanding and stateless apart from one flag (see
// uart_given_up). Nothing is buffered: every routine returns when its bytes have
// been handed to the UART.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Status reads in one wait for the transmit holding register before the console
// gives up. A wait lasts at most one character time of a UART that has been set up:
// at the slowest common speed, 300 baud, a 10-bit frame takes ~33 ms (~40 ms with
// parity and two stop bits). On a core of a few hundred MHz an uncached status read
// costs from tens of ns up to ~1 us on the bus; even at 10 ns per read, 2^22 reads
// cover ~42 ms. A UART that never reports ready costs one such wait (~4 s at 1 us
// per read), after which the console is given up.
inline constexpr uint32_t uart_poll_limit = 0x400000;

// Declares a text that the loader prints: `const char name[] CONSOLE_MESSAGE = "...";`.
// Every such text goes into the section .messages with byte alignment, which the
// image's link places behind the code as the messages region: the texts follow one
// another, each with its NUL, and nothing lies between them (a plain string literal
// or char array would be aligned to 4 bytes by the compiler, with NUL padding in
// between, and would land among the read-only tables of the code). The link refuses
// string literals, so that no printed text bypasses the region.
#define CONSOLE_MESSAGE __attribute__((section(".messages"), aligned(1)))

extern "C" {

// Set to nonzero, for the rest of the run, when a wait for the transmit holding
// register ran out (uart_poll_limit reads without bit 0x20). From then on
// uart_putc returns at once and the UART is not accessed again, so a board whose
// UART was never set up still boots instead of hanging in the console. Lives in the
// zeroed data (0 at start). The host tests clear it between cases.
extern uint32_t uart_given_up;

// Sends one byte (taken as a signed 8-bit value, widened with its sign: 0xFF is
// written as the word 0xFFFFFFFF; only the low 8 bits reach the line).
// Steps: read the line status until bit 0x20 shows; write the byte; read the line
// status again until bit 0x20 shows; return. Each wait gives up after
// uart_poll_limit reads: if the first wait runs out the byte is dropped (never
// written); either way uart_given_up is set and no later call touches the UART.
// When uart_given_up is already set: returns at once, no UART access.
void uart_putc(char character);

// Sends the first `length` bytes at `buffer`, in order, through uart_putc, and
// sends a carriage return (0x0D) directly after every line feed (0x0A). No other
// byte is added, changed or dropped (NUL inside a longer chunk is sent).
// - length 1 and buffer[0] == 0: nothing is sent, no UART access (the end-of-text
//   chunk of lp_Print).
// - length <= 0 (signed; every length with bit 31 set): nothing is sent and
//   `buffer` is not read.
// The caller guarantees that `length` bytes are readable at `buffer`.
void console_write(const char* buffer, int32_t length);

// Writes `value` in `base` into buffer[0 .. field length) and returns the field
// length; writes no terminating NUL and nothing else.
// - text: '-' if `negative` != 0, then the digits (most significant first, no
//   leading zeros, at least one digit; 10 and above as 'a'.. or, with
//   `upper_case` != 0, 'A'..).
// - field length: `width` if it is greater than the text's length (signed
//   comparison: a negative width counts as none), else the text's length.
// - layouts: `left_align` != 0: the text, then spaces (pad_char ignored);
//   right-aligned, negative and low byte of pad_char == '0': '-', zeros, digits;
//   otherwise: pad bytes (low 8 bits of pad_char), the text.
// The flags are tested as whole words. `buffer` must have room for the field length
// (not checked). Only bytes written by this call are read.
// A base outside 2..36 (no caller passes one) returns 0 and writes nothing.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative,
                      int32_t width, uint32_t left_align, uint32_t pad_char,
                      uint32_t upper_case);

// Prints the NUL-terminated `format` with the 32-bit argument words at `arguments`
// through console_write, chunk by chunk in the order of the text, and returns after
// the end-of-text chunk (one NUL byte, which console_write drops).
// - literal runs are handed over where they lie in `format` (also empty runs);
// - a conversion: '%', optional 'l' (directly after the '%'), optional '-',
//   optional '0', decimal width (unsigned, modulo 2^32, then used as signed),
//   optional '.' and digits (ignored), then the conversion character:
//   b (base 2), o/O (8), d/D (signed 10), u/U (10), x/X (16, lower/upper),
//   c (character of the word's low 8 bits), s (string at the word's address),
//   NUL (ends the call); any other byte prints itself and consumes no word.
// - %s with a null address prints "(null)" (as that string, width applied);
//   %c with a width that is negative as a signed number prints the character alone.
// - The field of a conversion is built in a 256-byte buffer on this call's stack.
// Fatal error: a literal run, or a field, longer than 256 bytes. Nothing of that
// chunk is sent or built; "fatal error in lp_Print!" (24 bytes, no line end) is sent
// and the loader spins forever (console_halt). Earlier chunks stay sent.
// The caller passes at least one word per conversion that consumes one, and a
// readable NUL-terminated string's address for each %s (null allowed).
void lp_Print(const char* format, const uint32_t* arguments);

}  // extern "C"

// One argument of console_printf as its 32-bit word: integers by value (at most
// 32 bits wide), pointers by their address as a 32-bit word, nullptr as 0.
template <typename T>
inline uint32_t console_word(T value) {
    static_assert(sizeof(T) <= sizeof(uint32_t), "console_printf takes 32-bit words");
    return static_cast<uint32_t>(value);
}
template <typename T>
inline uint32_t console_word(T* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}
inline uint32_t console_word(decltype(nullptr)) { return 0; }

// Formatted output: packs the arguments as one run of consecutive 32-bit words, in
// call order, in a local array and calls lp_Print(format, that run), or
// lp_Print(format, nullptr) when there are none. On the host a pointer passed for %s
// must lie below 4 GiB (its address has to fit the word).
template <typename... Words>
inline void console_printf(const char* format, Words... words) {
    if constexpr (sizeof...(Words) == 0) {
        lp_Print(format, nullptr);
    } else {
        const uint32_t arguments[] = {console_word(words)...};
        lp_Print(format, arguments);
    }
}
