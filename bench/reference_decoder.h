// liblzma's .lzma decoder as the benchmarks' reference, kept in its own translation
// unit so that the system <lzma.h> and the loader's lzma/lzma.h never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One liblzma decoder whose allocations (its dictionary above all) are kept from one
// decode to the next, so that repeated runs measure decoding, not page faults.
class ReferenceDecoder {
 public:
  ReferenceDecoder();
  ~ReferenceDecoder();
  ReferenceDecoder(const ReferenceDecoder&) = delete;
  ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

  // Decodes the whole .lzma stream (13-byte header with the exact size) into
  // `output`. True when the stream ended exactly after `output_length` bytes.
  bool decode(const uint8_t* payload, size_t payload_length, uint8_t* output,
              size_t output_length);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
