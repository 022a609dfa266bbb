// The decoding loop of the loader's decoder, driven by streams built symbol by symbol
// with the test-only writer: each case states the symbols, the header's size, the
// result and exactly which bytes the output region holds afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "decoder_harness.h"
#include "lzma_symbol_writer.h"
#include "sample_data.h"
#include "symbol_mix.h"

namespace lzma_test {
namespace {

constexpr uint64_t unknown_size = ~uint64_t{0};

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> repeated(uint8_t byte, size_t count) { return std::vector<uint8_t>(count, byte); }
const std::vector<uint8_t> nothing;

// ---- the decoding-loop cases ----

struct loop_case {
  const char* name;
  std::function<void(symbol_writer&)> symbols;
  std::optional<uint64_t> size;     // the header's size field; none: the writer's output length
  lzma_decode_result result;
  std::optional<std::vector<uint8_t>> written;  // the region's bytes from 0 (none: the
                                                // writer's output); the rest keeps its fill
  uint32_t dictionary_size = 1u << 23;
};

void PrintTo(const loop_case& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t loop_region = 400;

const std::vector<loop_case>& loop_cases() {
  static const std::vector<loop_case> cases = {
      {"end_marker_first", [](symbol_writer& w) { w.end_marker(); }, 100, lzma_decode_success, nothing},
      {"end_marker_first_unknown_size", [](symbol_writer& w) { w.end_marker(); }, unknown_size,
       lzma_decode_success, nothing},
      {"kernel_size_0_reads_no_symbol", [](symbol_writer& w) { w.literal('A'); }, 0, lzma_decode_success, nothing},
      {"five_literals_end_marker_size_100",
       [](symbol_writer& w) {
         w.literals(text("HELLO"));
         w.end_marker();
       },
       100, lzma_decode_success, text("HELLO")},
      {"match_cut_by_kernel_size",
       [](symbol_writer& w) {
         w.literals(text("XYZ"));
         w.match(3, 20);
       },
       10, lzma_decode_success, text("XYZXYZXYZX")},
      {"distance_1_length_273",
       [](symbol_writer& w) {
         w.literal('A');
         w.match(1, 273);
       },
       274, lzma_decode_success, repeated('A', 274)},
      {"distance_2_overlap",
       [](symbol_writer& w) {
         w.literals(text("AB"));
         w.match(2, 7);
       },
       9, lzma_decode_success, text("ABABABABA")},
      {"distance_beyond_output",
       [](symbol_writer& w) {
         w.literals(text("abcdef"));
         w.match(7, 3);
       },
       100, lzma_decode_data_error, text("abcdef")},
      {"distance_equal_to_output",
       [](symbol_writer& w) {
         w.literals(text("abcdef"));
         w.match(6, 3);
       },
       9, lzma_decode_success, text("abcdefabc")},
      {"match_as_first_symbol", [](symbol_writer& w) { w.match(1, 2); }, 100, lzma_decode_data_error, nothing},
      {"rep0_as_first_symbol", [](symbol_writer& w) { w.rep(0, 2); }, 100, lzma_decode_data_error, nothing},
      {"rep1_as_first_symbol", [](symbol_writer& w) { w.rep(1, 5); }, 100, lzma_decode_data_error, nothing},
      {"rep2_as_first_symbol", [](symbol_writer& w) { w.rep(2, 5); }, 100, lzma_decode_data_error, nothing},
      {"rep3_as_first_symbol", [](symbol_writer& w) { w.rep(3, 273); }, 100, lzma_decode_data_error, nothing},
      {"short_rep_at_position_0", [](symbol_writer& w) { w.short_rep(); }, 100, lzma_decode_data_error, nothing},
      {"rep2_start_value_after_literal",
       [](symbol_writer& w) {
         w.literal('A');
         w.rep(2, 5);
       },
       6, lzma_decode_success, repeated('A', 6)},
      {"two_short_reps_after_literal",
       [](symbol_writer& w) {
         w.literal('A');
         w.short_rep();
         w.short_rep();
       },
       3, lzma_decode_success, repeated('A', 3)},
      {"slot_63_not_end_marker",
       [](symbol_writer& w) {
         w.literals(text("abcdef"));
         w.match(0xC0000001u, 2);  // distance value 0xC0000000
       },
       100, lzma_decode_data_error, text("abcdef")},
      {"slot_63_one_below_end_marker",
       [](symbol_writer& w) {
         w.literals(text("abcdef"));
         w.match(0xFFFFFFFFu, 2);  // distance value 0xFFFFFFFE
       },
       100, lzma_decode_data_error, text("abcdef")},
      {"end_marker_with_long_length",
       [](symbol_writer& w) {
         w.literals(text("abc"));
         w.match(0, 273);  // distance value 0xFFFFFFFF ends whatever the length
       },
       unknown_size, lzma_decode_success, text("abc")},
      {"end_marker_after_size_is_not_read",
       [](symbol_writer& w) {
         w.literals(text("abc"));
         w.end_marker();
       },
       3, lzma_decode_success, text("abc")},
      {"matched_literals_and_all_rep_kinds",
       [](symbol_writer& w) {
         w.literals(text("0123456789"));
         w.match(10, 4);   // 0123; reps 10 1 1 1
         w.literal('x');   // matched against '4'
         w.match(3, 2);    // 23; reps 3 10 1 1
         w.match(7, 3);    // 012; reps 7 3 10 1
         w.rep(2, 2);      // 01 at distance 10; reps 10 7 3 1
         w.rep(3, 2);      // 11 at the start value 1; reps 1 10 7 3
         w.rep(1, 3);      // x23 at distance 10; reps 10 1 7 3
         w.short_rep();    // 0
         w.literal('y');   // matched against '1'
       },
       std::nullopt, lzma_decode_success, text("01234567890123x230120111x230y")},
      {"dictionary_size_0_distances_up_to_now_pos",
       [](symbol_writer& w) {
         w.literals(text("abcdefgh"));
         w.match(8, 8);
         w.match(16, 16);
         w.rep(0, 32);
         w.match(64, 2);
       },
       std::nullopt, lzma_decode_success,
       text("abcdefghabcdefghabcdefghabcdefghabcdefghabcdefghabcdefghabcdefghab"), 0},
      {"size_high_word_ignored",
       [](symbol_writer& w) { w.literals(text("abcdefgh")); },
       (uint64_t{1} << 32) + 5, lzma_decode_success, text("abcde")},
  };
  return cases;
}

class decoding_loop : public ::testing::TestWithParam<loop_case> {};

TEST_P(decoding_loop, result_and_region) {
  const loop_case& c = GetParam();
  symbol_writer writer(3, 0, 2);
  c.symbols(writer);
  const std::vector<uint8_t> expected = c.written ? *c.written : writer.output();
  stream_header header;
  header.properties = properties_byte(3, 0, 2);
  header.dictionary_size = c.dictionary_size;
  header.size = c.size ? *c.size : writer.output().size();
  const std::vector<uint8_t> stream = writer.stream(header);

  for (uint8_t first : {0x00, 0x01, 0x80, 0xFF}) {
    std::vector<uint8_t> variant = stream;
    variant[13] = first;  // the first range-coded byte is ignored
    SCOPED_TRACE("first range-coded byte " + std::to_string(first));
    const decoder_run run = run_decoder(variant, loop_region);
    ASSERT_EQ(run.header, lzma_header_accepted);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(*run.result, c.result);
    EXPECT_TRUE(region_holds(run, expected))
        << "expected " << expected.size() << " bytes written, the rest untouched";
    EXPECT_TRUE(run.region_guard_intact);
    EXPECT_TRUE(run.workspace_guard_intact);
    EXPECT_TRUE(run.payload_globals_kept);
  }
}

INSTANTIATE_TEST_SUITE_P(cases, decoding_loop, ::testing::ValuesIn(loop_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the output bound ----

// The host output limit stands for the board's 0x017A0000 bytes up to the link address:
// a header size above it is decoded up to the limit, and there only an end marker ends
// in success. Any symbol that would write at the limit is a data error: one that
// starts there writes nothing, a copy that crosses it is written up to the limit. A
// copy that the size cuts at the limit is no error.
struct bound_case {
  const char* name;
  std::function<void(symbol_writer&)> symbols;
  uint64_t size;
  lzma_decode_result result;
  uint32_t written;  // bytes written, exactly
};

void PrintTo(const bound_case& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t bound_limit = 100;

void literal_run(symbol_writer& w, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) w.literal(static_cast<uint8_t>('a' + i % 26));
}

// A, then a match of distance 1 and `length` bytes, optionally followed by the end marker.
std::function<void(symbol_writer&)> match_after_a(uint32_t length, bool end_marker) {
  return [=](symbol_writer& w) {
    w.literal('A');
    w.match(1, length);
    if (end_marker) w.end_marker();
  };
}

const std::vector<bound_case>& bound_cases() {
  static const std::vector<bound_case> cases = {
      {"literal_at_limit", [](symbol_writer& w) { literal_run(w, bound_limit + 1); }, 1000,
       lzma_decode_data_error, bound_limit},
      {"literal_at_limit_size_all_ones", [](symbol_writer& w) { literal_run(w, bound_limit + 1); },
       unknown_size, lzma_decode_data_error, bound_limit},
      {"short_rep_at_limit",
       [](symbol_writer& w) {
         literal_run(w, bound_limit);
         w.short_rep();
       },
       1000, lzma_decode_data_error, bound_limit},
      {"rep_match_at_limit",
       [](symbol_writer& w) {
         literal_run(w, bound_limit);
         w.rep(0, 2);
       },
       1000, lzma_decode_data_error, bound_limit},
      {"match_across_limit", match_after_a(273, false), 1000, lzma_decode_data_error, bound_limit},
      {"match_across_limit_then_end_marker", match_after_a(273, true), 1000, lzma_decode_data_error,
       bound_limit},
      {"match_across_limit_then_end_marker_size_all_ones", match_after_a(273, true), unknown_size,
       lzma_decode_data_error, bound_limit},
      {"rep_match_across_limit_then_end_marker",
       [](symbol_writer& w) {
         literal_run(w, 90);
         w.rep(0, 20);
         w.end_marker();
       },
       1000, lzma_decode_data_error, bound_limit},
      {"match_one_past_limit", match_after_a(bound_limit, false), 1000, lzma_decode_data_error,
       bound_limit},
      {"match_one_past_limit_then_end_marker", match_after_a(bound_limit, true), 1000,
       lzma_decode_data_error, bound_limit},
      {"end_marker_at_limit",
       [](symbol_writer& w) {
         literal_run(w, bound_limit);
         w.end_marker();
       },
       1000, lzma_decode_success, bound_limit},
      {"match_to_limit_then_end_marker", match_after_a(bound_limit - 1, true), unknown_size,
       lzma_decode_success, bound_limit},
      {"end_marker_below_limit",
       [](symbol_writer& w) {
         literal_run(w, bound_limit / 2);
         w.end_marker();
       },
       unknown_size, lzma_decode_success, bound_limit / 2},
      {"size_equal_to_limit",
       [](symbol_writer& w) { literal_run(w, bound_limit + 10); },
       bound_limit, lzma_decode_success, bound_limit},
      {"match_cut_by_size_equal_to_limit", match_after_a(273, false), bound_limit, lzma_decode_success,
       bound_limit},
  };
  return cases;
}

class output_bound : public ::testing::TestWithParam<bound_case> {};

TEST_P(output_bound, never_writes_at_the_limit) {
  const bound_case& c = GetParam();
  symbol_writer writer(3, 0, 2);
  c.symbols(writer);
  const std::vector<uint8_t> output = writer.output();
  ASSERT_LE(c.written, output.size());
  stream_header header;
  header.size = c.size;
  const decoder_run run = run_decoder(writer.stream(header), bound_limit);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(*run.result, c.result);
  EXPECT_TRUE(run.region_guard_intact) << "a byte at or behind the limit was written";
  EXPECT_TRUE(region_holds(run, std::vector<uint8_t>(output.begin(), output.begin() + c.written)))
      << "expected exactly " << c.written << " bytes written, the rest untouched";
}

INSTANTIATE_TEST_SUITE_P(cases, output_bound, ::testing::ValuesIn(bound_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the final check ----

// A stream whose decoder-side range ends below 2^24 (low) or at 2^24 or more, found by
// trying symbol mixes in a fixed order.
struct final_check_stream {
  std::vector<uint8_t> stream;  // header + the range-coded data, as flushed
  uint64_t needed = 0;          // header + range-coded bytes the decoder reads
  std::vector<uint8_t> output;
};

final_check_stream find_stream(bool low_range, bool end_marker) {
  for (uint64_t seed = 1;; ++seed) {
    symbol_writer writer(3, 0, 2);
    random_symbols(writer, 12, seed);
    if (end_marker) writer.end_marker();
    if ((writer.decoder_range() < (1u << 24)) != low_range) continue;
    final_check_stream s;
    s.output = writer.output();
    stream_header header;
    header.size = end_marker ? unknown_size : s.output.size();
    s.needed = writer.stream_cut_after_last_read(header).size();
    s.stream = writer.stream(header);
    return s;
  }
}

struct final_check_case {
  const char* name;
  bool low_range;
  bool end_marker;
};

void PrintTo(const final_check_case& c, std::ostream* os) { *os << c.name; }

class final_check : public ::testing::TestWithParam<final_check_case> {};

TEST_P(final_check, cut_after_last_byte_read) {
  const final_check_case c = GetParam();
  const final_check_stream s = find_stream(c.low_range, c.end_marker);
  ASSERT_LE(s.needed, s.stream.size());
  ASSERT_LT(s.output.size(), 4000u);

  std::vector<uint8_t> cut(s.stream.begin(), s.stream.begin() + static_cast<std::ptrdiff_t>(s.needed));
  std::vector<uint8_t> one_more = cut;
  one_more.push_back(s.needed < s.stream.size() ? s.stream[s.needed] : 0x5A);
  std::vector<uint8_t> one_less(cut.begin(), cut.end() - 1);

  // Cut right after the last byte read: every byte is written, and the check alone
  // decides.
  decoder_run run = run_decoder(cut, 4000);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(*run.result, c.low_range ? lzma_decode_data_error : lzma_decode_success);
  EXPECT_TRUE(region_holds(run, s.output));

  // The first range-coded byte is never looked at: the same with any other value.
  for (uint8_t first : {0x01, 0x7F, 0xFF}) {
    std::vector<uint8_t> changed = cut;
    changed[13] = first;
    const decoder_run same = run_decoder(changed, 4000);
    EXPECT_EQ(*same.result, *run.result) << "first range-coded byte " << int{first};
    EXPECT_TRUE(region_holds(same, s.output)) << "first range-coded byte " << int{first};
  }

  // One byte more: success either way.
  run = run_decoder(one_more, 4000);
  EXPECT_EQ(*run.result, lzma_decode_success);
  EXPECT_TRUE(region_holds(run, s.output));

  // The flushed stream as a whole: success.
  run = run_decoder(s.stream, 4000);
  EXPECT_EQ(*run.result, lzma_decode_success);
  EXPECT_TRUE(region_holds(run, s.output));

  // One byte less: the last byte read is missing, so a normalisation fails.
  run = run_decoder(one_less, 4000);
  EXPECT_EQ(*run.result, lzma_decode_data_error);
}

INSTANTIATE_TEST_SUITE_P(cases, final_check,
                         ::testing::Values(final_check_case{"range_low_known_size", true, false},
                                           final_check_case{"range_high_known_size", false, false},
                                           final_check_case{"range_low_end_marker", true, true},
                                           final_check_case{"range_high_end_marker", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut of a stream before the last byte it needs: data error, never a read past
// the input, and what was written is a prefix of the output.
TEST(cut_streams, every_cut_is_a_data_error_with_a_prefix_written) {
  symbol_writer writer(1, 2, 2);
  random_symbols(writer, 150, 42);
  const std::vector<uint8_t> output = writer.output();
  const uint64_t needed = 13 + writer.decoder_bytes_read();
  stream_header header;
  header.properties = properties_byte(1, 2, 2);
  header.size = output.size();
  const std::vector<uint8_t> stream = writer.stream(header);
  ASSERT_LT(output.size(), 60000u);

  size_t previous = 0;
  for (uint64_t length = 13; length < needed; ++length) {
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
    const decoder_run run = run_decoder(cut, 60000);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(*run.result, lzma_decode_data_error) << "cut at " << length;
    size_t written = 0;
    while (written < output.size() && run.region[written] == output[written]) ++written;
    std::vector<uint8_t> prefix(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written));
    EXPECT_TRUE(region_holds(run, prefix)) << "cut at " << length;
    EXPECT_GE(written, previous) << "cut at " << length;
    if (length < 13 + 5) {
      EXPECT_EQ(written, 0u) << "cut at " << length;
    }
    previous = written;
  }
}

// Range-coded data of 0..5 bytes (the start reads five): below five, data error before
// anything is written, whatever the size; five bytes and size 0: success; five bytes
// and three literals to decode: the input runs out, data error.
TEST(short_range_data, start_needs_five_bytes) {
  for (uint64_t size : {uint64_t{0}, uint64_t{100}}) {
    symbol_writer writer(3, 0, 2);
    writer.literals(text("abc"));
    stream_header header;
    header.size = size;
    const std::vector<uint8_t> stream = writer.stream(header);
    for (size_t data_bytes = 0; data_bytes <= 5; ++data_bytes) {
      const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(13 + data_bytes));
      const decoder_run run = run_decoder(cut, 100);
      ASSERT_TRUE(run.result.has_value());
      const bool ok = data_bytes == 5 && size == 0;
      EXPECT_EQ(*run.result, ok ? lzma_decode_success : lzma_decode_data_error)
          << data_bytes << " range-coded bytes, size " << size;
      // With five bytes the first bits may decode before a byte is missing.
      if (data_bytes < 5 || size == 0) {
        EXPECT_TRUE(region_holds(run, nothing)) << data_bytes << " range-coded bytes, size " << size;
      }
    }
  }
}

// Random valid symbols, then one way to end, checked against what the writer predicts:
// a distance beyond the output (data error, nothing of that match written), a slot-63
// distance that is not the end marker (data error), the end marker (success), or a size
// that ends inside the symbols (success after exactly that many bytes).
TEST(random_endings, decoder_follows_the_writer) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    xorshift pick(seed * 31);
    symbol_writer writer(seed % 9, seed % 5, (seed / 5) % 5);
    random_symbols(writer, 20 + pick.below(200), seed);
    const uint32_t pos = static_cast<uint32_t>(writer.position());
    const uint32_t ending = static_cast<uint32_t>(seed % 4);
    uint64_t size = unknown_size;
    switch (ending) {
      case 0: writer.match(pos + 1 + pick.below(1000), 2 + pick.below(272)); break;
      case 1: writer.match(0xC0000001u + pick.below(0x3FFFFFFE), 2 + pick.below(272)); break;
      case 2: writer.end_marker(); break;
      default: size = pick.below(pos + 1); break;
    }
    const std::vector<uint8_t> output = writer.output();
    size_t written = output.size();
    if (writer.first_error_position()) written = *writer.first_error_position();
    if (writer.end_marker_position()) written = *writer.end_marker_position();
    if (size != unknown_size) written = size;
    const lzma_decode_result result = ending < 2 ? lzma_decode_data_error : lzma_decode_success;

    stream_header header;
    header.properties = properties_byte(writer.lc(), writer.lp(), writer.pb());
    header.size = size;
    const decoder_run run = run_decoder(writer.stream(header), 70000);
    SCOPED_TRACE("seed " + std::to_string(seed) + " ending " + std::to_string(ending));
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(*run.result, result);
    EXPECT_TRUE(region_holds(run, std::vector<uint8_t>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written))));
    EXPECT_TRUE(run.workspace_guard_intact);
  }
}

// ---- properties and real data ----

struct model_case {
  uint32_t lc, lp, pb;
};

std::string model_name(const model_case& m) {
  return "lc" + std::to_string(m.lc) + "_lp" + std::to_string(m.lp) + "_pb" + std::to_string(m.pb);
}

void PrintTo(const model_case& m, std::ostream* os) { *os << model_name(m); }

class decoder_models : public ::testing::TestWithParam<model_case> {};

// Real data compressed by the greedy compressor, with and without an end marker.
TEST_P(decoder_models, compressed_data_decodes_back) {
  const model_case m = GetParam();
  const std::vector<uint8_t> mips = file_slice(mips_library_path, 0x20000, 300000);
  ASSERT_FALSE(mips.empty()) << mips_library_path;
  const std::vector<std::vector<uint8_t>> inputs = {mips, sample_text(40000), random_bytes(5000, 9),
                                                    repeated(0, 3000)};
  for (const auto& input : inputs) {
    for (bool end_marker : {false, true}) {
      compressor_options options;
      options.lc = m.lc, options.lp = m.lp, options.pb = m.pb;
      options.end_marker = end_marker;
      const compressed_stream compressed = greedy_compress(input, options);
      if (&input == &inputs.front()) {
        // The MIPS data brings every kind of symbol, so each runs under this model.
        for (int kind = 0; kind < 7; ++kind) EXPECT_GT(compressed.symbol_counts[kind], 0u) << "kind " << kind;
      }
      stream_header header;
      header.properties = properties_byte(m.lc, m.lp, m.pb);
      header.size = end_marker ? unknown_size : input.size();
      std::vector<uint8_t> stream = header_bytes(header);
      stream.insert(stream.end(), compressed.range_data.begin(), compressed.range_data.end());
      const decoder_run run = run_decoder(stream, static_cast<uint32_t>(input.size()));
      ASSERT_TRUE(run.result.has_value());
      EXPECT_EQ(*run.result, lzma_decode_success) << input.size() << " bytes, end marker " << end_marker;
      EXPECT_TRUE(run.region == input) << input.size() << " bytes, end marker " << end_marker;
      EXPECT_TRUE(run.region_guard_intact);
      EXPECT_TRUE(run.workspace_guard_intact);
    }
  }
}

// Random symbol mixes: every state, matched literals under every literal context.
TEST_P(decoder_models, random_symbols_decode) {
  const model_case m = GetParam();
  for (uint64_t seed = 1; seed <= 2; ++seed) {
    symbol_writer writer(m.lc, m.lp, m.pb);
    random_symbols(writer, 2000, seed);
    const std::vector<uint8_t> output = writer.output();
    stream_header header;
    header.properties = properties_byte(m.lc, m.lp, m.pb);
    header.size = output.size();
    const decoder_run run = run_decoder(writer.stream(header), static_cast<uint32_t>(output.size()));
    EXPECT_EQ(*run.result, lzma_decode_success);
    EXPECT_TRUE(run.region == output);
    EXPECT_TRUE(run.workspace_guard_intact);
  }
}

INSTANTIATE_TEST_SUITE_P(lc_lp_pb, decoder_models,
                         ::testing::Values(model_case{0, 0, 0}, model_case{8, 0, 0}, model_case{3, 0, 0},
                                           model_case{0, 0, 4}, model_case{1, 2, 2}, model_case{3, 0, 2},
                                           model_case{0, 4, 0}, model_case{4, 4, 2}, model_case{6, 3, 1},
                                           model_case{8, 4, 4}),
                         [](const auto& info) { return model_name(info.param); });

// Properties byte 224 (lc 8, lp 4, pb 4): literals under every one of the 4096 literal
// contexts, the highest cells of the workspace included. Byte p is (p / 16) & 0xFF, so
// ((p & 15) << 8) + previous byte runs through 0..4095.
TEST(decoder_properties, byte_224_uses_all_4096_literal_contexts) {
  symbol_writer writer(8, 4, 4);
  std::vector<uint8_t> bytes;
  for (uint32_t p = 0; p < 4096 + 16; ++p) bytes.push_back(static_cast<uint8_t>(p / 16));
  writer.literals(bytes);
  writer.match(4096, 273);   // then matched literals in the same contexts
  writer.literals(bytes);
  stream_header header;
  header.properties = 224;
  header.size = writer.output().size();
  const std::vector<uint8_t> output = writer.output();
  const decoder_run run = run_decoder(writer.stream(header), static_cast<uint32_t>(output.size()));
  ASSERT_EQ(run.header, lzma_header_accepted);
  EXPECT_EQ(*run.result, lzma_decode_success);
  EXPECT_TRUE(run.region == output);
  EXPECT_TRUE(run.workspace_guard_intact);
}

// Distances in every position slot a 6.4 MB output reaches (0..44).
TEST(decoder_distances, every_reachable_slot) {
  symbol_writer writer(3, 0, 2);
  every_reachable_slot(writer);
  const std::vector<uint8_t> output = writer.output();
  stream_header header;
  header.size = output.size();
  const decoder_run run = run_decoder(writer.stream(header), static_cast<uint32_t>(output.size()));
  EXPECT_EQ(*run.result, lzma_decode_success);
  EXPECT_TRUE(run.region == output);
}

}  // namespace
}  // namespace lzma_test
