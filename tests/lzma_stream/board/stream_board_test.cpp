// Writer-made streams decoded by the cross-built decoder on the emulated board: the
// decoder test firmware reads the payload at a0 (length a1) and answers in v0 (0
// success, 1 data error, 2 bad properties), writing the output at 0x80060000 with the
// workspace at its stack_top. The properties that liblzma cannot make (lc + lp > 4, up
// to 224 with its 3,147,574-cell workspace) and exact error cases run here on the
// target code as on the host.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "emulator/board.h"
#include "lzma_symbol_writer.h"
#include "sample_data.h"
#include "symbol_mix.h"
#include "tests/firmware/lzma/lzma_firmware.h"

#ifndef LZMA_FIRMWARE_ELF
#error "LZMA_FIRMWARE_ELF must name the decoder test firmware"
#endif

namespace lzma_test {
namespace {

using lzma_firmware::output_limit;
using lzma_firmware::output_region;
// Above the firmware and the largest workspace (12.6 MB from its stack_top).
constexpr uint32_t payload_address = 0x83000000;
constexpr uint32_t ram_size = 64u << 20;
constexpr uint32_t paint = 0xDEADBEEF;
constexpr uint32_t v0_success = lzma_firmware::result_success;
constexpr uint32_t v0_data_error = lzma_firmware::result_data_error;
constexpr uint64_t unknown_size = ~uint64_t{0};

struct board_stream {
  std::vector<uint8_t> payload;  // header + range-coded data
  std::vector<uint8_t> output;   // what the decoder writes
};

struct board_case {
  const char* name;
  std::function<board_stream()> make;
  uint32_t v0;
};

void PrintTo(const board_case& c, std::ostream* os) { *os << c.name; }

stream_header header_of(const symbol_writer& writer, uint64_t size) {
  stream_header header;
  header.properties = properties_byte(writer.lc(), writer.lp(), writer.pb());
  header.size = size;
  return header;
}

// 160 KB of the MIPS C library, greedy-compressed.
board_stream compressed_mips(uint32_t lc, uint32_t lp, uint32_t pb) {
  board_stream s;
  s.output = file_slice(mips_library_path, 0x30000, 160000);
  compressor_options options;
  options.lc = lc, options.lp = lp, options.pb = pb;
  const compressed_stream compressed = greedy_compress(s.output, options);
  stream_header header;
  header.properties = properties_byte(lc, lp, pb);
  header.size = s.output.size();
  s.payload = header_bytes(header);
  s.payload.insert(s.payload.end(), compressed.range_data.begin(), compressed.range_data.end());
  return s;
}

board_stream random_stream(uint32_t lc, uint32_t lp, uint32_t pb) {
  symbol_writer writer(lc, lp, pb);
  random_symbols(writer, 2000, lc * 25 + lp * 5 + pb + 1);
  board_stream s;
  s.output = writer.output();
  s.payload = writer.stream(header_of(writer, s.output.size()));
  return s;
}

board_stream symbols(const std::function<void(symbol_writer&)>& write, uint64_t size, size_t written) {
  symbol_writer writer(3, 0, 2);
  write(writer);
  board_stream s;
  s.output.assign(writer.output().begin(), writer.output().begin() + static_cast<std::ptrdiff_t>(written));
  s.payload = writer.stream(header_of(writer, size));
  return s;
}

// The output region filled up to `position` with A and matches of distance 1.
void fill_with_a(symbol_writer& w, uint32_t position) {
  w.literal('A');
  while (w.position() < position) {
    const uint64_t left = position - w.position();
    w.match(1, static_cast<uint32_t>(left <= 273 ? left : left < 275 ? 2 : 273));
  }
}

// Symbols around the region's limit (0x017A0000 bytes, up to the firmware at
// 0x81800000), the header's size above it.
board_stream at_the_limit(const std::function<void(symbol_writer&)>& last, uint64_t size) {
  return symbols(
      [&](symbol_writer& w) {
        fill_with_a(w, output_limit - 100);
        last(w);
      },
      size, output_limit);
}

// From 100 bytes below the limit a match of distance 1 and `length` bytes, then the
// end marker.
board_stream match_then_end_marker_at_the_limit(uint32_t length, uint64_t size) {
  return at_the_limit(
      [length](symbol_writer& w) {
        w.match(1, length);
        w.end_marker();
      },
      size);
}

// Random symbols whose final range is below 2^24 (low) or not, cut right after the last
// byte the decoder reads: every byte is written, and the final check decides.
board_stream final_check_cut(bool low_range) {
  for (uint64_t seed = 1;; ++seed) {
    symbol_writer writer(3, 0, 2);
    random_symbols(writer, 12, seed);
    if ((writer.decoder_range() < (1u << 24)) != low_range) continue;
    board_stream s;
    s.output = writer.output();
    s.payload = writer.stream_cut_after_last_read(header_of(writer, s.output.size()));
    return s;
  }
}

std::vector<board_case> cases() {
  return {
      {"props_224_mips", [] { return compressed_mips(8, 4, 4); }, v0_success},
      {"props_224_random_symbols", [] { return random_stream(8, 4, 4); }, v0_success},
      {"lc4_lp4_pb2_mips", [] { return compressed_mips(4, 4, 2); }, v0_success},
      {"lc8_lp0_pb0_mips", [] { return compressed_mips(8, 0, 0); }, v0_success},
      {"lc0_lp0_pb0_random_symbols", [] { return random_stream(0, 0, 0); }, v0_success},
      {"slot_63_not_end_marker",
       [] {
         return symbols(
             [](symbol_writer& w) {
               w.literals({'a', 'b', 'c', 'd', 'e', 'f'});
               w.match(0xC0000001u, 2);
             },
             unknown_size, 6);
       },
       v0_data_error},
      {"short_rep_at_position_0", [] { return symbols([](symbol_writer& w) { w.short_rep(); }, 100, 0); },
       v0_data_error},
      {"end_marker_after_five_literals",
       [] {
         return symbols(
             [](symbol_writer& w) {
               w.literals({'H', 'E', 'L', 'L', 'O'});
               w.end_marker();
             },
             100, 5);
       },
       v0_success},
      {"final_check_cut_range_low", [] { return final_check_cut(true); }, v0_data_error},
      {"final_check_cut_range_high", [] { return final_check_cut(false); }, v0_success},
      // At the limit: a copy that crosses it is written up to the limit and is a data
      // error, the end marker behind it notwithstanding; one that ends exactly there,
      // followed by the end marker, is a success.
      {"match_across_limit_then_end_marker",
       [] { return match_then_end_marker_at_the_limit(273, unknown_size); }, v0_data_error},
      {"match_across_limit_then_end_marker_size_above_limit",
       [] { return match_then_end_marker_at_the_limit(273, output_limit + 1000); }, v0_data_error},
      {"rep_match_across_limit_then_end_marker",
       [] {
         return at_the_limit(
             [](symbol_writer& w) {
               for (int i = 0; i < 90; ++i) w.literal(static_cast<uint8_t>('a' + i % 26));
               w.rep(0, 20);
               w.end_marker();
             },
             unknown_size);
       },
       v0_data_error},
      {"match_one_past_limit_then_end_marker",
       [] { return match_then_end_marker_at_the_limit(101, unknown_size); }, v0_data_error},
      {"literal_at_limit",
       [] {
         return at_the_limit(
             [](symbol_writer& w) {
               w.match(1, 100);
               w.literal('B');
               w.end_marker();
             },
             unknown_size);
       },
       v0_data_error},
      {"match_to_limit_then_end_marker",
       [] { return match_then_end_marker_at_the_limit(100, unknown_size); }, v0_success},
  };
}

class stream_board : public ::testing::TestWithParam<board_case> {};

TEST_P(stream_board, target_decoder_agrees) {
  const board_case& c = GetParam();
  const board_stream stream = c.make();
  const std::vector<uint8_t>& payload = stream.payload;
  const std::vector<uint8_t>& output = stream.output;
  const uint32_t written = static_cast<uint32_t>(output.size());

  board::Config config;
  config.ram_size = ram_size;
  config.paint_pattern = paint;
  board::Board board(config);
  board::RunOptions options;
  options.pc = board.load_elf_file(LZMA_FIRMWARE_ELF);
  // What the bytes behind the output held before the run: the paint, and from the
  // region's limit on the firmware itself.
  board::Board before(config);
  before.load_elf_file(LZMA_FIRMWARE_ELF);
  board.load_raw(payload_address, payload);
  options.a = {payload_address, static_cast<uint32_t>(payload.size()), 0, 0};
  options.time_limit_seconds = 300;
  const board::RunResult result = board.run(options);
  ASSERT_EQ(result.stop, board::StopKind::halt) << board::to_string(result.stop) << " " << result.fault;
  EXPECT_EQ(result.gpr[2], c.v0);

  std::vector<uint8_t> region(written + 64);
  board.read(output_region, region.data(), static_cast<uint32_t>(region.size()));
  EXPECT_TRUE(std::equal(output.begin(), output.begin() + written, region.begin()));
  std::vector<uint8_t> kept(region.size());
  before.read(output_region, kept.data(), static_cast<uint32_t>(kept.size()));
  for (uint32_t i = written; i < region.size(); ++i) {
    EXPECT_EQ(region[i], kept[i]) << "byte " << i << " behind the output was written";
  }
}

INSTANTIATE_TEST_SUITE_P(cases, stream_board, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lzma_test
