// The chunks lp_Print hands to console_write: linked with --wrap=console_write, so
// every call from lp_Print is recorded here (address and length) before it goes on.
// Literal runs must be handed over where they lie in the format (never copied), empty
// runs too, and every call ends with the one-byte NUL chunk.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_test_support.h"

namespace {

// The bytes are copied at the call: a field's buffer is gone once lp_Print returns.
struct chunk {
    const char* buffer;
    int32_t length;
    std::string bytes;
};

std::vector<chunk> chunks;

}  // namespace

extern "C" void __real_console_write(const char* buffer, int32_t length);
extern "C" void __wrap_console_write(const char* buffer, int32_t length) {
    chunks.push_back({buffer, length, std::string(buffer, length > 0 ? length : 0)});
    __real_console_write(buffer, length);
}

namespace {

using console_test::console_fixture;
using console_test::halted;

class LpPrintChunks : public console_fixture {
protected:
    void SetUp() override {
        console_fixture::SetUp();
        chunks.clear();
    }

    // A chunk that lies in `format` at `offset`.
    static void expect_in_format(const chunk& c, const char* format, int offset, int32_t length) {
        EXPECT_EQ(c.buffer, format + offset);
        EXPECT_EQ(c.length, length);
    }
    static void expect_field(const chunk& c, const char* format, const std::string& text) {
        EXPECT_EQ(c.bytes, text);
        // built in the conversion buffer, not taken from the format
        EXPECT_TRUE(c.buffer < format || c.buffer > format + 64);
    }
    static void expect_end_of_text(const chunk& c) {
        EXPECT_EQ(c.bytes, std::string(1, '\0'));
    }
};

TEST_F(LpPrintChunks, StartMessage) {
    const char* format = "Starting kernel at %08x...\n\n";
    console_printf(format, 0x80060000u);
    ASSERT_EQ(chunks.size(), 4u);
    expect_in_format(chunks[0], format, 0, 19);
    expect_field(chunks[1], format, "80060000");
    expect_in_format(chunks[2], format, 23, 5);
    expect_end_of_text(chunks[3]);
}

TEST_F(LpPrintChunks, EmptyText) {
    const char* format = "";
    console_printf(format);
    ASSERT_EQ(chunks.size(), 2u);
    expect_in_format(chunks[0], format, 0, 0);
    expect_end_of_text(chunks[1]);
}

// An unrecognised conversion is its own byte, taken from the format.
TEST_F(LpPrintChunks, PercentAndOtherConversions) {
    const char* format = "100%%%5q";
    console_printf(format);
    ASSERT_EQ(chunks.size(), 6u);
    expect_in_format(chunks[0], format, 0, 3);
    expect_in_format(chunks[1], format, 4, 1);
    expect_in_format(chunks[2], format, 5, 0);
    expect_in_format(chunks[3], format, 7, 1);
    expect_in_format(chunks[4], format, 8, 0);
    expect_end_of_text(chunks[5]);
}

// A NUL right after the flags ends the call with an empty run at that NUL.
TEST_F(LpPrintChunks, NulAsConversionCharacter) {
    const char* format = "ab%-07";
    console_printf(format);
    ASSERT_EQ(chunks.size(), 3u);
    expect_in_format(chunks[0], format, 0, 2);
    expect_in_format(chunks[1], format, 6, 0);
    expect_end_of_text(chunks[2]);
}

// An empty string is a chunk of length 0; %c of 0 a one-byte NUL chunk.
TEST_F(LpPrintChunks, EmptyFields) {
    const char* format = "%s%c";
    console_printf(format, strings.place(""), 0);
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks[1].length, 0);
    EXPECT_EQ(chunks[3].bytes, std::string(1, '\0'));
    EXPECT_TRUE(fake_uart::accesses().empty());
}

// The fatal error: the chunks before stay, the long one is never handed over, the
// message follows and no end-of-text chunk.
TEST_F(LpPrintChunks, FatalWithholdsTheLongChunk) {
    const std::string format = "xy%d" + std::string(257, 'z');
    EXPECT_THROW(console_printf(format.c_str(), 5), halted);
    ASSERT_EQ(chunks.size(), 3u);
    expect_in_format(chunks[0], format.c_str(), 0, 2);
    expect_field(chunks[1], format.c_str(), "5");
    EXPECT_EQ(chunks[2].bytes, "fatal error in lp_Print!");
}

}  // namespace
