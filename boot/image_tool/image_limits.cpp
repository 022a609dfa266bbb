// The limits of the image; contracts in image_limits.h.
#include "image_limits.h"

#include <cinttypes>
#include <cstdio>

#include "boot/memory_map.h"
#include "payload_packing.h"

namespace selvane::image {

namespace {

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

}  // namespace

std::string number_text(uint64_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 " (%s)", value, hex(value).c_str());
    return text;
}

uint64_t workspace_size(uint32_t lc, uint32_t lp) {
    return 4 * (1846 + (uint64_t(768) << (lc + lp)));
}

std::optional<std::string> check_kernel_size(uint64_t kernel_size) {
    if (kernel_size == 0)
        return "the kernel is empty: a kernel holds 1 to " + number_text(KERNEL_SIZE_LIMIT) +
               " bytes";
    if (kernel_size == open_size)
        return "the payload's header leaves the kernel's size open (all ones, as xz "
               "--format=lzma writes it), but the loader needs the kernel's exact length "
               "there: it decodes that many bytes and keeps the caches coherent over them. "
               "Compress the kernel with its size in the header, or give the kernel itself "
               "with --kernel";
    if (kernel_size > KERNEL_SIZE_LIMIT)
        return "the kernel holds " + number_text(kernel_size) + " bytes, over the limit of " +
               number_text(KERNEL_SIZE_LIMIT) + " bytes: decoded at " + hex(LOAD_ADDRESS) +
               " it would reach past the loader's link address " + hex(LINK_ADDRESS);
    return std::nullopt;
}

std::optional<std::string> check_copy_length(const layout& image) {
    const uint64_t copy = uint64_t(image.zeroed_data_start) - image.loader_link_address;
    if (copy > KERNEL_SIZE_LIMIT)
        return "the image copy (zeroed_data_start " + hex(image.zeroed_data_start) +
               " - loader_link_address " + hex(image.loader_link_address) + ") is " +
               number_text(copy) + " bytes, over the limit of " + number_text(KERNEL_SIZE_LIMIT) +
               " bytes: copied upwards from " + hex(LOAD_ADDRESS) +
               " it would overwrite its own source";
    return std::nullopt;
}

std::optional<std::string> check_workspace(const layout& image, uint32_t lc, uint32_t lp,
                                           uint64_t ram_size) {
    const uint64_t end = image.stack_top + workspace_size(lc, lp);
    const uint64_t needed = end - KSEG0_BASE;
    if (needed > ram_size)
        return "the LZMA workspace (lc " + std::to_string(lc) + ", lp " + std::to_string(lp) +
               ") runs from stack_top " + hex(image.stack_top) + " to " + hex(end) +
               ", which needs " + number_text(needed) + " bytes of RAM from physical 0, over the " +
               "board's RAM of " + number_text(ram_size) + " bytes (--ram-size)";
    return std::nullopt;
}

uint64_t input_size_limit() { return KERNEL_SIZE_LIMIT; }

std::string input_too_large(const std::string& what, const std::string& path,
                            std::optional<uint64_t> size) {
    const std::string held = size ? number_text(*size) + " bytes"
                                  : "more than " + number_text(KERNEL_SIZE_LIMIT) +
                                        " bytes (read up to the limit and one byte more)";
    const std::string why =
        what == "kernel"
            ? "decoded at " + hex(LOAD_ADDRESS) + " it would reach past the loader's link address " +
                  hex(LINK_ADDRESS)
            : "the whole image, code and messages included, must fit between " +
                  hex(LOAD_ADDRESS) + " and the link address " + hex(LINK_ADDRESS) +
                  " for the loader's copy of itself";
    return "the " + what + " " + path + " holds " + held + ", over the limit of " +
           number_text(KERNEL_SIZE_LIMIT) + " bytes: " + why;
}

}  // namespace selvane::image
