// liblzma's .lzma decoder through its public API.
#include "reference_decoder.h"

#include <lzma.h>

// Decodes whole .lzma buffers with one lzma_stream, which each decode call initialises again and
// which only the destructor ends.
struct ReferenceDecoder::State {
  lzma_stream stream = LZMA_STREAM_INIT;
};

ReferenceDecoder::ReferenceDecoder() : state_(std::make_unique<State>()) {}

ReferenceDecoder::~ReferenceDecoder() { lzma_end(&state_->stream); }

bool ReferenceDecoder::decode(const uint8_t* payload, size_t payload_length, uint8_t* output,
                              size_t output_length) {
  lzma_stream& stream = state_->stream;
  if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) {
    return false;
  }
  stream.next_in = payload;
  stream.avail_in = payload_length;
  stream.next_out = output;
  stream.avail_out = output_length;
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    ret = lzma_code(&stream, LZMA_FINISH);
  }
  // The end of the stream alone is not enough: a payload shorter than expected leaves avail_out
  // above 0 and fails.
  return ret == LZMA_STREAM_END && stream.avail_out == 0;
}
