// The decoding loop: literals, matches, rep matches and short reps, written straight
// into the output region, which is also the dictionary that matches read back from.
//
// Invariants of the loop:
//   - now_pos <= end = min(kernel_size, output limit): every byte written lies in
//     output[0 .. end). A copy that would pass end is cut there; when end is the
//     limit (below the size) that cut is a data error once the loop has stopped.
//   - once now_pos >= 1, rep0..rep3 all lie in 1..now_pos: each is the start value 1
//     or a distance that passed the copy's test rep0 <= now_pos, and now_pos only
//     grows. So a matched literal reads inside the output, and a short rep needs a
//     test only at position 0.
//   - state is 0..11; prev_byte is output[now_pos - 1] (0 before the first byte).
//   - the four range decoder fields live in `rc`, a local whose address never escapes.
//
// Choices made by measurement: MIPS instructions per output byte in the board
// emulator on the benchmark payloads initramfs-like (compresses like the reference
// kernel, 3.17:1) / the 5.85:1 mix of the toolchain's binaries / kernel-like (7.80:1),
// and bytes of code:
//   - one length decoder and one tree walk for its three ranges, one reverse walk for
//     both distance trees: 4476 -> 3228 bytes;
//   - plain literals in a walk of their own, the matched form only up to the first
//     bit that differs: 82.3 / 48.6 / 37.7 -> 75.0 / 47.2 / 36.7, +124 bytes;
//   - tree indexes as byte offsets and each bit's two outcomes testing the end of the
//     walk on their own (range_decoder.h), in the literal: -> 69.9 / 45.8 / 35.7, +68
//     bytes; in the length, slot and distance trees: -> 68.5 / 43.7 / 34.1, +20 bytes;
//   - word copies with a final overlapping word: 39.7 -> 37.9 (kernel-like); the word
//     loop testing at its end: 66.4 / 43.1 / 33.7 -> 66.1 / 42.8 / 33.3, -4 bytes
//     (with the flags of lzma/CMakeLists.txt); prev_byte from the last word's place
//     instead of behind the copy's end: 65.7 / 42.6 / 33.2 -> 65.6 / 42.4 / 33.0, -8
//     bytes;
//   - short reps through the copy, and the probe at the limit sharing the loop's code
//     from is_rep on: 256 bytes less than a probe of its own;
//   - the literal state as a table, the literal context in one shift: 38.2 -> 37.8;
//   - bits by branches everywhere: selection (no branch on the bit) costs
//     instructions on the target.
// Tried and dropped (from 65.7 / 42.6 / 33.2 and 2992 bytes of lzma_decode.o; the
// register allocator spills more as soon as the loop holds more):
//   - the plain literal's eight bits unrolled: 68.7 / 43.3 / 33.6, +940 bytes; two
//     bits a round: 72.0 / 44.6 / 34.7, +136 bytes;
//   - the literal state by comparisons instead of the table: 66.3 / 43.1 / 33.6, +32
//     bytes of code for the table's 12;
//   - rep1..rep3 in memory, moved down by one loop for all kinds: 67.9 / 44.1 / 34.2,
//     -52 bytes;
//   - reverse trees by the forward walk and a table that reverses the bits: 65.8 /
//     42.3 / 33.0, +60 bytes;
//   - the byte copy by pointers instead of an index: 66.1 / 42.8 / 33.4.
// The host build runs this same code: what the tests, the sanitizers and the fuzzer
// exercise is what the board runs.
#include "lzma/lzma.h"
#include "lzma/lzma_platform.h"
#include "lzma/probability_model.h"
#include "lzma/range_decoder.h"

using namespace lzma_model;

