// The console cases that the console test firmware prints on the board and that the
// host tests print through the host build: one list, so that the host produces the
// bytes the board must send, and the expected line bytes of each case beside it.
//
// Expected bytes are what reaches the line, the carriage return behind every line
// feed included. Builds freestanding for the board (no library) and for the host.
#pragma once

#include <stdint.h>

#include "console.h"

namespace console_cases {

// 16, 256 and 257 bytes of literal text (no '%', no NUL).
#define CONSOLE_CASES_16 "0123456789abcdef"
#define CONSOLE_CASES_256                                                                  \
    CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16   \
        CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16                \
            CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16            \
                CONSOLE_CASES_16 CONSOLE_CASES_16 CONSOLE_CASES_16
#define CONSOLE_CASES_257 CONSOLE_CASES_256 "!"
#define CONSOLE_CASES_SPACES_16 "                "
#define CONSOLE_CASES_SPACES_255                                                             \
    CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16                  \
        CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16              \
            CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16          \
                CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16      \
                    CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16 CONSOLE_CASES_SPACES_16  \
                        "               "
// A byte string literal with its length, NULs inside included.
#define CONSOLE_CASES_BYTES(literal) literal, sizeof(literal) - 1

// One argument word: the integer `word`, or, when `string` is set, the address of
// that string (the host copies it below 4 GiB first, see run_print_case).
struct argument {
    constexpr argument(uint32_t integer = 0) : word(integer), string(nullptr) {}
    constexpr argument(uint32_t integer, const char* text) : word(integer), string(text) {}
    uint32_t word;
    const char* string;
};

inline constexpr int max_arguments = 6;

// lp_Print(format, arguments).
struct print_case {
    const char* format;
    argument arguments[max_arguments];
    const char* expected;
    uint32_t expected_length;
};

// console_write(buffer, length); a null buffer stands for the address 0, which must
// not be read (lengths 0 and below).
struct write_case {
    const char* buffer;
    int32_t length;
    const char* expected;
    uint32_t expected_length;
};

constexpr argument str(const char* string) {
    return {0, string};
}

// Chunk output: line ends, the dropped one-byte NUL chunk, bytes passed unchanged.
inline constexpr write_case write_cases[] = {
    {"\0", 1, CONSOLE_CASES_BYTES("")},
    {"A", 1, CONSOLE_CASES_BYTES("A")},
    {"\n", 1, CONSOLE_CASES_BYTES("\n\r")},
    {nullptr, 0, CONSOLE_CASES_BYTES("")},
    {nullptr, -1, CONSOLE_CASES_BYTES("")},
    {nullptr, INT32_MIN, CONSOLE_CASES_BYTES("")},
    {"\0A", 2, CONSOLE_CASES_BYTES("\0A")},
    {"A\0", 2, CONSOLE_CASES_BYTES("A\0")},
    {"done!\n", 6, CONSOLE_CASES_BYTES("done!\n\r")},
    {"\n\n", 2, CONSOLE_CASES_BYTES("\n\r\n\r")},
    {"\r\n", 2, CONSOLE_CASES_BYTES("\r\n\r")},
    {"\xFF\x8A\t\x1B\x80", 5, CONSOLE_CASES_BYTES("\xFF\x8A\t\x1B\x80")},
    {"abcdef", 3, CONSOLE_CASES_BYTES("abc")},
    {CONSOLE_CASES_256, 256, CONSOLE_CASES_BYTES(CONSOLE_CASES_256)},
};

// Formatted output that ends normally.
inline constexpr print_case print_cases[] = {
    {"Starting kernel at %08x...\n\n", {{0x80060000}},
     CONSOLE_CASES_BYTES("Starting kernel at 80060000...\n\r\n\r")},
    {"", {}, CONSOLE_CASES_BYTES("")},
    {"100%%", {}, CONSOLE_CASES_BYTES("100%")},
    {"%i[%u]", {{43}, {44}}, CONSOLE_CASES_BYTES("i[43]")},
    {"%D %U", {{uint32_t(-5)}, {uint32_t(-5)}}, CONSOLE_CASES_BYTES("-5 4294967291")},
    {"%d", {{0x80000000}}, CONSOLE_CASES_BYTES("-2147483648")},
    {"%b %b", {{5}, {0xFFFFFFFF}}, CONSOLE_CASES_BYTES("101 11111111111111111111111111111111")},
    {"%o %O", {{8}, {0xFFFFFFFF}}, CONSOLE_CASES_BYTES("10 37777777777")},
    {"%x %X", {{171}, {171}}, CONSOLE_CASES_BYTES("ab AB")},
    {"%08X", {{47}}, CONSOLE_CASES_BYTES("0000002F")},
    {"%05d %5d %-5d]", {{uint32_t(-42)}, {uint32_t(-42)}, {uint32_t(-42)}},
     CONSOLE_CASES_BYTES("-0042   -42 -42  ]")},
    {"%-05d]", {{42}}, CONSOLE_CASES_BYTES("42   ]")},
    {"%0-5d]", {{42}}, CONSOLE_CASES_BYTES("-5d]")},
    {"%lld %08lx", {{7}, {31}}, CONSOLE_CASES_BYTES("ld lx")},
    {"%l08x", {{31}}, CONSOLE_CASES_BYTES("0000001f")},
    {"%l%d", {{4}}, CONSOLE_CASES_BYTES("%d")},
    {"%5.3d", {{7}}, CONSOLE_CASES_BYTES("    7")},
    {"%5.5.5d", {{3}}, CONSOLE_CASES_BYTES(".5d")},
    {"%.1s", {str("ab")}, CONSOLE_CASES_BYTES("ab")},
    {"[%5s][%-5s][%05s]", {str("ab"), str("ab"), str("ab")},
     CONSOLE_CASES_BYTES("[   ab][ab   ][   ab]")},
    {"[%s][%3s]", {str(""), str("")}, CONSOLE_CASES_BYTES("[][   ]")},
    {"%s", {str("50%d")}, CONSOLE_CASES_BYTES("50%d")},
    {"[%3c][%-3c][%03c]", {{'c'}, {'c'}, {'c'}}, CONSOLE_CASES_BYTES("[  c][c  ][  c]")},
    {"%c", {{0x141}}, CONSOLE_CASES_BYTES("A")},
    {"%0c", {{'q'}}, CONSOLE_CASES_BYTES("q")},
    {"a%cb", {{0}}, CONSOLE_CASES_BYTES("ab")},
    {"[%2c][%-2c]", {{0}, {0}}, CONSOLE_CASES_BYTES("[ \0][\0 ]")},
    {"%5%]", {}, CONSOLE_CASES_BYTES("%]")},
    {"ab%-07", {}, CONSOLE_CASES_BYTES("ab")},
    {"%q%d", {{9}}, CONSOLE_CASES_BYTES("q9")},
    {"%300q%-0999999%", {}, CONSOLE_CASES_BYTES("q%")},
    {"%\xE9", {}, CONSOLE_CASES_BYTES("\xE9")},
    {"%4294967301d]", {{7}}, CONSOLE_CASES_BYTES("    7]")},
    {"%2147483648d]%-2147483648s]", {{5}, str("ab")}, CONSOLE_CASES_BYTES("5]ab]")},
    {"%d %d %d %d %d %d", {{1}, {2}, {3}, {4}, {5}, {6}}, CONSOLE_CASES_BYTES("1 2 3 4 5 6")},
    {CONSOLE_CASES_256, {}, CONSOLE_CASES_BYTES(CONSOLE_CASES_256)},
    {"%256d%-256c", {{5}, {'c'}},
     CONSOLE_CASES_BYTES(CONSOLE_CASES_SPACES_255 "5c" CONSOLE_CASES_SPACES_255)},
    {"%s", {str(CONSOLE_CASES_256)}, CONSOLE_CASES_BYTES(CONSOLE_CASES_256)},
    // Line ends and bytes above 0x7F through every kind of chunk.
    {"a\nb\r\nc\n\n", {}, CONSOLE_CASES_BYTES("a\n\rb\r\n\rc\n\r\n\r")},
    {"[%c][%s]", {{'\n'}, str("x\ny")}, CONSOLE_CASES_BYTES("[\n\r][x\n\ry]")},
    {"\xFF%c\x8A", {{0xFF}}, CONSOLE_CASES_BYTES("\xFF\xFF\x8A")},
    // Null string, and a %c width that is negative as a signed number.
    {"[%s][%8s][%-7s]", {{0}, {0}, {0}}, CONSOLE_CASES_BYTES("[(null)][  (null)][(null) ]")},
    {"[%2147483648c][%-4294967295c]", {{'x'}, {'y'}}, CONSOLE_CASES_BYTES("[x][y]")},
};

// Formatted output that ends in the fatal error: the expected bytes end with the
// message, and the call never returns.
inline constexpr print_case fatal_cases[] = {
    {"xy%d" CONSOLE_CASES_257, {{5}}, CONSOLE_CASES_BYTES("xy5fatal error in lp_Print!")},
    {"a%257d", {{5}}, CONSOLE_CASES_BYTES("afatal error in lp_Print!")},
    {"b%257c", {{'c'}}, CONSOLE_CASES_BYTES("bfatal error in lp_Print!")},
    {"c%-257s", {str("ab")}, CONSOLE_CASES_BYTES("cfatal error in lp_Print!")},
    {"d%s", {str(CONSOLE_CASES_257)}, CONSOLE_CASES_BYTES("dfatal error in lp_Print!")},
};

inline constexpr uint32_t print_case_count = sizeof(print_cases) / sizeof(print_cases[0]);
inline constexpr uint32_t write_case_count = sizeof(write_cases) / sizeof(write_cases[0]);
inline constexpr uint32_t fatal_case_count = sizeof(fatal_cases) / sizeof(fatal_cases[0]);

// Runs one case. `place(string)` returns the address to pass for a string argument
// (the board passes the string itself; the host a copy below 4 GiB).
template <typename Place>
inline void run_print_case(const print_case& one, Place place) {
    uint32_t words[max_arguments];
    for (int index = 0; index < max_arguments; ++index) {
        const argument& given = one.arguments[index];
        words[index] = given.string != nullptr ? console_word(place(given.string)) : given.word;
    }
    lp_Print(one.format, words);
}

inline void run_write_case(const write_case& one) {
    console_write(one.buffer, one.length);
}

// console_printf with words in registers and on the stack (more than a0..a3 hold).
template <typename Place>
inline void run_printf_cases(Place place) {
    console_printf("no arguments\n");
    console_printf("%d|%u|%x|%c|%s\n", -1, 4000000000u, 0xBEEFu, 'Z', place("word"));
    console_printf("%d%d%d%d%d%d%d%d\n", 1, 2, 3, 4, 5, 6, 7, 8);
    console_printf("[%s]\n", nullptr);
}
inline constexpr char printf_expected[] =
    "no arguments\n\r-1|4000000000|beef|Z|word\n\r12345678\n\r[(null)]\n\r";

// Section titles, each sent as one line; every case is followed by a line feed.
inline constexpr char section_write[] = "== console_write cases ==";
inline constexpr char section_print[] = "== lp_Print cases ==";
inline constexpr char section_printf[] = "== console_printf cases ==";
inline constexpr char section_end[] = "== end of the console cases ==";
inline constexpr char line_feed[] = "\n";

inline void print_line(const char* text) {
    lp_Print(text, nullptr);
    console_write(line_feed, 1);
}

// Everything that ends normally, in the order the firmware prints it. `mark(kind,
// index)` is called before each case (the host uses it to tell where a case begins).
template <typename Place, typename Mark>
inline void run_all(Place place, Mark mark) {
    print_line(section_write);
    for (uint32_t index = 0; index < write_case_count; ++index) {
        mark("console_write", index);
        run_write_case(write_cases[index]);
        console_write(line_feed, 1);
    }
    print_line(section_print);
    for (uint32_t index = 0; index < print_case_count; ++index) {
        mark("lp_Print", index);
        run_print_case(print_cases[index], place);
        console_write(line_feed, 1);
    }
    print_line(section_printf);
    mark("console_printf", 0);
    run_printf_cases(place);
    mark("end", 0);
    print_line(section_end);
}

// What the firmware returns in v0 when it reached its end, and when a fatal case
// came back although it must not.
inline constexpr uint32_t firmware_done = 0x600DC0DE;
inline constexpr uint32_t firmware_fatal_returned = 0xBAD0C0DE;
inline constexpr uint32_t firmware_unknown_selection = 0xBAD05E1E;

}  // namespace console_cases
