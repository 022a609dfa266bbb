// Checks shared by the boot tests: the stop of a boot, memory against expected bytes,
// the arguments at a stop, and a good boot of a kernel as a whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "boot_run.h"

namespace boot_test {

// The boot stopped at its stop address (and not at a halt, a fault or the time limit).
inline testing::AssertionResult reached_the_stop(const boot_outcome& boot) {
    if (boot.result.stop == board::StopKind::address_reached) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "stopped by " << board::to_string(boot.result.stop) << " at "
                                       << hex8(boot.result.pc) << " " << boot.result.fault << "\n"
                                       << boot.serial;
}

// The bytes from `address` on are `expected`.
inline testing::AssertionResult memory_holds(const board::Board& board, uint32_t address, const bytes& expected) {
    bytes seen(expected.size());
    board.read(address, seen.data(), uint32_t(seen.size()));
    const auto [differ, unused] = std::mismatch(seen.begin(), seen.end(), expected.begin());
    if (differ == seen.end()) return testing::AssertionSuccess();
    const uint32_t at = address + uint32_t(differ - seen.begin());
    return testing::AssertionFailure() << "the byte at " << hex8(at) << " is " << int(*differ) << ", expected "
                                       << int(expected[differ - seen.begin()]);
}

// At the stop, a0..a3 still hold what the boot monitor handed over.
inline void expect_arguments_kept(const boot_outcome& boot, const monitor_state& monitor) {
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(boot.result.gpr[board::mips::reg::a0 + i], monitor.a[i]) << "a" << i;
}

// The halt of the demo kernel: its branch to itself, inside its program.
inline void expect_kernel_halt(const board::RunResult& result) {
    EXPECT_EQ(result.stop, board::StopKind::halt) << board::to_string(result.stop) << " " << result.fault;
    EXPECT_GE(result.pc, load_address);
    EXPECT_LT(result.pc, load_address + 0x1000);
}

// A good boot of `kernel` from `request`, run to the demo kernel's halt: the loader's
// messages and the kernel's two lines on the serial line, the kernel's bytes at
// 0x80060000.
inline void expect_good_boot(const boot_outcome& boot, const boot_request& request, const bytes& kernel,
                             bool checksum_ok = true) {
    expect_kernel_halt(boot.result);
    EXPECT_EQ(boot.serial, good_boot_transcript(request.monitor, uint32_t(kernel.size()), checksum_ok));
    EXPECT_TRUE(memory_holds(*boot.board, load_address, kernel)) << "the kernel's bytes at 0x80060000";
}

}  // namespace boot_test
