// Names of the coprocessor-0 registers, their bits and the cache operations that the
// loader uses, for assembly (registers as $n operands) and C++ (numbers).
//
// Registers are all select 0. A cache operation is composed of the cache it acts on
// (bits 1..0) and the action (bits 4..2), as the MIPS32 `cache` instruction encodes
// its op field.
#ifndef SELVANE_BOOT_MIPS_CP0_H
#define SELVANE_BOOT_MIPS_CP0_H

#ifdef __ASSEMBLER__
#define CP0_REGISTER(number) $##number
#else
#define CP0_REGISTER(number) number
#endif

#define CP0_COUNT CP0_REGISTER(9)
#define CP0_COMPARE CP0_REGISTER(11)
#define CP0_STATUS CP0_REGISTER(12)
#define CP0_CAUSE CP0_REGISTER(13)
#define CP0_CONFIG CP0_REGISTER(16)
#define CP0_WATCHLO CP0_REGISTER(18)
#define CP0_WATCHHI CP0_REGISTER(19)

// Status: coprocessor 0 usable; interrupt enable, exception level, error level and
// the two-bit kernel/supervisor/user mode field.
#define STATUS_CU0 0x10000000
#define STATUS_IE 0x00000001
#define STATUS_EXL 0x00000002
#define STATUS_ERL 0x00000004
#define STATUS_KSU 0x00000018
#define STATUS_CLEARED_ON_ENTRY (STATUS_IE | STATUS_EXL | STATUS_ERL | STATUS_KSU)

// Config: kseg0 cache mode in bits 2..0; 3 = cacheable, non-coherent, write-back,
// write-allocate.
#define CONFIG_K0_SHIFT 0
#define CONFIG_K0_WIDTH 3
#define CONFIG_K0_CACHEABLE_WRITE_BACK 3

// Cache operations: cache selector | action.
#define CACHE_PRIMARY_INSTRUCTION 0
#define CACHE_PRIMARY_DATA 1
#define CACHE_HIT_INVALIDATE (4 << 2)
#define CACHE_HIT_WRITEBACK_INVALIDATE (5 << 2)
#define CACHE_OP(cache, action) ((cache) | (action))

#define CACHE_OP_DATA_HIT_WRITEBACK_INVALIDATE \
    CACHE_OP(CACHE_PRIMARY_DATA, CACHE_HIT_WRITEBACK_INVALIDATE)
#define CACHE_OP_INSTRUCTION_HIT_INVALIDATE \
    CACHE_OP(CACHE_PRIMARY_INSTRUCTION, CACHE_HIT_INVALIDATE)

#if CACHE_OP_DATA_HIT_WRITEBACK_INVALIDATE != 0x15
#error "data-cache Hit Writeback Invalidate must compose to 0x15"
#endif
#if CACHE_OP_INSTRUCTION_HIT_INVALIDATE != 0x10
#error "instruction-cache Hit Invalidate must compose to 0x10"
#endif
#if STATUS_CLEARED_ON_ENTRY != 0x1F
#error "the Status bits cleared on entry must be bits 4..0"
#endif

#endif
