// The numbers of the tools' options: decimal or 0x hexadecimal and nothing else, told
// apart from numbers wider than 64 bits; and sizes with their KiB and MiB suffixes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/option_number.h"

using namespace selvane::host;

namespace {

using status = option_number::status;

// For a refused text the 0 in value is a filler that the test never compares.
struct number_case {
    const char* text;
    status result;
    uint64_t value;  // number only
};

// "010" is ten: the tools document decimal and 0x, never octal.
const number_case number_cases[] = {
    {"0", status::number, 0},
    {"4096", status::number, 4096},
    {"010", status::number, 10},
    {"0x1F", status::number, 0x1F},
    {"0X1f", status::number, 0x1F},
    {"0x017A0000", status::number, 0x017A0000},
    {"18446744073709551615", status::number, UINT64_MAX},
    {"0xFFFFFFFFFFFFFFFF", status::number, UINT64_MAX},
    {"18446744073709551616", status::too_wide, 0},
    {"99999999999999999999", status::too_wide, 0},
    {"0x10000000000000000", status::too_wide, 0},
    {"", status::not_a_number, 0},
    {"0x", status::not_a_number, 0},
    {"x10", status::not_a_number, 0},
    {"-1", status::not_a_number, 0},
    {"+1", status::not_a_number, 0},
    {" 1", status::not_a_number, 0},
    {"1 ", status::not_a_number, 0},
    {"12k", status::not_a_number, 0},
    {"0x1G", status::not_a_number, 0},
    {"1e3", status::not_a_number, 0},
    {"99999999999999999999x", status::not_a_number, 0},
};

// The digits past a 64-bit overflow still count: "99999999999999999999" is too_wide, but the same
// digits with an "x" behind them are not_a_number, so the whole text is judged before its width.
TEST(OptionNumber, DecimalOrHexadecimalAndNothingElse) {
    for (const number_case& c : number_cases) {
        const option_number parsed = parse_number(c.text);
        EXPECT_EQ(parsed.result, c.result) << c.text;
        if (c.result == status::number) {
            EXPECT_EQ(parsed.value, c.value) << c.text;
        }
    }
}

TEST(Sizes, Parse) {
    // A suffix multiplies either base: "0x10MiB" is 16 << 20. The largest whole MiB count is 2^44
    // - 1 = 17592186044415, giving 2^64 - 2^20; one more would be 2^64, which no uint64_t holds.
    // The cast to uint64_t is needed because that product does not fit a signed 64-bit value.
    struct { const char* text; std::optional<uint64_t> value; } cases[] = {
        {"8MiB", 8u << 20}, {"32MiB", 32u << 20}, {"64KiB", 64u << 10}, {"4096", 4096},
        {"0x1000", 0x1000}, {"0x10MiB", 16u << 20}, {"", std::nullopt}, {"MiB", std::nullopt},
        {"8 MiB", std::nullopt}, {"8mb", std::nullopt}, {"-1", std::nullopt},
        {"0x", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"0xMiB", std::nullopt}, {"17592186044415MiB", uint64_t(17592186044415) << 20},
        {"17592186044416MiB", std::nullopt},
    };
    // Unlike parse_number, parse_size gives one answer, nullopt, for malformed and for too wide
    // texts.
    for (const auto& c : cases) EXPECT_EQ(parse_size(c.text), c.value) << c.text;
}

}  // namespace
