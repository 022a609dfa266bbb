// board-run: boot an image on the emulated board as the boot monitor would, print
// what the serial line carried, then how the run stopped and the registers.
//
// Exit status: 0 halt, 10 stop address reached, 11 budget spent, 12 time limit,
// 13 fault, 2 refused before the run: bad usage (with the reason), an image that
// cannot be loaded, or a failure of the host (a memory failure, say).
#include "board.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace {

// Turns the command line into a Config, RunOptions and BootMonitorState, then makes a single run
// on one Board and reports it. Options are parsed first and checked against each other only
// afterwards, so they may come in any order. The board is built next, because the stack range can
// only be checked against real RAM, then the image is loaded, and the optional stub comes last,
// since it needs the start address that loading returns. Bad arguments leave through usage(), host
// failures through the exceptions main catches, and both give status 2, apart from the statuses
// that tell how the guest stopped.
const char* const usage_text =
    "usage: board-run [options] IMAGE\n"
    "  IMAGE is loaded raw at --load, or by its loadable segments when it is an ELF file;\n"
    "  it may hold at most the RAM's size\n"
    "  --load ADDR          raw load address (default 0x80060000)\n"
    "  --entry ADDR         start address (default: the load address, or the ELF entry)\n"
    "  --a0 .. --a3 VALUE   argument registers handed to the image\n"
    "  --ram MIB            RAM size in MiB, 1 to 512 (default 64)\n"
    "  --uart MODE          ready | busy:N (busy for N status reads per byte) | never\n"
    "  --stop ADDR          stop when execution reaches ADDR\n"
    "  --after BEGIN:END    ...only once code in [BEGIN, END) has run (BEGIN below END)\n"
    "  --budget N           instruction budget (default 4000000000)\n"
    "  --time SECONDS       wall-time limit, above 0 and at most 1000000 (default 120)\n"
    "  --paint WORD         fill RAM with WORD before loading\n"
    "  --stack-top ADDR     report stack use below ADDR (with --paint; --stack-size, default 8192;\n"
    "                       both multiples of 4, the range in RAM)\n"
    "  --status/--config/--cause/--watchlo/--watchhi VALUE\n"
    "                       start through a boot monitor stub at 0x80001000 that sets these\n"
    "  --records            list the mtc0 and sync instructions and the first and last cache operations\n"
    "  --quiet              print the serial output only\n"
    "  ADDR, VALUE, WORD, N and MIB are decimal or 0x hexadecimal; all but N fit in 32 bits\n";

// Does not return, so callers may go on as if their check had passed. The reason is printed
// through %s, so a percent sign in an argument is plain text. It ends the process with std::exit,
// which does not unwind: the handlers in main never see it, and a Board already built there is not
// destroyed.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "board-run: %s\n%s", why.c_str(), usage_text);
    std::exit(2);
}

// A decimal or 0x hexadecimal number from `min` to `max`, nothing before or after it
// (no sign, no white space: strtoull would take "-1" as the largest number).
uint64_t number(const std::string& option, const char* text, uint64_t min, uint64_t max) {
    // Stays null when strtoull is not called, which is how text that does not start with a digit,
    // the empty string included, is refused below.
    char* end = nullptr;
    // strtoull sets errno only on failure, so an old ERANGE must be cleared first.
    errno = 0;
    const unsigned long long value = *text >= '0' && *text <= '9' ? std::strtoull(text, &end, 0) : 0;
    // A nonzero *end means characters were left over, as in "12k". ERANGE has to be tested by
    // itself: on overflow strtoull returns its largest value, which passes the range test when max
    // is UINT64_MAX.
    if (!end || *end || errno == ERANGE || value < min || value > max) {
        // Names the two full ranges by width; other limits are spelled out, so --ram 0 is answered
        // with "a number from 1 to 512".
        const std::string what = min == 0 && max == UINT32_MAX   ? "a 32-bit number"
                                 : min == 0 && max == UINT64_MAX ? "a 64-bit number"
                                 : "a number from " + std::to_string(min) + " to " + std::to_string(max);
        usage(option + " takes " + what + " (decimal or 0x hexadecimal), not '" + text + "'");
    }
    return value;
}

