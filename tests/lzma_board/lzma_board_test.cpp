// The cross-built decoder (tests/firmware/lzma) run in the board emulator: a payload
// of a few MB made by liblzma from real MIPS binaries (lc 1, lp 2, pb 2, 8 MiB
// dictionary, as the loader's payload) decodes at 0x80060000 to the original bytes;
// a bad properties byte, a cut payload and a size beyond the region's limit end in
// their results, with the firmware at 0x81800000 left intact.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "boot/image_tool/image_build.h"
#include "emulator/board.h"
#include "lzma_test_support.h"
#include "tests/firmware/lzma/lzma_firmware.h"

#ifndef LZMA_FIRMWARE_ELF
#error "LZMA_FIRMWARE_ELF must name the decoder test firmware"
#endif

namespace lzma_test {
namespace {

using lzma_firmware::output_limit;
using lzma_firmware::output_region;
constexpr uint32_t firmware_address = lzma_firmware::load_address;
constexpr uint32_t payload_address = 0x82000000;
constexpr uint32_t ram_size = 64u << 20;
constexpr uint32_t paint = 0xDEADBEEF;

constexpr uint32_t v0_success = lzma_firmware::result_success;
constexpr uint32_t v0_data_error = lzma_firmware::result_data_error;
constexpr uint32_t v0_bad_properties = lzma_firmware::result_bad_properties;

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), {});
}

struct firmware_run {
  board::RunResult result;
  uint32_t v0;
};

class lzma_board : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    elf_ = read_file(LZMA_FIRMWARE_ELF);
    ASSERT_FALSE(elf_.empty()) << "missing " << LZMA_FIRMWARE_ELF;
    selvane::image::elf_file parsed;
    std::string error;
    ASSERT_TRUE(selvane::image::read_elf(elf_, parsed, error)) << error;
    symbols_ = selvane::image::symbol_values(parsed);
    stack_top_ = symbols_["stack_top"];
    ASSERT_NE(stack_top_, 0u);
  }

  // Loads the firmware and the payload into a painted board and runs to the halt.
  firmware_run run(board::Board& board, const bytes& payload) {
    const uint32_t entry = board.load_elf(elf_);
    board.load_raw(payload_address, payload);
    board::RunOptions options;
    options.pc = entry;
    options.a = {payload_address, static_cast<uint32_t>(payload.size()), 0, 0};
    options.time_limit_seconds = 300;
    const board::RunResult result = board.run(options);
    return {result, result.gpr[2]};
  }

  static board::Config painted() {
    board::Config config;
    config.ram_size = ram_size;
    config.paint_pattern = paint;
    return config;
  }

  // The firmware's loaded bytes are what its ELF file holds.
  bool firmware_intact(board::Board& board) {
    const uint32_t text_end = symbols_.at("firmware_image_end");
    bytes loaded(text_end - firmware_address);
    board.read(firmware_address, loaded.data(), static_cast<uint32_t>(loaded.size()));
    bytes reference_board_copy(loaded.size());
    board::Board fresh(painted());
    fresh.load_elf(elf_);
    fresh.read(firmware_address, reference_board_copy.data(), static_cast<uint32_t>(loaded.size()));
    return loaded == reference_board_copy;
  }

  bool region_painted(board::Board& board, uint32_t from, uint32_t to) {
    for (uint32_t address = from; address < to; address += 4) {
      if (board.read_word(address) != paint) return false;
    }
    return true;
  }

  static bytes elf_;
  static std::map<std::string, uint32_t> symbols_;
  static uint32_t stack_top_;
};

bytes lzma_board::elf_;
std::map<std::string, uint32_t> lzma_board::symbols_;
uint32_t lzma_board::stack_top_ = 0;

bytes mips_payload_data() {
  bytes data;
  for (const char* name : {"libc.so.6", "libstdc++.so.6.0.30", "libm.so.6"}) {
    const bytes part = read_file(std::string(mips_library_dir) + "/" + name);
    data.insert(data.end(), part.begin(), part.end());
  }
  return data;
}

encoder_settings loader_settings() {
  encoder_settings settings;
  settings.lc = 1;
  settings.lp = 2;
  settings.pb = 2;
  settings.dictionary_size = 8u << 20;
  return settings;
}

