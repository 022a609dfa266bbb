// lp_Print and console_printf: the bytes on the line for the shared format cases,
// the fatal error for chunks over 256 bytes, and the argument words read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_cases.h"
#include "console_test_support.h"

namespace {

using console_test::console_fixture;
using console_test::halted;

std::string expected_of(const console_cases::print_case& c) {
    return std::string(c.expected, c.expected_length);
}

class LpPrint : public console_fixture,
                public ::testing::WithParamInterface<console_cases::print_case> {};

TEST_P(LpPrint, SendsTheLineBytes) {
    const console_cases::print_case& c = GetParam();
    console_cases::run_print_case(c, strings.placer());
    EXPECT_EQ(fake_uart::sent(), expected_of(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, LpPrint, ::testing::ValuesIn(console_cases::print_cases));

// A chunk over 256 bytes: what came before stays, the chunk is withheld, the message
// follows (no line end, no end-of-text chunk) and the console halts.
class LpPrintFatal : public console_fixture,
                     public ::testing::WithParamInterface<console_cases::print_case> {};

TEST_P(LpPrintFatal, SendsTheMessageAndHalts) {
    const console_cases::print_case& c = GetParam();
    EXPECT_THROW(console_cases::run_print_case(c, strings.placer()), halted);
    EXPECT_EQ(fake_uart::sent(), expected_of(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, LpPrintFatal, ::testing::ValuesIn(console_cases::fatal_cases));

using ConsolePrintf = console_fixture;

TEST_F(ConsolePrintf, PacksItsArgumentsAsWords) {
    console_cases::run_printf_cases(strings.placer());
    EXPECT_EQ(fake_uart::sent(), console_cases::printf_expected);
}

// The argument cursor reads exactly one word per consuming conversion: each run is
// given an array of exactly that many words (the sanitizer build catches a read
// beyond it), and the words it prints show which were taken.
TEST_F(ConsolePrintf, ReadsOnlyTheWordsItConsumes) {
    struct words_case {
        const char* format;
        std::vector<uint32_t> words;
        std::string expected;
    };
    const std::vector<words_case> cases = {
        {"plain%%%q%5%", {}, "plain%q%"},
        {"%q%d%0-5d%d", {1, 2}, "q1-5d2"},
        {"%b%o%O%d%D%u%U%x%X%c", {1, 2, 3, 4, 5, 6, 7, 8, 9, 'c'}, "123456789c"},
        {"%lld%d%", {3}, "ld3"},
    };
    for (const words_case& c : cases) {
        fake_uart::reset();
        std::vector<uint32_t> words = c.words;
        lp_Print(c.format, words.empty() ? nullptr : words.data());
        EXPECT_EQ(fake_uart::sent(), c.expected) << c.format;
    }
}

// The boundary of the chunk limit for every kind of chunk: 256 is sent, 257 is not.
TEST_F(ConsolePrintf, ChunkLimitBoundaries) {
    const std::string literal_256(256, 'L');
    const std::string literal_257(257, 'L');
    lp_Print(literal_256.c_str(), nullptr);
    EXPECT_EQ(fake_uart::sent(), literal_256);

    struct field_case {
        const char* format;
        uint32_t word_or_string_length;  // a number, a character, or a string's length
        bool string;
        bool fatal;
    };
    const field_case cases[] = {
        {"%-256x", 1, false, false}, {"%-257x", 1, false, true},
        {"%256c", 'c', false, false}, {"%-257c", 'c', false, true},
        {"%s", 256, true, false},     {"%s", 257, true, true},
        {"%256s", 3, true, false},    {"%257s", 3, true, true},
    };
    for (const field_case& c : cases) {
        fake_uart::reset();
        uint32_t word = c.word_or_string_length;
        if (c.string) {
            word = console_word(strings.place(std::string(c.word_or_string_length, 's').c_str()));
        }
        if (c.fatal) {
            EXPECT_THROW(lp_Print(c.format, &word), halted) << c.format;
            EXPECT_EQ(fake_uart::sent(), "fatal error in lp_Print!") << c.format;
        } else {
            lp_Print(c.format, &word);
            EXPECT_EQ(fake_uart::sent().size(), 256u) << c.format;
        }
    }

    fake_uart::reset();
    EXPECT_THROW(lp_Print(literal_257.c_str(), nullptr), halted);
    EXPECT_EQ(fake_uart::sent(), "fatal error in lp_Print!");
}

}  // namespace
