// Where the decoder writes and keeps its model: the only part of the decoder that
// differs between the board and the host tests.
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

// Plain literals take the one walk that serves matched literals too: a walk of their
// own measured 37.8 -> 36.8 instructions per byte for 148 more bytes of code, past
// the 3 KB (kernel-like payload).
inline constexpr bool separate_plain_literals = false;
}  // namespace lzma_platform

// The literal's bits by branches, as every other bit.
#define LZMA_LITERAL_BITS_BY_SELECTION 0

// The literal's eight bits as a loop: unrolled, 37.8 -> 36.9 instructions per byte
// for 936 more bytes of code (kernel-like payload).
#define LZMA_LITERAL_UNROLL

#else

// Set by the host tests before lzma_decode.
extern uint8_t* lzma_host_output_base;    // first byte of the output region
extern uint32_t lzma_host_output_limit;   // bytes the region holds
extern uint32_t* lzma_host_workspace;     // first cell of the probability workspace

namespace lzma_platform {
inline uint8_t* output_base() { return lzma_host_output_base; }
inline uint32_t output_limit() { return lzma_host_output_limit; }
inline uint32_t* workspace() { return lzma_host_workspace; }

// Plain literals in a walk of their own, without the matched form's work: measured
// 1.20 -> 1.22 times liblzma's throughput (kernel-like payload).
inline constexpr bool separate_plain_literals = true;
}  // namespace lzma_platform

// The literal's eight bits as straight code: measured 1.12 -> 1.19 times liblzma's
// throughput on the kernel-like payload (the loop's exit branch is mispredicted).
#define LZMA_LITERAL_UNROLL _Pragma("GCC unroll 8")

// x86-64 hosts: the literal's bits without a branch on the bit, the next bit's cell
// read for both outcomes before each decision (decode_plain_literal_selecting and
// decode_matched_literal_selecting): measured 1.21 -> 1.30 times liblzma's throughput
// (kernel-like payload; plain literals alone 1.21 -> 1.24). Other hosts keep the
// branches (and separate_plain_literals).
#if defined(__x86_64__)
#define LZMA_LITERAL_BITS_BY_SELECTION 1
#else
#define LZMA_LITERAL_BITS_BY_SELECTION 0
#endif

#endif
