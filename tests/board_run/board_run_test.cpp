// board-run run as a user runs it (argument vector, no shell), on two tiny guest
// programs written here word by word: RAM sizes up to the documented 512 MiB, which
// run around the UART's page, and a table of bad arguments and images, each refused
// with exit status 2 and its message before anything runs (nothing on standard output).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "scratch_folder.h"
#include "tool_run.h"

namespace fs = std::filesystem;
namespace mips = board::mips;
namespace reg = board::mips::reg;

namespace {

const std::string tool = BOARD_RUN_TOOL;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space: a memory limit stops the tool
// before it starts.
constexpr bool memory_limits_work = false;
#else
constexpr bool memory_limits_work = true;
#endif

// The engine alone reserves about 1.1 GiB of address space (its translation buffer);
// this leaves a few hundred MiB for the board's RAM and records.
constexpr unsigned long long engine_and_some = 1536ull << 20;

void write_words(const fs::path& path, const std::vector<uint32_t>& words) {
    std::ofstream out(path, std::ios::binary);
    for (const uint32_t w : words) {
        const char bytes[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
        out.write(bytes, 4);
    }
}

// Position-independent guests (only the UART and fixed RAM addresses are absolute).
// "hello": prints "ok" and halts.
const std::vector<uint32_t> hello = {
    mips::lui(reg::t0, 0xB802),           mips::ori(reg::t1, reg::zero, 'o'), mips::sw(reg::t1, 0, reg::t0),
    mips::ori(reg::t1, reg::zero, 'k'),   mips::sw(reg::t1, 0, reg::t0),     mips::halt(),
    mips::nop()};
// "around-uart": writes 'A' to the last RAM word below the UART's page (0x9801FFFC) and
// 'B' to the first above it (0x98021000), reads both back, prints them and halts.
const std::vector<uint32_t> around_uart = {
    mips::lui(reg::t0, 0xB802),         mips::lui(reg::t2, 0x9802),       mips::ori(reg::t1, reg::zero, 'A'),
    mips::sw(reg::t1, -4, reg::t2),     mips::ori(reg::t1, reg::zero, 'B'), mips::sw(reg::t1, 0x1000, reg::t2),
    mips::lw(reg::t3, -4, reg::t2),     mips::sw(reg::t3, 0, reg::t0),    mips::lw(reg::t3, 0x1000, reg::t2),
    mips::sw(reg::t3, 0, reg::t0),      mips::halt(),                     mips::nop()};
// "uart-spam": writes to the UART for ever; each write adds to the board's record.
const std::vector<uint32_t> uart_spam = {mips::lui(reg::t0, 0xB802), mips::ori(reg::t1, reg::zero, 'x'),
                                         mips::sw(reg::t1, 0, reg::t0), mips::b(-2), mips::nop()};

// A file of `size` zero bytes, sparse.
void sized_file(const fs::path& path, unsigned long long size) {
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, size);
}

class BoardRunTool : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        write_words(dir / "hello.bin", hello);
        write_words(dir / "around-uart.bin", around_uart);
        write_words(dir / "uart-spam.bin", uart_spam);
        sized_file(dir / "empty.bin", 0);
        sized_file(dir / "8-kib.bin", 8192);
        sized_file(dir / "2-mib.bin", 2u << 20);
        sized_file(dir / "5-gib.bin", 5ull << 30);  // takes no room: only its length is set
    }
    // "{dir}" in an argument stands for the test's folder.
    std::vector<std::string> command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all = {tool};
        for (const std::string& argument : tool_run::substituted(arguments, "{dir}", dir.string()))
            all.push_back(argument);
        return all;
    }
    tool_run::scratch_folder folder{"board-run-test"};
    const fs::path& dir = folder.path();
};

// ---- RAM up to its documented maximum ------------------------------------------------------

struct ram_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string serial;  // what the guest printed before it halted
};

void PrintTo(const ram_case& c, std::ostream* out) { *out << c.name; }

// RAM beyond the UART's physical address 0x18020000 (384 MiB + 128 KiB) runs around the
// UART's page: the guest runs from the top of RAM, reaches the UART and the RAM on both
// sides of its page.
const ram_case ram_cases[] = {
    {"Ram384BelowTheUart", {"--ram", "384", "--load", "0x97FFF000", "{dir}/hello.bin"}, "ok"},
    {"Ram385AroundTheUart", {"--ram", "385", "--load", "0x980FF000", "{dir}/around-uart.bin"}, "AB"},
    {"Ram448AroundTheUart", {"--ram", "448", "--load", "0x9BFFF000", "{dir}/around-uart.bin"}, "AB"},
    {"Ram512AroundTheUart", {"--ram", "512", "--load", "0x9FFFF000", "{dir}/around-uart.bin"}, "AB"},
    {"Ram512InKseg1", {"--ram", "0x200", "--load", "0xBFFFF000", "{dir}/around-uart.bin"}, "AB"},
    {"Ram1", {"--ram", "1", "--load", "0x800FF000", "--paint", "0xA5A5A5A5", "{dir}/hello.bin"}, "ok"},
};

