/* A guest program for the board's ELF loading and recording tests, linked at
   0x81800000: it writes coprocessor 0 as the loader's entry does, flushes two
   32-byte lines, syncs, prints "ok\n" on the UART (polling the line status) and
   halts. a0 on entry is stored at `seen_a0` (in the ELF's zero-filled memory). */
        .set    noreorder
        .text
        .globl  probe_start
probe_start:
        mtc0    $zero, $18              /* WatchLo */
        mtc0    $zero, $19              /* WatchHi */
        mtc0    $zero, $13              /* Cause */
        ehb
        mtc0    $zero, $9               /* Count */
        mtc0    $zero, $11              /* Compare */
        ehb
        la      $t0, seen_a0
        sw      $a0, 0($t0)
        la      $t0, 0x81800000
        la      $t1, 0x81800040
1:      cache   0x15, 0($t0)
        cache   0x10, 0($t0)
        addiu   $t0, $t0, 32
        bne     $t0, $t1, 1b
        nop
        sync
        la      $a1, message
        lui     $t0, 0xb802
2:      lbu     $t1, 0($a1)
        beq     $t1, $zero, 5f
        nop
3:      lw      $t2, 0x14($t0)
        andi    $t2, $t2, 0x20
        beq     $t2, $zero, 3b
        nop
        sw      $t1, 0($t0)
4:      lw      $t2, 0x14($t0)
        andi    $t2, $t2, 0x20
        beq     $t2, $zero, 4b
        nop
        b       2b
        addiu   $a1, $a1, 1
5:      b       5b
        nop
message:
        .asciz  "ok\n"
        .bss
        .align  2
        .globl  seen_a0
seen_a0:
        .space  4
