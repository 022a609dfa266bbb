// Tests of the board emulator itself, on tiny guest programs written word by word
// with the encoders of board.h (whose words are checked against the assembler's in
// encoding_test.cpp).
#include "board.h"
#include "guest_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace board;
using namespace board::mips;

// Guest routine inlined at the cursor: send the byte in t1 the way the console does
// (poll status for 0x20, write, poll again), giving up a wait after `bound` polls;
// uses t0, t2, t3.
void emit_putc(Code& c, uint32_t bound = 0x7FFF) {
    c << li(reg::t0, uart_transmit_holding);
    for (int wait = 0; wait < 2; ++wait) {
        c << ori(reg::t3, reg::zero, bound)  // polls left
          << lw(reg::t2, 0x14, reg::t0)      // loop: status
          << andi(reg::t2, reg::t2, line_status_holding_empty)
          << bne(reg::t2, reg::zero, 3)      // ready: leave the loop
          << addiu(reg::t3, reg::t3, -1)     // (delay slot) one poll spent
          << bne(reg::t3, reg::zero, -5)     // polls left: read again
          << nop();
        if (wait == 0) c << sw(reg::t1, 0, reg::t0);
    }
}

void emit_send(Code& c, const std::string& text, uint32_t bound = 0x7FFF) {
    for (unsigned char ch : text) {
        c << addiu(reg::t1, reg::zero, int8_t(ch));  // widened with its sign, as the console does
        emit_putc(c, bound);
    }
}

RunOptions at(uint32_t pc) {
    RunOptions options;
    options.pc = pc;
    options.instruction_budget = 50'000'000;
    options.time_limit_seconds = 30;
    return options;
}

constexpr uint32_t image = 0x80060000;
constexpr uint32_t link = 0x81800000;

// ---- the core as Unicorn's 24Kc model has it -------------------------------------

TEST(BoardCore, ResetStateAndCountAsMeasured) {
    // The facts the boot tests lean on: Status and Config at reset, Count ignoring
    // writes, and mfc0/mtc0 reaching the registers the host cannot.
    Board board;
    Code c{board, image};
    c << li(reg::t1, 0x80002000) << mfc0(reg::t0, cp0::status) << sw(reg::t0, 0, reg::t1)
      << mfc0(reg::t0, cp0::config) << sw(reg::t0, 4, reg::t1) << mtc0(reg::t1, cp0::count)
      << ehb() << mfc0(reg::t0, cp0::count) << sw(reg::t0, 8, reg::t1) << halt() << nop();
    board.write_word(0x80002008, 0xFFFFFFFF);
    RunResult r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt) << r.fault;
    EXPECT_EQ(board.read_word(0x80002000), 0x00400004u);
    EXPECT_EQ(board.read_word(0x80002004), 0x80008482u);
    EXPECT_EQ(board.read_word(0x80002008), 0u);
    EXPECT_EQ(r.cp0.status, 0x00400004u);
}

TEST(BoardCore, RamThroughKseg0Kseg1AndHost) {
    // One RAM behind both windows and the host pointer.
    Board board;
    Code c{board, image};
    c << li(reg::t0, 0xA0003000) << li(reg::t1, 0x11223344) << sw(reg::t1, 0, reg::t0)
      << li(reg::t0, 0x80003000) << lw(reg::t2, 0, reg::t0) << halt() << nop();
    RunResult r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt);
    EXPECT_EQ(r.gpr[reg::t2], 0x11223344u);
    EXPECT_EQ(board.ram()[0x3000], 0x11);
    EXPECT_EQ(board.read_word(0x00003000), 0x11223344u);
    EXPECT_EQ(board.read_word(0xA0003000), 0x11223344u);
    EXPECT_THROW(board.read_word(0x80000000 + board.ram_size()), Error);
}

// ---- UART ---------------------------------------------------------------------------

struct UartCase {
    const char* name;
    UartMode mode;
    uint32_t busy_reads;
};
void PrintTo(const UartCase& c, std::ostream* os) { *os << c.name; }