class RamSize : public BoardRunTool, public testing::WithParamInterface<ram_case> {};

TEST_P(RamSize, RunsTheGuestToItsHalt) {
    const ram_case& c = GetParam();
    const tool_run::result r = tool_run::run(command(c.arguments));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.serial) << r.out;
    EXPECT_NE(r.out.find("---- stop: halt"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(BoardRun, RamSize, testing::ValuesIn(ram_cases),
                         [](const testing::TestParamInfo<ram_case>& info) { return std::string(info.param.name); });

// ---- refusals ----------------------------------------------------------------------------
// Each before the run, but for the memory failure, which ends a run and reports none.

struct refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;  // a part of standard error
    unsigned long long address_space_limit = 0;
};

void PrintTo(const refusal& c, std::ostream* out) { *out << c.name; }

const refusal refusals[] = {
    // Images.
    {"ImageIsADirectory", {"{dir}"}, "cannot read /"},
    {"ImageIsMissing", {"{dir}/none.bin"}, "none.bin: No such file or directory"},
    {"ImageIsEmpty", {"{dir}/empty.bin"}, "empty.bin is empty"},
    {"ImageIsEndless", {"/dev/zero"}, "/dev/zero holds more than the RAM's 67108864 bytes", engine_and_some},
    {"ImageOf5GiB", {"{dir}/5-gib.bin"}, "5-gib.bin holds 5368709120 bytes, more than the RAM's 67108864 bytes",
     engine_and_some},
    {"ImageLargerThanTheRam", {"--ram", "1", "{dir}/2-mib.bin"},
     "2-mib.bin holds 2097152 bytes, more than the RAM's 1048576 bytes"},
    {"ImagePastTheRamsEnd", {"--ram", "1", "--load", "0x800FF000", "{dir}/8-kib.bin"},
     "an image of 8192 bytes at 0x800ff000 does not lie in RAM"},
    {"ImageOnTheUartsPage", {"--ram", "512", "--load", "0x9801F000", "{dir}/8-kib.bin"},
     "covers the UART's page at physical 0x18020000, which is not RAM"},
    // Numbers wider than their 32 bits, or no numbers.
    {"LoadWiderThan32Bits", {"--load", "0x180060000", "{dir}/hello.bin"},
     "--load takes a 32-bit number (decimal or 0x hexadecimal), not '0x180060000'"},
    {"EntryNotANumber", {"--entry", "start", "{dir}/hello.bin"}, "--entry takes a 32-bit number"},
    {"A0WiderThan32Bits", {"--a0", "0x100000001", "{dir}/hello.bin"}, "--a0 takes a 32-bit number"},
    {"A3Negative", {"--a3", "-1", "{dir}/hello.bin"}, "--a3 takes a 32-bit number (decimal or 0x hexadecimal), not '-1'"},
    {"StopWiderThan32Bits", {"--stop", "4294967296", "{dir}/hello.bin"}, "--stop takes a 32-bit number"},
    {"PaintWiderThan32Bits", {"--paint", "0x1A5A5A5A5", "{dir}/hello.bin"}, "--paint takes a 32-bit number"},
    {"StatusWithTrailingText", {"--status", "0x10400000x", "{dir}/hello.bin"}, "--status takes a 32-bit number"},
    {"ConfigWithASign", {"--config", "+3", "{dir}/hello.bin"}, "--config takes a 32-bit number"},
    {"CauseEmpty", {"--cause", "", "{dir}/hello.bin"}, "--cause takes a 32-bit number"},
    {"WatchloWithSpace", {"--watchlo", " 1", "{dir}/hello.bin"}, "--watchlo takes a 32-bit number"},
    {"WatchhiWiderThan64Bits", {"--watchhi", "18446744073709551616", "{dir}/hello.bin"},
     "--watchhi takes a 32-bit number"},
    {"BudgetWiderThan64Bits", {"--budget", "18446744073709551616", "{dir}/hello.bin"},
     "--budget takes a 64-bit number"},
    {"BudgetNegative", {"--budget", "-1", "{dir}/hello.bin"}, "--budget takes a 64-bit number"},
    // RAM sizes.
    {"RamWiderThan32Bits", {"--ram", "4128", "{dir}/hello.bin"}, "--ram takes a number from 1 to 512"},
    {"RamAboveItsMaximum", {"--ram", "513", "{dir}/hello.bin"}, "--ram takes a number from 1 to 512"},
    {"RamZero", {"--ram", "0", "{dir}/hello.bin"}, "--ram takes a number from 1 to 512"},
    // Time limits.
    {"TimeInfinite", {"--time", "inf", "{dir}/hello.bin"},
     "--time takes seconds above 0 and at most 1000000, not 'inf'"},
    {"TimeNotANumber", {"--time", "nan", "{dir}/hello.bin"}, "not 'nan'"},
    {"TimeTooLong", {"--time", "1e14", "{dir}/hello.bin"}, "not '1e14'"},
    {"TimeText", {"--time", "abc", "{dir}/hello.bin"}, "not 'abc'"},
    {"TimeNegative", {"--time", "-1", "{dir}/hello.bin"}, "not '-1'"},
    {"TimeZero", {"--time", "0", "{dir}/hello.bin"}, "not '0'"},
    {"TimeWithTrailingText", {"--time", "10s", "{dir}/hello.bin"}, "not '10s'"},
    // The UART.
    {"UartUnknownMode", {"--uart", "sometimes", "{dir}/hello.bin"}, "--uart takes ready, busy:N or never"},
    {"UartBusyWithoutCount", {"--uart", "busy:", "{dir}/hello.bin"}, "--uart busy:N takes a 32-bit number"},
    {"UartBusyWiderThan32Bits", {"--uart", "busy:0x100000000", "{dir}/hello.bin"},
     "--uart busy:N takes a 32-bit number"},
    // Stop conditions.
    {"AfterWithoutColon", {"--stop", "0x80060000", "--after", "1-2", "{dir}/hello.bin"},
     "--after takes BEGIN:END, not '1-2'"},
    {"AfterEmptyRange", {"--stop", "0x80060000", "--after", "0x81800000:0x81800000", "{dir}/hello.bin"},
     "--after needs BEGIN below END"},
    {"AfterBeginMissing", {"--stop", "0x80060000", "--after", ":5", "{dir}/hello.bin"},
     "--after BEGIN takes a 32-bit number"},
    {"AfterEndWiderThan32Bits", {"--stop", "0x80060000", "--after", "1:0x100000000", "{dir}/hello.bin"},
     "--after END takes a 32-bit number"},
    {"AfterWithoutStop", {"--after", "1:2", "{dir}/hello.bin"}, "--after needs --stop"},
    // Stack measurement.
    {"StackTopOutsideRam", {"--paint", "0", "--stack-top", "0x90000000", "{dir}/hello.bin"},
     "--stack-top 0x90000000 with --stack-size 8192: the stack from 0x8fffe000 is not all RAM"},
    {"StackBelowRam", {"--paint", "0", "--stack-top", "0x80001000", "--stack-size", "0x2000", "{dir}/hello.bin"},
     "the stack from 0x7ffff000 is not all RAM"},
    {"StackSizeWrapsAround", {"--paint", "0", "--stack-top", "0x1000", "--stack-size", "0x2000", "{dir}/hello.bin"},
     "is not all RAM"},
    {"StackTopNotAligned", {"--paint", "0", "--stack-top", "0x81000002", "{dir}/hello.bin"},
     "--stack-top and --stack-size must be multiples of 4"},
    {"StackSizeNotAligned", {"--paint", "0", "--stack-top", "0x81000000", "--stack-size", "6", "{dir}/hello.bin"},
     "--stack-top and --stack-size must be multiples of 4"},
    {"StackSizeZero", {"--paint", "0", "--stack-top", "0x81000000", "--stack-size", "0", "{dir}/hello.bin"},
     "--stack-size takes a number from 4 to 4294967295"},
    {"StackTopWithoutPaint", {"--stack-top", "0x81000000", "{dir}/hello.bin"}, "--stack-top needs --paint"},
    {"StackSizeWithoutStackTop", {"--stack-size", "64", "{dir}/hello.bin"}, "--stack-size needs --stack-top"},
    // Usage.
    {"LoadWithoutValue", {"{dir}/hello.bin", "--load"}, "--load needs a value"},
    {"TimeWithoutValue", {"{dir}/hello.bin", "--time"}, "--time needs a value"},
    {"UnknownOption", {"--ramsize", "64", "{dir}/hello.bin"}, "unknown option --ramsize"},
    {"TwoImages", {"{dir}/hello.bin", "{dir}/around-uart.bin"}, "more than one image"},
    {"NoImage", {"--ram", "64"}, "no image"},
    // Not enough memory for the board's record of a guest that writes to the UART for
    // ever: a memory failure, said as such, not an abort.
    {"MemoryFailure", {"--budget", "0xFFFFFFFFFFFF", "--quiet", "{dir}/uart-spam.bin"},
     "memory failure: the host has not enough memory", engine_and_some},
};

class Refusal : public BoardRunTool, public testing::WithParamInterface<refusal> {};

TEST_P(Refusal, SaysWhyAndReportsNoRun) {
    const refusal& c = GetParam();
    // Under ASan the inputs that once exhausted the memory are still refused, without
    // the limit; only the memory failure itself needs it.
    const bool memory_failure = std::string(c.name) == "MemoryFailure";
    if (memory_failure && !memory_limits_work) GTEST_SKIP() << "memory limits do not work under ASan";
    tool_run::options settings;
    if (memory_limits_work) settings.address_space_limit = c.address_space_limit;
    const tool_run::result r = tool_run::run(command(c.arguments), settings);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("board-run: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no run reported";
}

INSTANTIATE_TEST_SUITE_P(BoardRun, Refusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<refusal>& info) { return std::string(info.param.name); });

}  // namespace
