// A software board for the loader's tests: a big-endian MIPS32 24Kc core on the
// Unicorn engine, RAM in kseg0, the 16550-style UART's two registers, loading as the
// boot monitor does, and runs that end at a halt, at an address, at a budget or at a
// fault, with a record of what the code did to the UART, the caches and coprocessor 0.
//
// Host only. Errors of the host side (a bad ELF file, an address outside RAM, an
// engine that cannot start) throw board::Error; what the guest does never throws, it
// ends the run with a stop.
//
// Address conventions: every guest address is a 32-bit virtual address. RAM is
// reachable through kseg0 (0x80000000 + offset) and kseg1 (0xA0000000 + offset); the
// host accessors accept both, and physical addresses below the RAM size as well.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- memory map -----------------------------------------------------------------
constexpr uint32_t kseg0_base = 0x80000000;
constexpr uint32_t kseg1_base = 0xA0000000;
constexpr uint32_t default_ram_size = 64u << 20;

// UART: registers one every 4 bytes from physical 0x18020000, used through kseg1.
constexpr uint32_t uart_physical_base = 0x18020000;
constexpr uint32_t uart_transmit_holding = 0xB8020000;  // write: low 8 bits = byte sent
constexpr uint32_t uart_line_status = 0xB8020014;       // read: bit 0x20 = holding empty
constexpr uint32_t uart_page_size = 0x1000;             // the whole page is decoded
constexpr uint32_t line_status_holding_empty = 0x20;
// Values the line status register reads: idle (holding register and transmitter
// empty, as a 16550 reads when nothing is queued) and busy (every bit but 0x20).
constexpr uint32_t line_status_ready = 0x60;
constexpr uint32_t line_status_busy = 0xDF;

// ---- configuration ----------------------------------------------------------------
enum class UartMode {
    always_ready,       // every status read shows 0x20
    ready_after_polls,  // busy for uart_busy_reads status reads at reset and after each write
    never_ready,        // no status read ever shows 0x20; writes are still recorded
};

// RAM from physical 0: a nonzero multiple of 4 KiB, at most all of kseg0 (512 MiB).
// RAM that reaches the UART's page (more than 384 MiB + 128 KiB) runs around it: the
// page's 4 KiB at physical 0x18020000 are the UART, in every window, and not RAM.
constexpr uint32_t max_ram_size = 0x20000000;

struct Config {
    uint32_t ram_size = default_ram_size;  // see max_ram_size
    UartMode uart_mode = UartMode::always_ready;
    uint32_t uart_busy_reads = 0;           // N for ready_after_polls
    // Fill all of RAM with this big-endian 32-bit word before anything is loaded
    // (stack depth measurement, checks that bytes keep their earlier contents).
    std::optional<uint32_t> paint_pattern;
};

// ---- records ----------------------------------------------------------------------
struct UartAccess {
    bool write;        // false: read
    uint32_t address;  // 0xB8020000 + offset in the UART's page (the engine passes
                       // the offset only, so an access through another window
                       // shows under the same kseg1 address)
    uint32_t value;    // value written, or value the read returned
    uint32_t size;     // bytes: 4 for a word access; anything else is a fault of the guest
};

struct CacheOp {
    uint32_t op;       // the instruction's 5-bit op field (cache type in bits 1..0)
    uint32_t address;  // effective address: base register + offset
    uint32_t pc;
};

struct SyncRecord {
    uint32_t pc;
    uint32_t stype;            // the instruction's stype field (0 for a plain sync)
    size_t cache_ops_before;   // how many cache operations had been recorded before it
};

// Count and Compare read 0 in this engine whatever is written to them, so their
// writes can only be seen here.
struct Mtc0Record {
    uint32_t reg;     // rd field: coprocessor-0 register number
    uint32_t select;  // sel field
    uint32_t value;   // value of rt when the instruction ran
    uint32_t pc;
};

// Coprocessor-0 registers that Unicorn's host interface exposes.
struct Cp0 {
    uint32_t status;
    uint32_t config3;
    uint32_t user_local;
};

// ---- runs -------------------------------------------------------------------------
struct AddressRange {
    uint32_t begin;  // first byte
    uint32_t end;    // byte after the last
    bool contains(uint32_t address) const { return address >= begin && address < end; }
};

struct RunOptions {
    uint32_t pc = 0x80060000;
    std::array<uint32_t, 4> a{};  // a0..a3
    std::optional<uint32_t> sp;   // stack pointer, left as it is when not given

    // Stop when execution reaches this address (before the instruction there runs)...
    std::optional<uint32_t> stop_address;
    // ...but only once some instruction inside this range has run. Lets "the kernel
    // entry reached after the loader ran at its link address" be told from the first
    // instruction of the image at the same address.
    std::optional<AddressRange> stop_after_range;

    // At most this many instructions run; the run stops before the block that
    // would pass it (so the stop falls on a block boundary, from which a later
    // run can resume).
    uint64_t instruction_budget = 4'000'000'000ull;
    double time_limit_seconds = 120.0;  // 0 .. max_time_limit_seconds

