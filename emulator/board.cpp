// The board on Unicorn. How a run stays cheap:
//  - one block hook counts instructions (block size / 4), checks the budget and the
//    "entered the range" condition;
//  - code hooks sit only on the addresses of the instructions worth recording
//    (cache, sync, mtc0, a branch to itself), found by scanning each page of code.
//    A page is scanned when a block is translated in it and its bytes differ from
//    those of its last scan: code only runs after it has been translated, and the
//    engine drops the translations of a page that is written, so code copied or
//    decoded at run time is always translated, and scanned, before it runs. The
//    translation hook (UC_HOOK_EDGE_GENERATED) reports every translation but that of
//    the first block of a start, which the block hook checks itself.
//  - A hook placed after a block was translated only takes effect once that block
//    is translated again, so a scan that adds hooks drops the page's translations
//    and resumes the run at the block, before it has executed.
//  - every hook callback checks the instruction word at its address before it
//    records anything, so hooks left on addresses whose code has since changed are
//    harmless.
// Measured with Unicorn 2.0.1 (board-speed): register code runs at about 350
// million instructions a second; every guest store costs about 200 ns whatever the
// hooks, because the engine checks each store for code to invalidate.
#include "board.h"

#include <unicorn/unicorn.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <unordered_map>
#include <unordered_set>

namespace board {

const char* to_string(StopKind kind) {
    switch (kind) {
    case StopKind::halt: return "halt";
    case StopKind::address_reached: return "address reached";
    case StopKind::budget: return "budget spent";
    case StopKind::time_limit: return "time limit";
    case StopKind::fault: return "fault";
    }
    return "?";
}

namespace mips {
std::array<uint32_t, 2> li(uint32_t rt, uint32_t value) {
    return {lui(rt, value >> 16), ori(rt, rt, value & 0xFFFF)};
}
}  // namespace mips

namespace {

constexpr uint32_t page_size = 0x1000;
constexpr uint32_t window_mask = 0x1FFFFFFF;  // kseg0/kseg1 address -> physical

uint32_t load_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
void fill_words(uint8_t* p, uint32_t length, uint32_t pattern) {
    uint8_t word[4];
    store_be32(word, pattern);
    for (uint32_t i = 0; i + 4 <= length; i += 4) std::memcpy(p + i, word, 4);
}

// What an instruction word is to the recorder.
enum class Kind { none, cache, sync, mtc0, branch_to_self };

Kind classify(uint32_t word, uint32_t address) {
    const uint32_t opcode = word >> 26;
    if (opcode == 0x2F) return Kind::cache;
    if ((word & 0xFFFFF83F) == 0x0000000F) return Kind::sync;
    if ((word & 0xFFE007F8) == 0x40800000) return Kind::mtc0;
    // beq rs, rs, -1: a branch to itself whatever the register.
    if (opcode == 0x04 && ((word >> 21) & 31) == ((word >> 16) & 31) && (word & 0xFFFF) == 0xFFFF)
        return Kind::branch_to_self;
    // j to its own address.
    if (opcode == 0x02 && (((address + 4) & 0xF0000000) | (word & 0x03FFFFFF) << 2) == address)
        return Kind::branch_to_self;
    return Kind::none;
}

uint32_t fetch_register(uc_engine* uc, uint32_t number) {
    uint32_t value = 0;
    uc_reg_read(uc, UC_MIPS_REG_0 + int(number), &value);
    return value;
}

}  // namespace

struct Board::Impl {
    Config config;
    uc_engine* uc = nullptr;
    uint8_t* ram = nullptr;

    // Released here rather than by ~Board, so that a constructor that throws half-way
    // releases what it had acquired.
    ~Impl() {
        if (uc) uc_close(uc);
        if (ram) munmap(ram, config.ram_size);
    }

