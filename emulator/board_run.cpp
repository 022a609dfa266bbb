// board-run: boot an image on the emulated board as the boot monitor would, print
// what the serial line carried, then how the run stopped and the registers.
//
// Exit status: 0 halt, 10 stop address reached, 11 budget spent, 12 time limit,
// 13 fault, 2 bad usage or an image that cannot be loaded.
#include "board.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shared by usage(), which sends it to stderr and exits with 2, and by --help, which sends it to
// stdout and returns 0. The defaults quoted here are plain text: keep them in step with Config,
// RunOptions and the initial value of `load` in main, for instance 8192 here against 8 * 1024 for
// stack_size.
const char* const usage_text =
    "usage: board-run [options] IMAGE\n"
    "  IMAGE is loaded raw at --load, or by its loadable segments when it is an ELF file\n"
    "  --load ADDR          raw load address (default 0x80060000)\n"
    "  --entry ADDR         start address (default: the load address, or the ELF entry)\n"
    "  --a0 .. --a3 VALUE   argument registers handed to the image\n"
    "  --ram MIB            RAM size in MiB (default 64)\n"
    "  --uart MODE          ready | busy:N (busy for N status reads per byte) | never\n"
    "  --stop ADDR          stop when execution reaches ADDR\n"
    "  --after BEGIN:END    ...only once code in [BEGIN, END) has run\n"
    "  --budget N           instruction budget (default 4000000000)\n"
    "  --time SECONDS       wall-time limit (default 120)\n"
    "  --paint WORD         fill RAM with WORD before loading\n"
    "  --stack-top ADDR     report stack use below ADDR (with --paint; --stack-size, default 8192)\n"
    "  --status/--config/--cause/--watchlo/--watchhi VALUE\n"
    "                       start through a boot monitor stub at 0x80001000 that sets these\n"
    "  --records            list the mtc0 and sync instructions and the first and last cache operations\n"
    "  --quiet              print the serial output only\n";

// Being noreturn, it lets callers go straight on after a failed check, with no fallback value or
// else branch.
[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "board-run: %s\n%s", why, usage_text);
    std::exit(2);
}

// Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is octal 8 and 10 is ten. The result is
// 64 bits wide for --budget; callers storing addresses and register values cast it to 32.
uint64_t number(const char* text) {
    char* end = nullptr;
    // strtoull sets errno on overflow but doesn't clear it on success, so a stale value from an
    // earlier call would make a good number look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    // `end == text` catches text with no digits, such as the empty half of "--after :0x100";
    // `*end` catches trailing characters, as in "64k".
    if (errno || end == text || *end) usage("bad number");
    return value;
}

// Indexed by the hardware register number, the same order as RunResult::gpr, so entry 29 must stay
// sp and entry 31 ra.
const char* const register_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                        "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                        "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

}  // namespace

