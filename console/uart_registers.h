// The UART's register layer: the two registers of the board's 16550-style port that
// the console uses, and nothing else of it.
//
// On the board every access is a whole, aligned 32-bit word through kseg1 (uncached),
// so each read in a wait is a fresh read from the device. On the host the same two
// operations go to a fake UART that the tests drive (console/host/fake_uart.h).
#pragma once

#include <stdint.h>

// Line status bit 5: the transmit holding register is empty. The only bit tested.
inline constexpr uint32_t uart_line_status_holding_empty = 0x20;

#ifdef SELVANE_HOST

// Host build: implemented by the fake UART, which records every access in order.
uint32_t uart_read_line_status();
void uart_write_transmit_holding(uint32_t word);

#else

// Transmit holding register (16550 index 0), physical 0x18020000: a written word's
// low 8 bits are the byte sent.
inline constexpr uint32_t uart_transmit_holding_address = 0xB8020000;
// Line status register (16550 index 5, registers 4 bytes apart), physical 0x18020014.
inline constexpr uint32_t uart_line_status_address = 0xB8020014;

inline uint32_t uart_read_line_status() {
    return *reinterpret_cast<volatile uint32_t*>(uart_line_status_address);
}

inline void uart_write_transmit_holding(uint32_t word) {
    *reinterpret_cast<volatile uint32_t*>(uart_transmit_holding_address) = word;
}

#endif