class BoardUart : public ::testing::TestWithParam<UartCase> {};

TEST_P(BoardUart, SendsBytesAndLogsEveryAccess) {
    // "A\xFF\n": 0xFF goes out widened with its sign as the word 0xFFFFFFFF and
    // leaves the line as 0xFF. Per byte the log holds: busy reads, a ready read, the
    // write, busy reads, a ready read.
    const UartCase& uc = GetParam();
    Config config;
    config.uart_mode = uc.mode;
    config.uart_busy_reads = uc.busy_reads;
    Board board(config);
    Code c{board, image};
    emit_send(c, "A\xFF\n");
    c << halt() << nop();
    RunResult r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt) << r.fault;
    EXPECT_EQ(board.serial(), std::string("A\xFF\n"));

    std::vector<UartAccess> expected;
    const uint32_t words[] = {0x41, 0xFFFFFFFF, 0x0A};
    for (uint32_t w : words) {
        for (int wait = 0; wait < 2; ++wait) {
            for (uint32_t i = 0; i < uc.busy_reads; ++i) expected.push_back({false, uart_line_status, line_status_busy, 4});
            // Before the first byte the busy count comes from reset; later bytes find
            // the holding register empty since the wait after the previous write.
            if (wait == 0 && w != 0x41) expected.resize(expected.size() - uc.busy_reads);
            expected.push_back({false, uart_line_status, line_status_ready, 4});
            if (wait == 0) expected.push_back({true, uart_transmit_holding, w, 4});
        }
    }
    ASSERT_EQ(board.uart_log().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const UartAccess& got = board.uart_log()[i];
        EXPECT_EQ(got.write, expected[i].write) << i;
        EXPECT_EQ(got.address, expected[i].address) << i;
        EXPECT_EQ(got.value, expected[i].value) << i;
        EXPECT_EQ(got.size, 4u) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BoardUart,
                         ::testing::Values(UartCase{"always_ready", UartMode::always_ready, 0},
                                           UartCase{"busy_1", UartMode::ready_after_polls, 1},
                                           UartCase{"busy_5", UartMode::ready_after_polls, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardUart, NeverReadyReadsBusyAndTakesNoByte) {
    // The guest gives up after 40 polls per wait; nothing is written, every status
    // read shows busy, and the run still reaches its halt.
    Config config;
    config.uart_mode = UartMode::never_ready;
    Board board(config);
    Code c{board, image};
    c << addiu(reg::t1, reg::zero, 'x');
    c << li(reg::t0, uart_transmit_holding) << ori(reg::t3, reg::zero, 40) << lw(reg::t2, 0x14, reg::t0)
      << andi(reg::t2, reg::t2, line_status_holding_empty) << bne(reg::t2, reg::zero, 3)
      << addiu(reg::t3, reg::t3, -1) << bne(reg::t3, reg::zero, -5) << nop() << halt() << nop();
    RunResult r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt);
    EXPECT_EQ(board.serial(), "");
    ASSERT_EQ(board.uart_log().size(), 40u);
    for (const UartAccess& a : board.uart_log()) {
        EXPECT_FALSE(a.write);
        EXPECT_EQ(a.value, line_status_busy);
    }
}

TEST(BoardUart, NonWordAccessIsRecordedAndStopsTheRun) {
    Board board;
    Code c{board, image};
    c << li(reg::t0, uart_transmit_holding) << addiu(reg::t1, reg::zero, 'z') << sb(reg::t1, 3, reg::t0)
      << halt() << nop();
    RunResult r = board.run(at(image));
    EXPECT_EQ(r.stop, StopKind::fault);
    EXPECT_EQ(r.fault_address, uart_transmit_holding + 3);
    ASSERT_EQ(board.uart_log().size(), 1u);
    EXPECT_TRUE(board.uart_log()[0].write);
    EXPECT_EQ(board.uart_log()[0].size, 1u);
    EXPECT_EQ(board.serial(), "");
}

TEST(BoardUart, OtherRegistersOfThePageAreRecorded) {
    // The loader must touch no other register; a test can see it if it did.
    Board board;
    Code c{board, image};
    c << li(reg::t0, uart_transmit_holding) << lw(reg::t1, 0x0C, reg::t0) << sw(reg::t1, 0x04, reg::t0)
      << halt() << nop();
    RunResult r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt);
    ASSERT_EQ(board.uart_log().size(), 2u);
    EXPECT_EQ(board.uart_log()[0].address, uart_transmit_holding + 0x0C);
    EXPECT_EQ(board.uart_log()[1].address, uart_transmit_holding + 0x04);
    EXPECT_EQ(board.serial(), "");
}

