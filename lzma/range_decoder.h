// The range decoder: turns the range-coded data into bits, one decision at a time,
// adapting the probability cell of each decision.
//
// Every operation is a small always-inline function over a range_decoder that the
// decoding loop keeps as a local, so that its four fields live in registers for the
// whole decoding and no call is made per bit. An operation that needs input answers
// false when the input is used up (the caller ends with a data error at once) and then
// has read nothing and changed no cell; otherwise it answers true and its value.
//
// Invariants of a started decoder:
//   - input_pointer only advances, one byte per normalisation, and never passes
//     input_end; no byte at or behind input_end is ever read.
//   - after every normalisation range >= 2^24. Normalisation comes before each bit,
//     never after it, so between decisions range may be below 2^24.
//   - a cell holds 31..2017 once it has been filled with 1024, so (range >> 11) * cell
//     never overflows 32 bits.
//   - nothing relies on code < range: damaged input decodes to some bits, never to
//     undefined behaviour.
#pragma once

#include <stdint.h>

#define LZMA_INLINE inline __attribute__((always_inline))

// ---- constants of the format ----------------------------------------------------------
inline constexpr uint32_t probability_bits = 11;                   // scale 2048
inline constexpr uint32_t probability_scale = 1u << probability_bits;
inline constexpr uint32_t probability_start = probability_scale / 2;  // 1024: one half
inline constexpr uint32_t adaptation_shift = 5;                    // moves 1/32 of the way
inline constexpr uint32_t normalisation_threshold = 1u << 24;
inline constexpr uint32_t range_start = 0xFFFFFFFF;
inline constexpr uint32_t start_bytes = 5;  // the first is shifted out and has no effect

struct range_decoder {
  const uint8_t* input_pointer;  // next byte of range-coded data to read
  const uint8_t* input_end;      // one past the payload's last byte; never changes
  uint32_t range;                // width of the current interval
  uint32_t code;                 // the input's value within the current interval
};

// Takes the input from cursor (remaining bytes); reads the five start bytes into code,
// the second as its most significant byte. False when fewer than five bytes are there.
LZMA_INLINE bool range_decoder_init(range_decoder& rc, const uint8_t* cursor,
                                    uint32_t remaining) {
  rc.input_pointer = cursor;
  rc.input_end = cursor + remaining;
  rc.code = 0;
  for (uint32_t i = 0; i < start_bytes; ++i) {
    if (rc.input_pointer == rc.input_end) return false;
    rc.code = (rc.code << 8) | *rc.input_pointer++;
  }
  rc.range = range_start;
  return true;
}

// Brings range back to 2^24 or more with at most one byte (a bit never leaves it below
// 2^16). False, reading nothing, when a byte is due and the input is used up.
LZMA_INLINE bool range_decoder_normalize(range_decoder& rc) {
  if (__builtin_expect(rc.range >= normalisation_threshold, 1)) return true;
  if (__builtin_expect(rc.input_pointer == rc.input_end, 0)) return false;
  rc.range <<= 8;
  rc.code = (rc.code << 8) | *rc.input_pointer++;
  return true;
}

// One decision with the probability in *cell: normalisation, then the bit; the cell
// moves 1/32 of its distance towards 2048 after a 0, towards 0 after a 1.
LZMA_INLINE bool decode_bit(range_decoder& rc, uint32_t* cell, uint32_t& bit) {
  if (!range_decoder_normalize(rc)) return false;
  const uint32_t p = *cell;
  const uint32_t bound = (rc.range >> probability_bits) * p;
  if (rc.code < bound) {
    rc.range = bound;
    *cell = p + ((probability_scale - p) >> adaptation_shift);
    bit = 0;
  } else {
    rc.range -= bound;
    rc.code -= bound;
    *cell = p - (p >> adaptation_shift);
    bit = 1;
  }
  return true;
}

// count bits at the fixed probability one half, the first decoded as the most
// significant; no cell. count is 2..26 in the decoding loop.
LZMA_INLINE bool decode_direct_bits(range_decoder& rc, uint32_t count, uint32_t& value) {
  uint32_t result = 0;
  do {
    if (!range_decoder_normalize(rc)) return false;
    rc.range >>= 1;
    result <<= 1;
    if (rc.code >= rc.range) {
      rc.code -= rc.range;
      result += 1;
    }
  } while (--count != 0);
  value = result;
  return true;
}

// The cell `offset` bytes from `first`: the tree walks keep the tree index as a byte
// offset (4 * index), which saves a shift per bit.
LZMA_INLINE uint32_t* cell_at(uint32_t* first, uint32_t offset) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(first) + offset);
}

// Walks a tree whose first cell is `first` from the byte offset `offset` (4 * tree
// index, 4 at the root) down to its leaves: while offset is below `leaves` (4 << bits),
// decides on the cell at offset and doubles it, adding 4 for a 1. Each outcome tests
// the end of the walk on its own, so no bit is kept in a register.
LZMA_INLINE bool decode_bit_tree_from(range_decoder& rc, uint32_t* first, uint32_t leaves,
                                      uint32_t& offset) {
  for (;;) {
    uint32_t bit;
    if (!decode_bit(rc, cell_at(first, offset), bit)) return false;
    offset <<= 1;
    if (bit == 0) {
      if (offset < leaves) continue;
      return true;
    }
    offset += 4;
    if (offset >= leaves) return true;
  }
}

// A tree of `bits` bits whose first cell is `first`: reads first[1] .. first[2^bits - 1]
// (never first[0]); the first bit decoded is the result's most significant.
LZMA_INLINE bool decode_bit_tree(range_decoder& rc, uint32_t* first, uint32_t bits,
                                 uint32_t& value) {
  uint32_t offset = 4;
  if (!decode_bit_tree_from(rc, first, 4u << bits, offset)) return false;
  value = (offset >> 2) - (1u << bits);
  return true;
}

// The same walk over the same cells, the first bit decoded being the result's least
// significant.
LZMA_INLINE bool decode_reverse_bit_tree(range_decoder& rc, uint32_t* first, uint32_t bits,
                                         uint32_t& value) {
  uint32_t offset = 4;
  uint32_t weight = 1;  // the value of the next bit
  const uint32_t end = 1u << bits;
  uint32_t result = 0;
  for (;;) {
    uint32_t bit;
    if (!decode_bit(rc, cell_at(first, offset), bit)) return false;
    offset <<= 1;
    if (bit == 0) {
      weight <<= 1;
      if (weight < end) continue;
      break;
    }
    offset += 4;
    result += weight;
    weight <<= 1;
    if (weight >= end) break;
  }
  value = result;
  return true;
}

// After the last decision: a data error (false) when range is below 2^24 and no input
// is left, that is when the stream ends where one more byte would still be due.
// Reads no byte and changes no field.
LZMA_INLINE bool range_decoder_finish_check(const range_decoder& rc) {
  return !(rc.range < normalisation_threshold && rc.input_pointer == rc.input_end);
}
