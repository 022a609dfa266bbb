// Stand-in console: plain text and %08x only, LF sent as LF CR (see boot/stub/README).
#include "console/console.h"
namespace {
// Walks the format once and sends each byte through a polled, memory-mapped UART.
volatile uint32_t* const transmit = reinterpret_cast<volatile uint32_t*>(0xB8020000);
volatile uint32_t* const line_status = reinterpret_cast<volatile uint32_t*>(0xB8020014);
void put(char c) {
    // After 1000000 reads without bit 0x20 the byte is written anyway, so a silent UART cannot
    // hang output.
    for (uint32_t i = 0; i < 1000000 && (*line_status & 0x20) == 0; ++i) {}
    *transmit = static_cast<uint32_t>(static_cast<int32_t>(c));
}
}
extern "C" void lp_Print(const char* format, const uint32_t* arguments) {
    for (; *format != '\0'; ++format) {
        if (format[0] == '%' && format[1] == '0' && format[2] == '8' && format[3] == 'x') {
            uint32_t v = *arguments++;
            // Highest nibble first, leading zeros kept: 0x1A prints 0000001a.
            for (int s = 28; s >= 0; s -= 4) put("0123456789abcdef"[(v >> s) & 15]);
            format += 3;
            continue;
        }
        put(*format);
        if (*format == '\n') put('\r');
    }
}
