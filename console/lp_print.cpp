// The format interpreter: literal runs straight from the format, one field per
// conversion built in a buffer on the stack, each handed to console_write as one chunk.
#include "console.h"
#include "console_halt.h"

namespace {

// Longest chunk that is sent; a longer one is the fatal error.
constexpr int32_t chunk_limit = 256;

// The texts lp_Print prints of its own, among the loader's messages. The end-of-text
// chunk is the NUL of an empty text.
const char fatal_message[] CONSOLE_MESSAGE = "fatal error in lp_Print!";
constexpr int32_t fatal_message_length = sizeof(fatal_message) - 1;
const char null_string[] CONSOLE_MESSAGE = "(null)";
const char end_of_text_chunk[] CONSOLE_MESSAGE = "";
// The numeric conversion characters, each followed by its base: a read-only table,
// placed with the code. (Measured on the board build: the table and its loop take
// 1328 + 20 bytes; choosing the base by comparisons instead takes 1416 to 1424 bytes.)
const char numeric_conversions[] = "b\x02" "o\x08" "O\x08" "d\x0a" "D\x0a" "u\x0a" "U\x0a" "x\x10" "X\x10";

[[noreturn]] void fatal_error() {
    console_write(fatal_message, fatal_message_length);
    console_halt();
}

bool is_digit(char byte) {
    return static_cast<uint8_t>(byte - '0') <= 9;
}

}  // namespace

extern "C" void lp_Print(const char* format, const uint32_t* arguments) {
    char conversion_buffer[chunk_limit];

    for (;;) {
        // Literal run, up to the next '%' or NUL, sent where it lies.
        const char* run = format;
        while (*format != '%' && *format != '\0') {
            ++format;
        }
        if (format - run > chunk_limit) {
            fatal_error();
        }
        console_write(run, static_cast<int32_t>(format - run));
        if (*format == '\0') {
            console_write(end_of_text_chunk, 1);
            return;
        }

        // Conversion: [l][-][0][width][.digits] character, each step once, in order.
        ++format;
        if (*format == 'l') {
            ++format;
        }
        uint32_t left_align = 0;
        if (*format == '-') {
            left_align = 1;
            ++format;
        }
        uint32_t pad_char = ' ';
        if (*format == '0') {
            pad_char = '0';
            ++format;
        }
        uint32_t width = 0;
        while (is_digit(*format)) {
            width = width * 10 + static_cast<uint32_t>(*format - '0');
            ++format;
        }
        if (*format == '.') {
            ++format;
            while (is_digit(*format)) {
                ++format;
            }
        }
        const int32_t signed_width = static_cast<int32_t>(width);

        const char conversion = *format;
        if (conversion == '\0') {
            // Ends the call: the next run is empty and stops at this NUL.
            continue;
        }
        uint32_t base = 0;
        for (const char* entry = numeric_conversions; *entry != '\0'; entry += 2) {
            if (*entry == conversion) {
                base = static_cast<uint8_t>(entry[1]);
            }
        }

        const char* chunk = conversion_buffer;
        int32_t length = 1;
        if (base != 0 || conversion == 'c' || conversion == 's') {
            // A field: its width alone may already exceed the limit.
            if (signed_width > chunk_limit) {
                fatal_error();
            }
            uint32_t word = *arguments++;
            if (base != 0) {
                uint32_t negative = 0;
                if ((conversion | 0x20) == 'd' && static_cast<int32_t>(word) < 0) {
                    word = 0u - word;
                    negative = 1;
                }
                length = format_number(conversion_buffer, word, base, negative, signed_width,
                                       left_align, pad_char, conversion == 'X');
            } else {
                // %c is the text of one byte (NUL included), %s the string's bytes.
                char character = static_cast<char>(word);
                const char* text = &character;
                int32_t text_length = 1;
                if (conversion == 's') {
                    text = reinterpret_cast<const char*>(static_cast<uintptr_t>(word));
                    if (text == nullptr) {
                        text = null_string;
                    }
                    // Measured before anything is copied; not scanned past the limit.
                    text_length = 0;
                    while (text[text_length] != '\0') {
                        if (++text_length > chunk_limit) {
                            fatal_error();
                        }
                    }
                }
                // A negative width counts as none; the fill is always spaces.
                if (signed_width > text_length) {
                    length = signed_width;
                } else {
                    length = text_length;
                }
                for (int32_t index = 0; index < length; ++index) {
                    conversion_buffer[index] = ' ';
                }
                char* place = conversion_buffer + (left_align != 0 ? 0 : length - text_length);
                for (int32_t index = 0; index < text_length; ++index) {
                    place[index] = text[index];
                }
            }
        } else {
            // Any other byte prints itself, taken from the format; no word consumed.
            chunk = format;
        }
        console_write(chunk, length);
        ++format;
    }
}
