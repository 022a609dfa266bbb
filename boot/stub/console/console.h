// Stand-in for console/console.h (see boot/stub/README).
#pragma once
#include <stdint.h>
// Packs the arguments into consecutive 32-bit words in a local array, so lp_Print may read them
// only until it returns.
extern "C" void lp_Print(const char* format, const uint32_t* arguments);
template <typename... Words>
inline void console_printf(const char* format, Words... words) {
    if constexpr (sizeof...(Words) == 0) {
        lp_Print(format, nullptr);
    } else {
        const uint32_t arguments[] = {static_cast<uint32_t>(words)...};
        lp_Print(format, arguments);
    }
}
