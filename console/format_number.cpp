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
    int32_t length = 0;
    do {
        const uint32_t digit = value % base;
        value /= base;
        buffer[length++] = static_cast<char>(digit < 10 ? '0' + digit : letters + digit);
    } while (value != 0);
    if (negative != 0) {
        buffer[length++] = '-';
    }

    const int32_t field = width > length ? width : length;
    const char fill = left_align != 0 ? ' ' : static_cast<char>(pad_char);
    // Zero padding of a negative number keeps the sign first: the zeros go between
    // the digits and the sign of the reversed text, and the sign to the field's end.
    const bool sign_before_zeros = left_align == 0 && negative != 0 && fill == '0';
    int32_t position = sign_before_zeros ? length - 1 : length;
    while (position < field) {
        buffer[position++] = fill;
    }
    if (sign_before_zeros) {
        buffer[field - 1] = '-';
    }

    // Put it in order: the text alone when the fill stands behind it, else the field.
    int32_t low = 0;
    int32_t high = (left_align != 0 ? length : field) - 1;
    while (low < high) {
        const char byte = buffer[low];
        buffer[low++] = buffer[high];
        buffer[high--] = byte;
    }
    return field;
}