    // An exception raised inside a hook (a memory failure, say) must not unwind
    // through the engine's C code: the hook keeps it here and stops the run, and
    // run() raises it again once the engine has returned.
    std::exception_ptr hook_failure;
    template <typename Body>
    void guarded(Body&& body) {
        try {
            body();
        } catch (...) {
            if (!hook_failure) hook_failure = std::current_exception();
            stopped = true;
            uc_emu_stop(uc);
        }
    }

    // RAM larger than the UART's physical address runs around the UART's page: those
    // bytes of the host buffer are not RAM.
    bool covers_uart(uint64_t physical, uint32_t length) const {
        return physical < uint64_t(uart_physical_base) + uart_page_size &&
               physical + length > uart_physical_base && config.ram_size > uart_physical_base;
    }

    // UART
    UartMode uart_mode;
    uint32_t uart_busy_reads;
    uint32_t busy_left = 0;  // status reads still to show busy
    std::string serial;
    std::vector<UartAccess> uart_log;

    // Code scan: per virtual page, the bytes it held when it was scanned.
    std::unordered_map<uint32_t, std::vector<uint8_t>> scanned;
    std::unordered_set<uint32_t> hooked;  // addresses with a recording hook
    std::vector<uint32_t> pages_to_flush;

    // The run in progress.
    const RunOptions* options = nullptr;
    RunResult* result = nullptr;
    bool has_run = false;       // translations may exist
    bool stopped = false;       // a hook decided the stop
    bool restart = false;       // a scan asked for the run to resume at restart_pc
    uint32_t restart_pc = 0;
    uint64_t instructions = 0;
    bool entered_range = false;
    // The block that first entered stop_after_range, by its serial number, and the
    // first address of it inside the range: until an instruction from there on has
    // run, the range counts as not entered yet.
    uint64_t block_serial = 0;
    uint64_t range_entry_serial = 0;
    uint32_t range_entry_first = 0;
    uc_hook stop_hook = 0;
    bool have_stop_hook = false;
    // Memory fault seen by the unmapped-access hook.
    bool memory_fault = false;
    uint32_t memory_fault_address = 0;
    int memory_fault_type = 0;

    uint8_t* host(uint32_t address, uint32_t length) {
        uint32_t physical = address;
        if (address >= kseg0_base && address < kseg1_base + 0x20000000) physical = address & window_mask;
        if (uint64_t(physical) + length > config.ram_size)
            throw Error("address outside RAM: " + hex(address));
        if (covers_uart(physical, length))
            throw Error("address range from " + hex(address) + " covers the UART's page at physical " +
                        hex(uart_physical_base) + ", which is not RAM");
        return ram + physical;
    }
    // For hooks: nullptr instead of throwing.
    const uint8_t* host_or_null(uint32_t address) {
        uint32_t physical = address;
        if (address >= kseg0_base && address < kseg1_base + 0x20000000) physical = address & window_mask;
        else return nullptr;
        if (uint64_t(physical) + 4 > config.ram_size || covers_uart(physical, 4)) return nullptr;
        return ram + physical;
    }

    void stop(StopKind kind, uint32_t pc) {
        if (stopped) return;
        stopped = true;
        result->stop = kind;
        result->pc = pc;
        uc_emu_stop(uc);
    }
    void stop_fault(const std::string& what, uint32_t pc, uint32_t address) {
        if (stopped) return;
        result->fault = what;
        result->fault_address = address;
        stop(StopKind::fault, pc);
    }