int main(int argc, char** argv) {
    board::Config config;
    board::RunOptions options;
    board::BootMonitorState monitor;
    // Set by any of the five coprocessor-0 options. --a0 to --a3 alone leave it false, as
    // RunOptions can carry those without a stub.
    bool use_monitor = false;
    uint32_t load = 0x80060000;
    // A separate flag, because 0 is a value --entry may be given and so can't mean "not set".
    bool have_entry = false;
    uint32_t entry = 0;
    const char* image = nullptr;
    bool quiet = false;
    bool records = false;

    // Options are only collected here and applied after the loop, so their order doesn't matter;
    // when one is repeated, the last value wins.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures `i` by reference: taking the value also steps past it, so the loop's own
        // increment lands on the next option. Call it once per value.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        // In this chain, --a0 to --a3 turn their last character into an index ('2' - '0' = 2), and
        // --ram shifts MiB to bytes, 64 << 20 being 0x04000000.
        if (arg == "--load") load = uint32_t(number(value()));
        else if (arg == "--entry") { entry = uint32_t(number(value())); have_entry = true; }
        else if (arg.size() == 4 && arg.compare(0, 3, "--a") == 0 && arg[3] >= '0' && arg[3] <= '3')
            options.a[arg[3] - '0'] = uint32_t(number(value()));
        else if (arg == "--ram") config.ram_size = uint32_t(number(value()) << 20);
        else if (arg == "--uart") {
            const std::string mode = value();
            if (mode == "ready") config.uart_mode = board::UartMode::always_ready;
            else if (mode == "never") config.uart_mode = board::UartMode::never_ready;
            else if (mode.compare(0, 5, "busy:") == 0) {
                config.uart_mode = board::UartMode::ready_after_polls;
                // Skips the five characters of "busy:"; with nothing after them, number() rejects
                // the empty text.
                config.uart_busy_reads = uint32_t(number(mode.c_str() + 5));
            } else usage("bad UART mode");
        } else if (arg == "--stop") options.stop_address = uint32_t(number(value()));
        else if (arg == "--after") {
            std::string range = value();
            const size_t colon = range.find(':');
            if (colon == std::string::npos) usage("--after needs BEGIN:END");
            // Each substr temporary lives until the end of the full expression, so its c_str()
            // stays valid while number() reads it. END is exclusive, as in AddressRange.
            options.stop_after_range = board::AddressRange{uint32_t(number(range.substr(0, colon).c_str())),
                                                           uint32_t(number(range.substr(colon + 1).c_str()))};
        } else if (arg == "--budget") options.instruction_budget = number(value());
        else if (arg == "--time") options.time_limit_seconds = std::atof(value());
        else if (arg == "--paint") config.paint_pattern = uint32_t(number(value()));
        else if (arg == "--stack-top") options.stack_top = uint32_t(number(value()));
        else if (arg == "--stack-size") options.stack_size = uint32_t(number(value()));
        else if (arg == "--status") { monitor.status = uint32_t(number(value())); use_monitor = true; }
        else if (arg == "--config") { monitor.config = uint32_t(number(value())); use_monitor = true; }
        else if (arg == "--cause") { monitor.cause = uint32_t(number(value())); use_monitor = true; }
        else if (arg == "--watchlo") { monitor.watch_lo = uint32_t(number(value())); use_monitor = true; }
        else if (arg == "--watchhi") { monitor.watch_hi = uint32_t(number(value())); use_monitor = true; }
        else if (arg == "--quiet") quiet = true;
        else if (arg == "--records") records = true;
        else if (arg == "--help" || arg == "-h") { std::fputs(usage_text, stdout); return 0; }
        else if (!arg.empty() && arg[0] == '-') usage(("unknown option " + arg).c_str());
        else if (image) usage("more than one image");
        else image = argv[i];
    }
    if (!image) usage("no image");

    try {
        board::Board board(config);
        std::FILE* probe = std::fopen(image, "rb");
        if (!probe) usage("cannot open the image");
        unsigned char magic[4] = {};
        const size_t got = std::fread(magic, 1, 4, probe);
        std::fclose(probe);
        uint32_t start = load;
        // The literal is split because a hex escape takes every hex digit that follows, and the E
        // of ELF would be read as part of it. A file shorter than four bytes is loaded raw. For an
        // ELF file, --load has no effect.
        if (got == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) start = board.load_elf_file(image);
        else board.load_raw_file(load, image);
        // Comes after loading so that --entry overrides both the load address and the ELF entry.
        if (have_entry) start = entry;
        options.pc = start;
        if (use_monitor) {
            monitor.a = options.a;
            options.pc = 0x80001000;
            // Written after the image, so an image that also occupies the stub's addresses would
            // lose those bytes. The run then begins in the stub, which jumps to `start`.
            board::write_boot_monitor_stub(board, options.pc, monitor, start);
        }

        const board::RunResult r = board.run(options);
        // Written by length, since the guest may send zero bytes that would end a C string. The
        // output appears only once the run has ended.
        std::fwrite(board.serial().data(), 1, board.serial().size(), stdout);
        if (!quiet) {
            std::printf("\n---- stop: %s at pc 0x%08x", board::to_string(r.stop), r.pc);
            if (r.stop == board::StopKind::fault) std::printf(" (%s, address 0x%08x)", r.fault.c_str(), r.fault_address);
            std::printf("\n");
            for (unsigned i = 0; i < 32; ++i)
                std::printf("%-4s %08x%s", register_names[i], r.gpr[i], i % 8 == 7 ? "\n" : "  ");
            std::printf("hi   %08x  lo   %08x  status %08x  config3 %08x  userlocal %08x\n", r.hi, r.lo,
                        r.cp0.status, r.cp0.config3, r.cp0.user_local);
            std::printf("instructions %" PRIu64 " in %.3f s (%.1f M/s)\n", r.instructions, r.seconds,
                        r.seconds > 0 ? double(r.instructions) / r.seconds / 1e6 : 0.0);
            std::printf("cache ops %zu, syncs %zu, mtc0 %zu, UART accesses %zu, serial bytes %zu\n",
                        r.cache_ops.size(), r.syncs.size(), r.mtc0s.size(), board.uart_log().size(),
                        board.serial().size());
            if (options.stack_top)
                std::printf("stack used %u bytes (lowest changed 0x%08x)\n", r.stack_used, r.stack_lowest);
            if (records) {
                for (const board::Mtc0Record& m : r.mtc0s)
                    std::printf("mtc0  pc 0x%08x  register %u select %u  value 0x%08x\n", m.pc, m.reg, m.select,
                                m.value);
                for (size_t i = 0; i < r.cache_ops.size(); ++i) {
                    // With more than eight operations, the first and last four are shown. For 20,
                    // indices 0 to 3 are printed, then "12 more", and `i` jumps to 16, which this
                    // same pass prints.
                    if (i == 4 && r.cache_ops.size() > 8) {
                        std::printf("cache ... %zu more ...\n", r.cache_ops.size() - 8);
                        i = r.cache_ops.size() - 4;
                    }
                    const board::CacheOp& c = r.cache_ops[i];
                    std::printf("cache pc 0x%08x  op 0x%02x  address 0x%08x\n", c.pc, c.op, c.address);
                }
                for (const board::SyncRecord& y : r.syncs)
                    std::printf("sync  pc 0x%08x  stype %u  after %zu cache operations\n", y.pc, y.stype,
                                y.cache_ops_before);
            }
        }
        // --quiet doesn't affect the exit status, so scripts can still tell the stops apart.
        switch (r.stop) {
        case board::StopKind::halt: return 0;
        case board::StopKind::address_reached: return 10;
        case board::StopKind::budget: return 11;
        case board::StopKind::time_limit: return 12;
        case board::StopKind::fault: return 13;
        }
    } catch (const board::Error& e) {
        std::fprintf(stderr, "board-run: %s\n", e.what());
        return 2;
    }
    return 2;
}
