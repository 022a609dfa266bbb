// Payloads and kernels for the boot tests, made on the host with liblzma.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace boot_test {

using bytes = std::vector<uint8_t>;

// The LZMA stream header's fields at their offsets (little-endian).
inline constexpr size_t header_properties_offset = 0;
inline constexpr size_t header_size_offset = 5;
inline constexpr size_t header_length = 13;

// An LZMA stream of `data` made by liblzma's "alone" encoder with lc 1, lp 2, pb 2 and
// an 8 MiB dictionary: the 13-byte header with the size left open (all ones) and the
// end marker behind the last byte.
bytes lzma_alone_compress(const bytes& data);

// Writes the 64-bit size field of a stream header.
void set_header_size(bytes& payload, uint64_t size);

bytes read_file(const std::string& path);
void write_file(const std::string& path, const bytes& data);

}  // namespace boot_test