    // ---- UART ----
    static uint64_t uart_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
        auto* self = static_cast<Impl*>(user);
        uint32_t value = 0;
        const uint32_t address = uart_transmit_holding + uint32_t(offset);
        if (address == uart_line_status) {
            bool ready = false;
            switch (self->uart_mode) {
            case UartMode::always_ready: ready = true; break;
            case UartMode::never_ready: ready = false; break;
            case UartMode::ready_after_polls:
                if (self->busy_left > 0) --self->busy_left;
                else ready = true;
                break;
            }
            value = ready ? line_status_ready : line_status_busy;
        }
        self->guarded([&] {
            self->uart_log.push_back({false, address, value, size});
            if (size != 4 || (offset & 3) != 0) self->bad_uart_access(address);
        });
        return value;
    }
    static void uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
        auto* self = static_cast<Impl*>(user);
        const uint32_t address = uart_transmit_holding + uint32_t(offset);
        self->guarded([&] {
            self->uart_log.push_back({true, address, uint32_t(value), size});
            if (size != 4 || (offset & 3) != 0) {
                self->bad_uart_access(address);
                return;
            }
            if (address == uart_transmit_holding) {
                self->serial.push_back(char(value & 0xFF));
                if (self->uart_mode == UartMode::ready_after_polls) self->busy_left = self->uart_busy_reads;
            }
        });
    }
    void bad_uart_access(uint32_t address) {
        if (!result) return;
        uint32_t pc = 0;
        uc_reg_read(uc, UC_MIPS_REG_PC, &pc);
        stop_fault("UART access that is not an aligned 32-bit word", pc, address);
    }

    // ---- code scan ----
    void add_recording_hook(uint32_t address);

    // Makes sure the hooks of the page holding `address` match its bytes. Returns
    // true if hooks were added (the page's translations must then be dropped).
    bool check_page(uint32_t page) {
        const uint8_t* bytes = host_or_null(page);
        if (!bytes) return false;
        auto it = scanned.find(page);
        if (it != scanned.end() && std::memcmp(it->second.data(), bytes, page_size) == 0) return false;
        bool added = false;
        for (uint32_t offset = 0; offset < page_size; offset += 4) {
            const uint32_t address = page + offset;
            if (classify(load_be32(bytes + offset), address) != Kind::none && !hooked.count(address)) {
                add_recording_hook(address);
                added = true;
            }
        }
        scanned[page].assign(bytes, bytes + page_size);
        return added;
    }

    // Pages with a fresh translation whose scan is to be checked, and whether the
    // next block is the first of a start (which the translation hook misses).
    std::vector<uint32_t> suspect_pages;
    bool first_block = true;
    uint32_t last_block = 0;  // start of the block entered last
    uint32_t last_block_size = 0;

    static void on_translated(uc_engine*, uc_tb* tb, uc_tb*, void* user) {
        auto* self = static_cast<Impl*>(user);
        const uint32_t first = uint32_t(tb->pc) & ~(page_size - 1);
        const uint32_t last = (uint32_t(tb->pc) + (tb->size ? tb->size - 1u : 0u)) & ~(page_size - 1);
        self->guarded([&] {
            self->suspect_pages.push_back(first);
            if (last != first) self->suspect_pages.push_back(last);
        });
    }

    // Checks the suspect pages; true if the run must resume at `address`.
    bool rescan(uint32_t address, uint32_t size) {
        if (first_block) {
            first_block = false;
            suspect_pages.push_back(address & ~(page_size - 1));
            suspect_pages.push_back((address + (size ? size - 1 : 0)) & ~(page_size - 1));
        }
        bool added = false;
        for (uint32_t page : suspect_pages) {
            if (check_page(page)) {
                pages_to_flush.push_back(page);
                added = true;
            }
        }
        suspect_pages.clear();
        if (!added) return false;
        restart = true;
        restart_pc = address;
        uc_emu_stop(uc);
        return true;
    }

    static void on_block(uc_engine*, uint64_t address64, uint32_t size, void* user) {
        auto* self = static_cast<Impl*>(user);
        const uint32_t address = uint32_t(address64);
        bool restarting = false;
        if (self->first_block || !self->suspect_pages.empty())
            self->guarded([&] { restarting = self->rescan(address, size); });
        if (restarting || self->stopped) return;
        const RunOptions& options = *self->options;
        if (self->instructions + size / 4 > options.instruction_budget) {
            self->stop(StopKind::budget, address);
            return;
        }
        self->last_block = address;
        self->last_block_size = size;
        self->instructions += size / 4;
        ++self->block_serial;
        if (!self->entered_range && options.stop_after_range) {
            const AddressRange& range = *options.stop_after_range;
            if (address < range.end && address + size > range.begin) {
                self->entered_range = true;
                self->range_entry_serial = self->block_serial;
                self->range_entry_first = address > range.begin ? address : range.begin;
            }
        }
    }

    // A stop at `address` inside the block entered last: its instructions from
    // there on did not run.
    void uncount_from(uint32_t address) {
        if (address >= last_block && address < last_block + last_block_size)
            instructions -= (last_block + last_block_size - address) / 4;
    }

    static void on_recorded(uc_engine* uc, uint64_t address64, uint32_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->guarded([&] { self->record(uc, uint32_t(address64)); });
    }
    void record(uc_engine* engine, uint32_t address) {
        if (stopped || !result) return;
        const uint8_t* bytes = host_or_null(address);
        if (!bytes) return;
        const uint32_t word = load_be32(bytes);
        RunResult& r = *result;
        switch (classify(word, address)) {
        case Kind::cache: {
            const uint32_t base = fetch_register(engine, (word >> 21) & 31);
            const int32_t offset = int16_t(word & 0xFFFF);
            r.cache_ops.push_back({(word >> 16) & 31, base + uint32_t(offset), address});
            break;
        }
        case Kind::sync:
            r.syncs.push_back({address, (word >> 6) & 31, r.cache_ops.size()});
            break;
        case Kind::mtc0:
            r.mtc0s.push_back({(word >> 11) & 31, word & 7, fetch_register(engine, (word >> 16) & 31), address});
            break;
        case Kind::branch_to_self:
            uncount_from(address);
            stop(StopKind::halt, address);
            break;
        case Kind::none:
            break;
        }
    }

    static void on_stop_address(uc_engine*, uint64_t address64, uint32_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->stopped || !self->result) return;
        const uint32_t address = uint32_t(address64);
        if (self->options->stop_after_range) {
            if (!self->entered_range) return;
            // Entered by this very block, but no instruction of the range before
            // this one has run yet.
            if (self->range_entry_serial == self->block_serial && address <= self->range_entry_first) return;
        }
        self->uncount_from(address);
        self->stop(StopKind::address_reached, uint32_t(address64));
    }

    static bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->memory_fault = true;
        self->memory_fault_address = uint32_t(address);
        self->memory_fault_type = int(type);
        return false;
    }

    // The engine's exception numbers for the MIPS core.
    static const char* exception_name(uint32_t number) {
        switch (number) {
        case 8: return "external interrupt";
        case 11: return "instruction watch";
        case 12: return "address error on load or fetch";
        case 13: return "address error on store";
        case 14: return "TLB refill";
        case 15: return "instruction bus error";
        case 17: return "syscall";
        case 18: return "break";
        case 19: return "coprocessor unusable";
        case 20: return "reserved instruction";
        case 21: return "integer overflow";
        case 22: return "trap";
        case 24: return "data watch";
        case 26: return "TLB miss on load or fetch";
        case 27: return "TLB miss on store";
        case 28: return "data bus error";
        default: return "exception";
        }
    }

    static void on_interrupt(uc_engine*, uint32_t number, void* user) {
        auto* self = static_cast<Impl*>(user);
        // Inside this hook the engine's PC no longer tells where the exception was
        // taken; the block that was running does.
        self->guarded([&] {
            self->stop_fault(std::string(exception_name(number)) + " (exception " + std::to_string(number) +
                                 ") in the block at " + hex(self->last_block),
                             self->last_block, self->last_block);
        });
    }

    static std::string hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", value);
        return text;
    }
};

