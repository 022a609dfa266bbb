/* The demo kernel's contract, shared by the kernel itself (MIPS, C++ and assembly)
   and by the host tools and tests that build and check it.

   The kernel is one block of bytes linked for and entered at 0x80060000, its first
   byte. Its file begins with a branch over a small header:

     offset  0: branch to the capture code, then its delay slot
     offset  8: DEMO_KERNEL_MAGIC
     offset 12: the file's length in bytes (patched in by make-demo-kernel)
     offset 16: the checksum of the file (patched in by make-demo-kernel)

   Behind the program come filler bytes up to the file's length. All header words
   are big-endian, as the board is.

   At entry the kernel stores what it received (a0..a3, sp, ra and the coprocessor-0
   registers) in the record at DEMO_KERNEL_RECORD_ADDRESS before it touches anything
   else, switches to its own stack below that record, checks the checksum over its
   own bytes, prints two lines on the UART and spins on a branch to itself. It never
   writes to its own bytes, so a test can compare memory at 0x80060000 with the
   file after the kernel has run. */
#ifndef SELVANE_DEMO_KERNEL_H
#define SELVANE_DEMO_KERNEL_H

#define DEMO_KERNEL_LOAD_ADDRESS 0x80060000
#define DEMO_KERNEL_MAGIC 0x53444B31 /* "SDK1" */
#define DEMO_KERNEL_MAGIC_OFFSET 8
#define DEMO_KERNEL_LENGTH_OFFSET 12
#define DEMO_KERNEL_CHECKSUM_OFFSET 16
#define DEMO_KERNEL_HEADER_END 20

/* What the kernel received, in RAM below its load address; its stack grows down
   from the same address. */
#define DEMO_KERNEL_RECORD_ADDRESS 0x8005FF00
#define DEMO_KERNEL_STACK_TOP DEMO_KERNEL_RECORD_ADDRESS

/* Byte offsets of the record's words, for the assembly entry. */
#define DEMO_RECORD_A0 0
#define DEMO_RECORD_A1 4
#define DEMO_RECORD_A2 8
#define DEMO_RECORD_A3 12
#define DEMO_RECORD_SP 16
#define DEMO_RECORD_RA 20
#define DEMO_RECORD_STATUS 24
#define DEMO_RECORD_CONFIG 28
#define DEMO_RECORD_CAUSE 32
#define DEMO_RECORD_WATCHLO 36
#define DEMO_RECORD_WATCHHI 40
#define DEMO_RECORD_COUNT 44
#define DEMO_RECORD_COMPARE 48
#define DEMO_RECORD_LENGTH 52
#define DEMO_RECORD_CHECKSUM_STORED 56
#define DEMO_RECORD_CHECKSUM_COMPUTED 60
#define DEMO_RECORD_RESULT 64

/* The record's last word once both lines are printed: the checksum held, or not. */
#define DEMO_RESULT_CHECKSUM_OK 0x4F4B4F4B  /* "OKOK" */
#define DEMO_RESULT_CHECKSUM_BAD 0x42414421 /* "BAD!" */

/* The largest file the kernel accepts as its own length: the loader's output region. */
#define DEMO_KERNEL_MAX_LENGTH 0x017A0000

#ifndef __ASSEMBLER__
#include <stdint.h>

namespace demo_kernel {

struct record {
    uint32_t a0, a1, a2, a3;
    uint32_t sp, ra;
    uint32_t status, config, cause, watchlo, watchhi, count, compare;
    uint32_t length, checksum_stored, checksum_computed;
    uint32_t result;
};
static_assert(sizeof(record) == DEMO_RECORD_RESULT + 4, "record layout");

inline uint32_t read_be32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

/* Checksum of a kernel file of `length` bytes: the bytes taken as big-endian 32-bit
   words (the last one filled up with zero bytes), the checksum word itself read as 0,
   summed Fletcher-style (a += word, b += a, modulo 2^32) so that moved bytes count
   as well as changed ones; the result is a XOR (b rotated left by 16). */
inline uint32_t checksum(const uint8_t* bytes, uint32_t length) {
    uint32_t a = 1;
    uint32_t b = 0;
    uint32_t offset = 0;
    for (; offset + 4 <= length; offset += 4) {
        const uint32_t word = offset == DEMO_KERNEL_CHECKSUM_OFFSET ? 0 : read_be32(bytes + offset);
        a += word;
        b += a;
    }
    if (offset < length) {
        uint32_t word = 0;
        for (uint32_t shift = 24; offset < length; ++offset, shift -= 8)
            word |= uint32_t(bytes[offset]) << shift;
        a += word;
        b += a;
    }
    return a ^ ((b << 16) | (b >> 16));
}

}  // namespace demo_kernel
#endif

#endif
