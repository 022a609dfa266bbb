// Helpers of the decoder's host tests: liblzma as an encoder and as the reference
// decoder (public API only), payload headers, and a run of the loader's decoder over
// a payload placed right before an inaccessible page, into an output region that ends
// right before another one, so that a read past the input or a write past the region
// faults even without AddressSanitizer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lzma/lzma.h"

namespace lzma_test {

using bytes = std::vector<uint8_t>;

inline constexpr uint64_t unknown_size = ~uint64_t{0};

constexpr uint32_t properties_byte(uint32_t lc, uint32_t lp, uint32_t pb) {
  return (pb * 5 + lp) * 9 + lc;
}

// The 13-byte header: properties byte, dictionary size and 64-bit size, little-endian.
bytes make_header(uint32_t properties, uint32_t dictionary_size, uint64_t size);

struct encoder_settings {
  uint32_t lc = 3, lp = 0, pb = 2;
  uint32_t dictionary_size = 1u << 20;
  uint32_t preset = 6;
  bool end_marker = false;
};

// The range-coded data of `data` as liblzma's LZMA1 encoder writes it (raw, no
// header): with settings.end_marker through LZMA_FILTER_LZMA1, which always ends in an
// end marker; without through LZMA_FILTER_LZMA1EXT with no flags, which writes none.
bytes liblzma_encode(const bytes& data, const encoder_settings& settings);

// Header (size field as given) followed by liblzma_encode's data.
bytes liblzma_payload(const bytes& data, const encoder_settings& settings, uint64_t size_field);

// A whole .lzma file of `data` as liblzma's lzma_alone_encoder writes it at preset 6
// with an 8 MiB dictionary: the header's size field all ones and the end marker
// behind the last byte. With the default lc 3, lp 0, pb 2 it is what
// xz --format=lzma writes.
bytes liblzma_alone_payload(const bytes& data, uint32_t lc = 3, uint32_t lp = 0, uint32_t pb = 2);

// liblzma's decoding of a whole payload (header included) through its raw LZMA1
// decoder, told the size of the header and allowed an end marker: nullopt when it
// reports an error.
std::optional<bytes> liblzma_decode(const bytes& payload);

// Sample data.
bytes zero_bytes(size_t length);
bytes text_bytes(size_t length);
bytes random_bytes(size_t length, uint64_t seed);
// `length` bytes from `offset` of a big-endian MIPS binary of the cross toolchain;
// empty when the file is missing or shorter.
bytes mips_binary_bytes(const std::string& name, size_t offset, size_t length);
inline constexpr const char* mips_library_dir = "/usr/mips-linux-gnu/lib";

// Memory whose usable part ends right before a PROT_NONE page.
class guarded_buffer {
 public:
  guarded_buffer(size_t length, uint8_t fill);
  ~guarded_buffer();
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return length_; }

 private:
  void* mapping_ = nullptr;
  size_t mapping_length_ = 0;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

inline constexpr uint8_t region_fill = 0xA5;  // what the output region holds at first

struct decode_outcome {
  lzma_header_result header = lzma_header_bad_properties;
  std::optional<lzma_decode_result> result;  // empty when the header was refused
  uint32_t kernel_size = 0;
  lzma_decoder_properties properties{};
  bytes region;                  // the whole output region afterwards
  bool workspace_tail_kept = true;  // the word behind the last cell was not written
  bool globals_kept = true;      // lzma_decode left payload_cursor/remaining alone

  // The first n bytes of the region.
  bytes written(size_t n) const { return bytes(region.begin(), region.begin() + n); }
  // Every byte from n on still holds region_fill.
  bool untouched_from(size_t n) const;
};

// Resets the globals, places the payload before a guard page, reads the header and,
// when it is accepted, decodes into a guarded region of `output_limit` bytes.
decode_outcome run_decoder(const bytes& payload, uint32_t output_limit);

// Shorthand for a success with exactly `expected` written and nothing behind it.
bool decoded_exactly(const decode_outcome& outcome, const bytes& expected);

}  // namespace lzma_test
