// The payload decoder: reads the 13-byte header of the LZMA stream that the image
// carries behind its messages and decodes the range-coded data behind it straight into
// the output region (lzma_platform.h), which is the decoder's dictionary as well.
//
// Flow, driven by the main routine: set payload_cursor and payload_remaining to the
// payload; lzma_read_header(); on lzma_header_accepted, lzma_decode(). Nothing here
// prints; every failure is reported as a result.
//
// Same source for the board and for the host tests; only lzma_platform.h differs.
#pragma once

#include <stdint.h>

extern "C" {

// ---- globals (zero-initialised: the zeroed data area on the board) ------------------

// Next payload byte. Set by the caller to the payload's first byte; advanced only by
// payload_read_byte. The decoding reads its input from here without moving it.
extern const uint8_t* payload_cursor;
// Payload bytes not yet read, counted from payload_cursor. Set by the caller to the
// payload's length; lowered only by payload_read_byte.
extern uint32_t payload_remaining;
// Low 32 bits of the header's uncompressed size: how many bytes lzma_decode produces
// (an end marker may end it sooner). Written by lzma_read_header.
extern uint32_t kernel_size;

// The three LZMA parameters of the properties byte, as lzma_read_header split them.
struct lzma_decoder_properties {
  uint32_t lc;  // 0..8: high bits of the previous byte that select the literal coder
  uint32_t lp;  // 0..4: low bits of the output position that select the literal coder
  uint32_t pb;  // 0..4: low bits of the output position that form the position state
};
// Written by lzma_read_header only when it accepts a header; all zero before.
extern lzma_decoder_properties lzma_decoder_state;

// ---- results ------------------------------------------------------------------------

enum lzma_header_result : uint32_t {
  lzma_header_accepted = 0,
  lzma_header_bad_properties = 1,
};

enum lzma_decode_result : uint32_t {
  lzma_decode_success = 0,
  lzma_decode_data_error = 1,
};

// ---- operations ---------------------------------------------------------------------

// Returns the byte at payload_cursor as 0..255, advances payload_cursor by one and
// lowers payload_remaining by one. Tests nothing and cannot fail: the caller makes
// sure a byte is there.
uint32_t payload_read_byte();

// Reads the 13-byte header through payload_read_byte: the properties byte, four bytes
// of dictionary size (read, never used), four bytes of size least significant first
// (stored in kernel_size before the properties byte is tested), four bytes of the
// size's high word (discarded).
//
// lzma_header_accepted: the properties byte p is below 225. lzma_decoder_state holds
//   lc = p mod 9, lp = (p div 9) mod 5, pb = p div 45; every combination is accepted,
//   lc + lp up to 12 included. payload_cursor is 13 bytes further on, at the first
//   byte of the range-coded data; payload_remaining is 13 smaller; kernel_size set.
// lzma_header_bad_properties, in either of two cases:
//   - p is 225..255: all 13 bytes were read, payload_cursor, payload_remaining and
//     kernel_size are updated as on acceptance, lzma_decoder_state is unwritten.
//   - the payload is shorter than 13 bytes (payload_remaining < 13): nothing is read
//     and no global changes, so no byte behind the payload's end is touched.
lzma_header_result lzma_read_header();

// Fills the probability workspace (1846 + (768 << (lc + lp)) cells of 1024, from the
// workspace's start upwards), starts the range decoder on the payload_remaining bytes
// at payload_cursor, and decodes into the output region from its first byte until
// kernel_size bytes are out or the end marker comes; then runs the final check.
// Reads lzma_decoder_state, kernel_size, payload_cursor and payload_remaining; writes
// none of them. Never reads input at or behind payload_cursor + payload_remaining and
// never writes at or behind output base + output limit.
//
// The output bound: a kernel_size up to the output limit is decoded as it says (a
// match or rep match that passes kernel_size is cut there, the rest dropped). With a
// kernel_size above the limit, every symbol that would write the byte at output base
// + output limit is a data error: a literal, short rep, match or rep match at the
// limit is refused before it writes anything, and a match or rep match that crosses
// the limit is written up to the limit, then the decoding ends in a data error. So
// such a stream succeeds only when its last symbol ends at or below the limit and the
// end marker follows it; it never ends in success with part of a copy dropped.
//
// lzma_decode_success: kernel_size bytes were written, or fewer when the end marker
//   came first (the bytes behind them keep what they held), and the final check
//   passed: at least one input byte is left unread, or range is 2^24 or more.
// lzma_decode_data_error, at the first of:
//   - fewer than five bytes of range-coded data (nothing is written to the output);
//   - a byte needed by a normalisation when the input is used up;
//   - a match or rep match whose distance exceeds the bytes written so far;
//   - a short rep before the first byte;
//   - a symbol that would write at or behind the output limit (the output bound);
//   - the final check fails: no input left while range is below 2^24.
//   After a data error the output bytes written so far and the cells stay as they
//   are; nothing is undone.
lzma_decode_result lzma_decode();

// Writes 1024 into the first 1846 + (768 << (lc + lp)) cells of the workspace, in
// ascending order; the word behind the last cell is not touched.
void probability_workspace_init(uint32_t lc, uint32_t lp);

}  // extern "C"
