// The payload globals, the byte reader and the 13-byte header.
#include "lzma/lzma.h"

namespace {
constexpr uint32_t header_length = 13;
constexpr uint32_t properties_limit = 225;  // 9 lc values * 5 lp values * 5 pb values
}  // namespace

extern "C" {

const uint8_t* payload_cursor;
uint32_t payload_remaining;
uint32_t kernel_size;
lzma_decoder_properties lzma_decoder_state;

uint32_t payload_read_byte() {
  const uint32_t byte = *payload_cursor;
  ++payload_cursor;
  --payload_remaining;
  return byte;
}

lzma_header_result lzma_read_header() {
  // A payload too short for its header is refused before any byte is read.
  if (payload_remaining < header_length) return lzma_header_bad_properties;

  // All 13 bytes in stream order: properties byte (offset 0), dictionary size (1..4,
  // never used), the size's low word (5..8), its high word (9..12, discarded).
  uint8_t header[header_length];
  for (uint32_t i = 0; i < header_length; ++i) header[i] = static_cast<uint8_t>(payload_read_byte());

  // The size's low word, least significant byte first, stored before the properties
  // byte is tested.
  uint32_t size = 0;
  for (uint32_t i = 8; i >= 5; --i) size = (size << 8) | header[i];
  kernel_size = size;

  uint32_t p = header[0];
  if (p >= properties_limit) return lzma_header_bad_properties;

  // p = (pb * 5 + lp) * 9 + lc, split by counting subtractions.
  uint32_t pb = 0;
  while (p >= 45) {
    p -= 45;
    ++pb;
  }
  uint32_t lp = 0;
  while (p >= 9) {
    p -= 9;
    ++lp;
  }
  lzma_decoder_state.lc = p;
  lzma_decoder_state.lp = lp;
  lzma_decoder_state.pb = pb;
  return lzma_header_accepted;
}

}  // extern "C"
