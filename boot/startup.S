/* startup: the image's first instruction. The boot monitor jumps here, wherever it
   placed the image, with boot_arguments in a0..a3. This routine puts coprocessor 0
   into a known state, moves the image to its link address when it runs elsewhere and
   makes the caches coherent over the copy, clears the zeroed data, sets the stack and
   jumps to loader_run at its link address. It calls nothing, uses no stack and leaves
   a0..a3 alone, so they arrive as loader_run's four arguments. Every bound is a
   link-time constant of boot/loader.ld. */
#include "boot/cache.h"
#include "boot/mips_cp0.h"

        .set    noreorder

#define value $t0
#define bits $t1
#define run_offset $t2
#define source $t3
#define destination $t4
#define copy_end $t5
#define flag $t6
#define zero_cursor $t7
#define zero_end $t8
#define target $t9

        .section .text.entry, "ax"
        .globl  startup
        .ent    startup
        .type   startup, @function
startup:
        /* coprocessor 0: watch pair and Cause cleared, Status to kernel mode with interrupts off and CU0 set, kseg0 write-back, Count and Compare cleared */
        mtc0    $zero, CP0_WATCHLO
        mtc0    $zero, CP0_WATCHHI
        mtc0    $zero, CP0_CAUSE
        mfc0    value, CP0_STATUS
        li      bits, STATUS_CU0 | STATUS_CLEARED_ON_ENTRY
        or      value, value, bits
        xori    value, value, STATUS_CLEARED_ON_ENTRY
        mtc0    value, CP0_STATUS
        ehb                             /* the new Status (interrupts off) holds before anything else */
        mfc0    value, CP0_CONFIG
        li      bits, CONFIG_K0_CACHEABLE_WRITE_BACK
        ins     value, bits, CONFIG_K0_SHIFT, CONFIG_K0_WIDTH
        mtc0    value, CP0_CONFIG
        nop
        mtc0    $zero, CP0_COUNT
        mtc0    $zero, CP0_COMPARE
        ehb                             /* the kseg0 mode and the cleared timer hold before the first cached access */

        /* run offset: bal to the very next instruction records where it really lies; 0 means already at the link address */
        la      value, here
        bal     here
         nop
here:   subu    run_offset, $ra, value
        beqz    run_offset, zero_fill
         nop

        /* copy the image and the gap behind it upwards, a word at a time, from where it runs to loader_link_address up to zeroed_data_start */
        la      destination, loader_link_address
        la      copy_end, zeroed_data_start
        addu    source, destination, run_offset
copy_word:
        lw      value, 0(source)
        addiu   source, source, 4
        addiu   destination, destination, 4
        sltu    flag, destination, copy_end
        bnez    flag, copy_word
         sw     value, -4(destination)

        /* caches over the copy: each line written back from the data cache and dropped from the instruction cache */
        la      destination, loader_link_address
        CACHE_FLUSH_LINES destination, copy_end, flag
        sync                            /* the copy's write-backs reach memory before its code is fetched from there */

        /* zero fill from zeroed_data_start up to zeroed_data_end, a word at a time */
zero_fill:
        la      zero_cursor, zeroed_data_start
        la      zero_end, zeroed_data_end
zero_test:
        sltu    flag, zero_cursor, zero_end
        beqz    flag, zero_done
         addiu  zero_cursor, zero_cursor, 4
        b       zero_test
         sw     $zero, -4(zero_cursor)
zero_done:

        /* stack pointer 16 bytes below stack_top: the o32 save area of loader_run's four arguments */
        la      $sp, stack_top - 16

        /* absolute jump to loader_run at its link address, a0..a3 still as the boot monitor left them */
        la      target, loader_run
        jr      target
         nop
        .end    startup
        .size   startup, . - startup
