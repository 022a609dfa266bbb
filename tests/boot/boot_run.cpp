/*
 * Places a loader image in the emulated board's RAM, starts it through a small boot monitor stub,
 * and builds the exact serial text a boot should produce. A boot creates a fresh board, loads the
 * image, writes marker bytes behind it and the stub into low RAM, then runs from the stub. The
 * outcome owns the board, so tests can inspect memory afterwards or continue from the stop with
 * run_on. The text builders share one greeting, and the good-boot transcript adds the kernel's
 * lines, computed from the monitor's register values.
 */
#include "boot_run.h"

#include <cstdio>

namespace boot_test {

namespace {
// The loader's authorship notice, message 2.
constexpr const char* authorship_notice = "Copyright (C) 2026 The Selvane developers\n";
}  // namespace

// The sum wraps to eight bits: index 4 gives 0xFC and index 5 gives 0x03. Because 7 is odd, the 64
// marker bytes all differ, so a gap copied from the wrong offset shows up.
uint8_t behind_image_byte(uint32_t index) { return uint8_t(0xE0 + index * 7); }

boot_outcome boot(const loader_image& image, const boot_request& request) {
    boot_outcome outcome;
    board::Config config;
    config.paint_pattern = paint_word;
    config.uart_mode = request.uart_mode;
    config.uart_busy_reads = request.uart_busy_reads;
    outcome.board = std::make_unique<board::Board>(config);
    board::Board& board = *outcome.board;

    // The entry goes to the stub as its jump target; the run itself does not start there. Only the
    // ELF form takes it from the file.
    uint32_t entry = load_address;
    switch (request.form) {
        case load_form::raw_at_load_address:
            board.load_raw(load_address, image.raw);
            outcome.image_base = load_address;
            break;
        case load_form::elf:
            entry = board.load_elf_file(image.elf_path);
            outcome.image_base = load_address;
            break;
        case load_form::raw_elsewhere:
            board.load_raw(request.raw_address, image.raw);
            entry = request.raw_address;
            outcome.image_base = request.raw_address;
            break;
        case load_form::raw_at_link_address:
            board.load_raw(link_address, image.raw);
            entry = link_address;
            outcome.image_base = link_address;
            break;
    }
    // The raw image's size sets the end for the ELF form too. The marker bytes go in after the
    // load and before the run, so the loader's copy finds them in place.
    outcome.image_end = outcome.image_base + uint32_t(image.raw.size());
    bytes behind(behind_image_length);
    for (uint32_t i = 0; i < behind_image_length; ++i) behind[i] = behind_image_byte(i);
    board.write(outcome.image_end, behind.data(), behind_image_length);

    board::BootMonitorState state;
    state.status = request.monitor.status;
    state.config = request.monitor.config;
    state.cause = request.monitor.cause;
    state.watch_lo = request.monitor.watch_lo;
    state.watch_hi = request.monitor.watch_hi;
    state.a = request.monitor.a;
    board::write_boot_monitor_stub(board, stub_address, state, entry);

    board::RunOptions options;
    options.pc = stub_address;
    options.time_limit_seconds = request.time_limit_seconds;
    if (request.stop_at) {
        options.stop_address = *request.stop_at;
        // A stop below the link address (the kernel entry) counts only once the loader
        // has run at its link address: the kernel entry and the image's first
        // instruction can be the same address. A stop inside the loader's own range
        // (loader_run) needs no such condition.
        const board::AddressRange loader{link_address, image.stack_top};
        if (!loader.contains(*request.stop_at)) options.stop_after_range = loader;
    }
    if (request.measure_stack) options.stack_top = image.stack_top;
    outcome.result = board.run(options);
    outcome.serial = board.serial();
    return outcome;
}

// Leaves outcome.result at the earlier stop and returns the new result separately, so a second
// call would start from the same pc and registers again.
board::RunResult run_on(boot_outcome& outcome, double time_limit_seconds) {
    board::RunOptions options;
    options.pc = outcome.result.pc;
    for (uint32_t i = 0; i < 4; ++i) options.a[i] = outcome.result.gpr[board::mips::reg::a0 + i];
    options.sp = outcome.result.gpr[board::mips::reg::sp];
    options.time_limit_seconds = time_limit_seconds;
    board::RunResult result = outcome.board->run(options);
    outcome.serial = outcome.board->serial();
    return result;
}

// Turns "done!\n" into "done!\n\r". Apply it once per piece: a second pass would add another CR
// after each LF, which is why callers append converted text to greeting() unconverted.
std::string on_the_line(const std::string& text) {
    std::string line;
    for (char c : text) {
        line += c;
        if (c == '\n') line += '\r';
    }
    return line;
}

std::string greeting() {
    return on_the_line(std::string("\n\nSelvane kernel loader for AR7XXX/AR9XXX\n") + authorship_notice);
}

std::string good_boot_loader() {
    return greeting() + on_the_line("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n");
}

std::string bad_properties() {
    return greeting() + on_the_line("Incorrect LZMA stream properties!\n\nSystem halted!\n");
}

std::string data_error() {
    return greeting() + on_the_line("Decompressing kernel... failed, data error!\n\nSystem halted!\n");
}

// Eight zero-padded lowercase digits plus the terminator fill the nine bytes: 0x1A gives
// "0000001a".
std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Status and config are printed as given, so pass the values expected after startup. The other
// five registers are fixed at zero.
std::string kernel_lines(const std::array<uint32_t, 4>& a, uint32_t length, uint32_t status,
                         uint32_t config, bool checksum_ok) {
    return on_the_line("kernel: a0=" + hex8(a[0]) + " a1=" + hex8(a[1]) + " a2=" + hex8(a[2]) +
                       " a3=" + hex8(a[3]) + " length=" + hex8(length) +
                       (checksum_ok ? " checksum ok\n" : " checksum bad\n") + "kernel: status=" +
                       hex8(status) + " config=" + hex8(config) +
                       " cause=00000000 watchlo=00000000 watchhi=00000000 count=00000000 compare=00000000\n");
}

std::string good_boot_transcript(const monitor_state& monitor, uint32_t length, bool checksum_ok) {
    return good_boot_loader() + kernel_lines(monitor.a, length, status_after_startup(monitor.status),
                                             config_after_startup(monitor.config), checksum_ok);
}

// Sets bit 28 and clears the low five bits, which hold the interrupt enable, exception levels and
// mode: 0x00400004 becomes 0x10400000.
uint32_t status_after_startup(uint32_t status) { return (status | 0x10000000) & 0xFFFFFFE0; }
// Replaces only the three-bit K0 field with 3: 0x80008482 becomes 0x80008483.
uint32_t config_after_startup(uint32_t config) { return (config & 0xFFFFFFF8) | 3; }

}  // namespace boot_test