// ---- stops ----------------------------------------------------------------------------

TEST(BoardStop, HaltOnEveryFormOfBranchToItself) {
    struct Form {
        const char* name;
        uint32_t word;
    };
    const uint32_t where = image + 0x10;
    for (const Form& f : {Form{"b .", halt()}, Form{"beq t4,t4,.", beq(reg::t4, reg::t4, -1)},
                          Form{"j .", j(where)}}) {
        Board board;
        Code c{board, image};
        c << addiu(reg::t0, reg::zero, 1) << nop() << nop() << nop() << f.word << addiu(reg::t1, reg::zero, 2);
        RunResult r = board.run(at(image));
        EXPECT_EQ(r.stop, StopKind::halt) << f.name;
        EXPECT_EQ(r.pc, where) << f.name;
        EXPECT_EQ(r.gpr[reg::t0], 1u) << f.name;
    }
}

TEST(BoardStop, BranchBackThatIsNotToItselfIsNoHalt) {
    Board board;
    Code c{board, image};
    c << addiu(reg::t0, reg::t0, 1) << b(-2) << nop();
    RunOptions options = at(image);
    options.instruction_budget = 30'000;
    RunResult r = board.run(options);
    EXPECT_EQ(r.stop, StopKind::budget);
    EXPECT_EQ(r.instructions, 30'000u);  // whole rounds of 3 fit the budget exactly
    EXPECT_EQ(r.gpr[reg::t0], 10'000u);
    EXPECT_EQ(r.pc, image);
    // The run resumes from the block boundary where the budget stopped it.
    r = board.run(options);
    EXPECT_EQ(r.gpr[reg::t0], 20'000u);
}

TEST(BoardStop, TimeLimit) {
    Board board;
    Code c{board, image};
    c << addiu(reg::t0, reg::t0, 1) << b(-2) << nop();
    RunOptions options = at(image);
    options.instruction_budget = ~0ull;
    options.time_limit_seconds = 0.05;
    RunResult r = board.run(options);
    EXPECT_EQ(r.stop, StopKind::time_limit);
    EXPECT_GT(r.instructions, 0u);
}

// The image at 0x80060000 jumps to a copy of itself at the link address, which
// jumps back to 0x80060000: the same address is the image's first instruction and,
// later, the "kernel entry".
void write_there_and_back(Board& board) {
    Code c{board, image};
    c << li(reg::t9, link) << jr(reg::t9) << nop();
    Code l{board, link};
    l << addiu(reg::s0, reg::s0, 1) << li(reg::t9, image) << jr(reg::t9) << nop();
}

TEST(BoardStop, StopAddressWithAndWithoutAfterRange) {
    {
        Board board;
        write_there_and_back(board);
        RunOptions options = at(image);
        options.stop_address = image;
        RunResult r = board.run(options);
        EXPECT_EQ(r.stop, StopKind::address_reached);
        EXPECT_EQ(r.pc, image);
        EXPECT_EQ(r.gpr[reg::s0], 0u);  // stopped before anything ran
    }
    {
        Board board;
        write_there_and_back(board);
        RunOptions options = at(image);
        options.stop_address = image;
        options.stop_after_range = AddressRange{link, link + 0x1000};
        options.a = {0, 0xFFFFFFFF, 7, 0x80060000};
        RunResult r = board.run(options);
        EXPECT_EQ(r.stop, StopKind::address_reached);
        EXPECT_EQ(r.pc, image);
        EXPECT_TRUE(r.entered_range);
        EXPECT_EQ(r.gpr[reg::s0], 1u);  // the link-address code ran exactly once
        EXPECT_EQ(r.gpr[reg::a0], 0u);
        EXPECT_EQ(r.gpr[reg::a1], 0xFFFFFFFFu);
        EXPECT_EQ(r.gpr[reg::a2], 7u);
        EXPECT_EQ(r.gpr[reg::a3], 0x80060000u);
    }
}

// A range that holds the stop address itself counts as entered only once an
// instruction of it has run: the first arrival at the address is no stop.
TEST(BoardStop, AfterRangeHoldingTheStopAddressNeedsOneInstructionOfIt) {
    Board board;
    Code c{board, image};
    c << addiu(reg::s0, reg::s0, 1) << li(reg::t9, image) << jr(reg::t9) << nop();
    RunOptions options = at(image);
    options.stop_address = image;
    options.stop_after_range = AddressRange{image, image + 4};
    RunResult r = board.run(options);
    EXPECT_EQ(r.stop, StopKind::address_reached);
    EXPECT_EQ(r.pc, image);
    EXPECT_EQ(r.gpr[reg::s0], 1u);  // one pass through the loop, then the stop
}

TEST(BoardStop, AddressInsideABlockStopsBeforeItsInstruction) {
    Board board;
    Code c{board, image};
    c << addiu(reg::t0, reg::zero, 1) << addiu(reg::t1, reg::zero, 2) << addiu(reg::t2, reg::zero, 3)
      << halt() << nop();
    RunOptions options = at(image);
    options.stop_address = image + 8;
    RunResult r = board.run(options);
    EXPECT_EQ(r.stop, StopKind::address_reached);
    EXPECT_EQ(r.pc, image + 8);
    EXPECT_EQ(r.gpr[reg::t1], 2u);
    EXPECT_EQ(r.gpr[reg::t2], 0u);
}

TEST(BoardStop, Faults) {
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        const char* says;        // part of the fault text
        uint32_t fault_address;  // for a bad memory access
    };
    const uint32_t beyond = kseg0_base + default_ram_size;
    const std::vector<Case> cases = {
        {"load beyond RAM", {lui(reg::t0, beyond >> 16), lw(reg::t1, 0x10, reg::t0)}, "read", beyond + 0x10},
        {"store beyond RAM", {lui(reg::t0, beyond >> 16), sw(reg::t1, 0x20, reg::t0)}, "write", beyond + 0x20},
        {"jump beyond RAM", {lui(reg::t0, beyond >> 16), jr(reg::t0), nop()}, "fetch", beyond},
        {"reserved instruction", {nop(), 0xFC000000}, "reserved instruction", image},
        {"syscall", {nop(), 0x0000000C}, "syscall", image},
        {"unaligned load", {lui(reg::t0, 0x8000), ori(reg::t0, reg::t0, 0x1001), lw(reg::t1, 0, reg::t0)}, "address error", image},
    };
    for (const Case& k : cases) {
        Board board;
        Code c{board, image};
        for (uint32_t w : k.code) c << w;
        c << halt() << nop();
        RunResult r = board.run(at(image));
        EXPECT_EQ(r.stop, StopKind::fault) << k.name;
        EXPECT_NE(r.fault.find(k.says), std::string::npos) << k.name << ": " << r.fault;
        EXPECT_EQ(r.fault_address, k.fault_address) << k.name;
    }
}

TEST(BoardStop, RunsAgainAfterAStop) {
    Board board;
    Code c{board, image};
    c << addiu(reg::t0, reg::zero, 5) << halt() << nop();
    Code d{board, image + 0x100};
    d << addiu(reg::t0, reg::t0, 1) << halt() << nop();
    EXPECT_EQ(board.run(at(image)).stop, StopKind::halt);
    RunResult r = board.run(at(image + 0x100));
    EXPECT_EQ(r.stop, StopKind::halt);
    EXPECT_EQ(r.gpr[reg::t0], 6u);
    // The host rewrites code between runs: the new bytes run, not old translations.
    board.write_word(image, addiu(reg::t0, reg::zero, 9));
    r = board.run(at(image));
    EXPECT_EQ(r.gpr[reg::t0], 9u);
}

// ---- loading -------------------------------------------------------------------------

void put_be16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
}
void put_be32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (24 - 8 * i));
}

