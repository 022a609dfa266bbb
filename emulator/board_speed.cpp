// board-speed: how fast the board runs guest code, in guest instructions per
// second, on four kinds of code: a register loop, a word-by-word memory copy (as
// the loader's relocation), calls that cross a page boundary on every call (the
// case where the code-scan check runs most often) and a loop of cache operations
// (where a recording hook fires on every other instruction). Prints one line each.
#include "board.h"
#include "guest_code.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace board;
using namespace board::mips;

void report(const char* name, Board& board, uint32_t pc) {
    RunOptions options;
    options.pc = pc;
    options.time_limit_seconds = 600;
    const RunResult r = board.run(options);
    std::printf("%-34s %12llu instructions  %7.3f s  %7.1f M instructions/s  (%s; %zu cache ops)\n", name,
                static_cast<unsigned long long>(r.instructions), r.seconds,
                double(r.instructions) / r.seconds / 1e6, to_string(r.stop), r.cache_ops.size());
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t scale = argc > 1 ? uint32_t(std::atoi(argv[1])) : 1;
    const uint32_t image = 0x80060000;
    {
        // 100M rounds of: two adds, the count, bne and its delay slot (5 instructions).
        Board board;
        Code c{board, image};
        c << li(reg::t0, 100'000'000 * scale) << nop() << nop();
        c << addiu(reg::t1, reg::t1, 3) << addu(reg::t2, reg::t2, reg::t1) << addiu(reg::t0, reg::t0, -1)
          << bne(reg::t0, reg::zero, -4) << nop() << halt() << nop();
        report("register loop", board, image);
    }
    {
        // Copy 16 MiB word by word, 8 times (5 instructions per word).
        Board board;
        Code c{board, image};
        c << li(reg::s0, 8 * scale);
        c << li(reg::t4, 0x80100000) << li(reg::t5, 0x81100000) << li(reg::t6, 0x81100000);  // outer
        c << lw(reg::t7, 0, reg::t4) << sw(reg::t7, 0x0000, reg::t6) << addiu(reg::t4, reg::t4, 4)
          << bne(reg::t4, reg::t5, -4) << addiu(reg::t6, reg::t6, 4);
        c << addiu(reg::s0, reg::s0, -1) << bne(reg::s0, reg::zero, -13) << nop() << halt() << nop();
        report("memory copy (word loop)", board, image);
    }
    {
        // A loop in one page calling a routine in the next page: every call and
        // return enters another page (6 instructions per round).
        Board board;
        const uint32_t routine = image + 0x1000;
        Code r{board, routine};
        r << jr(reg::ra) << addiu(reg::t1, reg::t1, 1);
        Code c{board, image + 0xF00};
        c << li(reg::t0, 50'000'000 * scale) << li(reg::t9, routine);
        c << jalr(reg::t9) << nop() << addiu(reg::t0, reg::t0, -1) << bne(reg::t0, reg::zero, -4) << nop()
          << halt() << nop();
        report("calls across a page boundary", board, image + 0xF00);
    }
    {
        // 4M lines: cache 0x15, cache 0x10, as the loader's flush (6 instructions
        // per line, two recorded).
        Board board;
        Code c{board, image};
        c << li(reg::t0, 0x80000000) << li(reg::t1, 0x80000000 + 4'000'000u * 32 * scale);
        c << beq(reg::t0, reg::t1, 5) << nop() << cache(cache_op::hit_writeback_invalidate_d, 0, reg::t0)
          << cache(cache_op::hit_invalidate_i, 0, reg::t0) << b(-5) << addiu(reg::t0, reg::t0, 32);
        c << halt() << nop();
        report("cache operations (recorded)", board, image);
    }
    return 0;
}
