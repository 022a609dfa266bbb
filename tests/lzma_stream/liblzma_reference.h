// Decoding through liblzma's LZMA_Alone decoder (public API), as an independent
// reference for the streams the tests make (the writer's, the image build's).
#pragma once

#include <lzma.h>

#include <cstdint>
#include <vector>

namespace lzma_test {

struct reference_result {
  lzma_ret status = LZMA_PROG_ERROR;  // LZMA_STREAM_END on a clean end
  std::vector<uint8_t> output;
  size_t input_left = 0;  // bytes of the stream the decoder did not take
};

// Decodes a whole .lzma stream (header included), producing at most output_limit + 1
// bytes (so that output past the limit shows; the status is then LZMA_OK).
inline reference_result liblzma_decode(const std::vector<uint8_t>& stream, size_t output_limit) {
  reference_result result;
  lzma_stream strm = LZMA_STREAM_INIT;
  result.status = lzma_alone_decoder(&strm, UINT64_MAX);
  if (result.status != LZMA_OK) return result;
  result.output.resize(output_limit + 1);
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = result.output.data();
  strm.avail_out = result.output.size();
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    ret = lzma_code(&strm, LZMA_FINISH);
    if (ret == LZMA_OK && strm.avail_out == 0) break;
  }
  result.status = ret;
  result.output.resize(strm.total_out);
  result.input_left = strm.avail_in;
  lzma_end(&strm);
  return result;
}

}  // namespace lzma_test
