// Proves the symbol writer is a correct LZMA encoder on its own: every stream it makes
// with lc + lp <= 4 is decoded by liblzma's LZMA_Alone decoder to exactly the bytes the
// writer says the decoder will write.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "liblzma_reference.h"
#include "lzma_symbol_writer.h"
#include "sample_data.h"
#include "symbol_mix.h"

namespace lzma_test {
namespace {

constexpr uint64_t unknown_size = ~uint64_t{0};

stream_header header_for(const symbol_writer& writer, uint64_t size, uint32_t dictionary = 1u << 24) {
  stream_header header;
  header.properties = properties_byte(writer.lc(), writer.lp(), writer.pb());
  header.dictionary_size = dictionary;
  header.size = size;
  return header;
}

void expect_liblzma_decodes(symbol_writer& writer, bool known_size) {
  const std::vector<uint8_t> expected = writer.output();
  const std::vector<uint8_t> stream =
      writer.stream(header_for(writer, known_size ? expected.size() : unknown_size));
  const reference_result decoded = liblzma_decode(stream, expected.size());
  EXPECT_EQ(decoded.status, LZMA_STREAM_END);
  ASSERT_EQ(decoded.output.size(), expected.size());
  EXPECT_TRUE(decoded.output == expected);
}

struct model_case {
  uint32_t lc, lp, pb;
};

void PrintTo(const model_case& m, std::ostream* os) {
  *os << "lc " << m.lc << " lp " << m.lp << " pb " << m.pb;
}

class writer_models : public ::testing::TestWithParam<model_case> {};

TEST_P(writer_models, random_symbols_decode_with_liblzma) {
  const model_case model = GetParam();
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    for (bool known_size : {true, false}) {
      symbol_writer writer(model.lc, model.lp, model.pb);
      random_symbols(writer, 3000, seed);
      if (!known_size) writer.end_marker();
      ASSERT_FALSE(writer.first_error_position().has_value());
      SCOPED_TRACE("seed " + std::to_string(seed) + (known_size ? " known size" : " end marker"));
      expect_liblzma_decodes(writer, known_size);
    }
  }
}

TEST_P(writer_models, greedy_compressor_round_trips_through_liblzma) {
  const model_case model = GetParam();
  const std::vector<uint8_t> mips = file_slice(mips_library_path, 0x10000, 200000);
  ASSERT_FALSE(mips.empty()) << mips_library_path;
  const std::vector<std::vector<uint8_t>> inputs = {
      std::vector<uint8_t>(5000, 0), sample_text(60000), random_bytes(20000, 3), mips};
  for (const auto& input : inputs) {
    for (bool end_marker : {false, true}) {
      compressor_options options;
      options.lc = model.lc, options.lp = model.lp, options.pb = model.pb;
      options.end_marker = end_marker;
      const compressed_stream compressed = greedy_compress(input, options);
      stream_header header;
      header.properties = properties_byte(model.lc, model.lp, model.pb);
      header.size = end_marker ? unknown_size : input.size();
      std::vector<uint8_t> stream = header_bytes(header);
      stream.insert(stream.end(), compressed.range_data.begin(), compressed.range_data.end());
      const reference_result decoded = liblzma_decode(stream, input.size());
      EXPECT_EQ(decoded.status, LZMA_STREAM_END);
      EXPECT_TRUE(decoded.output == input) << "input of " << input.size() << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(lc_lp_pb, writer_models,
                         ::testing::Values(model_case{3, 0, 2}, model_case{0, 0, 0}, model_case{4, 0, 4},
                                           model_case{0, 4, 0}, model_case{1, 2, 2}, model_case{2, 2, 1},
                                           model_case{1, 3, 3}),
                         [](const auto& info) {
                           return "lc" + std::to_string(info.param.lc) + "_lp" + std::to_string(info.param.lp) +
                                  "_pb" + std::to_string(info.param.pb);
                         });

// Every position slot that a 6.4 MB output can reach (0..44), each with low, middle and
// high distance values of the slot, over both length states of short and long matches.
TEST(writer_distances, every_reachable_slot_decodes_with_liblzma) {
  symbol_writer writer(3, 0, 2);
  every_reachable_slot(writer);
  expect_liblzma_decodes(writer, true);
}

// Hand-picked symbol runs: each rep index after a chain of different matches, short reps
// after every kind of symbol, lengths at every range border.
TEST(writer_symbols, rep_history_and_length_borders_decode_with_liblzma) {
  symbol_writer writer(3, 0, 2);
  writer.literals(std::vector<uint8_t>(sample_text(400)));
  const uint32_t distances[] = {5, 17, 33, 100, 250};
  for (uint32_t d : distances) writer.match(d, 3);
  for (uint32_t index = 0; index < 4; ++index) {
    writer.rep(index, 4);
    writer.short_rep();
    writer.literal('q');
    writer.short_rep();
  }
  for (uint32_t length : {2u, 9u, 10u, 17u, 18u, 273u}) {
    writer.match(7, length);
    writer.rep(1, length);
    writer.rep(3, length);
  }
  expect_liblzma_decodes(writer, true);
}

// The valid symbol runs of the decoding-loop cases, closed by an end marker: liblzma
// writes the same bytes as the writer says, so those cases are plain LZMA.
TEST(writer_symbols, loop_case_runs_decode_with_liblzma) {
  struct run_case {
    const char* name;
    std::function<void(symbol_writer&)> symbols;
    std::string bytes;
  };
  const std::vector<run_case> cases = {
      {"match_distance_3",
       [](symbol_writer& w) {
         w.literals({'X', 'Y', 'Z'});
         w.match(3, 20);
       },
       "XYZXYZXYZXYZXYZXYZXYZXY"},
      {"distance_1_length_273",
       [](symbol_writer& w) {
         w.literal('A');
         w.match(1, 273);
       },
       std::string(274, 'A')},
      {"distance_2_overlap",
       [](symbol_writer& w) {
         w.literals({'A', 'B'});
         w.match(2, 7);
       },
       "ABABABABA"},
      {"distance_equal_to_output",
       [](symbol_writer& w) {
         w.literals({'a', 'b', 'c', 'd', 'e', 'f'});
         w.match(6, 3);
       },
       "abcdefabc"},
      {"rep2_start_value",
       [](symbol_writer& w) {
         w.literal('A');
         w.rep(2, 5);
       },
       "AAAAAA"},
      {"two_short_reps",
       [](symbol_writer& w) {
         w.literal('A');
         w.short_rep();
         w.short_rep();
       },
       "AAA"},
      {"rep3_start_value_after_matches",
       [](symbol_writer& w) {
         w.literals({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
         w.match(10, 4);
         w.literal('x');
         w.match(3, 2);
         w.match(7, 3);
         w.rep(2, 2);
         w.rep(3, 2);
         w.rep(1, 3);
         w.short_rep();
         w.literal('y');
       },
       "01234567890123x230120111x230y"},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    symbol_writer writer(3, 0, 2);
    c.symbols(writer);
    EXPECT_EQ(std::string(writer.output().begin(), writer.output().end()), c.bytes);
    writer.end_marker();
    expect_liblzma_decodes(writer, false);
  }
}

TEST(writer_stream, header_bytes_are_little_endian) {
  stream_header header;
  header.properties = 0x6D;
  header.dictionary_size = 0x00800000;
  header.size = 0x0102030405060708ull;
  const std::vector<uint8_t> expected = {0x6D, 0x00, 0x00, 0x80, 0x00, 0x08, 0x07,
                                         0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(header_bytes(header), expected);
  EXPECT_EQ(properties_byte(1, 2, 2), 0x6D);
  EXPECT_EQ(properties_byte(8, 4, 4), 224);
}

// The decoder-side bookkeeping: the first range-coded byte is the encoder's initial
// cache byte 0; the standard flush leaves at most one byte that the decoder never reads.
TEST(writer_stream, flush_and_read_count) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    symbol_writer writer(3, 0, 2);
    random_symbols(writer, 50, seed);
    const uint64_t read = writer.decoder_bytes_read();
    const bool range_low = writer.decoder_range() < (1u << 24);
    const std::vector<uint8_t> data = writer.finish();
    EXPECT_EQ(data.front(), 0);
    EXPECT_EQ(data.size(), read + (range_low ? 1 : 0));
  }
}

}  // namespace
}  // namespace lzma_test
