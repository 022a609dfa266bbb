// uart_putc and console_write at the level of the UART: the bytes on the line and
// the exact order of status reads and data writes, with a UART that is ready at
// once, busy for a while, or never ready.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_cases.h"
#include "console_test_support.h"

namespace {

using console_test::console_fixture;
using fake_uart::access;

constexpr access ready{false, fake_uart::ready_status};
constexpr access busy{false, fake_uart::busy_status};
constexpr access write(uint32_t word) {
    return {true, word};
}

// The chunk cases shared with the board's test firmware.
class ConsoleWrite : public console_fixture,
                     public ::testing::WithParamInterface<console_cases::write_case> {};

TEST_P(ConsoleWrite, SendsTheLineBytes) {
    const console_cases::write_case& c = GetParam();
    console_cases::run_write_case(c);
    EXPECT_EQ(fake_uart::sent(), std::string(c.expected, c.expected_length));
    // Ready at once: every byte is one write between two status reads.
    EXPECT_EQ(fake_uart::accesses().size(), 3 * c.expected_length);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleWrite, ::testing::ValuesIn(console_cases::write_cases));

using ConsoleUart = console_fixture;

TEST_F(ConsoleUart, EachByteIsReadWriteRead) {
    console_write("A\n", 2);
    const std::vector<access> expected = {ready, write(0x41), ready, ready, write(0x0A), ready,
                                          ready, write(0x0D), ready};
    EXPECT_EQ(fake_uart::accesses(), expected);
}

TEST_F(ConsoleUart, BytesAreWidenedWithTheirSign) {
    console_write("\xFF\x8A\x7F\x80", 4);
    const std::vector<access> expected = {ready, write(0xFFFFFFFF), ready, ready, write(0xFFFFFF8A), ready,
                                          ready, write(0x0000007F), ready, ready, write(0xFFFFFF80), ready};
    EXPECT_EQ(fake_uart::accesses(), expected);
}

TEST_F(ConsoleUart, OneByteNulChunkTouchesNothing) {
    console_write("\0", 1);
    EXPECT_TRUE(fake_uart::accesses().empty());
}

// Lengths of 0 and below neither send nor read the buffer (a null one would fault).
TEST_F(ConsoleUart, LengthsBelowOneReadNothing) {
    for (const int32_t length : {0, -1, -256, INT32_MIN}) {
        console_write(nullptr, length);
    }
    EXPECT_TRUE(fake_uart::accesses().empty());
}

// Busy reads (0xDF: every bit but 0x20) hold the write back; after the write the
// wait reads on until the bit shows again.
TEST_F(ConsoleUart, BusyStatusDelaysTheWriteAndTheReturn) {
    fake_uart::reset(3);
    console_write("AB", 2);
    const std::vector<access> expected = {busy, busy, busy, ready, write(0x41), busy, busy, busy, ready,
                                          ready, write(0x42), busy, busy, busy, ready};
    EXPECT_EQ(fake_uart::accesses(), expected);
    EXPECT_EQ(uart_given_up, 0u);
}

// A wait that lasts just under the bound still sends.
TEST_F(ConsoleUart, WaitJustWithinTheBound) {
    fake_uart::reset(uart_poll_limit - 1);
    uart_putc('x');
    EXPECT_EQ(fake_uart::sent(), "x");
    EXPECT_EQ(fake_uart::accesses().size(), 2 * uart_poll_limit + 1);
    EXPECT_EQ(uart_given_up, 0u);
}

// Never ready: the first wait runs out after uart_poll_limit reads, the byte is
// dropped, and nothing touches the UART again.
TEST_F(ConsoleUart, NeverReadyGivesUpForGood) {
    fake_uart::reset(0, true);
    console_write("ab\n", 3);
    EXPECT_EQ(fake_uart::accesses().size(), uart_poll_limit);
    EXPECT_EQ(fake_uart::sent(), "");
    EXPECT_EQ(uart_given_up, 1u);
    console_printf("more %d\n", 1);
    EXPECT_EQ(fake_uart::accesses().size(), uart_poll_limit);
}

// The wait after a write runs out: that byte has gone to the UART, the next ones not.
TEST_F(ConsoleUart, StuckAfterAWriteGivesUp) {
    fake_uart::reset(uart_poll_limit, false, false);
    console_write("ab", 2);
    EXPECT_EQ(fake_uart::sent(), "a");
    EXPECT_EQ(fake_uart::accesses().size(), 1 + 1 + uart_poll_limit);
    EXPECT_EQ(uart_given_up, 1u);
}

}  // namespace
