// Boots of the real cross-built loader image on the board emulator, started as a boot
// monitor does: a stub of guest code sets coprocessor 0 and a0..a3 and jumps to the
// image. What the serial line carries, what startup and loader_run did (from the
// emulator's records and memory) and what the demo kernel received are checked against
// the expected transcripts and hand-off state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "boot_checks.h"
#include "boot_images.h"
#include "boot_run.h"
#include "demo_kernel.h"
#include "lzma_symbol_writer.h"

namespace boot_test {
namespace {

// A demo kernel of an odd length: the kernel's last line is a partial one, and the
// image's length is no multiple of 4.
constexpr uint32_t demo_length = 100003;

const loader_image& demo_image() { return image_for_kernel("demo", demo_kernel(demo_length)); }

// The demo image with a gap of `gap` bytes (0..31) behind it: its payload followed by
// as many spare bytes as that takes. The decoder never reads them (it stops at
// kernel_size with bytes left over).
const loader_image& image_with_gap(uint32_t gap) {
    const loader_image& demo = demo_image();
    bytes payload = demo.payload;
    while (((demo.payload_start + payload.size() + gap) & (line_size - 1)) != 0) payload.push_back(0x5C);
    return image_for_payload("gap-" + std::to_string(gap), payload);
}

demo_kernel::record kernel_record(const board::Board& board) {
    demo_kernel::record record;
    uint32_t* words = reinterpret_cast<uint32_t*>(&record);
    for (uint32_t i = 0; i < sizeof record / 4; ++i)
        words[i] = board.read_word(DEMO_KERNEL_RECORD_ADDRESS + 4 * i);
    return record;
}

bytes memory(const board::Board& board, uint32_t address, uint32_t length) {
    bytes out(length);
    board.read(address, out.data(), length);
    return out;
}

// Index of the first word in [address, address + length) that no longer holds the
// paint, or length / 4 when all do.
uint32_t first_unpainted_word(board::Board& board, uint32_t address, uint32_t length) {
    const uint8_t* bytes = board.host_pointer(address, length);
    const uint8_t paint[4] = {uint8_t(paint_word >> 24), uint8_t(paint_word >> 16), uint8_t(paint_word >> 8),
                              uint8_t(paint_word)};
    for (uint32_t i = 0; i < length / 4; ++i)
        if (std::memcmp(bytes + 4 * i, paint, 4) != 0) return i;
    return length / 4;
}

struct line_op {
    uint32_t op, address;
    bool operator==(const line_op& other) const { return op == other.op && address == other.address; }
};

std::string describe(const line_op& op) { return "cache " + hex8(op.op) + " @" + hex8(op.address); }

// Compares two runs of cache operations and tells the first difference.
testing::AssertionResult same_ops(const std::vector<line_op>& seen, const std::vector<line_op>& expected) {
    for (size_t i = 0; i < seen.size() && i < expected.size(); ++i)
        if (!(seen[i] == expected[i]))
            return testing::AssertionFailure() << "operation " << i << " is " << describe(seen[i])
                                               << ", expected " << describe(expected[i]);
    if (seen.size() != expected.size())
        return testing::AssertionFailure() << seen.size() << " operations, expected " << expected.size();
    return testing::AssertionSuccess();
}

// The operations over the lines from first_line up to end_line (excluded): on each
// line the data-cache operation, then the instruction-cache one.
std::vector<line_op> line_ops(uint32_t first_line, uint32_t end_line) {
    std::vector<line_op> ops;
    for (uint32_t line = first_line; line < end_line; line += line_size) {
        ops.push_back({board::mips::cache_op::hit_writeback_invalidate_d, line});
        ops.push_back({board::mips::cache_op::hit_invalidate_i, line});
    }
    return ops;
}

std::vector<line_op> kernel_line_ops(uint32_t kernel_size) {
    const uint32_t last_line = (load_address + kernel_size - 1) & ~(line_size - 1);
    return line_ops(load_address, last_line + line_size);
}

std::vector<line_op> recorded(const board::RunResult& result, size_t from, size_t to) {
    std::vector<line_op> ops;
    for (size_t i = from; i < to && i < result.cache_ops.size(); ++i)
        ops.push_back({result.cache_ops[i].op, result.cache_ops[i].address});
    return ops;
}

// The copy's cache operations, then one sync; the kernel's, then the sync before the jump.
void expect_cache_maintenance_of_a_boot(const loader_image& image, const board::RunResult& result,
                                        uint32_t kernel_size) {
    const std::vector<line_op> copy = line_ops(link_address, image.zeroed_data_start);
    const std::vector<line_op> kernel = kernel_line_ops(kernel_size);
    ASSERT_EQ(result.syncs.size(), 2u);
    EXPECT_EQ(result.syncs[0].cache_ops_before, copy.size());
    EXPECT_EQ(result.syncs[1].cache_ops_before, copy.size() + kernel.size());
    EXPECT_EQ(result.cache_ops.size(), copy.size() + kernel.size());
    EXPECT_TRUE(same_ops(recorded(result, 0, copy.size()), copy)) << "the copy's cache operations";
    EXPECT_TRUE(same_ops(recorded(result, copy.size(), result.cache_ops.size()), kernel))
        << "the kernel's cache operations";
    for (const board::SyncRecord& sync : result.syncs) EXPECT_EQ(sync.stype, 0u);
}

// Only the copy's cache operations and its sync: a boot that failed before the hand-off.
void expect_only_the_copy_maintained(const loader_image& image, const board::RunResult& result) {
    const std::vector<line_op> copy = line_ops(link_address, image.zeroed_data_start);
    ASSERT_EQ(result.syncs.size(), 1u);
    EXPECT_EQ(result.syncs[0].cache_ops_before, copy.size());
    EXPECT_TRUE(same_ops(recorded(result, 0, result.cache_ops.size()), copy));
}

// The loader's halt after a failure: a branch to itself in the loader's code.
void expect_loader_halt(const loader_image& image, const board::RunResult& result) {
    EXPECT_EQ(result.stop, board::StopKind::halt) << board::to_string(result.stop) << " " << result.fault;
    EXPECT_GE(result.pc, link_address);
    EXPECT_LT(result.pc, image.payload_start);
}

// At the jump to loader_run: the stack pointer 16 bytes below stack_top, a0..a3 as the
// boot monitor left them and the zeroed data zero.
void expect_state_at_loader_run(const boot_outcome& boot, const loader_image& image, const boot_request& request) {
    EXPECT_EQ(boot.result.gpr[board::mips::reg::sp], image.stack_top - 16);
    expect_arguments_kept(boot, request.monitor);
    const uint32_t zeroed = image.zeroed_data_end - image.zeroed_data_start;
    EXPECT_EQ(memory(*boot.board, image.zeroed_data_start, zeroed), bytes(zeroed, 0)) << "the zeroed data";
}

// The demo image booted in `form`, and as a raw image at the load address to compare
// with: the same serial bytes, and a good boot.
boot_outcome boot_in_form_like_the_raw_image(load_form form) {
    const loader_image& image = demo_image();
    const boot_outcome raw = boot_test::boot(image);
    boot_request request;
    request.form = form;
    boot_outcome boot = boot_test::boot(image, request);
    EXPECT_EQ(boot.serial, raw.serial) << "the serial bytes of the raw image at the load address";
    expect_good_boot(boot, request, image.kernel);
    return boot;
}

// ---- good boot ----------------------------------------------------------------------

struct arguments_case {
    const char* name;
    std::array<uint32_t, 4> a;
};

void PrintTo(const arguments_case& c, std::ostream* out) { *out << c.name; }

class GoodBoot : public testing::TestWithParam<arguments_case> {};

TEST_P(GoodBoot, TranscriptKernelBytesAndArguments) {
    const loader_image& image = demo_image();
    boot_request request;
    request.monitor.a = GetParam().a;
    const boot_outcome boot = boot_test::boot(image, request);

    expect_good_boot(boot, request, image.kernel);
    const demo_kernel::record record = kernel_record(*boot.board);
    EXPECT_EQ(record.a0, request.monitor.a[0]);
    EXPECT_EQ(record.a1, request.monitor.a[1]);
    EXPECT_EQ(record.a2, request.monitor.a[2]);
    EXPECT_EQ(record.a3, request.monitor.a[3]);
    EXPECT_EQ(record.result, uint32_t(DEMO_RESULT_CHECKSUM_OK));
    EXPECT_GE(record.sp, image.zeroed_data_end) << "the stack pointer at the hand-off lies in the loader's stack";
    EXPECT_LT(record.sp, image.stack_top);
    expect_cache_maintenance_of_a_boot(image, boot.result, demo_length);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, GoodBoot,
    testing::Values(arguments_case{"zeros", {0, 0, 0, 0}},
                    arguments_case{"all_ones", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
                    arguments_case{"mixed", {0x00000000, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0}},
                    arguments_case{"top_bits", {0x80000000, 0x7FFFFFFF, 0x00000001, 0xFFFFFFFE}},
                    arguments_case{"addresses", {0x80060000, 0x81800000, 0xB8020000, 0x81CB1470}}),
    [](const testing::TestParamInfo<arguments_case>& info) { return std::string(info.param.name); });

// ---- coprocessor 0 at the hand-off --------------------------------------------------

struct cp0_case {
    const char* name;
    uint32_t status, config;
    uint32_t status_expected, config_expected;
};

void PrintTo(const cp0_case& c, std::ostream* out) { *out << c.name; }

class StartupCoprocessor0 : public testing::TestWithParam<cp0_case> {};

TEST_P(StartupCoprocessor0, StateAtTheHandOffAndTheWritesInOrder) {
    const cp0_case& c = GetParam();
    const loader_image& image = demo_image();
    boot_request request;
    request.monitor.status = c.status;
    request.monitor.config = c.config;
    const boot_outcome boot = boot_test::boot(image, request);
    expect_kernel_halt(boot.result);

    const demo_kernel::record record = kernel_record(*boot.board);
    EXPECT_EQ(record.status, c.status_expected);
    EXPECT_EQ(record.config, c.config_expected);
    EXPECT_EQ(record.cause, 0u);
    EXPECT_EQ(record.watchlo, 0u);
    EXPECT_EQ(record.watchhi, 0u);
    EXPECT_EQ(record.count, 0u);
    EXPECT_EQ(record.compare, 0u);
    EXPECT_EQ(boot.serial, good_boot_loader() + kernel_lines(request.monitor.a, demo_length,
                                                             c.status_expected, c.config_expected));

    // startup's writes, in their order (the stub's own writes lie outside the image).
    namespace cp0 = board::mips::cp0;
    struct expected_write {
        uint32_t reg, value;
    };
    const expected_write writes[] = {{cp0::watch_lo, 0},          {cp0::watch_hi, 0},
                                     {cp0::cause, 0},             {cp0::status, c.status_expected},
                                     {cp0::config, c.config_expected}, {cp0::count, 0},
                                     {cp0::compare, 0}};
    std::vector<board::Mtc0Record> from_image;
    for (const board::Mtc0Record& write : boot.result.mtc0s)
        if (write.pc >= boot.image_base && write.pc < boot.image_end) from_image.push_back(write);
    ASSERT_EQ(from_image.size(), std::size(writes));
    for (size_t i = 0; i < std::size(writes); ++i) {
        EXPECT_EQ(from_image[i].reg, writes[i].reg) << "write " << i;
        EXPECT_EQ(from_image[i].select, 0u) << "write " << i;
        EXPECT_EQ(from_image[i].value, writes[i].value) << "write " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, StartupCoprocessor0,
    testing::Values(cp0_case{"reset_bev_erl", 0x00400004, 0x80008482, 0x10400000, 0x80008483},
                    cp0_case{"interrupts_enabled", 0x1000FF01, 0x80008482, 0x1000FF00, 0x80008483},
                    cp0_case{"mode_and_levels", 0x0000001F, 0x80008482, 0x10000000, 0x80008483},
                    cp0_case{"k0_already_3", 0x00400004, 0x80008483, 0x10400000, 0x80008483},
                    cp0_case{"k0_uncached", 0x00400000, 0x80008480, 0x10400000, 0x80008483},
                    cp0_case{"k0_7", 0x00400004, 0x80008487, 0x10400000, 0x80008483}),
    [](const testing::TestParamInfo<cp0_case>& info) { return std::string(info.param.name); });

// ---- what startup did, seen at the jump to loader_run ---------------------------------

// Gaps of 0 (the image ends on a 32-byte boundary), 1 and 31 bytes.
class Startup : public testing::TestWithParam<uint32_t> {};

TEST_P(Startup, CopyCacheMaintenanceZeroFillAndStackAtTheJumpToLoaderRun) {
    const loader_image& image = image_with_gap(GetParam());
    boot_request request;
    request.stop_at = image.loader_run;
    const boot_outcome boot = boot_test::boot(image, request);
    board::Board& board = *boot.board;
    ASSERT_TRUE(reached_the_stop(boot));
    EXPECT_EQ(boot.result.pc, image.loader_run);
    EXPECT_EQ(boot.serial, "") << "startup prints nothing";

    // Registers (the stack pointer and the untouched arguments) and the zero fill.
    expect_state_at_loader_run(boot, image, request);

    // The copy: the image and the gap behind it, word by word up to zeroed_data_start.
    const uint32_t copy_bytes = image.zeroed_data_start - link_address;
    const uint32_t gap = image.zeroed_data_start - image.payload_end;
    RecordProperty("copy_words", std::to_string(copy_bytes / 4));
    EXPECT_EQ(gap, GetParam());
    EXPECT_TRUE(memory_holds(board, link_address, image.raw));
    for (uint32_t i = 0; i < gap; ++i)
        EXPECT_EQ(memory(board, image.payload_end + i, 1)[0], behind_image_byte(i)) << "gap byte " << i;
    EXPECT_EQ(first_unpainted_word(board, link_address - 0x10000, 0x10000), 0x10000u / 4)
        << "nothing written below the link address";
    EXPECT_TRUE(memory_holds(board, load_address, image.raw)) << "the loaded image is only read";

    // Nothing written above the zeroed data.
    EXPECT_EQ(first_unpainted_word(board, image.zeroed_data_end, 0x100000), 0x100000u / 4)
        << "nothing written above zeroed_data_end (stack and workspace)";

    // The cache maintenance over the copy, D before I on each line, and then one sync.
    const std::vector<line_op> copy = line_ops(link_address, image.zeroed_data_start);
    EXPECT_EQ(copy.back().address, image.zeroed_data_start - line_size);
    EXPECT_TRUE(same_ops(recorded(boot.result, 0, boot.result.cache_ops.size()), copy));
    for (const board::CacheOp& op : boot.result.cache_ops)
        EXPECT_NE(op.address, image.zeroed_data_start) << "a cache operation on zeroed_data_start";
    ASSERT_EQ(boot.result.syncs.size(), 1u);
    EXPECT_EQ(boot.result.syncs[0].cache_ops_before, copy.size());
}

TEST_P(Startup, BootsWithThisGap) {
    const loader_image& image = image_with_gap(GetParam());
    boot_request request;
    const boot_outcome boot = boot_test::boot(image, request);
    expect_good_boot(boot, request, demo_image().kernel);
    expect_cache_maintenance_of_a_boot(image, boot.result, demo_length);
}

INSTANTIATE_TEST_SUITE_P(Gaps, Startup, testing::Values(0u, 1u, 31u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "gap_" + std::to_string(info.param);
                         });

TEST(StartupAtLinkAddress, AtTheLinkAddressNoCopyNoCacheOperationNoSyncAndTheSameBoot) {
    const loader_image& image = demo_image();
    const boot_outcome boot = boot_in_form_like_the_raw_image(load_form::raw_at_link_address);

    // Only the kernel's lines and the sync behind them.
    const std::vector<line_op> kernel = kernel_line_ops(demo_length);
    EXPECT_TRUE(same_ops(recorded(boot.result, 0, boot.result.cache_ops.size()), kernel));
    ASSERT_EQ(boot.result.syncs.size(), 1u);
    EXPECT_EQ(boot.result.syncs[0].cache_ops_before, kernel.size());

    // The gap behind the image is left as it was: there is no copy.
    for (uint32_t i = 0; i < image.zeroed_data_start - image.payload_end; ++i)
        EXPECT_EQ(memory(*boot.board, image.payload_end + i, 1)[0], behind_image_byte(i));
}

// startup finds where it runs: from below the link address (kseg0 or the uncached
// kseg1 window) or above it, the copy lands at the link address and the boot is the same.
class StartedElsewhere : public testing::TestWithParam<uint32_t> {};

TEST_P(StartedElsewhere, CopiesToTheLinkAddressAndBootsTheSame) {
    const loader_image& image = demo_image();
    boot_request request;
    request.form = load_form::raw_elsewhere;
    request.raw_address = GetParam();
    const boot_outcome boot = boot_test::boot(image, request);
    expect_good_boot(boot, request, image.kernel);
    expect_cache_maintenance_of_a_boot(image, boot.result, demo_length);
}

INSTANTIATE_TEST_SUITE_P(Addresses, StartedElsewhere,
                         testing::Values(0xA0060000u, 0x80200000u, 0x81000000u, 0x81900000u),
                         [](const testing::TestParamInfo<uint32_t>& info) { return hex8(info.param); });

TEST(StartupAtLinkAddress, AtTheLinkAddressStartupStillSetsUpAndEntersLoaderRun) {
    const loader_image& image = demo_image();
    boot_request request;
    request.form = load_form::raw_at_link_address;
    request.stop_at = image.loader_run;
    const boot_outcome boot = boot_test::boot(image, request);
    ASSERT_TRUE(reached_the_stop(boot));
    expect_state_at_loader_run(boot, image, request);
    EXPECT_TRUE(boot.result.cache_ops.empty());
    EXPECT_TRUE(boot.result.syncs.empty());
    EXPECT_EQ(boot.result.cp0.status, status_after_startup(request.monitor.status));
}

// ---- where the loader writes ----------------------------------------------------------

TEST(Footprint, TheLoaderWritesOnlyWhereTheMemoryMapSays) {
    const loader_image& image = demo_image();
    boot_request request;
    request.stop_at = load_address;
    request.measure_stack = true;
    boot_outcome boot = boot_test::boot(image, request);
    board::Board& board = *boot.board;
    ASSERT_TRUE(reached_the_stop(boot));

    const auto expect_painted = [&](uint32_t begin, uint32_t end, const char* what) {
        const uint32_t words = (end - begin) / 4;
        const uint32_t first = first_unpainted_word(board, begin, end - begin);
        EXPECT_EQ(first, words) << what << ": written at " << hex8(begin + 4 * first);
    };
    // Below the kernel: all but the boot monitor stub's page.
    expect_painted(0x80000000, stub_address, "below the stub");
    expect_painted(stub_address + 0x1000, load_address, "between the stub and the kernel");
    // Between the kernel (and the loaded image with the bytes behind it) and the loader.
    const uint32_t loaded_end = std::max(load_address + demo_length, boot.image_end + behind_image_length);
    expect_painted((loaded_end + 3) & ~3u, link_address, "between the kernel and the link address");
    // The loader's own memory: the image copy intact, the stack used only as deep as
    // measured, the workspace's cells all probabilities, nothing behind the workspace.
    EXPECT_TRUE(memory_holds(board, link_address, image.raw));
    expect_painted(image.zeroed_data_end, boot.result.stack_lowest, "the stack below its deepest use");
    const uint32_t workspace_end = image.stack_top + 4 * (1846 + (768u << (1 + 2)));
    uint32_t bad_cells = 0;
    for (uint32_t cell = image.stack_top; cell < workspace_end; cell += 4)
        if (board.read_word(cell) >= 2048) ++bad_cells;
    EXPECT_EQ(bad_cells, 0u) << "workspace cells that hold no probability";
    expect_painted(workspace_end, board::kseg0_base + board.ram_size(), "behind the workspace");
    RecordProperty("stack_bytes_below_stack_top", std::to_string(boot.result.stack_used));
}

// ---- the demo kernel's own check ---------------------------------------------------------

TEST(DemoKernel, ReportsAKernelWhoseBytesDoNotMatchItsChecksum) {
    bytes kernel = demo_kernel(demo_length);
    kernel[demo_length / 2] ^= 0x01;
    const loader_image& image = image_for_kernel("demo-bad-checksum", kernel);
    const boot_outcome boot = boot_test::boot(image);
    expect_good_boot(boot, boot_request{}, kernel, false);
    EXPECT_EQ(kernel_record(*boot.board).result, uint32_t(DEMO_RESULT_CHECKSUM_BAD));
}

// ---- the UART as the boot monitor left it ------------------------------------------------

TEST(Uart, SlowTransmitterGivesTheSameSerialBytes) {
    const loader_image& image = demo_image();
    const boot_outcome ready = boot_test::boot(image);
    boot_request request;
    request.uart_mode = board::UartMode::ready_after_polls;
    request.uart_busy_reads = 5;
    const boot_outcome slow = boot_test::boot(image, request);
    expect_kernel_halt(slow.result);
    EXPECT_EQ(slow.serial, ready.serial);
}

TEST(Uart, NeverReadyUartStillHandsOverToTheKernel) {
    const loader_image& image = demo_image();
    boot_request request;
    request.uart_mode = board::UartMode::never_ready;
    request.stop_at = load_address;
    const boot_outcome boot = boot_test::boot(image, request);
    ASSERT_TRUE(reached_the_stop(boot));
    EXPECT_EQ(boot.serial, "");
    EXPECT_TRUE(memory_holds(*boot.board, load_address, image.kernel));
    expect_arguments_kept(boot, request.monitor);
    expect_cache_maintenance_of_a_boot(image, boot.result, demo_length);
}

// ---- make-demo-kernel ------------------------------------------------------------------

TEST(MakeDemoKernel, PatchesLengthAndChecksumAndGivesTheSameBytesEachTime) {
    const std::string path = work_dir() + "/tool-check.bin";
    std::string output;
    ASSERT_EQ(run_make_demo_kernel({"--length", "4099", "--out", path}, output), 0) << output;
    const bytes kernel = read_file(path);
    ASSERT_EQ(kernel.size(), 4099u);
    EXPECT_EQ(demo_kernel::read_be32(kernel.data() + DEMO_KERNEL_MAGIC_OFFSET), uint32_t(DEMO_KERNEL_MAGIC));
    EXPECT_EQ(demo_kernel::read_be32(kernel.data() + DEMO_KERNEL_LENGTH_OFFSET), 4099u);
    EXPECT_EQ(demo_kernel::read_be32(kernel.data() + DEMO_KERNEL_CHECKSUM_OFFSET),
              demo_kernel::checksum(kernel.data(), 4099));
    EXPECT_TRUE(kernel == bytes(demo_kernel(4099))) << "the same arguments give the same bytes";
}

TEST(MakeDemoKernel, RefusesLengthsOutsideTheProgramAndTheKernelLimit) {
    std::string output;
    const std::string out = work_dir() + "/tool-refused.bin";
    EXPECT_EQ(run_make_demo_kernel({"--length", "100", "--out", out}, output), 1);
    EXPECT_NE(output.find("length 100 outside"), std::string::npos) << output;
    EXPECT_EQ(run_make_demo_kernel({"--length", "0x017A0001", "--out", out}, output), 1);
    EXPECT_NE(output.find("24772608"), std::string::npos) << output;
    EXPECT_EQ(run_make_demo_kernel({"--length", "4096", "--filler", "zeros", "--out", out}, output), 2);
}

// ---- the ELF form -----------------------------------------------------------------------

TEST(ElfForm, BootsWithTheSameSerialBytesAsTheRawImage) {
    const boot_outcome elf = boot_in_form_like_the_raw_image(load_form::elf);
    expect_cache_maintenance_of_a_boot(demo_image(), elf.result, demo_length);
}

// ---- the cache maintenance over the kernel, by kernel_size ----------------------------

class KernelLines : public testing::TestWithParam<uint32_t> {};

TEST_P(KernelLines, FromTheFirstLineThroughTheLineOfTheLastByte) {
    const uint32_t size = GetParam();
    bytes kernel(size);
    for (uint32_t i = 0; i < size; ++i) kernel[i] = uint8_t(0x5A ^ (i * 13));
    const loader_image& image = image_for_kernel("lines-" + std::to_string(size), kernel);
    boot_request request;
    request.stop_at = load_address;
    const boot_outcome boot = boot_test::boot(image, request);
    ASSERT_TRUE(reached_the_stop(boot));
    EXPECT_EQ(boot.serial, good_boot_loader());
    EXPECT_TRUE(memory_holds(*boot.board, load_address, kernel));
    expect_arguments_kept(boot, request.monitor);
    expect_cache_maintenance_of_a_boot(image, boot.result, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KernelLines, testing::Values(1u, 2u, 32u, 33u, 64u, 65u));

// ---- an end marker before kernel_size --------------------------------------------------

const loader_image& end_marker_image();

TEST(EndMarker, BeforeKernelSizeStillDoneAndCachesOverKernelSize) {
    const bytes& kernel = demo_kernel(demo_length);
    const uint32_t header_size = demo_length + 300;
    const loader_image& image = end_marker_image();
    const boot_outcome boot = boot_test::boot(image);
    expect_good_boot(boot, boot_request{}, kernel);
    expect_cache_maintenance_of_a_boot(image, boot.result, header_size);
}

// ---- sizes in the header that the image build refuses ---------------------------------

// The demo kernel as liblzma's alone encoder writes it (end marker behind the last
// byte), in an image whose header says demo_length + 300 bytes. The image build's check
// finds the early end marker and builds it only because it is asked to.
const loader_image& end_marker_image() {
    const bytes& kernel = demo_kernel(demo_length);
    bytes payload = lzma_alone_compress(kernel);
    set_header_size(payload, demo_length + 300);
    const loader_image& image = image_for_undecodable_payload("end-marker", payload);
    EXPECT_NE(image.tool_errors.find("warning: the payload's end marker comes after " + std::to_string(demo_length) +
                                     " of the " + std::to_string(demo_length + 300) + " bytes"),
              std::string::npos)
        << image.tool_errors;
    return image;
}

class HeaderSizeOverTheLimit : public testing::TestWithParam<uint32_t> {};

TEST_P(HeaderSizeOverTheLimit, CacheMaintenanceEndsAtTheLinkAddress) {
    const loader_image image = with_header_size(end_marker_image(), GetParam());
    const boot_outcome boot = boot_test::boot(image);
    expect_good_boot(boot, boot_request{}, demo_kernel(demo_length));
    // At most 0x017A0000 bytes from 0x80060000: the last line is 0x817FFFE0.
    expect_cache_maintenance_of_a_boot(image, boot.result, link_address - load_address);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeaderSizeOverTheLimit,
                         testing::Values(0x017A0000u, 0x017A0001u, 0x7FFA0001u, 0xFFFFFFFFu));

TEST(HeaderSizeZero, TreatsNoLineAndStartsTheKernel) {
    const loader_image image = with_header_size(demo_image(), 0);
    boot_request request;
    request.stop_at = load_address;
    const boot_outcome boot = boot_test::boot(image, request);
    ASSERT_TRUE(reached_the_stop(boot));
    EXPECT_EQ(boot.serial, good_boot_loader());
    const size_t copy_ops = line_ops(link_address, image.zeroed_data_start).size();
    EXPECT_EQ(boot.result.cache_ops.size(), copy_ops) << "no line of the kernel";
    ASSERT_GE(boot.result.syncs.size(), 1u);
    for (const board::SyncRecord& sync : boot.result.syncs) EXPECT_EQ(sync.cache_ops_before, copy_ops);
}

// ---- properties -----------------------------------------------------------------------

struct properties_case {
    const char* name;
    tool_arguments options;
};

void PrintTo(const properties_case& c, std::ostream* out) { *out << c.name; }

class Properties : public testing::TestWithParam<properties_case> {};

TEST_P(Properties, KernelCompressedWithTheseBoots) {
    const properties_case& c = GetParam();
    const loader_image& image =
        image_for_kernel(std::string("properties-") + c.name, demo_kernel(demo_length), c.options);
    const boot_outcome boot = boot_test::boot(image);
    expect_good_boot(boot, boot_request{}, image.kernel);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Properties,
    testing::Values(properties_case{"lc0_lp0_pb0", {"--lc", "0", "--lp", "0", "--pb", "0"}},
                    properties_case{"lc3_lp0_pb2", {"--lc", "3", "--lp", "0", "--pb", "2"}},
                    properties_case{"dictionary_4KiB", {"--dict", "4KiB"}}),
    [](const testing::TestParamInfo<properties_case>& info) { return std::string(info.param.name); });

// Settings beyond liblzma's (lc + lp up to 12): the stream is written by the test's
// own LZMA writer, with the exact size and no end marker.
struct writer_case {
    uint32_t lc, lp, pb;
};
void PrintTo(const writer_case& c, std::ostream* os) {
    *os << "lc " << c.lc << " lp " << c.lp << " pb " << c.pb;
}

class PropertiesBeyondLiblzma : public testing::TestWithParam<writer_case> {};

TEST_P(PropertiesBeyondLiblzma, KernelCompressedWithTheseBoots) {
    const writer_case& c = GetParam();
    const bytes& kernel = demo_kernel(demo_length);
    lzma_test::compressor_options options;
    options.lc = c.lc;
    options.lp = c.lp;
    options.pb = c.pb;
    const lzma_test::compressed_stream stream = lzma_test::greedy_compress(kernel, options);
    lzma_test::stream_header header;
    header.properties = lzma_test::properties_byte(c.lc, c.lp, c.pb);
    header.size = demo_length;
    bytes payload = lzma_test::header_bytes(header);
    payload.insert(payload.end(), stream.range_data.begin(), stream.range_data.end());
    const loader_image& image = image_for_payload(
        "writer-lc" + std::to_string(c.lc) + "-lp" + std::to_string(c.lp) + "-pb" + std::to_string(c.pb), payload,
        {"--ram-size", "64MiB"});

    const boot_outcome boot = boot_test::boot(image);
    expect_good_boot(boot, boot_request{}, kernel);

    // The workspace: 32-bit cells from stack_top, 1846 + (768 << (lc + lp)) of them,
    // all written (set to 1024 at the start), nothing behind the last.
    const uint32_t workspace_end = image.stack_top + 4 * uint32_t(lzma_test::workspace_cells(c.lc, c.lp));
    EXPECT_LT(boot.board->read_word(image.stack_top), 2048u) << "the first cell holds a probability";
    EXPECT_LT(boot.board->read_word(workspace_end - 4), 2048u) << "the last cell holds a probability";
    EXPECT_EQ(first_unpainted_word(*boot.board, workspace_end, 0x10000), 0x10000u / 4)
        << "nothing written behind the workspace";
}

INSTANTIATE_TEST_SUITE_P(Values, PropertiesBeyondLiblzma,
                         testing::Values(writer_case{8, 4, 4}, writer_case{8, 0, 0}, writer_case{0, 4, 0}),
                         [](const testing::TestParamInfo<writer_case>& info) {
                             return "lc" + std::to_string(info.param.lc) + "_lp" + std::to_string(info.param.lp) +
                                    "_pb" + std::to_string(info.param.pb);
                         });

// ---- failures ----------------------------------------------------------------------------

enum class failure { bad_properties, data_error };

struct failure_case {
    const char* name;
    failure expected;
    bytes (*make)(const bytes& good_payload);
    // Bytes of the kernel that the decoder has surely written before it fails: they
    // stay in the output region.
    uint32_t decoded_prefix = 0;
};

bytes with_properties(const bytes& good, uint8_t properties) {
    bytes payload = good;
    payload[header_properties_offset] = properties;
    return payload;
}

bytes keep_range_bytes(const bytes& good, size_t count) {
    return bytes(good.begin(), good.begin() + long(header_length + count));
}

const failure_case failure_cases[] = {
    {"properties_225", failure::bad_properties, [](const bytes& good) { return with_properties(good, 225); }},
    {"properties_255", failure::bad_properties, [](const bytes& good) { return with_properties(good, 255); }},
    {"cut_in_half", failure::data_error, [](const bytes& good) { return keep_range_bytes(good, (good.size() - header_length) / 2); }, 16384},
    {"cut_by_16_bytes", failure::data_error, [](const bytes& good) { return keep_range_bytes(good, good.size() - header_length - 16); }, 65536},
    {"no_range_data", failure::data_error, [](const bytes& good) { return keep_range_bytes(good, 0); }},
    {"four_range_bytes", failure::data_error, [](const bytes& good) { return keep_range_bytes(good, 4); }},
    {"five_range_bytes", failure::data_error, [](const bytes& good) { return keep_range_bytes(good, 5); }},
    // The code value all ones: the first decision decodes as a match, before any byte.
    {"first_symbol_a_match", failure::data_error,
     [](const bytes& good) {
         bytes payload = good;
         std::fill(payload.begin() + header_length + 1, payload.begin() + header_length + 5, 0xFF);
         return payload;
     }},
    // One byte of the range-coded data changed, early in the stream: the decoding goes
    // astray and soon meets a distance beyond the bytes written.
    {"byte_100_flipped", failure::data_error,
     [](const bytes& good) {
         bytes payload = good;
         payload[header_length + 100] ^= 0xFF;
         return payload;
     }},
    {"byte_5000_changed", failure::data_error,
     [](const bytes& good) {
         bytes payload = good;
         payload[header_length + 5000] ^= 0x10;
         return payload;
     },
     4096},
};

void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

class Failure : public testing::TestWithParam<failure_case> {};

TEST_P(Failure, MessagesHaltAndMemory) {
    const failure_case& c = GetParam();
    const loader_image& good = demo_image();
    const loader_image& image = image_for_undecodable_payload(std::string("failure-") + c.name, c.make(good.payload));
    // The image build's check on the host, with the loader's decoder, found the same.
    EXPECT_NE(image.tool_errors.find(c.expected == failure::bad_properties ? "warning: the payload's properties byte is "
                                                                           : "warning: the payload does not decode: data error"),
              std::string::npos)
        << image.tool_errors;
    const boot_outcome boot = boot_test::boot(image);
    expect_loader_halt(image, boot.result);
    expect_only_the_copy_maintained(image, boot.result);
    if (c.expected == failure::bad_properties) {
        EXPECT_EQ(boot.serial, bad_properties());
        // Nothing written to the output region: the loaded image and the bytes behind
        // it as the boot monitor left them, the paint beyond.
        EXPECT_TRUE(memory_holds(*boot.board, load_address, image.raw));
        const uint32_t beyond = (boot.image_end + behind_image_length + 3) & ~3u;
        const uint32_t span = load_address + image.kernel_size + 0x10000 - beyond;
        const uint32_t untouched = first_unpainted_word(*boot.board, beyond, span);
        EXPECT_EQ(untouched, span / 4) << "word at " << hex8(beyond + 4 * untouched) << " is "
                                       << hex8(boot.board->read_word(beyond + 4 * untouched));
    } else {
        EXPECT_EQ(boot.serial, data_error());
        const bytes& kernel = demo_kernel(demo_length);
        EXPECT_TRUE(memory_holds(*boot.board, load_address, bytes(kernel.begin(), kernel.begin() + c.decoded_prefix)))
            << "the bytes decoded before the failure stay";
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, Failure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_test