TEST_F(lzma_board, real_payload_decodes_to_the_original) {
  const bytes data = mips_payload_data();
  ASSERT_GT(data.size(), 3u << 20) << "the MIPS binaries of the cross toolchain are missing";
  const bytes payload = liblzma_payload(data, loader_settings(), data.size());

  // The regions the run uses lie apart: output below the firmware, the workspace
  // (lc 1, lp 2) between the firmware's stack and the payload.
  const uint32_t workspace_end = stack_top_ + 4 * (1846 + (768u << 3));
  ASSERT_LE(output_region + data.size(), firmware_address);
  ASSERT_LE(workspace_end, payload_address);
  ASSERT_LE(payload_address + payload.size(), board::kseg0_base + ram_size);

  board::Board board(painted());
  const firmware_run fw = run(board, payload);
  ASSERT_EQ(fw.result.stop, board::StopKind::halt) << board::to_string(fw.result.stop) << " "
                                                    << fw.result.fault;
  EXPECT_EQ(fw.v0, v0_success);
  bytes output(data.size());
  board.read(output_region, output.data(), static_cast<uint32_t>(output.size()));
  EXPECT_TRUE(output == data);
  // Nothing behind the kernel's last byte, nothing behind the workspace's last cell.
  EXPECT_EQ(board.read_word(output_region + ((data.size() + 3) & ~3u)), paint);
  EXPECT_EQ(board.read_word(workspace_end), paint);
  std::printf("decoded %zu bytes from %zu in %llu instructions (%.2f per byte)\n", data.size(),
              payload.size(), static_cast<unsigned long long>(fw.result.instructions),
              double(fw.result.instructions) / double(data.size()));
}

TEST_F(lzma_board, bad_properties_write_nothing) {
  bytes payload = liblzma_payload(text_bytes(5000), loader_settings(), 5000);
  payload[0] = 225;
  board::Board board(painted());
  const firmware_run fw = run(board, payload);
  ASSERT_EQ(fw.result.stop, board::StopKind::halt);
  EXPECT_EQ(fw.v0, v0_bad_properties);
  EXPECT_TRUE(region_painted(board, output_region, output_region + 0x10000));
  EXPECT_TRUE(region_painted(board, stack_top_, stack_top_ + 0x1000));
}

TEST_F(lzma_board, cut_payload_is_a_data_error) {
  const bytes data = text_bytes(200000);
  bytes payload = liblzma_payload(data, loader_settings(), data.size());
  payload.resize(payload.size() / 2);
  board::Board board(painted());
  const firmware_run fw = run(board, payload);
  ASSERT_EQ(fw.result.stop, board::StopKind::halt);
  EXPECT_EQ(fw.v0, v0_data_error);
}

// Streams of zero bytes beyond the region's limit, as the loader's image build makes
// them and as xz --format=lzma does (liblzma's lzma_alone_encoder: the size all ones,
// the end marker behind the data). The bytes up to 0x81800000 are written, the
// firmware there is untouched, and the result is a data error: the copy that crosses
// the limit is written up to it, the end marker behind it notwithstanding.
TEST_F(lzma_board, zeros_beyond_the_limit_stop_below_the_firmware) {
  const bytes exact_size = liblzma_payload(bytes(output_limit + 0x10000, 0x00), loader_settings(),
                                           output_limit + 0x10000);
  const bytes xz_format = liblzma_alone_payload(bytes(output_limit + 100, 0x00));
  for (const bytes* payload : {&exact_size, &xz_format}) {
    SCOPED_TRACE(payload == &exact_size ? "exact size" : "size all ones, end marker");
    board::Board board(painted());
    const firmware_run fw = run(board, *payload);
    ASSERT_EQ(fw.result.stop, board::StopKind::halt) << board::to_string(fw.result.stop);
    EXPECT_EQ(fw.v0, v0_data_error);
    EXPECT_TRUE(firmware_intact(board));
    bytes tail(4096);
    board.read(firmware_address - 4096, tail.data(), 4096);
    EXPECT_TRUE(tail == bytes(4096, 0x00));
  }
}

}  // namespace
}  // namespace lzma_test
