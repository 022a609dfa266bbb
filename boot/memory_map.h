// Fixed addresses and limits of the loader's memory map, shared by the loader (target)
// and the image build tool (host). Everything that follows the image's length
// (payload_start, the zeroed data, the stack, the workspace) is a linker symbol of
// boot/loader.ld instead; only the constants that never move live here.
#ifndef SELVANE_BOOT_MEMORY_MAP_H
#define SELVANE_BOOT_MEMORY_MAP_H

#ifdef __ASSEMBLER__
#define SELVANE_U32(value) value
#else
#include <stdint.h>
#define SELVANE_U32(value) UINT32_C(value)
#endif

// Where the boot monitor loads the image and jumps to its first byte; also where the
// kernel is decoded, whose caches are maintained, and where it is entered.
#define LOAD_ADDRESS SELVANE_U32(0x80060000)
// Where the image is linked and where the loader runs once startup has moved it.
#define LINK_ADDRESS SELVANE_U32(0x81800000)
// Bytes from the load address up to the link address: the largest kernel (its last
// byte directly below the loader) and the longest image copy without overlap.
#define KERNEL_SIZE_LIMIT SELVANE_U32(0x017A0000)
// Base of the cached kseg0 window; physical address = address - KSEG0_BASE.
#define KSEG0_BASE SELVANE_U32(0x80000000)
// Stack between zeroed_data_end and stack_top.
#define STACK_SIZE SELVANE_U32(0x2000)
// Length of a primary cache line, data and instruction alike.
#define CACHE_LINE_SIZE 32

#ifndef __ASSEMBLER__
static_assert(LINK_ADDRESS - LOAD_ADDRESS == KERNEL_SIZE_LIMIT,
              "the kernel region ends where the loader begins");
#endif

#endif
