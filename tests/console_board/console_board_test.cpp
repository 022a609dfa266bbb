// The console as cross-built for the board, run in the board emulator: the console
// test firmware prints the shared console cases, and its serial bytes and UART
// accesses must equal what the host build produces for the same cases, and the
// cases' expected line bytes. Covers a UART that is ready at once, one that is busy
// for a number of status reads, one that is never ready, and the fatal error's halt.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "console_cases.h"
#include "console_test_support.h"

namespace {

using console_test::console_fixture;
using console_test::halted;

constexpr uint32_t v0 = board::mips::reg::v0;

struct firmware_run {
    board::RunResult result;
    std::string serial;
    std::vector<board::UartAccess> log;
    uint32_t halt_word = 0;  // the instruction at the stop
};

// With `stack_top`, RAM is painted first and the run reports the deepest stack use.
firmware_run run_firmware(uint32_t selection, board::UartMode mode, uint32_t busy_reads = 0,
                          std::optional<uint32_t> stack_top = {}) {
    board::Config config;
    config.uart_mode = mode;
    config.uart_busy_reads = busy_reads;
    if (stack_top) {
        config.paint_pattern = 0xA5C3E187;
    }
    board::Board board(config);
    board::RunOptions options;
    options.pc = board.load_elf_file(CONSOLE_FIRMWARE_ELF);
    options.a = {selection, 0, 0, 0};
    options.time_limit_seconds = 60;
    options.stack_top = stack_top;
    firmware_run run;
    run.result = board.run(options);
    run.serial = board.serial();
    run.log = board.uart_log();
    if (run.result.stop == board::StopKind::halt) {
        run.halt_word = board.read_word(run.result.pc);
    }
    return run;
}

// Every access is an aligned word at one of the two registers.
void expect_word_accesses(const std::vector<board::UartAccess>& log) {
    for (const board::UartAccess& access : log) {
        ASSERT_EQ(access.size, 4u);
        if (access.write) {
            ASSERT_EQ(access.address, board::uart_transmit_holding);
        } else {
            ASSERT_EQ(access.address, board::uart_line_status);
        }
    }
}

// The board's UART log against the fake UART's: the same reads, each showing bit
// 0x20 or not alike, and the same words written, in the same order.
void expect_same_accesses(const std::vector<board::UartAccess>& board_log,
                          const std::vector<fake_uart::access>& host_log) {
    ASSERT_EQ(board_log.size(), host_log.size());
    for (size_t index = 0; index < board_log.size(); ++index) {
        const board::UartAccess& on_board = board_log[index];
        const fake_uart::access& on_host = host_log[index];
        ASSERT_EQ(on_board.write, on_host.write) << "access " << index;
        if (on_host.write) {
            ASSERT_EQ(on_board.value, on_host.word) << "access " << index;
        } else {
            ASSERT_EQ(on_board.value & board::line_status_holding_empty,
                      on_host.word & fake_uart::ready_status)
                << "access " << index;
        }
    }
}

class ConsoleBoard : public console_fixture {
protected:
    // The host build's run of every normal case, with the offset in the line bytes
    // where each case begins (for telling which case differs).
    struct host_output {
        std::string serial;
        std::vector<std::pair<std::string, size_t>> case_starts;
        std::vector<fake_uart::access> log;
    };

    host_output run_on_host(uint32_t busy_reads = 0) {
        fake_uart::reset(busy_reads);
        host_output output;
        console_cases::run_all(strings.placer(), [&](const char* kind, uint32_t index) {
            output.case_starts.push_back({std::string(kind) + " case " + std::to_string(index), fake_uart::sent().size()});
        });
        output.serial = fake_uart::sent();
        output.log = fake_uart::accesses();
        return output;
    }

    // What the cases' tables say reaches the line, in the firmware's order.
    static std::string table_bytes() {
        const std::string line_end = "\n\r";
        std::string bytes = console_cases::section_write + line_end;
        for (const console_cases::write_case& one : console_cases::write_cases) {
            bytes.append(one.expected, one.expected_length);
            bytes += line_end;
        }
        bytes += console_cases::section_print + line_end;
        for (const console_cases::print_case& one : console_cases::print_cases) {
            bytes.append(one.expected, one.expected_length);
            bytes += line_end;
        }
        bytes += console_cases::section_printf + line_end;
        bytes += console_cases::printf_expected;
        return bytes + console_cases::section_end + line_end;
    }

