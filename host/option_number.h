// The numbers that the host tools take in their options: decimal, or hexadecimal after
// 0x or 0X, with nothing before or after the digits (no sign, no white space, no
// suffix), so that "-1" is never taken as the largest number and "010" is ten.
#ifndef SELVANE_HOST_OPTION_NUMBER_H
#define SELVANE_HOST_OPTION_NUMBER_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace selvane::host {

struct option_number {
    enum class status {
        number,        // `value` holds it
        not_a_number,  // empty, a sign, white space, "0x" without digits, any other character
        too_wide,      // digits only, but more than 64 bits (above 18446744073709551615)
    };
    status result = status::not_a_number;
    uint64_t value = 0;  // number only
};

option_number parse_number(std::string_view text);

// A size: a number as parse_number takes it, right followed by nothing, "KiB" (times
// 1024) or "MiB" (times 1048576). nullopt when it is none, or when it or its bytes need
// more than 64 bits.
std::optional<uint64_t> parse_size(std::string_view text);

}  // namespace selvane::host

#endif