struct Segment {
    uint32_t type, paddr, memsz;
    std::vector<uint8_t> bytes;
};

// A 32-bit big-endian MIPS executable with the given program headers.
std::vector<uint8_t> make_elf(uint32_t entry, const std::vector<Segment>& segments) {
    const size_t phoff = 52, data = phoff + 32 * segments.size();
    std::vector<uint8_t> f(data);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::memcpy(f.data(), ident, sizeof ident);
    put_be16(f, 16, 2);   // executable
    put_be16(f, 18, 8);   // MIPS
    put_be32(f, 20, 1);
    put_be32(f, 24, entry);
    put_be32(f, 28, uint32_t(phoff));
    put_be16(f, 40, 52);
    put_be16(f, 42, 32);
    put_be16(f, 44, uint32_t(segments.size()));
    for (size_t i = 0; i < segments.size(); ++i) {
        const size_t ph = phoff + 32 * i;
        put_be32(f, ph, segments[i].type);
        put_be32(f, ph + 4, uint32_t(f.size()));
        put_be32(f, ph + 8, segments[i].paddr);
        put_be32(f, ph + 12, segments[i].paddr);
        put_be32(f, ph + 16, uint32_t(segments[i].bytes.size()));
        put_be32(f, ph + 20, segments[i].memsz);
        f.insert(f.end(), segments[i].bytes.begin(), segments[i].bytes.end());
    }
    return f;
}

