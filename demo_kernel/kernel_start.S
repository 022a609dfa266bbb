/* Entry of the demo kernel, its first byte at 0x80060000. The first two words
   branch over the header that make-demo-kernel patches; then, before anything else
   is touched, a0..a3, sp, ra and the coprocessor-0 registers go to the record below
   the load address. The kernel then runs on its own stack under that record, calls
   kernel_main(record) and spins on a branch to itself. */
#include "demo_kernel.h"
#include "kernel_cp0.h"

        .set    noreorder

        /* One coprocessor-0 register into its field of the record at t0 (through t1). */
        .macro  save_cp0 register, field
        mfc0    $t1, \register
        sw      $t1, \field($t0)
        .endm

        .section .text.entry, "ax"
        .globl  kernel_entry
        .ent    kernel_entry
kernel_entry:
        b       kernel_capture
         nop
kernel_header:
        .word   DEMO_KERNEL_MAGIC
        .word   0               /* file length */
        .word   0               /* checksum */

kernel_capture:
        lui     $t0, %hi(DEMO_KERNEL_RECORD_ADDRESS)
        addiu   $t0, $t0, %lo(DEMO_KERNEL_RECORD_ADDRESS)
        sw      $a0, DEMO_RECORD_A0($t0)
        sw      $a1, DEMO_RECORD_A1($t0)
        sw      $a2, DEMO_RECORD_A2($t0)
        sw      $a3, DEMO_RECORD_A3($t0)
        sw      $sp, DEMO_RECORD_SP($t0)
        sw      $ra, DEMO_RECORD_RA($t0)
        save_cp0 KERNEL_CP0_STATUS, DEMO_RECORD_STATUS
        save_cp0 KERNEL_CP0_CONFIG, DEMO_RECORD_CONFIG
        save_cp0 KERNEL_CP0_CAUSE, DEMO_RECORD_CAUSE
        save_cp0 KERNEL_CP0_WATCHLO, DEMO_RECORD_WATCHLO
        save_cp0 KERNEL_CP0_WATCHHI, DEMO_RECORD_WATCHHI
        save_cp0 KERNEL_CP0_COUNT, DEMO_RECORD_COUNT
        save_cp0 KERNEL_CP0_COMPARE, DEMO_RECORD_COMPARE

        /* own stack, with the o32 save area for the callee's four arguments */
        addiu   $sp, $t0, -16
        jal     kernel_main
         move   $a0, $t0

        .globl  kernel_spin
kernel_spin:
        b       kernel_spin
         nop
        .end    kernel_entry
