// format_number: fields, layouts, widths and flags, and that it writes exactly its
// field and reads only what it wrote.
#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "console.h"

namespace {

struct number_case {
    uint32_t value;
    uint32_t base;
    uint32_t negative;
    int32_t width;
    uint32_t left_align;
    uint32_t pad_char;
    uint32_t upper_case;
    std::string field;  // the result is its length
};
void PrintTo(const number_case& c, std::ostream* os) {
    *os << "value " << c.value << " base " << c.base << " negative " << c.negative << " width "
        << c.width << " left " << c.left_align << " pad " << c.pad_char << " upper " << c.upper_case;
}

const std::string ones_32(32, '1');

const number_case number_cases[] = {
    // layouts of a negative and a positive number
    {42, 10, 1, 6, 0, '0', 0, "-00042"},
    {42, 10, 1, 6, 0, ' ', 0, "   -42"},
    {42, 10, 1, 6, 1, '0', 0, "-42   "},
    {42, 10, 0, 6, 0, '0', 0, "000042"},
    {42, 10, 0, 6, 1, ' ', 0, "42    "},
    {5, 10, 1, 3, 0, 'A', 0, "A-5"},
    {171, 16, 0, 6, 0, '*', 1, "****AB"},
    {171, 16, 0, 6, 1, '0', 0, "ab    "},
    // widths around the natural length, none and negative
    {42, 10, 1, 4, 0, '0', 0, "-042"},
    {42, 10, 1, 3, 0, '0', 0, "-42"},
    {42, 10, 1, 2, 0, '0', 0, "-42"},
    {123, 10, 0, 2, 0, ' ', 0, "123"},
    {42, 10, 0, 0, 0, '0', 0, "42"},
    {42, 10, 0, -1, 0, '0', 0, "42"},
    {42, 10, 0, INT32_MIN, 0, '0', 0, "42"},
    {1, 10, 0, 256, 0, ' ', 0, std::string(255, ' ') + "1"},
    // zero, -0, and the longest texts
    {0, 2, 0, 0, 0, ' ', 0, "0"},
    {0, 8, 0, 0, 0, ' ', 0, "0"},
    {0, 10, 0, 0, 0, ' ', 0, "0"},
    {0, 16, 0, 0, 0, ' ', 1, "0"},
    {0, 10, 1, 0, 0, ' ', 0, "-0"},
    {0xFFFFFFFF, 2, 0, 0, 0, ' ', 0, ones_32},
    {0xFFFFFFFF, 8, 0, 0, 0, ' ', 0, "37777777777"},
    {0xFFFFFFFF, 10, 0, 0, 0, ' ', 0, "4294967295"},
    {0xFFFFFFFF, 16, 0, 0, 0, ' ', 0, "ffffffff"},
    {0xFFFFFFFF, 16, 0, 0, 0, ' ', 1, "FFFFFFFF"},
    {2147483648u, 10, 1, 0, 0, ' ', 0, "-2147483648"},
    {0xFFFFFFFF, 2, 1, 0, 0, ' ', 0, "-" + ones_32},
    {5, 2, 0, 8, 0, '0', 0, "00000101"},
    {47, 16, 0, 8, 0, '0', 1, "0000002F"},
    {35, 36, 0, 0, 0, ' ', 0, "z"},
    {35, 36, 0, 0, 0, ' ', 1, "Z"},
    {0x1234567, 36, 0, 0, 0, ' ', 1, "BD4YV"},
    // flags are whole words; only the low byte of pad_char counts
    {42, 10, 256, 4, 0, '0', 0, "-042"},
    {255, 16, 0, 0, 0, ' ', 256, "FF"},
    {42, 10, 0, 5, 0x80000000, '0', 0, "42   "},
    {7, 10, 0, 4, 0, 0xABCD00 | '*', 0, "***7"},
    {7, 10, 1, 5, 0, 0xFFFFFF00 | '0', 0, "-0007"},
    {7, 10, 1, 5, 0, 0x100 | ' ', 0, "   -7"},
};

class FormatNumber : public ::testing::TestWithParam<number_case> {};

TEST_P(FormatNumber, WritesExactlyTheField) {
    const number_case& c = GetParam();
    // The field goes at offset 8 of a guarded buffer; two different fillings before
    // the call must give the same field and stay untouched outside it.
    for (const unsigned char filling : {0x00, 0xA5}) {
        std::array<char, 8 + 256 + 8> memory;
        memory.fill(static_cast<char>(filling));
        char* buffer = memory.data() + 8;
        const int32_t length = format_number(buffer, c.value, c.base, c.negative, c.width,
                                             c.left_align, c.pad_char, c.upper_case);
        ASSERT_EQ(length, static_cast<int32_t>(c.field.size()));
        EXPECT_EQ(std::string(buffer, length), c.field);
        for (size_t index = 0; index < memory.size(); ++index) {
            if (index < 8 || index >= 8 + static_cast<size_t>(length)) {
                ASSERT_EQ(static_cast<unsigned char>(memory[index]), filling) << "byte " << index;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FormatNumber, ::testing::ValuesIn(number_cases));

// Bases outside 2..36 end and write nothing (0 and 1 would never end the digit loop).
TEST(FormatNumberBase, OutsideTheRangeWritesNothing) {
    for (const uint32_t base : {0u, 1u, 37u, 0xFFFFFFFFu}) {
        std::array<char, 64> buffer;
        buffer.fill('#');
        EXPECT_EQ(format_number(buffer.data(), 12345, base, 1, 20, 0, '0', 0), 0) << base;
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(64, '#')) << base;
    }
}

// Every value of a few bases read back: digits most significant first.
TEST(FormatNumberBase, DigitsReadBack) {
    for (const uint32_t base : {2u, 3u, 7u, 8u, 10u, 16u, 36u}) {
        for (const uint32_t value : {1u, 9u, 10u, 35u, 36u, 1000u, 65535u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
            char buffer[40];
            const int32_t length = format_number(buffer, value, base, 0, 0, 0, ' ', 0);
            EXPECT_EQ(std::stoul(std::string(buffer, length), nullptr, base), value)
                << value << " in base " << base;
        }
    }
}

}  // namespace