TEST(BoardLoad, ElfByItsLoadableSegments) {
    // Two loadable segments, one with memory beyond its file bytes (zero-filled), and
    // a note segment that is not loaded; RAM is painted so untouched bytes show.
    Config config;
    config.paint_pattern = 0xA5A5A5A5;
    Board board(config);
    std::vector<uint8_t> code;
    for (uint32_t w : {addiu(reg::t0, reg::zero, 42), halt(), nop()})
        for (int i = 0; i < 4; ++i) code.push_back(uint8_t(w >> (24 - 8 * i)));
    const std::vector<Segment> segments = {
        {1, 0x81800000, uint32_t(code.size()), code},
        {4, 0x80100000, 4, {1, 2, 3, 4}},
        {1, 0x80200000, 16, {9, 8, 7}},
    };
    const uint32_t entry = board.load_elf(make_elf(0x81800000, segments));
    EXPECT_EQ(entry, 0x81800000u);
    EXPECT_EQ(board.read_word(0x80100000), 0xA5A5A5A5u);
    EXPECT_EQ(board.read_word(0x80200000), 0x09080700u);
    for (uint32_t a = 0x80200004; a < 0x80200010; a += 4) EXPECT_EQ(board.read_word(a), 0u);
    EXPECT_EQ(board.read_word(0x80200010), 0xA5A5A5A5u);
    RunResult r = board.run(at(entry));
    EXPECT_EQ(r.stop, StopKind::halt);
    EXPECT_EQ(r.gpr[reg::t0], 42u);
}

TEST(BoardLoad, RejectsWhatIsNotABigEndianMipsElf) {
    const std::vector<uint8_t> good = make_elf(0x80060000, {{1, 0x80060000, 4, {0, 0, 0, 0}}});
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    for (const Case& k : {Case{"magic", 1, 'X'}, Case{"64-bit", 4, 2}, Case{"little-endian", 5, 1},
                          Case{"machine", 19, 3}}) {
        std::vector<uint8_t> bad = good;
        bad[k.at] = k.value;
        Board board;
        EXPECT_THROW(board.load_elf(bad), Error) << k.name;
    }
    Board board;
    EXPECT_THROW(board.load_elf(std::vector<uint8_t>(good.begin(), good.end() - 2)), Error) << "truncated";
    EXPECT_THROW(board.load_elf(make_elf(0x80060000, {{1, 0x83FFFFFC, 8, {}}})), Error) << "beyond RAM";
    EXPECT_THROW(board.load_elf(make_elf(0x80060000, {{4, 0x80060000, 4, {1, 2, 3, 4}}})), Error) << "no PT_LOAD";
}

