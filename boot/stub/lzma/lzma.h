// Stand-in for lzma/lzma.h (see boot/stub/README).
#pragma once
#include <stdint.h>
extern "C" {
// The caller sets the cursor and the remaining count before lzma_read_header, which consumes bytes
// through them and fills kernel_size for later use.
extern const uint8_t* payload_cursor;
extern uint32_t payload_remaining;
extern uint32_t kernel_size;
enum lzma_header_result : uint32_t { lzma_header_accepted = 0, lzma_header_bad_properties = 1 };
enum lzma_decode_result : uint32_t { lzma_decode_success = 0, lzma_decode_data_error = 1 };
uint32_t payload_read_byte();
lzma_header_result lzma_read_header();
lzma_decode_result lzma_decode();
}