    // Stack depth: with RAM painted, the lowest word in [stack_top - stack_size,
    // stack_top) that no longer holds the pattern gives the deepest use. Both are
    // taken down to a multiple of 4; the range must lie in RAM.
    std::optional<uint32_t> stack_top;
    uint32_t stack_size = 8 * 1024;
};

// The longest time limit a run takes: far beyond any run, and well inside the
// engine's 64-bit count of microseconds.
constexpr double max_time_limit_seconds = 1e6;

enum class StopKind {
    halt,             // reached a branch to itself (b . / beq r,r,-1 / j .)
    address_reached,  // reached stop_address with its condition met
    budget,           // instruction_budget spent
    time_limit,       // time_limit_seconds passed
    fault,            // unmapped access, invalid instruction, exception, bad UART access
};

const char* to_string(StopKind kind);

struct RunResult {
    StopKind stop = StopKind::fault;
    // Where the run stopped: for halt and address_reached the instruction's address
    // (not executed yet), for budget the start of the block that was not entered,
    // for a fault the engine's PC after a bad memory access (the start of the
    // faulting block or the instruction itself) or the start of the block in which
    // an exception was raised.
    uint32_t pc = 0;
    std::string fault;           // what went wrong, for StopKind::fault
    uint32_t fault_address = 0;  // the memory address of a bad access, else as pc
    std::array<uint32_t, 32> gpr{};
    uint32_t hi = 0, lo = 0;
    Cp0 cp0{};
    // Instructions run: counted per block entered, less the part of the last block
    // from a halt or stop address on; exact for code that runs to a stop, a block
    // too many when an exception or a bad access cut a block short.
    uint64_t instructions = 0;
    std::vector<CacheOp> cache_ops;
    std::vector<SyncRecord> syncs;
    std::vector<Mtc0Record> mtc0s;
    // With RunOptions::stack_top: bytes of stack used (0 = none), and the lowest
    // changed address (stack_top when none changed).
    uint32_t stack_used = 0;
    uint32_t stack_lowest = 0;
    bool entered_range = false;  // stop_after_range was entered during the run
    double seconds = 0;          // wall time of the run
};

