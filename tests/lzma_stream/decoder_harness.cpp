/*
 * Runs the header reader and, if it accepts the header, the decoder, then looks for writes outside
 * the allowed areas. The two calls share their input through globals, so the order matters: the
 * workspace can be sized only once the header has set lc and lp. Because of these globals, runs
 * must not overlap.
 */
#include "decoder_harness.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "lzma/lzma_platform.h"
#include "lzma_symbol_writer.h"

namespace lzma_test {

namespace {
constexpr uint32_t workspace_fill = 0xDEADBEEFu;
}

decoder_run run_decoder(const std::vector<uint8_t>& stream, uint32_t region_size) {
  decoder_run run;

  // The stream in a buffer of exactly its length: a read past its end is a fault that
  // AddressSanitizer reports.
  std::unique_ptr<uint8_t[]> payload(new uint8_t[stream.size()]);
  if (!stream.empty()) std::memcpy(payload.get(), stream.data(), stream.size());

  std::vector<uint8_t> region(size_t{region_size} + region_guard_bytes, region_fill);

  payload_cursor = payload.get();
  payload_remaining = static_cast<uint32_t>(stream.size());
  // Cleared so that no value from an earlier run can pass for one this header set.
  kernel_size = 0;
  lzma_decoder_state = {0, 0, 0};
  run.header = lzma_read_header();
  run.kernel_size = kernel_size;
  // Taken after the header read, which moves the cursor; lzma_decode must leave both values alone.
  const uint8_t* const data_start = payload_cursor;
  const uint32_t data_remaining = payload_remaining;

  if (run.header == lzma_header_accepted) {
    const uint64_t cells = workspace_cells(lzma_decoder_state.lc, lzma_decoder_state.lp);
    std::vector<uint32_t> workspace(cells + workspace_guard_words, workspace_fill);
    lzma_host_output_base = region.data();
    lzma_host_output_limit = region_size;
    lzma_host_workspace = workspace.data();
    run.result = lzma_decode();
    for (uint64_t i = cells; i < workspace.size(); ++i)
      if (workspace[i] != workspace_fill) run.workspace_guard_intact = false;
    run.payload_globals_kept = payload_cursor == data_start && payload_remaining == data_remaining;
  }

  for (size_t i = region_size; i < region.size(); ++i)
    if (region[i] != region_fill) run.region_guard_intact = false;
  // Drops the guard bytes, already checked, so that callers can compare the region with an
  // expected output directly.
  region.resize(region_size);
  run.region = std::move(region);
  return run;
}

bool region_holds(const decoder_run& run, const std::vector<uint8_t>& expected) {
  // Must come first, as std::equal would otherwise read past the region's end.
  if (expected.size() > run.region.size()) return false;
  if (!std::equal(expected.begin(), expected.end(), run.region.begin())) return false;
  for (size_t i = expected.size(); i < run.region.size(); ++i)
    if (run.region[i] != region_fill) return false;
  return true;
}

}  // namespace lzma_test
