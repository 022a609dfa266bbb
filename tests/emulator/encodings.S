/* The instruction words that board.h's encoders produce, as the assembler writes
   them; encoding_test.cpp compares the two word by word, in this order. Not run. */
        .set    noreorder
        .set    noat
        .text
        .globl  encodings
encodings:
        nop
        ehb
        sync
        sync    0x13
        lui     $t0, 0xb802
        ori     $t1, $t0, 0x8014
        addiu   $sp, $sp, -16
        addu    $v0, $a0, $a1
        lw      $t2, 0x14($t0)
        sw      $ra, -4($sp)
        sb      $t1, 3($t0)
        lbu     $t3, 255($a2)
        andi    $t2, $t2, 0x20
        beq     $t0, $t1, .+4+4*5
        bne     $t2, $zero, .+4-4*4
        b       .+4
        b       .
        jr      $t9
        jalr    $t9
        j       0x81800040
        mtc0    $zero, $18
        mtc0    $t0, $12
        mtc0    $t1, $16, 3
        mfc0    $t0, $9
        mfc0    $v0, $16, 1
        cache   0x15, 0($t0)
        cache   0x10, -32($a1)
        cache   0x19, 0x7ffc($t1)
