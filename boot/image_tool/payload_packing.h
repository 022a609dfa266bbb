// Packing the kernel into the payload: liblzma's compression and the 13-byte header.
#ifndef SELVANE_BOOT_IMAGE_TOOL_PAYLOAD_PACKING_H
#define SELVANE_BOOT_IMAGE_TOOL_PAYLOAD_PACKING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selvane::image {

using bytes = std::vector<uint8_t>;

// Encoder settings; the defaults are those of the reference image.
struct lzma_settings {
    uint32_t lc = 1;
    uint32_t lp = 2;
    uint32_t pb = 2;
    uint32_t dictionary_size = 8u << 20;
};

constexpr uint32_t lzma_header_size = 13;

// How compress_kernel compresses, for the summary and the README: liblzma's strongest
// setting, preset 9 with the extreme flag, with lc, lp, pb and the dictionary size as
// given.
inline constexpr const char* compression_setting = "liblzma preset 9 extreme";

// Compresses `kernel` into a payload: the 13-byte header (properties byte
// (pb * 5 + lp) * 9 + lc, the dictionary size, the kernel's exact length as a 64-bit
// size, all least significant byte first) and the range-coded data, without an end
// marker. Returns false with `error` set when liblzma refuses the settings (the message
// names liblzma's limits: lc + lp at most 4, pb at most 4, a dictionary of 4096 bytes to
// 1.5 GiB), when it cannot get the memory it needs (the message says so, with the
// encoder's estimate), or when it fails otherwise.
bool compress_kernel(const bytes& kernel, const lzma_settings& settings, bytes& payload,
                     std::string& error);

// What the payload header says. `properties_valid` is false for a properties byte of
// 225 or more; lc, lp and pb are then 0.
struct payload_header {
    uint32_t properties = 0;
    bool properties_valid = false;
    uint32_t lc = 0, lp = 0, pb = 0;
    uint32_t dictionary_size = 0;
    uint64_t uncompressed_size = 0;
};
// Reads the header of `payload`; nullopt when it holds fewer than 13 bytes.
std::optional<payload_header> read_payload_header(const bytes& payload);

// The uncompressed size that leaves the size open: all 64 bits set.
inline constexpr uint64_t open_size = UINT64_MAX;

}  // namespace selvane::image

#endif
