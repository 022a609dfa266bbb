// Runs the loader's decoder on the host over one stream: the stream in a buffer of its
// exact length, the output region and the workspace in buffers of their own with guard
// bytes behind them, all set through the decoder's host platform globals.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "lzma/lzma.h"

namespace lzma_test {

// Value of every output byte before a run, so that untouched bytes can be told apart.
inline constexpr uint8_t region_fill = 0xA5;
// Guard bytes behind the output region and guard words behind the workspace.
inline constexpr uint32_t region_guard_bytes = 64;
inline constexpr uint32_t workspace_guard_words = 16;

struct decoder_run {
  lzma_header_result header = lzma_header_bad_properties;
  std::optional<lzma_decode_result> result;  // set when the header was accepted
  uint32_t kernel_size = 0;
  std::vector<uint8_t> region;               // the output region after the run
  bool region_guard_intact = true;           // nothing written at or beyond the limit
  bool workspace_guard_intact = true;        // nothing written behind the last cell
  bool payload_globals_kept = true;          // payload_cursor/remaining left at the data
};

// Header + decoding over `stream` with an output region (= the host output limit) of
// `region_size` bytes.
decoder_run run_decoder(const std::vector<uint8_t>& stream, uint32_t region_size);

// Bytes written by a run: the region's first `count` bytes.
inline std::vector<uint8_t> region_prefix(const decoder_run& run, size_t count) {
  return std::vector<uint8_t>(run.region.begin(), run.region.begin() + static_cast<std::ptrdiff_t>(count));
}

// True when the region holds `expected` at its start and region_fill everywhere behind.
bool region_holds(const decoder_run& run, const std::vector<uint8_t>& expected);

}  // namespace lzma_test
