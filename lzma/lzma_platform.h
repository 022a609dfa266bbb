// Where the decoder writes and keeps its model: the only part of the decoder that
// differs between the board and the host tests. The decoding itself is the same code
// on both.
//
// Board: the output region starts at the load address 0x80060000 and may hold up to
// 0x017A0000 bytes, up to the loader's link address 0x81800000; the probability
// workspace starts at stack_top, the top of the stack, as the link layout places it.
// Host: three globals that the tests set before lzma_decode.
#pragma once

#include <stdint.h>

#if defined(__mips__)

extern "C" char stack_top[];  // link layout: top of the stack, first workspace cell

namespace lzma_platform {
inline constexpr uint32_t output_region_address = 0x80060000;  // the load address
inline constexpr uint32_t output_region_limit = 0x017A0000;    // up to 0x81800000

inline uint8_t* output_base() { return reinterpret_cast<uint8_t*>(output_region_address); }
inline uint32_t output_limit() { return output_region_limit; }
inline uint32_t* workspace() { return reinterpret_cast<uint32_t*>(stack_top); }
}  // namespace lzma_platform

#else

// Set by the host tests before lzma_decode.
extern uint8_t* lzma_host_output_base;    // first byte of the output region
extern uint32_t lzma_host_output_limit;   // bytes the region holds
extern uint32_t* lzma_host_workspace;     // first cell of the probability workspace

namespace lzma_platform {
inline uint8_t* output_base() { return lzma_host_output_base; }
inline uint32_t output_limit() { return lzma_host_output_limit; }
inline uint32_t* workspace() { return lzma_host_workspace; }
}  // namespace lzma_platform

#endif
