// The payload decoded on the host by the loader's own decoder (lzma/, the same source as
// on the board, built for the host), into an output region as large as the board's
// (0x017A0000 bytes) and a workspace of the size that lc and lp need: what the loader
// would do with the payload, found before an image is written.
#ifndef SELVANE_BOOT_IMAGE_TOOL_PAYLOAD_CHECK_H
#define SELVANE_BOOT_IMAGE_TOOL_PAYLOAD_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selvane::image {

using bytes = std::vector<uint8_t>;

struct decode_check {
    enum class verdict {
        boots,           // every byte of the header's size decoded, and the final check passed
        bad_properties,  // the properties byte is 225 or more: the loader stops at the header
        data_error,      // the decoder answers a data error after `written` bytes
        early_end,       // an end marker after `written` of `kernel_size` bytes
        differs,         // (with a kernel to compare) other bytes than the kernel's
        no_memory,       // the output region or the workspace could not be had
    };
    verdict result = verdict::no_memory;
    uint32_t properties = 0;
    uint32_t kernel_size = 0;       // the low 32 bits of the header's size
    uint32_t written = 0;           // bytes the decoder wrote into the output region
    uint32_t first_difference = 0;  // differs: the first byte unlike the kernel's
    double seconds = 0;             // wall time of the decoding
};

// Decodes `payload` (at least its 13-byte header) as the loader does: lzma_read_header,
// then lzma_decode into the output region. The decoder hands back no count of the bytes
// it wrote; they are found by decoding twice, into the region filled with 0x00 and then
// with 0xFF: the decoder writes in ascending order and only what it decodes, so the
// bytes written are those up to the last byte that differs from the fill in either run.
// With `kernel`, the bytes written are compared with it as well.
// Uses the decoder's globals (payload_cursor, payload_remaining, kernel_size,
// lzma_decoder_state and the host's output region and workspace).
decode_check check_payload(const bytes& payload, const bytes* kernel = nullptr);

// nullopt when the payload boots; else what the loader would do instead, naming the
// cause (and the output byte or the count).
std::optional<std::string> check_failure(const decode_check& check);

}  // namespace selvane::image

#endif
