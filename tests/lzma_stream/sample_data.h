// Sample inputs for the stream tests: deterministic, built in memory or read from the
// cross toolchain's big-endian MIPS libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzma_test {

// Path of the MIPS C library that the cross toolchain installs.
inline constexpr const char* mips_library_path = "/usr/mips-linux-gnu/lib/libc.so.6";

// `length` bytes from `offset` of a file; empty when the file cannot be read that far.
std::vector<uint8_t> file_slice(const std::string& path, uint64_t offset, uint64_t length);

// Pseudo-random bytes (xorshift), the same for the same seed.
std::vector<uint8_t> random_bytes(uint64_t length, uint64_t seed);

// English-like text with many repeats, `length` bytes.
std::vector<uint8_t> sample_text(uint64_t length);

// Small deterministic generator for choosing symbols.
class xorshift {
 public:
  explicit xorshift(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // 0..bound-1
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }

 private:
  uint64_t state_;
};

}  // namespace lzma_test