// ---- the board ----------------------------------------------------------------------
class Board {
public:
    explicit Board(const Config& config = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const Config& config() const;

    // Guest memory, directly: `ram()` is RAM offset 0 (physical 0, kseg0 0x80000000).
    uint8_t* ram();
    uint32_t ram_size() const;
    // Host pointer for a guest address range inside RAM; throws Error if outside (or
    // on the UART's page).
    uint8_t* host_pointer(uint32_t address, uint32_t length = 1);
    bool ram_holds(uint32_t address, uint32_t length) const;  // host_pointer would succeed
    void write(uint32_t address, const void* data, uint32_t length);
    void read(uint32_t address, void* data, uint32_t length) const;
    uint32_t read_word(uint32_t address) const;        // big-endian
    void write_word(uint32_t address, uint32_t value);  // big-endian
    // Fill [address, address + length) with a big-endian 32-bit pattern (word aligned).
    void paint(uint32_t address, uint32_t length, uint32_t pattern);

    // Loading as a boot monitor does. A file is read to at most the RAM's size (a
    // longer one, a directory or one that cannot be read throws Error, and an endless
    // input is read no further than that).
    void load_raw(uint32_t address, const std::vector<uint8_t>& bytes);
    void load_raw_file(uint32_t address, const std::string& path);
    // 32-bit big-endian MIPS ELF: copies each PT_LOAD segment to its physical address
    // (p_paddr, a kseg0/kseg1 address or physical), zero-fills p_memsz beyond p_filesz.
    // Returns the entry point. Throws Error on a file that is not such an ELF.
    uint32_t load_elf(const std::vector<uint8_t>& bytes);
    uint32_t load_elf_file(const std::string& path);
    // An ELF file (by its first four bytes) as load_elf_file does, returning its entry;
    // any other file raw at `raw_address`, which is returned. An empty file throws.
    uint32_t load_file(uint32_t raw_address, const std::string& path);

    // The UART as seen from the line, across runs.
    const std::string& serial() const;
    const std::vector<UartAccess>& uart_log() const;
    void clear_uart();  // empties serial() and uart_log(), restarts the busy count
    void set_uart_mode(UartMode mode, uint32_t busy_reads = 0);

    // Runs from options.pc until a stop. Can be called again; memory and the UART
    // record carry over, the per-run records start empty. Throws Error before any
    // instruction runs for a time limit outside 0 .. max_time_limit_seconds (or not
    // a number) and a stack range outside RAM; an exception raised while recording
    // (std::bad_alloc) ends the run and is raised again here.
    RunResult run(const RunOptions& options);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- boot monitor stub ----------------------------------------------------------------
// The state a boot monitor leaves behind, for the registers Unicorn's host interface
// cannot write. Registers left empty are not written.
struct BootMonitorState {
    std::optional<uint32_t> status;
    std::optional<uint32_t> cause;
    std::optional<uint32_t> config;
    std::optional<uint32_t> watch_lo;
    std::optional<uint32_t> watch_hi;
    std::array<uint32_t, 4> a{};  // a0..a3 handed to the image
};

// Writes guest code at `address` that sets the given coprocessor-0 registers (mtc0
// followed by ehb), loads a0..a3 and jumps to `target` through a register (t9), with
// a nop in the delay slot. Uses t0 and t9. Returns the address after the stub.
// Run it with RunOptions::pc = address; the jump leaves the stub's range behind, so
// stop_after_range can name the image.
uint32_t write_boot_monitor_stub(Board& board, uint32_t address,
                                 const BootMonitorState& state, uint32_t target);

// ---- instruction words ----------------------------------------------------------------
// MIPS32 encodings used by the stub and by tests that build tiny guest programs.
namespace mips {
namespace reg {
constexpr uint32_t zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7;
constexpr uint32_t t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15;
constexpr uint32_t s0 = 16, s1 = 17, s2 = 18, s3 = 19, t8 = 24, t9 = 25;
constexpr uint32_t sp = 29, fp = 30, ra = 31;
}  // namespace reg

// Coprocessor-0 register numbers (rd field; select 0 unless noted).
namespace cp0 {
constexpr uint32_t watch_lo = 18, watch_hi = 19, count = 9, compare = 11;
constexpr uint32_t status = 12, cause = 13, epc = 14, config = 16;  // config3: select 3
}  // namespace cp0

constexpr uint32_t nop() { return 0; }
constexpr uint32_t ehb() { return 0x000000C0; }  // sll $0,$0,3
// sync (named apart from ::sync of the host C library)
constexpr uint32_t sync_barrier(uint32_t stype = 0) { return (stype & 31) << 6 | 0x0F; }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return 0x0Fu << 26 | rt << 16 | (imm & 0xFFFF); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) {
    return 0x0Du << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) {
    return 0x09u << 26 | rs << 21 | rt << 16 | (uint32_t(imm) & 0xFFFF);
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21; }
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) {
    return 0x23u << 26 | base << 21 | rt << 16 | (uint32_t(offset) & 0xFFFF);
}
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) {
    return 0x2Bu << 26 | base << 21 | rt << 16 | (uint32_t(offset) & 0xFFFF);
}
constexpr uint32_t sb(uint32_t rt, int32_t offset, uint32_t base) {
    return 0x28u << 26 | base << 21 | rt << 16 | (uint32_t(offset) & 0xFFFF);
}
constexpr uint32_t lbu(uint32_t rt, int32_t offset, uint32_t base) {
    return 0x24u << 26 | base << 21 | rt << 16 | (uint32_t(offset) & 0xFFFF);
}
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) {
    return 0x0Cu << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// Branches: `offset` counts instructions from the delay slot (as the hardware does).
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t offset) {
    return 0x04u << 26 | rs << 21 | rt << 16 | (uint32_t(offset) & 0xFFFF);
}
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t offset) {
    return 0x05u << 26 | rs << 21 | rt << 16 | (uint32_t(offset) & 0xFFFF);
}
constexpr uint32_t b(int32_t offset) { return beq(reg::zero, reg::zero, offset); }
constexpr uint32_t halt() { return b(-1); }  // b . : 0x1000FFFF
constexpr uint32_t jr(uint32_t rs) { return rs << 21 | 0x08; }
constexpr uint32_t jalr(uint32_t rs, uint32_t rd = reg::ra) { return rs << 21 | rd << 11 | 0x09; }
constexpr uint32_t j(uint32_t target) { return 0x02u << 26 | (target >> 2 & 0x03FFFFFF); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd, uint32_t select = 0) {
    return 0x10u << 26 | 0x04u << 21 | rt << 16 | rd << 11 | (select & 7);
}
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd, uint32_t select = 0) {
    return 0x10u << 26 | 0x00u << 21 | rt << 16 | rd << 11 | (select & 7);
}
constexpr uint32_t cache(uint32_t op, int32_t offset, uint32_t base) {
    return 0x2Fu << 26 | base << 21 | (op & 31) << 16 | (uint32_t(offset) & 0xFFFF);
}
// Cache operation codes (op field).
namespace cache_op {
constexpr uint32_t index_invalidate_i = 0x00, index_writeback_invalidate_d = 0x01;
constexpr uint32_t hit_invalidate_i = 0x10, hit_invalidate_d = 0x11;
constexpr uint32_t hit_writeback_invalidate_d = 0x15, hit_writeback_d = 0x19;
}  // namespace cache_op

// Loads a full 32-bit constant into rt: lui + ori (two words).
std::array<uint32_t, 2> li(uint32_t rt, uint32_t value);

}  // namespace mips
}  // namespace board