void Board::Impl::add_recording_hook(uint32_t address) {
    uc_hook handle;
    uc_err err = uc_hook_add(uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::on_recorded), this,
                             address, address);
    if (err != UC_ERR_OK) throw Error(std::string("uc_hook_add: ") + uc_strerror(err));
    hooked.insert(address);
}

Board::Board(const Config& config) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.config = config;
    if (config.ram_size == 0 || config.ram_size % page_size != 0 || config.ram_size > max_ram_size)
        throw Error("RAM size must be a nonzero multiple of 4 KiB, at most 512 MiB");
    s.uart_mode = config.uart_mode;
    s.uart_busy_reads = config.uart_busy_reads;
    s.busy_left = s.uart_mode == UartMode::ready_after_polls ? s.uart_busy_reads : 0;

    void* memory = mmap(nullptr, config.ram_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw Error("cannot allocate RAM");
    s.ram = static_cast<uint8_t*>(memory);
    if (config.paint_pattern) fill_words(s.ram, config.ram_size, *config.paint_pattern);

    uc_err err = uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &s.uc);
    if (err != UC_ERR_OK) throw Error(std::string("uc_open: ") + uc_strerror(err));
    auto check = [](uc_err e, const char* what) {
        if (e != UC_ERR_OK) throw Error(std::string(what) + ": " + uc_strerror(e));
    };
    check(uc_ctl_set_cpu_model(s.uc, UC_CPU_MIPS32_24KC), "uc_ctl_set_cpu_model");
    // RAM at physical 0: the core maps kseg0 and kseg1 onto it. RAM that would reach
    // the UART's page is mapped in two parts around it.
    const uint32_t below_uart = std::min(config.ram_size, uart_physical_base);
    check(uc_mem_map_ptr(s.uc, 0, below_uart, UC_PROT_ALL, s.ram), "uc_mem_map_ptr");
    constexpr uint32_t above_uart = uart_physical_base + uart_page_size;
    static_assert(above_uart % page_size == 0 && uart_physical_base % page_size == 0);
    if (config.ram_size > above_uart)
        check(uc_mem_map_ptr(s.uc, above_uart, config.ram_size - above_uart, UC_PROT_ALL, s.ram + above_uart),
              "uc_mem_map_ptr");
    check(uc_mmio_map(s.uc, uart_physical_base, uart_page_size, &Impl::uart_read, &s, &Impl::uart_write, &s),
          "uc_mmio_map");
    uc_hook handle;
    check(uc_hook_add(s.uc, &handle, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Impl::on_block), &s, 1, 0),
          "block hook");
    check(uc_hook_add(s.uc, &handle, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(&Impl::on_translated), &s,
                      1, 0),
          "translation hook");
    check(uc_hook_add(s.uc, &handle, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&Impl::on_unmapped), &s, 1, 0),
          "unmapped hook");
    check(uc_hook_add(s.uc, &handle, UC_HOOK_INTR, reinterpret_cast<void*>(&Impl::on_interrupt), &s, 1, 0),
          "interrupt hook");
}

