// Booting a loader image on the board emulator as a boot monitor does, and the texts
// the serial line is expected to carry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board.h"
#include "boot_images.h"

namespace boot_test {

// RAM is painted with this word before anything is loaded, so that untouched bytes
// can be told from written ones (and zero fill from untouched memory).
inline constexpr uint32_t paint_word = 0xA5C3E1F7;
// Where the boot monitor stub lies: low RAM, away from everything the loader touches.
inline constexpr uint32_t stub_address = 0x80001000;
// Bytes put behind the loaded image, which the copy carries into the gap.
inline constexpr uint32_t behind_image_length = 64;
uint8_t behind_image_byte(uint32_t index);

// What the boot monitor leaves in coprocessor 0 and a0..a3.
struct monitor_state {
    std::array<uint32_t, 4> a{0x00000000, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0};
    uint32_t status = 0x00400004;  // the core's reset value: BEV and ERL
    uint32_t config = 0x80008482;  // the core's reset value: K0 = 2
    uint32_t cause = 0x00800300;   // IV and both software interrupt requests
    uint32_t watch_lo = 0x00FF0FF8;
    uint32_t watch_hi = 0x40000FF8;
};

enum class load_form {
    raw_at_load_address,  // the raw image at 0x80060000, entered there
    elf,                  // the ELF form by its loadable segment, entered at its entry
    raw_at_link_address,  // the raw image at 0x81800000, entered there
    raw_elsewhere,        // the raw image at boot_request::raw_address, entered there
};

struct boot_request {
    monitor_state monitor;
    load_form form = load_form::raw_at_load_address;
    uint32_t raw_address = load_address;  // for load_form::raw_elsewhere
    // Stop here (after the image's first instruction has run) instead of at a halt.
    std::optional<uint32_t> stop_at;
    bool measure_stack = false;
    board::UartMode uart_mode = board::UartMode::always_ready;
    uint32_t uart_busy_reads = 0;
    double time_limit_seconds = 120.0;
};

struct boot_outcome {
    std::unique_ptr<board::Board> board;
    board::RunResult result;
    std::string serial;
    uint32_t image_base = 0;  // where the image was placed
    uint32_t image_end = 0;   // one past its last byte there
};

boot_outcome boot(const loader_image& image, const boot_request& request = {});

// After a boot that stopped at the kernel's entry: runs the kernel on from there, with
// the a0..a3 and stack pointer the loader handed over, until a stop. The serial text
// of the outcome is brought up to date.
board::RunResult run_on(boot_outcome& outcome, double time_limit_seconds = 120.0);

// The expected serial texts (as the line carries them: every LF followed by CR).
std::string on_the_line(const std::string& text);
std::string greeting();            // messages 1 and 2
std::string good_boot_loader();    // messages 1, 2, 5, 6 and 9
std::string bad_properties();      // messages 1, 2, 3 and 4
std::string data_error();          // messages 1, 2, 5, 7, 8 and 4
// The demo kernel's two lines for what it should have received.
std::string kernel_lines(const std::array<uint32_t, 4>& a, uint32_t length, uint32_t status,
                         uint32_t config, bool checksum_ok = true);

// The serial text of a good boot of a demo kernel of `length` bytes started by `monitor`:
// the loader's messages, then the kernel's lines with what startup left in Status and
// Config.
std::string good_boot_transcript(const monitor_state& monitor, uint32_t length, bool checksum_ok = true);

// The Status and Config values that startup is to leave.
uint32_t status_after_startup(uint32_t status);
uint32_t config_after_startup(uint32_t config);

std::string hex8(uint32_t value);

}  // namespace boot_test
