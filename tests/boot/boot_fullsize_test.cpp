// The boot of a demo kernel as long as the kernel that the loader was made for,
// 15,507,297 bytes: it must boot like the small one. Two fillers: plain MIPS binaries
// (about 2.4 MB of payload) and binaries mixed with compressed blocks as in an
// initial RAM file system (about 4.9 MB of payload, as the kernel the loader was made
// for). Printed as figures: the emulator's instruction count from the image's first
// instruction to the kernel's entry, the deepest stack use below stack_top, and the
// wall times.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "boot_checks.h"
#include "boot_images.h"
#include "boot_run.h"
#include "demo_kernel.h"

namespace boot_test {
namespace {

constexpr uint32_t full_length = 15507297;
constexpr double time_limit_seconds = 500;

// Boots `image` up to the kernel's entry: the loader's messages and the kernel's bytes
// at 0x80060000.
void boot_to_kernel_entry(const loader_image& image, boot_request request, boot_outcome& boot) {
    request.stop_at = load_address;
    request.time_limit_seconds = time_limit_seconds;
    boot = boot_test::boot(image, request);
    ASSERT_TRUE(reached_the_stop(boot));
    EXPECT_EQ(boot.serial, good_boot_loader());
    EXPECT_TRUE(memory_holds(*boot.board, load_address, image.kernel)) << "the kernel's bytes at 0x80060000";
}

// Runs the kernel on from its entry: its halt and its two lines behind the loader's.
board::RunResult run_the_kernel(boot_outcome& boot, const boot_request& request, uint32_t length) {
    const board::RunResult kernel = run_on(boot, time_limit_seconds);
    EXPECT_EQ(kernel.stop, board::StopKind::halt) << board::to_string(kernel.stop) << " " << kernel.fault;
    EXPECT_EQ(boot.serial, good_boot_transcript(request.monitor, length));
    return kernel;
}

class FullSizeBoot : public testing::TestWithParam<const char*> {};

TEST_P(FullSizeBoot, KernelOf15507297BytesBoots) {
    const std::string filler = GetParam();
    const auto build_start = std::chrono::steady_clock::now();
    const loader_image& image = image_for_kernel("fullsize-" + filler, demo_kernel(full_length, filler));
    const double build_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - build_start).count();

    // The loader's part: up to the kernel's entry.
    boot_request request;
    request.measure_stack = true;
    boot_outcome boot;
    ASSERT_NO_FATAL_FAILURE(boot_to_kernel_entry(image, request, boot));

    // The kernel's part: its checksum over all its bytes and its two lines.
    const board::RunResult kernel = run_the_kernel(boot, request, full_length);
    EXPECT_EQ(boot.board->read_word(DEMO_KERNEL_RECORD_ADDRESS + DEMO_RECORD_RESULT),
              uint32_t(DEMO_RESULT_CHECKSUM_OK));

    RecordProperty("image_bytes", std::to_string(image.raw.size()));
    RecordProperty("payload_bytes", std::to_string(image.payload.size()));
    RecordProperty("loader_instructions", std::to_string(boot.result.instructions));
    RecordProperty("stack_bytes_below_stack_top", std::to_string(boot.result.stack_used));
    RecordProperty("loader_seconds", std::to_string(boot.result.seconds));
    std::cout << "full-size boot (" << filler << " filler): kernel " << full_length << " bytes, image " << image.raw.size()
              << " bytes (payload " << image.payload.size() << "), image build " << build_seconds << " s\n"
              << "full-size boot (" << filler << " filler): loader " << boot.result.instructions
              << " instructions from its first instruction to the kernel's entry, "
              << boot.result.seconds << " s in the emulator\n"
              << "full-size boot (" << filler << " filler): stack use " << boot.result.stack_used << " bytes below stack_top\n"
              << "full-size boot (" << filler << " filler): demo kernel " << kernel.instructions << " instructions (checksum and output), "
              << kernel.seconds << " s\n";
}

// The largest kernel: 0x017A0000 bytes, its last byte at 0x817FFFFF, directly below
// the loader's own image. It decodes without touching the loader and boots.
TEST(LargestKernel, EndsDirectlyBelowTheLinkAddressAndBoots) {
    constexpr uint32_t largest = link_address - load_address;
    const loader_image& image = image_for_kernel("largest", demo_kernel(largest));
    const boot_request request;
    boot_outcome boot;
    ASSERT_NO_FATAL_FAILURE(boot_to_kernel_entry(image, request, boot));
    EXPECT_TRUE(memory_holds(*boot.board, link_address, image.raw)) << "the loader's image above the kernel is intact";
    const board::CacheOp& last = boot.result.cache_ops.back();
    EXPECT_EQ(last.address, link_address - line_size);
    EXPECT_EQ(last.op, board::mips::cache_op::hit_invalidate_i);

    run_the_kernel(boot, request, largest);
    std::cout << "largest kernel: " << largest << " bytes, image " << image.raw.size() << " bytes, loader "
              << boot.result.instructions << " instructions, " << boot.result.seconds << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Fillers, FullSizeBoot, testing::Values("kernel", "initramfs"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace boot_test
