// libFuzzer target: any byte string as a payload. The header is read, and when it is
// accepted the stream is decoded into a region whose bytes lie in a
// heap block of exactly that length (at most 64 KiB + 64), so that AddressSanitizer reports any read behind
// the input or write behind the region; the word behind the workspace's last cell
// must keep its value. Built with clang (-fsanitize=fuzzer,address,undefined).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lzma/lzma.h"
#include "lzma/lzma_platform.h"
#include "lzma/probability_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input in a block of its own length: one byte past it is a heap overflow.
  std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(input.get(), data, size);
  payload_cursor = input.get();
  payload_remaining = static_cast<uint32_t>(size);
  kernel_size = 0;
  lzma_decoder_state = {};
  if (lzma_read_header() != lzma_header_accepted) return 0;

  // A region limit taken from the size field, at most 64 KiB, so that both the size
  // and the limit end the decoding in turn.
  const uint32_t limit = kernel_size % (1u << 16) + (kernel_size & 1 ? 0 : 64);
  std::unique_ptr<uint8_t[]> output(new uint8_t[limit ? limit : 1]);
  const uint32_t cells = lzma_model::workspace_cells(lzma_decoder_state.lc, lzma_decoder_state.lp);
  // Sized once for the largest properties; the decoder fills what it uses.
  static std::vector<uint32_t> workspace(lzma_model::workspace_cells(8, 4) + 1);
  workspace[cells] = 0x5EC0DE5E;
  lzma_host_output_base = output.get();
  lzma_host_output_limit = limit;
  lzma_host_workspace = workspace.data();
  const uint8_t* const cursor = payload_cursor;
  const uint32_t remaining = payload_remaining;
  const lzma_decode_result result = lzma_decode();
  if (result != lzma_decode_success && result != lzma_decode_data_error) std::abort();
  if (workspace[cells] != 0x5EC0DE5E) std::abort();
  if (payload_cursor != cursor || payload_remaining != remaining) std::abort();
  return 0;
}