Board::~Board() = default;

const Config& Board::config() const { return impl_->config; }
uint8_t* Board::ram() { return impl_->ram; }
uint32_t Board::ram_size() const { return impl_->config.ram_size; }
uint8_t* Board::host_pointer(uint32_t address, uint32_t length) { return impl_->host(address, length); }
bool Board::ram_holds(uint32_t address, uint32_t length) const {
    try {
        impl_->host(address, length);
        return true;
    } catch (const Error&) {
        return false;
    }
}

void Board::write(uint32_t address, const void* data, uint32_t length) {
    if (length) std::memcpy(impl_->host(address, length), data, length);
}
void Board::read(uint32_t address, void* data, uint32_t length) const {
    if (length) std::memcpy(data, impl_->host(address, length), length);
}
uint32_t Board::read_word(uint32_t address) const { return load_be32(impl_->host(address, 4)); }
void Board::write_word(uint32_t address, uint32_t value) { store_be32(impl_->host(address, 4), value); }

void Board::paint(uint32_t address, uint32_t length, uint32_t pattern) {
    if ((address | length) & 3) throw Error("paint: range not word aligned");
    fill_words(impl_->host(address, length), length, pattern);
}

void Board::load_raw(uint32_t address, const std::vector<uint8_t>& bytes) {
    const std::string what = "an image of " + std::to_string(bytes.size()) + " bytes at " + Impl::hex(address);
    if (bytes.size() > impl_->config.ram_size)
        throw Error(what + " does not fit in " + std::to_string(impl_->config.ram_size) + " bytes of RAM");
    try {
        write(address, bytes.data(), uint32_t(bytes.size()));
    } catch (const Error& outside) {
        throw Error(what + " does not lie in RAM: " + outside.what());
    }
}

