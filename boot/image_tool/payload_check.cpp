// The payload checked with the loader's decoder; contracts in payload_check.h.
#include "payload_check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "boot/memory_map.h"
#include "image_limits.h"
#include "payload_packing.h"
#include "lzma/lzma.h"
#include "lzma/lzma_platform.h"

namespace selvane::image {

namespace {

// Bytes of `region` up to its last byte that differs from `fill`.
size_t extent(const bytes& region, uint8_t fill) {
    // Compared in blocks from the end: the region's tail is mostly untouched fill.
    constexpr size_t block = 4096;
    uint8_t filled[block];
    std::memset(filled, fill, block);
    size_t end = region.size();
    while (end >= block && std::memcmp(region.data() + end - block, filled, block) == 0)
        end -= block;
    while (end > 0 && region[end - 1] == fill) --end;
    return end;
}

struct decode_run {
    bool header_accepted = false;
    lzma_decode_result result = lzma_decode_data_error;
};

decode_run decode_once(const bytes& payload, bytes& region, std::vector<uint32_t>& workspace,
                       uint8_t fill) {
    decode_run run;
    std::fill(region.begin(), region.end(), fill);
    payload_cursor = payload.data();
    payload_remaining = uint32_t(payload.size());
    run.header_accepted = lzma_read_header() == lzma_header_accepted;
    if (!run.header_accepted) return run;
    lzma_host_output_base = region.data();
    lzma_host_output_limit = uint32_t(region.size());
    lzma_host_workspace = workspace.data();
    run.result = lzma_decode();
    return run;
}

}  // namespace

decode_check check_payload(const bytes& payload, const bytes* kernel) {
    decode_check check;
    const std::optional<payload_header> header = read_payload_header(payload);
    if (!header) {
        check.result = decode_check::verdict::bad_properties;
        return check;
    }
    check.properties = header->properties;
    const auto start = std::chrono::steady_clock::now();

    bytes region;
    std::vector<uint32_t> workspace;
    try {
        region.resize(KERNEL_SIZE_LIMIT);
        if (header->properties_valid)
            workspace.resize(size_t(workspace_size(header->lc, header->lp) / 4));
    } catch (const std::bad_alloc&) {
        check.result = decode_check::verdict::no_memory;
        return check;
    }

    const decode_run zeros = decode_once(payload, region, workspace, 0x00);
    check.kernel_size = ::kernel_size;
    if (!zeros.header_accepted) {
        check.result = decode_check::verdict::bad_properties;
        return check;
    }
    const size_t written_zeros = extent(region, 0x00);
    const decode_run ones = decode_once(payload, region, workspace, 0xFF);
    check.written = uint32_t(std::max(written_zeros, extent(region, 0xFF)));
    check.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (ones.result != lzma_decode_success) {
        check.result = decode_check::verdict::data_error;
    } else if (check.written < check.kernel_size) {
        check.result = decode_check::verdict::early_end;
    } else if (kernel) {
        const auto mismatch = std::mismatch(kernel->begin(), kernel->end(), region.begin(),
                                            region.begin() + check.written);
        check.first_difference = uint32_t(mismatch.first - kernel->begin());
        check.result = check.written == kernel->size() && mismatch.first == kernel->end()
                           ? decode_check::verdict::boots
                           : decode_check::verdict::differs;
    } else {
        check.result = decode_check::verdict::boots;
    }
    return check;
}

std::optional<std::string> check_failure(const decode_check& check) {
    const std::string of_size = " of the " + std::to_string(check.kernel_size) +
                                " bytes that its header states";
    switch (check.result) {
    case decode_check::verdict::boots:
        return std::nullopt;
    case decode_check::verdict::bad_properties: {
        char properties[24];
        std::snprintf(properties, sizeof properties, "%u (0x%02X)", check.properties,
                      check.properties);
        return std::string("the payload's properties byte is ") + properties +
               ", not below 225: the loader would stop at its header (\"Incorrect LZMA stream "
               "properties!\") and halt";
    }
    case decode_check::verdict::data_error:
        return "the payload does not decode: data error at output byte " +
               std::to_string(check.written) + " (" + std::to_string(check.written) + of_size +
               " were decoded): the loader would halt (\"data error!\")";
    case decode_check::verdict::early_end:
        return "the payload's end marker comes after " + std::to_string(check.written) + of_size +
               ": the loader would start a kernel whose last " +
               std::to_string(check.kernel_size - check.written) + " bytes are missing";
    case decode_check::verdict::differs:
        return "the payload decodes to other bytes than the kernel's, from byte " +
               std::to_string(check.first_difference) + " on";
    case decode_check::verdict::no_memory:
        return "not enough memory to check the payload with the loader's decoder (an output "
               "region of " + number_text(KERNEL_SIZE_LIMIT) + " bytes and the workspace): "
               "out of memory";
    }
    return std::nullopt;
}

}  // namespace selvane::image
