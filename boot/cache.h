// Cache maintenance by address over a range of memory, on the 32-byte lines of the
// primary caches: for each line, first the data-cache line is written back and
// invalidated, then the instruction-cache line is invalidated. Afterwards the range's
// bytes are on their way to memory and no instruction-cache line of it is left; the
// caller issues the `sync` that waits for the write-backs.
//
// The range is [first_byte, end): every line that holds one of its bytes is treated,
// from the line of first_byte upwards, and a line is treated only while its address is
// below end, so the line holding end itself is not touched unless a byte of the range
// lies in it. When end <= first_byte nothing is treated. The range must not wrap past
// the top of the address space.
#ifndef SELVANE_BOOT_CACHE_H
#define SELVANE_BOOT_CACHE_H

#include "boot/memory_map.h"
#include "boot/mips_cp0.h"

#ifdef __ASSEMBLER__

// CACHE_FLUSH_LINES first, end, flag: the loop above, expanded in place, so that the
// entry routine can run it without a call (no stack, a0..a3 untouched) and the
// callable cache_flush_range runs the very same instructions. `first` is consumed
// (it ends past the last line treated), `end` is kept, `flag` is a scratch register.
// Needs `.set noreorder`; the delay slots are filled by hand.
        .macro  CACHE_FLUSH_LINES first, end, flag
        sltu    \flag, \first, \end
        beqz    \flag, .Lcache_flush_done\@
         ins    \first, $zero, 0, 5                     /* round down to its line */
.Lcache_flush_line\@:
        cache   CACHE_OP_DATA_HIT_WRITEBACK_INVALIDATE, 0(\first)
        cache   CACHE_OP_INSTRUCTION_HIT_INVALIDATE, 0(\first)
        addiu   \first, \first, CACHE_LINE_SIZE
        sltu    \flag, \first, \end
        bnez    \flag, .Lcache_flush_line\@
         nop
.Lcache_flush_done\@:
        .endm

#else

#include <stdint.h>

extern "C" void cache_flush_range(uint32_t first_byte, uint32_t end);

#endif

#endif