TEST(BoardLoad, RawBytesAndPaintKeepsEarlierContents) {
    Config config;
    config.paint_pattern = 0xDEADBEEF;
    Board board(config);
    board.load_raw(0x80060001, {0x11, 0x22, 0x33});
    EXPECT_EQ(board.read_word(0x80060000), 0xDE112233u);
    EXPECT_EQ(board.read_word(0x80060004), 0xDEADBEEFu);
    EXPECT_EQ(board.read_word(0x80000000), 0xDEADBEEFu);
    EXPECT_EQ(board.read_word(0x80000000 + board.ram_size() - 4), 0xDEADBEEFu);
}

// ---- boot monitor stub ----------------------------------------------------------------

TEST(BoardMonitor, StubSetsCp0AndArgumentsAsGuestCodeSeesThem) {
    Board board;
    BootMonitorState state;
    state.status = 0x1000FF01;
    state.config = 0x80008483;  // K0 = 3; only K0 is writable in this core
    state.cause = 0x00000300;
    state.watch_lo = 0x12345678;
    state.watch_hi = 0x40000FF8;
    state.a = {0, 0xFFFFFFFF, 0x12345678, 0x80060000};
    const uint32_t stub = 0x80001000;
    const uint32_t end = write_boot_monitor_stub(board, stub, state, image);
    EXPECT_GT(end, stub);

    Code c{board, image};
    const uint32_t out = 0x80002000;
    c << li(reg::t1, out);
    const uint32_t regs[] = {cp0::status, cp0::config, cp0::cause, cp0::watch_lo, cp0::watch_hi};
    for (unsigned i = 0; i < 5; ++i) c << mfc0(reg::t0, regs[i]) << sw(reg::t0, int32_t(4 * i), reg::t1);
    c << halt() << nop();
    RunOptions options = at(stub);
    options.stop_address = image;
    options.stop_after_range = AddressRange{stub, end};
    RunResult r = board.run(options);
    ASSERT_EQ(r.stop, StopKind::address_reached);
    EXPECT_EQ(r.gpr[reg::a0], 0u);
    EXPECT_EQ(r.gpr[reg::a1], 0xFFFFFFFFu);
    EXPECT_EQ(r.gpr[reg::a2], 0x12345678u);
    EXPECT_EQ(r.gpr[reg::a3], 0x80060000u);
    EXPECT_EQ(r.cp0.status, 0x1000FF01u);
    EXPECT_EQ(r.mtc0s.size(), 5u);

    r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt);
    EXPECT_EQ(board.read_word(out + 0), 0x1000FF01u);
    EXPECT_EQ(board.read_word(out + 4), 0x80008483u);
    EXPECT_EQ(board.read_word(out + 8), 0x00000300u);
    EXPECT_EQ(board.read_word(out + 12), 0x12345678u);
    EXPECT_EQ(board.read_word(out + 16), 0x40000FF8u);
}

// ---- records ------------------------------------------------------------------------------

// Guest loop: for each line from t0 up to (not including) t1: cache 0x15, cache 0x10.
void emit_flush_loop(Code& c) {
    c << beq(reg::t0, reg::t1, 5) << nop()                              // done?
      << cache(cache_op::hit_writeback_invalidate_d, 0, reg::t0)
      << cache(cache_op::hit_invalidate_i, 0, reg::t0)
      << b(-5) << addiu(reg::t0, reg::t0, 32);
}