// The whole file, if it holds at most `limit` bytes. A regular file is measured first;
// anything else (a pipe, a device) is read up to one byte past the limit, so that an
// endless input is refused without filling the host's memory.
static std::vector<uint8_t> read_file(const std::string& path, uint32_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("cannot read " + path + ": " + std::strerror(errno));
    struct closer {
        int fd;
        ~closer() { close(fd); }
    } closing{fd};
    auto too_long = [&](const std::string& size) {
        return Error(path + " holds " + size + "more than the RAM's " + std::to_string(limit) + " bytes");
    };
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) > limit)
        throw too_long(std::to_string(info.st_size) + " bytes, ");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error("cannot read " + path + ": " + std::strerror(errno));
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > limit) throw too_long("");
    }
}

void Board::load_raw_file(uint32_t address, const std::string& path) {
    load_raw(address, read_file(path, impl_->config.ram_size));
}

uint32_t Board::load_elf(const std::vector<uint8_t>& file) {
    // ELF header of a 32-bit file: e_ident[16], e_type, e_machine (half words),
    // e_version, e_entry, e_phoff, e_shoff, e_flags (words), e_ehsize, e_phentsize,
    // e_phnum, ... (half words). Program header: p_type, p_offset, p_vaddr, p_paddr,
    // p_filesz, p_memsz, p_flags, p_align (words).
    auto half = [&](size_t at) {
        if (at + 2 > file.size()) throw Error("ELF: truncated");
        return uint32_t(file[at]) << 8 | file[at + 1];
    };
    auto word = [&](size_t at) {
        if (at + 4 > file.size()) throw Error("ELF: truncated");
        return load_be32(file.data() + at);
    };
    if (file.size() < 52 || std::memcmp(file.data(), "\x7f" "ELF", 4) != 0) throw Error("ELF: bad magic");
    if (file[4] != 1) throw Error("ELF: not a 32-bit file");
    if (file[5] != 2) throw Error("ELF: not big-endian");
    if (half(18) != 8) throw Error("ELF: not a MIPS file");
    const uint32_t entry = word(24);
    const uint32_t phoff = word(28);
    const uint32_t phentsize = half(42);
    const uint32_t phnum = half(44);
    if (phnum && phentsize < 32) throw Error("ELF: bad program header size");
    unsigned loaded = 0;
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t ph = size_t(phoff) + size_t(i) * phentsize;
        if (word(ph) != 1) continue;  // PT_LOAD
        const uint32_t offset = word(ph + 4), paddr = word(ph + 12);
        const uint32_t filesz = word(ph + 16), memsz = word(ph + 20);
        if (uint64_t(offset) + filesz > file.size()) throw Error("ELF: segment beyond the file");
        if (memsz < filesz) throw Error("ELF: segment memory size below its file size");
        uint8_t* target = impl_->host(paddr, memsz);
        std::memcpy(target, file.data() + offset, filesz);
        std::memset(target + filesz, 0, memsz - filesz);
        ++loaded;
    }
    if (!loaded) throw Error("ELF: no loadable segment");
    return entry;
}

uint32_t Board::load_elf_file(const std::string& path) { return load_elf(read_file(path, impl_->config.ram_size)); }

