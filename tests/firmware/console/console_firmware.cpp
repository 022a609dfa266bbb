// Console test firmware: prints the console cases on the board's UART.
//   a0 = 0: every case that ends normally, then returns firmware_done in v0.
//   a0 = k (1 .. fatal_case_count): fatal case k-1, which ends in the console's halt;
//           should it come back, returns firmware_fatal_returned.
// With a UART that never reports ready the console gives up and a0 = 0 still
// reaches its end.
#include "console_cases.h"

extern "C" uint32_t firmware_main(uint32_t selection, uint32_t, uint32_t, uint32_t) {
    using namespace console_cases;
    // On the board a string is passed at its own address.
    const auto in_place = [](const char* string) { return string; };
    if (selection == 0) {
        run_all(in_place, [](const char*, uint32_t) {});
        return firmware_done;
    }
    if (selection <= fatal_case_count) {
        run_print_case(fatal_cases[selection - 1], in_place);
        return firmware_fatal_returned;
    }
    return firmware_unknown_selection;
}