TEST(BoardRecords, CacheSyncAndMtc0InOrder) {
    Board board;
    Code c{board, image};
    c << mtc0(reg::zero, cp0::watch_lo) << mtc0(reg::zero, cp0::count) << li(reg::t2, 0x1234)
      << mtc0(reg::t2, cp0::compare) << ehb();
    c << li(reg::t0, 0x81800000) << li(reg::t1, 0x81800060);
    emit_flush_loop(c);
    c << sync_barrier() << cache(cache_op::hit_writeback_d, -4, reg::t1) << sync_barrier(0x13) << halt() << nop();
    RunResult r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt) << r.fault;

    ASSERT_EQ(r.mtc0s.size(), 3u);
    EXPECT_EQ(r.mtc0s[0].reg, cp0::watch_lo);
    EXPECT_EQ(r.mtc0s[1].reg, cp0::count);
    EXPECT_EQ(r.mtc0s[1].value, 0u);
    EXPECT_EQ(r.mtc0s[2].reg, cp0::compare);
    EXPECT_EQ(r.mtc0s[2].value, 0x1234u);
    EXPECT_EQ(r.mtc0s[2].pc, image + 16);

    ASSERT_EQ(r.cache_ops.size(), 7u);
    for (unsigned line = 0; line < 3; ++line) {
        EXPECT_EQ(r.cache_ops[2 * line].op, cache_op::hit_writeback_invalidate_d);
        EXPECT_EQ(r.cache_ops[2 * line].address, 0x81800000 + 32 * line);
        EXPECT_EQ(r.cache_ops[2 * line + 1].op, cache_op::hit_invalidate_i);
        EXPECT_EQ(r.cache_ops[2 * line + 1].address, 0x81800000 + 32 * line);
    }
    EXPECT_EQ(r.cache_ops[6].op, cache_op::hit_writeback_d);
    EXPECT_EQ(r.cache_ops[6].address, 0x8180005Cu);  // negative offset applied

    ASSERT_EQ(r.syncs.size(), 2u);
    EXPECT_EQ(r.syncs[0].cache_ops_before, 6u);
    EXPECT_EQ(r.syncs[0].stype, 0u);
    EXPECT_EQ(r.syncs[1].cache_ops_before, 7u);
    EXPECT_EQ(r.syncs[1].stype, 0x13u);
    EXPECT_EQ(r.syncs[1].pc, r.cache_ops[6].pc + 4);
}

TEST(BoardRecords, CodeCopiedAtRunTimeIsScannedWhereItRuns) {
    // As the loader does: code at 0x80060000 copies a routine word by word to the
    // link address and jumps there; the routine flushes lines, syncs and jumps back
    // to 0x80060000, which the "decoder" has meanwhile overwritten with new code that
    // holds a cache operation of its own. Every operation of both new codes is
    // recorded although neither existed when the run began.
    Board board;
    const uint32_t routine_source = 0x80070000;  // data, not executed in place
    Code s{board, routine_source};
    s << li(reg::t0, 0x81900000) << li(reg::t1, 0x81900040);
    emit_flush_loop(s);
    s << sync_barrier();
    // overwrite 0x80060000 with: cache 0x19 at 0(t0); b .
    s << li(reg::t2, image) << li(reg::t3, cache(cache_op::hit_writeback_d, 0, reg::t0)) << sw(reg::t3, 0, reg::t2)
      << li(reg::t3, halt()) << sw(reg::t3, 4, reg::t2) << sw(reg::zero, 8, reg::t2);
    s << jr(reg::t2) << nop();
    const uint32_t routine_words = (s.at - routine_source) / 4;

    Code c{board, image};
    c << li(reg::t4, routine_source) << li(reg::t5, link) << addiu(reg::t6, reg::zero, int32_t(routine_words));
    c << lw(reg::t7, 0, reg::t4) << sw(reg::t7, 0, reg::t5) << addiu(reg::t4, reg::t4, 4)
      << addiu(reg::t6, reg::t6, -1) << bne(reg::t6, reg::zero, -5) << addiu(reg::t5, reg::t5, 4);
    c << li(reg::t9, link) << jr(reg::t9) << nop();

    RunOptions options = at(image);
    RunResult r = board.run(options);
    ASSERT_EQ(r.stop, StopKind::halt) << r.fault;
    EXPECT_EQ(r.pc, image + 4);
    ASSERT_EQ(r.cache_ops.size(), 5u);
    EXPECT_EQ(r.cache_ops[0].pc, link + 24);
    EXPECT_EQ(r.cache_ops[3].address, 0x81900020u);
    EXPECT_EQ(r.cache_ops[4].op, cache_op::hit_writeback_d);
    EXPECT_EQ(r.cache_ops[4].pc, image);
    EXPECT_EQ(r.cache_ops[4].address, 0x81900040u);
    ASSERT_EQ(r.syncs.size(), 1u);
    EXPECT_EQ(r.syncs[0].cache_ops_before, 4u);
}

