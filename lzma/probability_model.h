// Layout of the probability workspace: 32-bit cells, each the probability (scale
// 2048) that the next bit decoded with it is 0. Cell i is the word at workspace + 4 i.
// Each group starts where the one before it ends; the asserts pin the result.
#pragma once

#include <stdint.h>

namespace lzma_model {

inline constexpr uint32_t states = 12;             // state 0..11
inline constexpr uint32_t pos_states_max = 16;     // pos_state 0..15 (pb up to 4)

// Length coder, counted from its first cell.
inline constexpr uint32_t len_choice = 0;          // low range, or not
inline constexpr uint32_t len_choice2 = 1;         // mid range, or high range
inline constexpr uint32_t len_low = 2;             // 16 trees of 3 bits, 8 cells each
inline constexpr uint32_t len_mid = len_low + pos_states_max * 8;   // 16 trees of 3 bits
inline constexpr uint32_t len_high = len_mid + pos_states_max * 8;  // one tree of 8 bits
inline constexpr uint32_t len_coder_cells = len_high + 256;
static_assert(len_mid == 130 && len_high == 258 && len_coder_cells == 514);

// Groups, in workspace order.
inline constexpr uint32_t is_match = 0;                                   // state*16 + pos_state
inline constexpr uint32_t is_rep = is_match + states * pos_states_max;    // state
inline constexpr uint32_t is_rep_g0 = is_rep + states;                    // state
inline constexpr uint32_t is_rep_g1 = is_rep_g0 + states;                 // state
inline constexpr uint32_t is_rep_g2 = is_rep_g1 + states;                 // state
inline constexpr uint32_t is_rep0_long = is_rep_g2 + states;              // state*16 + pos_state
inline constexpr uint32_t pos_slot = is_rep0_long + states * pos_states_max;  // 4 trees of 6 bits
inline constexpr uint32_t special_pos = pos_slot + 4 * 64;  // reverse trees of slots 4..13
inline constexpr uint32_t align = special_pos + 114;         // one reverse tree of 4 bits
inline constexpr uint32_t len_coder = align + 16;            // lengths of matches
inline constexpr uint32_t rep_len_coder = len_coder + len_coder_cells;  // of rep matches
inline constexpr uint32_t literal_coder = rep_len_coder + len_coder_cells;  // 0x300 per context
inline constexpr uint32_t literal_coder_cells = 0x300;

static_assert(is_match == 0 && is_rep == 192 && is_rep_g0 == 204 && is_rep_g1 == 216 &&
              is_rep_g2 == 228 && is_rep0_long == 240 && pos_slot == 432 &&
              special_pos == 688 && align == 802 && len_coder == 818 &&
              rep_len_coder == 1332 && literal_coder == 1846);

// Cells for properties lc and lp: the fixed groups and 768 per literal context.
constexpr uint32_t workspace_cells(uint32_t lc, uint32_t lp) {
  return (literal_coder_cells << (lc + lp)) + literal_coder;
}
static_assert(workspace_cells(0, 0) == 2614 && workspace_cells(1, 2) == 7990 &&
              workspace_cells(8, 4) == 3147574);

}  // namespace lzma_model