uint32_t Board::load_file(uint32_t raw_address, const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path, impl_->config.ram_size);
    if (bytes.empty()) throw Error(path + " is empty");
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0) return load_elf(bytes);
    load_raw(raw_address, bytes);
    return raw_address;
}

const std::string& Board::serial() const { return impl_->serial; }
const std::vector<UartAccess>& Board::uart_log() const { return impl_->uart_log; }
void Board::clear_uart() {
    impl_->serial.clear();
    impl_->uart_log.clear();
    impl_->busy_left = impl_->uart_mode == UartMode::ready_after_polls ? impl_->uart_busy_reads : 0;
}
void Board::set_uart_mode(UartMode mode, uint32_t busy_reads) {
    impl_->uart_mode = mode;
    impl_->uart_busy_reads = busy_reads;
    impl_->busy_left = mode == UartMode::ready_after_polls ? busy_reads : 0;
}

RunResult Board::run(const RunOptions& options) {
    Impl& s = *impl_;
    // What can be told before the run is refused before it.
    if (!std::isfinite(options.time_limit_seconds) || options.time_limit_seconds < 0 ||
        options.time_limit_seconds > max_time_limit_seconds)
        throw Error("time limit " + std::to_string(options.time_limit_seconds) + " s outside 0 .. " +
                    std::to_string(uint64_t(max_time_limit_seconds)) + " s");
    uint32_t stack_bottom = 0;
    if (options.stack_top) {
        const uint32_t top = *options.stack_top & ~3u, size = options.stack_size & ~3u;
        stack_bottom = top - size;
        if (size > top || !ram_holds(stack_bottom, size))
            throw Error("stack " + Impl::hex(stack_bottom) + " .. " + Impl::hex(top) + " (" +
                        std::to_string(size) + " bytes below the stack top) is not all RAM");
    }
    RunResult result;
    s.options = &options;
    s.result = &result;
    s.stopped = false;
    s.instructions = 0;
    s.entered_range = false;
    s.block_serial = 0;
    s.range_entry_serial = 0;
    s.last_block = options.pc;
    s.last_block_size = 0;
    s.memory_fault = false;
    // The host may have changed guest memory since the last run (through the
    // pointer too); translations made from the old bytes must go. Dropping those of
    // all RAM in both windows costs about a millisecond, a full flush of the
    // translation cache a hundred times more.
    if (s.has_run) {
        uc_ctl_remove_cache(s.uc, kseg0_base, uint64_t(kseg0_base) + s.config.ram_size);
        uc_ctl_remove_cache(s.uc, kseg1_base, uint64_t(kseg1_base) + s.config.ram_size);
    }
    s.has_run = true;

    for (unsigned i = 0; i < 4; ++i) uc_reg_write(s.uc, UC_MIPS_REG_A0 + int(i), &options.a[i]);
    if (options.sp) uc_reg_write(s.uc, UC_MIPS_REG_SP, &*options.sp);
    if (options.stop_address) {
        uc_err err = uc_hook_add(s.uc, &s.stop_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::on_stop_address),
                                 &s, *options.stop_address, *options.stop_address);
        if (err != UC_ERR_OK) throw Error(std::string("uc_hook_add: ") + uc_strerror(err));
        s.have_stop_hook = true;
        // Blocks translated before the hook existed would not see it.
        uc_ctl_remove_cache(s.uc, *options.stop_address & ~(page_size - 1),
                            (*options.stop_address & ~(page_size - 1)) + page_size);
    }

    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    uint32_t pc = options.pc;
    for (;;) {
        s.restart = false;
        s.pages_to_flush.clear();
        s.suspect_pages.clear();
        s.first_block = true;
        const double left = options.time_limit_seconds - elapsed();
        if (left <= 0) {
            result.stop = StopKind::time_limit;
            result.pc = pc;
            break;
        }
        const uint64_t timeout_us = uint64_t(left * 1e6) + 1;
        const uc_err err = uc_emu_start(s.uc, pc, 0, timeout_us, 0);
        uint32_t now = 0;
        uc_reg_read(s.uc, UC_MIPS_REG_PC, &now);
        if (s.restart && !s.stopped) {
            for (uint32_t page : s.pages_to_flush) uc_ctl_remove_cache(s.uc, page, page + page_size);
            pc = s.restart_pc;
            continue;
        }
        if (s.stopped) break;
        if (err != UC_ERR_OK) {
            result.stop = StopKind::fault;
            result.pc = now;
            result.fault = uc_strerror(err);
            result.fault_address = s.memory_fault ? s.memory_fault_address : now;
            if (s.memory_fault) result.fault += " at " + Impl::hex(s.memory_fault_address);
            break;
        }
        // Returned without a reason of ours: the time ran out, or the PC reached 0
        // (the "until" address).
        result.pc = now;
        if (now == 0) {
            result.stop = StopKind::fault;
            result.fault = "jump to address 0";
            result.fault_address = 0;
        } else {
            result.stop = StopKind::time_limit;
        }
        break;
    }
    result.seconds = elapsed();

    if (s.have_stop_hook) {
        uc_hook_del(s.uc, s.stop_hook);
        s.have_stop_hook = false;
    }
    for (unsigned i = 0; i < 32; ++i) result.gpr[i] = fetch_register(s.uc, i);
    uc_reg_read(s.uc, UC_MIPS_REG_HI, &result.hi);
    uc_reg_read(s.uc, UC_MIPS_REG_LO, &result.lo);
    uc_reg_read(s.uc, UC_MIPS_REG_CP0_STATUS, &result.cp0.status);
    uc_reg_read(s.uc, UC_MIPS_REG_CP0_CONFIG3, &result.cp0.config3);
    uc_reg_read(s.uc, UC_MIPS_REG_CP0_USERLOCAL, &result.cp0.user_local);
    result.instructions = s.instructions;
    result.entered_range = s.entered_range;

    if (s.hook_failure) {
        s.options = nullptr;
        s.result = nullptr;
        std::rethrow_exception(std::exchange(s.hook_failure, nullptr));
    }

    if (options.stack_top && s.config.paint_pattern) {
        const uint32_t top = *options.stack_top & ~3u;
        const uint32_t bottom = stack_bottom;
        uint8_t word[4];
        store_be32(word, *s.config.paint_pattern);
        result.stack_lowest = top;
        for (uint32_t address = bottom; address < top; address += 4) {
            if (std::memcmp(s.host(address, 4), word, 4) != 0) {
                result.stack_lowest = address;
                break;
            }
        }
        result.stack_used = top - result.stack_lowest;
    } else if (options.stack_top) {
        result.stack_lowest = *options.stack_top;
    }
    s.options = nullptr;
    s.result = nullptr;
    return result;
}

uint32_t write_boot_monitor_stub(Board& board, uint32_t address, const BootMonitorState& state, uint32_t target) {
    using namespace mips;
    std::vector<uint32_t> code;
    auto emit_li = [&](uint32_t rt, uint32_t value) {
        for (uint32_t w : li(rt, value)) code.push_back(w);
    };
    auto set_cp0 = [&](const std::optional<uint32_t>& value, uint32_t rd) {
        if (!value) return;
        emit_li(reg::t0, *value);
        code.push_back(mtc0(reg::t0, rd));
        code.push_back(ehb());
    };
    set_cp0(state.config, cp0::config);
    set_cp0(state.cause, cp0::cause);
    set_cp0(state.watch_lo, cp0::watch_lo);
    set_cp0(state.watch_hi, cp0::watch_hi);
    set_cp0(state.status, cp0::status);
    for (uint32_t i = 0; i < 4; ++i) emit_li(reg::a0 + i, state.a[i]);
    emit_li(reg::t9, target);
    code.push_back(jr(reg::t9));
    code.push_back(nop());
    for (uint32_t w : code) {
        board.write_word(address, w);
        address += 4;
    }
    return address;
}

}  // namespace board
