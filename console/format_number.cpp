// Conversion of one 32-bit number into a padded text field.
#include "console.h"

extern "C" int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative,
                                 int32_t width, uint32_t left_align, uint32_t pad_char,
                                 uint32_t upper_case) {
    // Bases 0 and 1 would never end; no caller passes a base outside 2..36.
    if (base - 2 > 36 - 2) {
        return 0;
    }

    // The text back to front: least significant digit first, then the sign.
    const char letters = upper_case != 0 ? 'A' - 10 : 'a' - 10;
    char* text_end = buffer;
    do {
        const uint32_t digit = value % base;
        value /= base;
        *text_end++ = static_cast<char>(digit < 10 ? '0' + digit : letters + digit);
    } while (value != 0);
    if (negative != 0) {
        *text_end++ = '-';
    }

    const int32_t length = static_cast<int32_t>(text_end - buffer);
    const int32_t field = width > length ? width : length;
    char* const field_end = buffer + field;
    const char fill = left_align != 0 ? ' ' : static_cast<char>(pad_char);
    // Zero padding of a negative number keeps the sign first: the zeros go between
    // the digits and the sign of the reversed text, and the sign to the field's end.
    const bool sign_before_zeros = left_align == 0 && negative != 0 && fill == '0';
    char* position = sign_before_zeros ? text_end - 1 : text_end;
    while (position < field_end) {
        *position++ = fill;
    }
    if (sign_before_zeros) {
        field_end[-1] = '-';
    }

    // Put it in order: the text alone when the fill stands behind it, else the field.
    char* low = buffer;
    char* high = (left_align != 0 ? text_end : field_end) - 1;
    while (low < high) {
        const char byte = *low;
        *low++ = *high;
        *high-- = byte;
    }
    return field;
}
