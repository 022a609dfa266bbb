// The format interpreter: literal runs straight from the format, one field per
// conversion built in a buffer on the stack, every piece one chunk to console_write.
#include "console.h"
#include "console_halt.h"

namespace {

// Longest chunk that is sent; a longer one is the fatal error.
constexpr int32_t chunk_limit = 256;

// Read-only data. The message's terminating NUL doubles as the end-of-text chunk.
const char fatal_message[] = "fatal error in lp_Print!";
constexpr int32_t fatal_message_length = sizeof(fatal_message) - 1;
const char* const end_of_text_chunk = &fatal_message[fatal_message_length];
const char null_string[] = "(null)";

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
        uint32_t upper_case = 0;
        switch (conversion) {
        case 'b':
            base = 2;
            break;
        case 'o':
        case 'O':
            base = 8;
            break;
        case 'd':
        case 'D':
        case 'u':
        case 'U':
            base = 10;
            break;
        case 'X':
            upper_case = 1;
            [[fallthrough]];
        case 'x':
            base = 16;
            break;
        default:
            break;
        }

        const char* chunk = conversion_buffer;
        int32_t length;
        if (base != 0) {
            uint32_t value = *arguments++;
            uint32_t negative = 0;
            if ((conversion == 'd' || conversion == 'D') && static_cast<int32_t>(value) < 0) {
                value = 0u - value;
                negative = 1;
            }
            if (signed_width > chunk_limit) {
                fatal_error();
            }
            length = format_number(conversion_buffer, value, base, negative, signed_width,
                                   left_align, pad_char, upper_case);
        } else if (conversion == 'c') {
            const char character = static_cast<char>(*arguments++);
            // No width, or a negative one: the character alone.
            length = signed_width > 0 ? signed_width : 1;
            if (length > chunk_limit) {
                fatal_error();
            }
            for (int32_t index = 0; index < length; ++index) {
                conversion_buffer[index] = ' ';
            }
            conversion_buffer[left_align != 0 ? 0 : length - 1] = character;
        } else if (conversion == 's') {
            const char* string = reinterpret_cast<const char*>(static_cast<uintptr_t>(*arguments++));
            if (string == nullptr) {
                string = null_string;
            }
            // Measured before anything is copied; a string over the limit is not
            // scanned further.
            int32_t string_length = 0;
            while (string[string_length] != '\0') {
                if (++string_length > chunk_limit) {
                    fatal_error();
                }
            }
            if (signed_width > chunk_limit) {
                fatal_error();
            }
            length = signed_width > string_length ? signed_width : string_length;
            const int32_t fill = length - string_length;
            char* text = conversion_buffer + (left_align != 0 ? 0 : fill);
            char* spaces = conversion_buffer + (left_align != 0 ? string_length : 0);
            for (int32_t index = 0; index < string_length; ++index) {
                text[index] = string[index];
            }
            for (int32_t index = 0; index < fill; ++index) {
                spaces[index] = ' ';
            }
        } else {
            // Any other byte prints itself, taken from the format; no word consumed.
            chunk = format;
            length = 1;
        }
        console_write(chunk, length);
        ++format;
    }
}