    static void expect_same_serial(const std::string& on_board, const host_output& host) {
        if (on_board == host.serial) {
            return;
        }
        size_t first = 0;
        while (first < on_board.size() && first < host.serial.size() && on_board[first] == host.serial[first]) {
            ++first;
        }
        std::string which = "?";
        for (const auto& [name, start] : host.case_starts) {
            if (start <= first) {
                which = name;
            }
        }
        ADD_FAILURE() << "board and host differ from byte " << first << ", in case " << which << " (board "
                      << on_board.size() << " bytes, host " << host.serial.size() << ")";
    }
};

TEST_F(ConsoleBoard, AlwaysReadySendsWhatTheHostSends) {
    const firmware_run run = run_firmware(0, board::UartMode::always_ready);
    ASSERT_EQ(run.result.stop, board::StopKind::halt) << run.result.fault;
    EXPECT_EQ(run.result.gpr[v0], console_cases::firmware_done);

    const host_output host = run_on_host();
    EXPECT_EQ(host.serial, table_bytes());
    expect_same_serial(run.serial, host);
    expect_word_accesses(run.log);
    expect_same_accesses(run.log, host.log);

    // The byte 0xFF went out as the word 0xFFFFFFFF.
    bool wrote_ff = false;
    for (const board::UartAccess& access : run.log) {
        wrote_ff = wrote_ff || (access.write && access.value == 0xFFFFFFFF);
    }
    EXPECT_TRUE(wrote_ff);
}

// The conversion buffer lives in lp_Print's stack frame: the stack reaches below it.
// The firmware's start code leaves sp 16 bytes below the stack top when it halts.
TEST_F(ConsoleBoard, StackUse) {
    const firmware_run first = run_firmware(0, board::UartMode::always_ready);
    ASSERT_EQ(first.result.stop, board::StopKind::halt) << first.result.fault;
    const uint32_t stack_top = first.result.gpr[board::mips::reg::sp] + 16;
    const firmware_run run = run_firmware(0, board::UartMode::always_ready, 0, stack_top);
    ASSERT_EQ(run.result.stop, board::StopKind::halt) << run.result.fault;
    EXPECT_GT(run.result.stack_used, 256u);
    EXPECT_LT(run.result.stack_used, 8u * 1024);
    std::printf("console firmware: deepest stack use %u bytes\n", run.result.stack_used);
}

// Busy for N reads at the start and after every write (every bit but 0x20 set): the
// first write waits for the first ready read, every byte waits after its write, and
// the line carries the same bytes.
TEST_F(ConsoleBoard, BusyStatusDelaysTheWrites) {
    constexpr uint32_t busy_reads = 7;
    const firmware_run run = run_firmware(0, board::UartMode::ready_after_polls, busy_reads);
    ASSERT_EQ(run.result.stop, board::StopKind::halt) << run.result.fault;
    EXPECT_EQ(run.result.gpr[v0], console_cases::firmware_done);

    const host_output host = run_on_host(busy_reads);
    expect_same_serial(run.serial, host);
    expect_word_accesses(run.log);
    expect_same_accesses(run.log, host.log);

    ASSERT_GT(run.log.size(), busy_reads + 1);
    for (uint32_t index = 0; index < busy_reads; ++index) {
        EXPECT_FALSE(run.log[index].write);
        EXPECT_EQ(run.log[index].value, board::line_status_busy);
    }
    EXPECT_FALSE(run.log[busy_reads].write);
    EXPECT_TRUE(run.log[busy_reads + 1].write);
}

// A UART that never reports ready: the first wait runs out after the poll bound, no
// byte is written, the console gives up, and the firmware reaches its end.
TEST_F(ConsoleBoard, NeverReadyStillReachesTheEnd) {
    const firmware_run run = run_firmware(0, board::UartMode::never_ready);
    ASSERT_EQ(run.result.stop, board::StopKind::halt) << run.result.fault;
    EXPECT_EQ(run.result.gpr[v0], console_cases::firmware_done);
    EXPECT_EQ(run.serial, "");
    EXPECT_EQ(run.log.size(), uart_poll_limit);
    expect_word_accesses(run.log);
    std::printf("never-ready UART: %zu status reads, %llu instructions, %.2f s in the emulator\n",
                run.log.size(), static_cast<unsigned long long>(run.result.instructions), run.result.seconds);
}

// Each fatal case: the bytes before the long chunk, then the message, then the
// console's own branch to itself (not the firmware's end).
class ConsoleBoardFatal : public console_fixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ConsoleBoardFatal, MessageThenHalt) {
    const uint32_t index = GetParam();
    const console_cases::print_case& one = console_cases::fatal_cases[index];

    EXPECT_THROW(console_cases::run_print_case(one, strings.placer()), halted);
    const std::string host_serial = fake_uart::sent();
    EXPECT_EQ(host_serial, std::string(one.expected, one.expected_length));

    const firmware_run run = run_firmware(index + 1, board::UartMode::always_ready);
    ASSERT_EQ(run.result.stop, board::StopKind::halt) << run.result.fault;
    EXPECT_EQ(run.halt_word, board::mips::halt());
    EXPECT_NE(run.result.gpr[v0], console_cases::firmware_done);
    EXPECT_NE(run.result.gpr[v0], console_cases::firmware_fatal_returned);
    EXPECT_EQ(run.serial, host_serial);
    expect_word_accesses(run.log);
    expect_same_accesses(run.log, fake_uart::accesses());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleBoardFatal, ::testing::Range(0u, console_cases::fatal_case_count));

}  // namespace