namespace {

// The state: the kinds of the latest symbols. 0..6 follow a literal, 7..11 a match,
// rep match or short rep; a literal is decoded in the matched form in 7..11.
//
//   state | literal  match  rep match  short rep
//   ------+------------------------------------
//     0   |    0       7        8          9
//     1   |    0       7        8          9
//     2   |    0       7        8          9
//     3   |    0       7        8          9
//     4   |    1       7        8          9
//     5   |    2       7        8          9
//     6   |    3       7        8          9
//     7   |    4      10       11         11
//     8   |    5      10       11         11
//     9   |    6      10       11         11
//    10   |    4      10       11         11
//    11   |    5      10       11         11
constexpr uint32_t literal_states = 7;  // states below this decode a plain literal

LZMA_INLINE uint32_t state_after_literal(uint32_t state) {
  static constexpr uint8_t next[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
  return next[state];
}
LZMA_INLINE uint32_t state_after_match(uint32_t state) { return state < literal_states ? 7 : 10; }
LZMA_INLINE uint32_t state_after_rep(uint32_t state) { return state < literal_states ? 8 : 11; }
LZMA_INLINE uint32_t state_after_short_rep(uint32_t state) {
  return state < literal_states ? 9 : 11;
}

constexpr uint32_t min_match_length = 2;  // match_len 0..271 copies 2..273 bytes
constexpr uint32_t len_states = 4;        // pos_slot trees: copies of 2, 3, 4, 5+ bytes
constexpr uint32_t pos_slot_bits = 6;
constexpr uint32_t end_of_model_slots = 14;  // slots 4..13 use special_pos, 14.. align
constexpr uint32_t align_bits = 4;

// A 32-bit word at any byte address, that may alias the output bytes.
typedef uint32_t unaligned_word __attribute__((aligned(1), may_alias));

}  // namespace

extern "C" void probability_workspace_init(uint32_t lc, uint32_t lp) {
  uint32_t* cell = lzma_platform::workspace();
  uint32_t* const end = cell + workspace_cells(lc, lp);
  do {
    *cell++ = probability_start;
  } while (cell != end);  // never empty: at least 2614 cells
}

extern "C" lzma_decode_result lzma_decode() {
  const uint32_t lc = lzma_decoder_state.lc;
  const uint32_t lp = lzma_decoder_state.lp;
  const uint32_t pb = lzma_decoder_state.pb;
  const uint32_t pb_mask = (1u << pb) - 1;
  // The literal context ((now_pos & lp_mask) << lc) + (prev_byte >> (8 - lc)), with
  // lp_mask = 2^lp - 1, taken in one shift and one mask from now_pos * 256 + prev_byte:
  // shifted right by 8 - lc, its lc + lp low bits are the lp low bits of now_pos over
  // the lc high bits of prev_byte (bits of now_pos * 256 lost above bit 31 never
  // reach them). Measured: fewer instructions per literal than the two-part form.
  const uint32_t context_shift = 8 - lc;
  const uint32_t context_mask = (1u << (lc + lp)) - 1;

  probability_workspace_init(lc, lp);
  range_decoder rc;
  if (!range_decoder_init(rc, payload_cursor, payload_remaining)) return lzma_decode_data_error;

  uint32_t* const cells = lzma_platform::workspace();
  uint8_t* const output = lzma_platform::output_base();
  const uint32_t size = kernel_size;
  // The loop runs up to the size or up to the region's limit, whichever is lower, so
  // the writes never reach past the region without a test per byte. Which of the two
  // ended the loop is told after it.
  const uint32_t limit = lzma_platform::output_limit();
  const uint32_t end = size < limit ? size : limit;

  uint32_t now_pos = 0;    // bytes written; the next goes to output + now_pos
  uint32_t state = 0;      // 0..11, see the table
  uint32_t rep0 = 1;       // distance of the latest match, 1 = the last byte written
  uint32_t rep1 = 1;       // the three distances used before rep0, newest first
  uint32_t rep2 = 1;
  uint32_t rep3 = 1;
  uint32_t prev_byte = 0;  // the last byte written
  // Declared here: the probe at the region's limit enters the loop's body below.
  uint32_t pos_state;      // now_pos & pb_mask
  uint32_t match_len;      // 0..271; match_len + 2 bytes are copied
  uint32_t* length_coder;  // len_coder for a match, rep_len_coder for a rep match
  uint32_t bit;
  bool cut_at_limit = false;  // a copy was cut by the region's limit

  while (now_pos < end) {
    pos_state = now_pos & pb_mask;
    if (!decode_bit(rc, cells + is_match + state * pos_states_max + pos_state, bit)) {
      goto data_error;
    }
    if (bit == 0) {
      // Literal: 8 bits over the coder of its context, plainly in a literal state,
      // else matched against the byte at rep0 until the first bit that differs.
      uint32_t* const coder =
          cells + literal_coder +
          literal_coder_cells * ((((now_pos << 8) | prev_byte) >> context_shift) & context_mask);
      // The tree index kept as a byte offset into the coder (4 * index): 4 at the
      // root, 0x400 and more once eight bits are in.
      uint32_t offset = 4;
      if (state >= literal_states) {
        // Matched: the cell is picked by the next bit of match_byte too
        // (L + 0x100 + 0x100 * match bit + index), until a decoded bit differs from
        // its match bit; the rest of the byte goes on in the plain tree below.
        uint32_t match_bits = static_cast<uint32_t>(output[now_pos - rep0]) << 2;
        uint32_t* const matched_coder = coder + 0x100;
        for (;;) {
          match_bits <<= 1;
          const uint32_t match_offset = match_bits & 0x400;  // 0x100 cells for a 1
          if (!decode_bit(rc, cell_at(matched_coder, match_offset + offset), bit)) goto data_error;
          offset <<= 1;
          if (bit == 0) {
            if (match_offset != 0) break;
          } else {
            offset += 4;
            if (match_offset == 0) break;
          }
          if (offset >= 0x400) goto literal_done;
        }
        // Both tests of the byte's end jump past the plain walk: one test in the loop's
        // condition and one before the walk measured 65.6 -> 66.4 (initramfs-like).
        if (offset >= 0x400) goto literal_done;
      }
      // Plain: the tree L + index.
      if (!decode_bit_tree_from(rc, coder, 0x400, offset)) goto data_error;
    literal_done:
      const uint32_t symbol = offset >> 2;
      prev_byte = symbol & 0xFF;
      output[now_pos++] = static_cast<uint8_t>(prev_byte);
      state = state_after_literal(state);
      continue;
    }

  match_or_rep:
    if (!decode_bit(rc, cells + is_rep + state, bit)) goto data_error;
    if (bit == 0) {
      // Match: a new distance follows the length; the older ones move down.
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      state = state_after_match(state);
      length_coder = cells + len_coder;
    } else {
      if (!decode_bit(rc, cells + is_rep_g0 + state, bit)) goto data_error;
      if (bit == 0) {
        if (!decode_bit(rc, cells + is_rep0_long + state * pos_states_max + pos_state, bit)) {
          goto data_error;
        }
        if (bit == 0) {
          // Short rep: a copy of one byte from rep0, through the copy below and its
          // tests (a short rep at position 0 fails the distance test).
          state = state_after_short_rep(state);
          match_len = 0 - min_match_length + 1;
          goto copy;
        }
        // Rep match with rep0: the distances keep their places.
      } else {
        uint32_t distance;
        if (!decode_bit(rc, cells + is_rep_g1 + state, bit)) goto data_error;
        if (bit == 0) {
          distance = rep1;  // rep1 <-> rep0
        } else {
          if (!decode_bit(rc, cells + is_rep_g2 + state, bit)) goto data_error;
          if (bit == 0) {
            distance = rep2;  // rep2, rep0, rep1
          } else {
            distance = rep3;  // rep3, rep0, rep1, rep2
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      state = state_after_rep(state);
      length_coder = cells + rep_len_coder;
    }

    {
      // match_len 0..271 from the length coder, one tree walk for its three ranges:
      //   choice 0            -> low tree of pos_state (3 bits):  0..7
      //   choice 1, choice2 0 -> mid tree of pos_state (3 bits):  8..15
      //   choice 1, choice2 1 -> high tree (8 bits):             16..271
      uint32_t* tree = length_coder + len_low + pos_state * 8;
      uint32_t tree_bits = 3;
      uint32_t length_base = 0;
      if (!decode_bit(rc, length_coder + len_choice, bit)) goto data_error;
      if (bit != 0) {
        if (!decode_bit(rc, length_coder + len_choice2, bit)) goto data_error;
        tree += len_mid - len_low;
        length_base = 8;
        if (bit != 0) {
          tree = length_coder + len_high;
          tree_bits = 8;
          length_base = 16;
        }
      }
      if (!decode_bit_tree(rc, tree, tree_bits, match_len)) goto data_error;
      match_len += length_base;
    }

    if (length_coder == cells + len_coder) {
      // Distance value from the slot of the tree of len_state:
      //   slot 0..3:   the slot itself
      //   slot 4..13:  base + reverse tree of n bits in special_pos
      //   slot 14..63: base + 16 * (n - 4 direct bits) + reverse tree of 4 align bits
      // with n = slot / 2 - 1 and base = (2 + slot % 2) << n:
      //   slot | 4  5  6  7  8  9 10 11 12 13 | 14  15 ... 62          63
      //   n    | 1  1  2  2  3  3  4  4  5  5 |  6   6 ... 30          30
      //   base | 4  6  8 12 16 24 32 48 64 96 | 128 192 ... 0x80000000 0xC0000000
      uint32_t slot;
      const uint32_t len_state = match_len < len_states ? match_len : len_states - 1;
      if (!decode_bit_tree(rc, cells + pos_slot + (len_state << pos_slot_bits), pos_slot_bits,
                           slot)) {
        goto data_error;
      }
      uint32_t distance = slot;
      if (slot >= 4) {
        uint32_t bits = (slot >> 1) - 1;
        distance = (2 | (slot & 1)) << bits;
        uint32_t* tree;
        if (slot < end_of_model_slots) {
          // The tree's first cell (never read itself) lies distance - slot - 1 cells
          // into special_pos; for slot 4 that is one cell before it.
          tree = cells + special_pos + distance - slot - 1;
        } else {
          uint32_t high;
          if (!decode_direct_bits(rc, bits - align_bits, high)) goto data_error;
          distance += high << align_bits;
          tree = cells + align;
          bits = align_bits;
        }
        uint32_t low;
        if (!decode_reverse_bit_tree(rc, tree, bits, low)) goto data_error;
        distance += low;
      }
      rep0 = distance + 1;
      // Distance value 0xFFFFFFFF is the end marker: nothing is copied.
      if (rep0 == 0) goto finish;
    }

  copy:
    // Copy match_len + 2 bytes from rep0 back, cut at the loop's end, with the result
    // of a copy one byte at a time in ascending order (a distance below the count
    // repeats the latest rep0 bytes).
    {
      if (rep0 > now_pos) goto data_error;
      const uint32_t room = end - now_pos;
      uint32_t count = match_len + min_match_length;
      if (count > room) {
        // Cut at the loop's end: by the size, the rest of the copy is dropped; by the
        // region's limit (below the size), the copy is written up to the limit and
        // the decoding ends in a data error after it. With no room at all (the probe
        // at the limit) nothing is written.
        if (room == 0) goto data_error;
        cut_at_limit = end != size;
        count = room;
      }
      const uint8_t* from = output + now_pos - rep0;
      uint8_t* to = output + now_pos;
      now_pos += count;
      constexpr uint32_t word = sizeof(unaligned_word);
      if (rep0 >= word && count >= word) {
        // A 32-bit word at a time (unaligned accesses): with the source a word or
        // more behind, each word holds only bytes written before it. The last word
        // ends exactly at the copy's end and may overlap the ones before (a copy of
        // four bytes writes its word twice); bytes written again get the same
        // values. Nothing behind the copy is touched.
        uint8_t* const last = to + count - word;
        do {
          *reinterpret_cast<unaligned_word*>(to) = *reinterpret_cast<const unaligned_word*>(from);
          from += word;
          to += word;
        } while (to < last);
        *reinterpret_cast<unaligned_word*>(last) =
            *reinterpret_cast<const unaligned_word*>(last - rep0);
        prev_byte = last[word - 1];
      } else {
        do {
          *to++ = *from++;
        } while (--count != 0);
        prev_byte = to[-1];
      }
    }
  }

  if (end != size) {
    if (cut_at_limit) goto data_error;
    // The loop stopped at the region's limit, below the size, with the last symbol
    // ending exactly there. Only an end marker may come next: any other symbol would
    // write at the limit. A literal is refused at its first decision; everything else
    // goes on in the loop's own code, where the end marker ends the decoding and every
    // other symbol reaches the copy, which refuses it (no room below the limit).
    pos_state = now_pos & pb_mask;
    if (!decode_bit(rc, cells + is_match + state * pos_states_max + pos_state, bit)) {
      goto data_error;
    }
    if (bit == 0) goto data_error;
    goto match_or_rep;
  }

finish:
  if (!range_decoder_finish_check(rc)) goto data_error;
  return lzma_decode_success;

data_error:
  return lzma_decode_data_error;
}
