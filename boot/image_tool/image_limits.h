// The limits that the image must keep, since the loader tests none of them while it
// runs. Each check answers nullopt when the limit is kept, or the refusal's message,
// which names the limit and the numbers.
#ifndef SELVANE_BOOT_IMAGE_TOOL_IMAGE_LIMITS_H
#define SELVANE_BOOT_IMAGE_TOOL_IMAGE_LIMITS_H

#include <cstdint>
#include <optional>
#include <string>

namespace selvane::image {

// Bytes of the probability workspace for lc and lp: 4 * (1846 + (768 << (lc + lp))).
uint64_t workspace_size(uint32_t lc, uint32_t lp);

// The layout of a linked loader, read from its symbols.
struct layout {
    uint32_t loader_link_address = 0;
    uint32_t loader_run = 0;  // the routine that startup jumps to
    uint32_t messages_start = 0, messages_end = 0;
    uint32_t payload_start = 0, payload_end = 0;
    uint32_t zeroed_data_start = 0, zeroed_data_end = 0;
    uint32_t stack_top = 0;
};

// The kernel holds 1 to 0x017A0000 bytes. A size of all ones (a header that leaves the
// size open) is refused with a message of its own: the loader needs the exact length.
std::optional<std::string> check_kernel_size(uint64_t kernel_size);
// The image copy, loader_link_address up to zeroed_data_start, holds at most
// 0x017A0000 bytes.
std::optional<std::string> check_copy_length(const layout& image);
// `lc` and `lp` of the payload; the workspace's end must lie within `ram_size` bytes
// of RAM counted from physical address 0.
std::optional<std::string> check_workspace(const layout& image, uint32_t lc, uint32_t lp,
                                           uint64_t ram_size);

// The most bytes that an input file (kernel or payload) may hold: neither can be
// longer than 0x017A0000 bytes and still boot. The tool reads one byte more at most.
uint64_t input_size_limit();
// The refusal of an input that holds more than input_size_limit() bytes: `what` is
// "kernel" or "payload"; `size` is the file's length when it is known (a regular file),
// or nullopt for a stream that was read up to the limit and one byte more.
std::string input_too_large(const std::string& what, const std::string& path,
                            std::optional<uint64_t> size);

// "24772608 (0x017A0000)": a number in decimal and hexadecimal, as every refusal
// prints it.
std::string number_text(uint64_t value);

}  // namespace selvane::image

#endif
