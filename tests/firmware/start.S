/* Entry of a test firmware. The board emulator loads the firmware at its link
   address and starts it here with a0..a3 set by the test: clear the zeroed data,
   set the stack, call firmware_main(a0, a1, a2, a3) and halt on a branch to itself,
   which the emulator reports as the end of the run. */
        .set    noreorder
        .section .text.entry, "ax"
        .globl  firmware_start
        .ent    firmware_start
firmware_start:
        /* clear the zeroed data, a word at a time */
        la      $t0, firmware_zeroed_start
        la      $t1, firmware_zeroed_end
1:      beq     $t0, $t1, 2f
         nop
        sw      $zero, 0($t0)
        b       1b
         addiu  $t0, $t0, 4
        /* stack 16 bytes below its top: the o32 save area of the callee's arguments */
2:      la      $sp, stack_top
        addiu   $sp, $sp, -16
        /* run the test, a0..a3 untouched */
        jal     firmware_main
         nop
        /* v0 holds the result; halt */
firmware_halt:
        b       firmware_halt
         nop
        .end    firmware_start