std::string hex(uint32_t value) {
    // Needs 11 bytes: "0x", eight digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

uint32_t number32(const std::string& option, const char* text) { return uint32_t(number(option, text, 0, UINT32_MAX)); }

// Parses a wall-time limit within what Board::run accepts, so a bad value is refused here with the
// option's name and not later by an Error.
double seconds(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    // strtod also accepts "inf" and "nan", which isfinite turns away; "1e999" overflows and sets
    // ERANGE. end == text means no number was found, as with an empty argument.
    if (end == text || *end || errno == ERANGE || !std::isfinite(value) || !(value > 0) ||
        value > board::max_time_limit_seconds)
        usage(option + " takes seconds above 0 and at most " +
              std::to_string(uint64_t(board::max_time_limit_seconds)) + ", not '" + text + "'");
    return value;
}

// Indexed by register number, in step with RunResult::gpr: entry 29 is "sp". The order must not
// change.
const char* const register_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                        "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                        "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

}  // namespace

int main(int argc, char** argv) {
    board::Config config;
    board::RunOptions options;
    board::BootMonitorState monitor;
    bool use_monitor = false;
    uint32_t load = 0x80060000;
    // A separate flag, because 0 is a valid --entry value and cannot stand for "not given".
    bool have_entry = false;
    uint32_t entry = 0;
    const char* image = nullptr;
    bool quiet = false;
    bool records = false;
    // stack_size has a default, so its value alone cannot show whether --stack-size was given.
    bool have_stack_size = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i onto it, so the loop's own increment then steps past
        // it. Call it exactly once per option that has a value. The argument is taken even if it
        // looks like an option: "--load --stop" hands "--stop" to number32, which refuses it.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        // The first matching branch wins, so the catch-all for unknown options has to stay below
        // every known one. --ram is limited before its shift: 512 << 20 is 0x20000000, which still
        // fits in 32 bits.
        if (arg == "--load") load = number32(arg, value());
        else if (arg == "--entry") { entry = number32(arg, value()); have_entry = true; }
        else if (arg.size() == 4 && arg.compare(0, 3, "--a") == 0 && arg[3] >= '0' && arg[3] <= '3')
            options.a[arg[3] - '0'] = number32(arg, value());
        else if (arg == "--ram")
            config.ram_size = uint32_t(number(arg, value(), 1, board::max_ram_size >> 20) << 20);
        else if (arg == "--uart") {
            const std::string mode = value();
            if (mode == "ready") config.uart_mode = board::UartMode::always_ready;
            else if (mode == "never") config.uart_mode = board::UartMode::never_ready;
            else if (mode.compare(0, 5, "busy:") == 0) {
                config.uart_mode = board::UartMode::ready_after_polls;
                // Skips the five characters of "busy:". With nothing after them this points at the
                // terminator, which number() refuses.
                config.uart_busy_reads = number32("--uart busy:N", mode.c_str() + 5);
            } else usage("--uart takes ready, busy:N or never, not '" + mode + "'");
        } else if (arg == "--stop") options.stop_address = number32(arg, value());
        else if (arg == "--after") {
            const std::string range = value();
            const size_t colon = range.find(':');
            if (colon == std::string::npos) usage("--after takes BEGIN:END, not '" + range + "'");
            // The temporary string lives until the end of the statement, long enough for number32
            // to parse it. An empty half is refused there, and so is a second colon: "1:2:3"
            // leaves "2:3" as the end.
            const uint32_t begin = number32("--after BEGIN", range.substr(0, colon).c_str());
            const uint32_t end = number32("--after END", range.substr(colon + 1).c_str());
            // An empty range contains no address, so the condition on the stop could never be met.
            if (begin >= end) usage("--after needs BEGIN below END, not '" + range + "'");
            options.stop_after_range = board::AddressRange{begin, end};
        } else if (arg == "--budget") options.instruction_budget = number(arg, value(), 0, UINT64_MAX);
        else if (arg == "--time") options.time_limit_seconds = seconds(arg, value());
        else if (arg == "--paint") config.paint_pattern = number32(arg, value());
        else if (arg == "--stack-top") options.stack_top = number32(arg, value());
        else if (arg == "--stack-size") {
            options.stack_size = uint32_t(number(arg, value(), 4, UINT32_MAX));
            have_stack_size = true;
        }
        else if (arg == "--status") { monitor.status = number32(arg, value()); use_monitor = true; }
        else if (arg == "--config") { monitor.config = number32(arg, value()); use_monitor = true; }
        else if (arg == "--cause") { monitor.cause = number32(arg, value()); use_monitor = true; }
        else if (arg == "--watchlo") { monitor.watch_lo = number32(arg, value()); use_monitor = true; }
        else if (arg == "--watchhi") { monitor.watch_hi = number32(arg, value()); use_monitor = true; }
        else if (arg == "--quiet") quiet = true;
        else if (arg == "--records") records = true;
        else if (arg == "--help" || arg == "-h") { std::fputs(usage_text, stdout); return 0; }
        else if (!arg.empty() && arg[0] == '-') usage("unknown option " + arg);
        else if (image) usage("more than one image: " + std::string(image) + " and " + arg);
        else image = argv[i];
    }
    if (!image) usage("no image");
    // The range only qualifies stop_address and ends no run by itself.
    if (options.stop_after_range && !options.stop_address) usage("--after needs --stop");
    if (have_stack_size && !options.stack_top) usage("--stack-size needs --stack-top");
    if (options.stack_top) {
        // Depth is measured as the lowest word that no longer holds the pattern, so without paint
        // there is nothing to compare with.
        if (!config.paint_pattern) usage("--stack-top needs --paint: the stack use is found by the paint");
        // run() would round both down to a multiple of 4; refusing them here keeps the reported
        // range the one that was asked for.
        if (*options.stack_top % 4 || options.stack_size % 4)
            usage("--stack-top and --stack-size must be multiples of 4");
    }

    try {
        board::Board board(config);
        if (options.stack_top) {
            const uint32_t top = *options.stack_top, size = options.stack_size;
            // size > top is tested first so that top - size cannot wrap below zero. With top
            // 0x80002000 and size 8192 the range starts at 0x80000000, the first byte of RAM in
            // kseg0.
            if (size > top || !board.ram_holds(top - size, size))
                usage("--stack-top " + hex(top) + " with --stack-size " + std::to_string(size) +
                      ": the stack from " + hex(top - size) + " is not all RAM (" +
                      std::to_string(config.ram_size >> 20) + " MiB from " + hex(board::kseg0_base) + ")");
        }
        // Gives the ELF entry point, or the load address for a raw file; --entry overrides either.
        uint32_t start = board.load_file(load, image);
        if (have_entry) start = entry;
        options.pc = start;
        if (use_monitor) {
            // The stub loads a0 to a3 itself, so the --aN values must be passed to it as well.
            monitor.a = options.a;
            // The run now begins in the stub, which jumps on to start.
            options.pc = 0x80001000;
            board::write_boot_monitor_stub(board, options.pc, monitor, start);
        }

        const board::RunResult r = board.run(options);
        // fwrite with a length, because the guest may send zero bytes, at which a %s would stop.
        // This is printed under --quiet too.
        std::fwrite(board.serial().data(), 1, board.serial().size(), stdout);
        if (!quiet) {
            // The leading newline keeps the report off the last serial line, which may lack one of
            // its own.
            std::printf("\n---- stop: %s at pc 0x%08x", board::to_string(r.stop), r.pc);
            if (r.stop == board::StopKind::fault) std::printf(" (%s, address 0x%08x)", r.fault.c_str(), r.fault_address);
            std::printf("\n");
            for (unsigned i = 0; i < 32; ++i)
                std::printf("%-4s %08x%s", register_names[i], r.gpr[i], i % 8 == 7 ? "\n" : "  ");
            std::printf("hi   %08x  lo   %08x  status %08x  config3 %08x  userlocal %08x\n", r.hi, r.lo,
                        r.cp0.status, r.cp0.config3, r.cp0.user_local);
            // The rate is given as 0.0 when no time was measured, which avoids a division by zero.
            // As an example, 50000000 instructions in 0.5 s print as 100.0 M/s.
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
                    // Long lists show the first four and last four. With 20 operations, 0 to 3 are
                    // printed, then "12 more", and i jumps to 16. Up to 8 are listed whole; with
                    // 9, just number 4 is left out.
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
        // Also reached with --quiet, so a script can tell from the status how the run ended.
        switch (r.stop) {
        case board::StopKind::halt: return 0;
        case board::StopKind::address_reached: return 10;
        case board::StopKind::budget: return 11;
        case board::StopKind::time_limit: return 12;
        case board::StopKind::fault: return 13;
        }
    } catch (const board::Error& e) {
        // Error and bad_alloc both derive from std::exception, so their handlers must come before
        // the general one.
        std::fprintf(stderr, "board-run: %s\n", e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        // Memory can run out while the board is built or while a run records; run() raises the
        // latter again in this thread of calls, so both arrive here.
        std::fprintf(stderr, "board-run: memory failure: the host has not enough memory for the board and its records\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board-run: failed: %s\n", e.what());
        return 2;
    }
    // Reached only if the stop kind matches none of the cases above.
    return 2;
}
