/* cache_flush_range(first_byte, end): write back and invalidate the data cache, then
   invalidate the instruction cache, line by line over [first_byte, end); contract in
   boot/cache.h. A leaf routine: no stack, only a0, a1 and t0 change. */
#include "boot/cache.h"

        .set    noreorder
        .section .text.cache_flush_range, "ax"
        .globl  cache_flush_range
        .ent    cache_flush_range
        .type   cache_flush_range, @function
cache_flush_range:
#define first_byte $a0
#define range_end $a1
#define flag $t0
        CACHE_FLUSH_LINES first_byte, range_end, flag
        jr      $ra
         nop
        .end    cache_flush_range
        .size   cache_flush_range, . - cache_flush_range
