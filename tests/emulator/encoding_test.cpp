// The encoders of board.h against the cross assembler, and a real linked ELF
// program (probe.S) loaded and run as the boot monitor would.
#include "board.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace board;
using namespace board::mips;

// The failed open is only an EXPECT, so a missing file returns an empty vector and the test goes
// on; the caller's own size check has to stop it before any indexing.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BoardEncoding, EncodersMatchTheAssembler) {
    // encodings.S lists the same instructions in the same order, linked at 0x81800000.
    const uint32_t base = 0x81800000;
    // Entry i is compared with word i of the binary, so an instruction added here must go at the
    // same place in encodings.S. The absolute jump is built from base, which must match the link
    // address.
    const std::vector<uint32_t> ours = {
        nop(),
        ehb(),
        sync_barrier(),
        sync_barrier(0x13),
        lui(reg::t0, 0xB802),
        ori(reg::t1, reg::t0, 0x8014),
        addiu(reg::sp, reg::sp, -16),
        addu(reg::v0, reg::a0, reg::a1),
        lw(reg::t2, 0x14, reg::t0),
        sw(reg::ra, -4, reg::sp),
        sb(reg::t1, 3, reg::t0),
        lbu(reg::t3, 255, reg::a2),
        andi(reg::t2, reg::t2, 0x20),
        beq(reg::t0, reg::t1, 5),
        bne(reg::t2, reg::zero, -4),
        b(0),
        halt(),
        jr(reg::t9),
        jalr(reg::t9),
        j(base + 0x40),
        mtc0(reg::zero, cp0::watch_lo),
        mtc0(reg::t0, cp0::status),
        mtc0(reg::t1, cp0::config, 3),
        mfc0(reg::t0, cp0::count),
        mfc0(reg::v0, cp0::config, 1),
        cache(cache_op::hit_writeback_invalidate_d, 0, reg::t0),
        cache(cache_op::hit_invalidate_i, -32, reg::a1),
        cache(cache_op::hit_writeback_d, 0x7FFC, reg::t1),
    };
    const std::vector<uint8_t> bytes = read_file(SELVANE_GUEST_DIR "/encodings.bin");
    // Fatal, because the loop below reads bytes up to 4 * i + 3: the 28 entries need exactly 112
    // bytes.
    ASSERT_EQ(bytes.size(), ours.size() * 4);
    for (size_t i = 0; i < ours.size(); ++i) {
        // The guest binary is big-endian. The cast comes before the shift because a promoted int
        // would overflow when a byte of 0x80 or more moves up by 24.
        const uint32_t theirs = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 |
                                uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
        EXPECT_EQ(ours[i], theirs) << "instruction " << i << std::hex << ": ours 0x" << ours[i] << ", as 0x"
                                   << theirs;
    }
    // li gives a pair: the upper half 0x81CB by lui, then the lower half 0x1470 by ori. As ori
    // zero-extends, the upper half needs no carry correction.
    EXPECT_EQ(li(reg::t0, 0x81CB1470)[0], lui(reg::t0, 0x81CB));
    EXPECT_EQ(li(reg::t0, 0x81CB1470)[1], ori(reg::t0, reg::t0, 0x1470));
}

TEST(BoardEncoding, LinkedElfProgramRunsAndIsRecorded) {
    Config config;
    // Differs from the 0xFFFFFFFF searched for at the end, so a word holding this pattern cannot
    // pass for the stored a0.
    config.paint_pattern = 0xCCCCCCCC;
    Board board(config);
    const uint32_t entry = board.load_elf_file(SELVANE_GUEST_DIR "/probe.elf");
    EXPECT_EQ(entry, 0x81800000u);
    // The loadable bytes are those of the linked program.
    const std::vector<uint8_t> text = read_file(SELVANE_GUEST_DIR "/probe.bin");
    std::vector<uint8_t> loaded(text.size());
    board.read(entry, loaded.data(), uint32_t(loaded.size()));
    EXPECT_EQ(loaded, text);

    RunOptions options;
    options.pc = entry;
    // The value in a0 is the marker that the memory scan at the end looks for.
    options.a = {0xFFFFFFFF, 0, 0, 0};
    options.instruction_budget = 1'000'000;
    RunResult r = board.run(options);
    ASSERT_EQ(r.stop, StopKind::halt) << r.fault;
    EXPECT_EQ(board.serial(), "ok\n");
    ASSERT_EQ(r.mtc0s.size(), 5u);
    const uint32_t order[] = {cp0::watch_lo, cp0::watch_hi, cp0::cause, cp0::count, cp0::compare};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(r.mtc0s[i].reg, order[i]);
        EXPECT_EQ(r.mtc0s[i].select, 0u);
        EXPECT_EQ(r.mtc0s[i].value, 0u);
    }
    ASSERT_EQ(r.cache_ops.size(), 4u);
    // In a MIPS cache operation the low two bits pick the cache and the upper three the action:
    // 0x15 is hit writeback invalidate on the data cache, 0x10 hit invalidate on the instruction
    // cache.
    EXPECT_EQ(r.cache_ops[0].op, 0x15u);
    EXPECT_EQ(r.cache_ops[1].op, 0x10u);
    EXPECT_EQ(r.cache_ops[2].address, 0x81800020u);
    ASSERT_EQ(r.syncs.size(), 1u);
    // Equal to the total of cache operations, so the single sync came after all of them.
    EXPECT_EQ(r.syncs[0].cache_ops_before, 4u);
    // seen_a0 lies in the zero-filled part of the ELF's memory, after the text.
    bool found = false;
    // Scans the 16 words behind the text, so the test need not know the variable's exact address.
    for (uint32_t a = entry + uint32_t(text.size()); a < entry + uint32_t(text.size()) + 64; a += 4)
        if (board.read_word(a) == 0xFFFFFFFF) found = true;
    EXPECT_TRUE(found);
}

}  // namespace