TEST(BoardRecords, RewrittenCodeIsRescannedWhateverRanBeforeIt) {
    // A routine runs once as "nop; jr ra", is rewritten to "cache; jr ra" and called
    // again, right after an instruction of each kind that ends a translated block
    // in the engine (a Status write, a UART access, a sync, a plain branch). The new
    // cache operation must be recorded every time.
    struct Case {
        const char* name;
        std::vector<uint32_t> before_call;
    };
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"mtc0 status", {mfc0(reg::t2, cp0::status), mtc0(reg::t2, cp0::status), ehb()}},
        {"UART write", {lui(reg::t3, uart_transmit_holding >> 16), sw(reg::zero, 0, reg::t3)}},
        {"sync", {sync_barrier()}},
        {"branch", {b(1), nop(), nop()}},
    };
    const uint32_t routine = 0x80080000;
    for (const Case& k : cases) {
        Board board;
        Code r{board, routine};
        r << nop() << jr(reg::ra) << nop();
        Code c{board, image};
        c << li(reg::t0, 0x81000000) << li(reg::t9, routine) << jalr(reg::t9) << nop();
        c << li(reg::t1, cache(cache_op::hit_writeback_invalidate_d, 0, reg::t0)) << sw(reg::t1, 0, reg::t9);
        for (uint32_t w : k.before_call) c << w;
        c << jalr(reg::t9) << nop() << halt() << nop();
        RunResult res = board.run(at(image));
        ASSERT_EQ(res.stop, StopKind::halt) << k.name << ": " << res.fault;
        ASSERT_EQ(res.cache_ops.size(), 1u) << k.name;
        EXPECT_EQ(res.cache_ops[0].pc, routine) << k.name;
        EXPECT_EQ(res.cache_ops[0].address, 0x81000000u) << k.name;
    }
}

TEST(BoardRecords, StackDepthFromThePaint) {
    Config config;
    config.paint_pattern = 0x5A5A5A5A;
    Board board(config);
    const uint32_t top = 0x81CB1480;
    Code c{board, image};
    c << li(reg::sp, top - 16) << addiu(reg::sp, reg::sp, -480 + 16) << sw(reg::ra, 0, reg::sp)
      << sw(reg::zero, 8, reg::sp) << halt() << nop();
    RunOptions options = at(image);
    options.stack_top = top;
    RunResult r = board.run(options);
    ASSERT_EQ(r.stop, StopKind::halt);
    EXPECT_EQ(r.stack_lowest, top - 480);
    EXPECT_EQ(r.stack_used, 480u);
    // Writing the pattern itself is invisible; nothing written means no use.
    Board quiet(config);
    Code q{quiet, image};
    q << halt() << nop();
    r = quiet.run(options);
    EXPECT_EQ(r.stack_used, 0u);
    EXPECT_EQ(r.stack_lowest, top);
}

TEST(BoardRecords, InstructionCountOnAKnownLoop) {
    // 1000 rounds of a 3-instruction loop plus 4 set-up words.
    Board board;
    Code c{board, image};
    c << ori(reg::t0, reg::zero, 1000) << nop() << nop() << nop();
    c << addiu(reg::t0, reg::t0, -1) << bne(reg::t0, reg::zero, -2) << nop() << halt() << nop();
    RunResult r = board.run(at(image));
    ASSERT_EQ(r.stop, StopKind::halt);
    EXPECT_EQ(r.instructions, 3004u);  // the halt itself is not counted
}

}  // namespace
