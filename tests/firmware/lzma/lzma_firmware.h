// What the decoder test firmware and the host tests that run it agree on: the
// firmware is linked and loaded at 0x81800000, decodes the payload whose address and
// length the host puts in a0 and a1 into the output region at 0x80060000 (with the
// workspace at its stack_top), and halts with one of these results in v0.
#pragma once

#include <stdint.h>

namespace lzma_firmware {

constexpr uint32_t load_address = 0x81800000;
constexpr uint32_t output_region = 0x80060000;
constexpr uint32_t output_limit = load_address - output_region;  // 0x017A0000

// Results in v0.
constexpr uint32_t result_success = 0;         // lzma_decode_success
constexpr uint32_t result_data_error = 1;      // lzma_decode_data_error
constexpr uint32_t result_bad_properties = 2;  // lzma_read_header refused the header

}  // namespace lzma_firmware
