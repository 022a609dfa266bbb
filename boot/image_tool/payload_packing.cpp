// Packing the kernel into the payload; contracts in payload_packing.h.
#include "payload_packing.h"

#include <lzma.h>

#include <new>

namespace selvane::image {

namespace {

void put_le32(bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

// liblzma's own bounds for LZMA1 (its lzma12.h: LZMA_LCLP_MAX, LZMA_PB_MAX,
// LZMA_DICT_SIZE_MIN; the encoder takes dictionaries up to 1.5 GiB).
constexpr uint32_t liblzma_dictionary_max = (1u << 30) + (1u << 29);
static_assert(LZMA_LCLP_MAX == 4 && LZMA_PB_MAX == 4 && LZMA_DICT_SIZE_MIN == 4096,
              "the refusal's text names these limits");

std::string settings_text(const lzma_settings& settings) {
    return "lc " + std::to_string(settings.lc) + ", lp " + std::to_string(settings.lp) +
           ", pb " + std::to_string(settings.pb) + ", dictionary " +
           std::to_string(settings.dictionary_size) + " bytes";
}

std::string memory_error(const lzma_settings& settings, uint64_t estimate) {
    std::string text = "liblzma could not get the memory to compress with " +
                       settings_text(settings) + ": out of memory";
    if (estimate != UINT64_MAX)
        text += " (its encoder needs about " + std::to_string(estimate) + " bytes)";
    return text;
}

}  // namespace

bool compress_kernel(const bytes& kernel, const lzma_settings& settings, bytes& payload,
                     std::string& error) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) {
        error = "liblzma has no preset 9 extreme";
        return false;
    }
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    options.dict_size = settings.dictionary_size;
    // The extended LZMA1 filter writes no end marker: the header carries the exact size.
    options.ext_flags = 0;
    lzma_set_ext_size(options, kernel.size());
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                             {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret result = lzma_raw_encoder(&stream, filters);
    if (result == LZMA_MEM_ERROR) {
        error = memory_error(settings, lzma_raw_encoder_memusage(filters));
        return false;
    }
    if (result != LZMA_OK) {
        error = "liblzma refuses the settings " + settings_text(settings) +
                ": it takes lc + lp at most 4, pb at most 4 and a dictionary of 4096 bytes to "
                "1.5 GiB (" + std::to_string(liblzma_dictionary_max) + " bytes)";
        return false;
    }

    try {
        payload.clear();
        payload.push_back(uint8_t((settings.pb * 5 + settings.lp) * 9 + settings.lc));
        put_le32(payload, settings.dictionary_size);
        const uint64_t size = kernel.size();
        put_le32(payload, uint32_t(size));
        put_le32(payload, uint32_t(size >> 32));

        stream.next_in = kernel.data();
        stream.avail_in = kernel.size();
        uint8_t buffer[1 << 16];
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            result = lzma_code(&stream, LZMA_FINISH);
            payload.insert(payload.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (result == LZMA_OK);
    } catch (const std::bad_alloc&) {
        result = LZMA_MEM_ERROR;
    }
    lzma_end(&stream);
    if (result == LZMA_MEM_ERROR) {
        error = memory_error(settings, lzma_raw_encoder_memusage(filters));
        return false;
    }
    if (result != LZMA_STREAM_END) {
        error = "liblzma failed to compress the kernel (error " + std::to_string(result) + ")";
        return false;
    }
    return true;
}

std::optional<payload_header> read_payload_header(const bytes& payload) {
    if (payload.size() < lzma_header_size) return std::nullopt;
    payload_header header;
    header.properties = payload[0];
    header.properties_valid = header.properties < 9 * 5 * 5;
    if (header.properties_valid) {
        header.lc = header.properties % 9;
        header.lp = header.properties / 9 % 5;
        header.pb = header.properties / 45;
    }
    for (int i = 0; i < 4; ++i) header.dictionary_size |= uint32_t(payload[1 + i]) << (8 * i);
    for (int i = 0; i < 8; ++i) header.uncompressed_size |= uint64_t(payload[5 + i]) << (8 * i);
    return header;
}

}  // namespace selvane::image
