// Option numbers; contract in option_number.h.
#include "host/option_number.h"

namespace selvane::host {

option_number parse_number(std::string_view text) {
    // A bare "0x" is too short to count as hexadecimal, so it is refused at its x as a decimal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = hex ? text.substr(2) : text;
    const uint64_t base = hex ? 16 : 10;
    option_number parsed;
    if (digits.empty()) return parsed;
    bool too_wide = false;
    uint64_t value = 0;
    for (const char c : digits) {
        uint64_t digit;
        if (c >= '0' && c <= '9') digit = uint64_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = uint64_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = uint64_t(c - 'A' + 10);
        else return parsed;
        // Tested before the step, which may wrap: with 1844674407370955161 held, a digit 5 still
        // fits and a 6 does not. The flag stays set because a wrapped value can look small, and
        // the scan goes on so that a later bad character still gives not_a_number.
        if (value > (UINT64_MAX - digit) / base) too_wide = true;
        value = value * base + digit;
    }
    parsed.result = too_wide ? option_number::status::too_wide : option_number::status::number;
    parsed.value = too_wide ? 0 : value;
    return parsed;
}

std::optional<uint64_t> parse_size(std::string_view text) {
    uint64_t scale = 1;
    if (text.ends_with("KiB")) scale = uint64_t(1) << 10;
    else if (text.ends_with("MiB")) scale = uint64_t(1) << 20;
    if (scale != 1) text.remove_suffix(3);
    const option_number number = parse_number(text);
    // Dividing avoids the overflow it tests for: with "KiB" the largest number accepted is 2^54 -
    // 1. "KiB" alone leaves no digits and is refused here too.
    if (number.result != option_number::status::number || number.value > UINT64_MAX / scale)
        return std::nullopt;
    return number.value * scale;
}

}  // namespace selvane::host
