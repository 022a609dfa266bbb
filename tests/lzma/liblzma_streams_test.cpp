// Streams made by liblzma's encoder over varied data and properties decode to the
// original bytes, the same bytes as liblzma's own decoder gives; where the two
// decoders' rules differ (dictionary size ignored, only the size's low 32 bits used,
// an end marker before the size), the results are this decoder's.
#include <gtest/gtest.h>

#include <string>

#include "lzma_test_support.h"

namespace lzma_test {
namespace {

// Room behind the output that the decoder must leave alone.
constexpr uint32_t slack = 4096;

bytes concat(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Built once, on the first call, and returned as a copy. With both libraries present it has 49152
// + 16384 + 4096 + 8192 + 16384 = 94208 bytes; a missing library adds nothing, which leaves at
// least the 28672 bytes of text, random bytes and zeros.
bytes mixed_sample() {
  static const bytes sample = concat({mips_binary_bytes("libc.so.6", 0x20000, 48 * 1024),
                                      text_bytes(16 * 1024), random_bytes(4096, 7),
                                      zero_bytes(8192), mips_binary_bytes("libm.so.6", 0x8000, 16384)});
  return sample;
}

// The ASSERT lines leave this helper only, not the test that called it, so a caller running
// several settings goes on with the next one after a failure.
void expect_round_trip(const bytes& data, const encoder_settings& settings) {
  const bytes payload = liblzma_payload(data, settings, data.size());
  // The limit lies 4096 bytes above the declared size, so the size has to end the decoding, not
  // the region. decoded_exactly then finds any byte written into that slack, because it no longer
  // holds region_fill.
  const decode_outcome outcome = run_decoder(payload, static_cast<uint32_t>(data.size()) + slack);
  ASSERT_EQ(outcome.header, lzma_header_accepted);
  EXPECT_TRUE(decoded_exactly(outcome, data));
  EXPECT_TRUE(outcome.workspace_tail_kept);
  EXPECT_TRUE(outcome.globals_kept);
  const auto reference = liblzma_decode(payload);
  ASSERT_TRUE(reference.has_value());
  EXPECT_TRUE(outcome.written(data.size()) == *reference);
}

TEST(liblzma_streams, mips_binaries_are_available) {
  // One byte is enough here, since mips_binary_bytes gives an empty result for a file it can't
  // open. Without this test a missing toolchain would only show as smaller samples in the tests
  // that use mixed_sample.
  ASSERT_FALSE(mips_binary_bytes("libc.so.6", 0, 1).empty())
      << "missing " << mips_library_dir << "/libc.so.6 (Debian package libc6-mips-cross)";
}

// ---- data ----------------------------------------------------------------------------
struct data_case {
  // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
  // underscores. A "mips" prefix also makes the test insist on non-empty data.
  const char* name;
  // A function instead of the bytes themselves: the data is made when the test runs, not when the
  // table is initialised. Lambdas without captures convert to this pointer type.
  bytes (*make)();
};
void PrintTo(const data_case& c, std::ostream* os) { *os << c.name; }

const data_case data_cases[] = {
    {"empty", [] { return bytes(); }},
    {"one_byte", [] { return bytes{0x5A}; }},
    {"zeros", [] { return zero_bytes(300000); }},
    {"text", [] { return text_bytes(200000); }},
    {"random", [] { return random_bytes(60000, 1); }},
    {"mips_libc", [] { return mips_binary_bytes("libc.so.6", 0, 600000); }},
    {"mips_libstdcxx", [] { return mips_binary_bytes("libstdc++.so.6", 0x10000, 300000); }},
    {"mixed", [] { return mixed_sample(); }},
};

class data_test : public ::testing::TestWithParam<data_case> {};

TEST_P(data_test, reference_properties_round_trip) {
  const bytes data = GetParam().make();
  // rfind with position 0 can only match at the start, so this asks whether the name begins with
  // "mips". Without the check, a missing library would turn the case into a second "empty" and
  // pass.
  if (std::string(GetParam().name).rfind("mips", 0) == 0) {
    ASSERT_FALSE(data.empty());
  }
  encoder_settings settings;
  settings.lc = 1;
  settings.lp = 2;
  settings.pb = 2;
  settings.dictionary_size = 8u << 20;
  expect_round_trip(data, settings);
  // The settings build on each other: pb 2 and the 8 MiB dictionary stay for all three runs. The
  // first uses the default preset 6 with lc 1, lp 2; the other two use lc 3, lp 0 with presets 9
  // and 0.
  settings.lc = 3;
  settings.lp = 0;
  settings.preset = 9;
  expect_round_trip(data, settings);
  settings.preset = 0;
  expect_round_trip(data, settings);
}

INSTANTIATE_TEST_SUITE_P(data, data_test, ::testing::ValuesIn(data_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- properties: every lc, lp, pb that liblzma's encoder takes (lc + lp <= 4) ----------
struct model {
  uint32_t lc, lp, pb;
};
void PrintTo(const model& m, std::ostream* os) {
  *os << "lc " << m.lc << " lp " << m.lp << " pb " << m.pb;
}

// Gives 15 pairs of lc and lp, each with 5 values of pb, so 75 models. For lc 4 the inner loop
// stops after lp 0; for lc 0 it runs up to lp 4.
std::vector<model> encoder_models() {
  std::vector<model> models;
  for (uint32_t lc = 0; lc <= 4; ++lc) {
    for (uint32_t lp = 0; lc + lp <= 4; ++lp) {
      for (uint32_t pb = 0; pb <= 4; ++pb) models.push_back({lc, lp, pb});
    }
  }
  return models;
}

class model_test : public ::testing::TestWithParam<model> {};

TEST_P(model_test, mixed_data_round_trips) {
  encoder_settings settings;
  settings.lc = GetParam().lc;
  settings.lp = GetParam().lp;
  settings.pb = GetParam().pb;
  // 64 KiB is less than the 94208 bytes of the full sample, so the encoder can't refer back over
  // all of it.
  settings.dictionary_size = 1u << 16;
  expect_round_trip(mixed_sample(), settings);
}

INSTANTIATE_TEST_SUITE_P(properties, model_test, ::testing::ValuesIn(encoder_models()),
                         [](const auto& info) {
                           // Each triple occurs once in encoder_models, so names such as
                           // lc3_lp0_pb2 are unique, as gtest requires.
                           return "lc" + std::to_string(info.param.lc) + "_lp" +
                                  std::to_string(info.param.lp) + "_pb" +
                                  std::to_string(info.param.pb);
                         });

// ---- dictionary sizes: the header's value is never used -------------------------------
TEST(liblzma_streams, dictionary_sizes_and_a_patched_dictionary_field) {
  // Repeats lie further back than the smaller dictionaries reach.
  const bytes data = concat({mips_binary_bytes("libc.so.6", 0, 150000), mixed_sample(),
                             mips_binary_bytes("libc.so.6", 0, 150000)});
  // Fails when libc.so.6 is missing or too short, because the rest stays far below 300000 bytes.
  // With everything present the second copy starts 150000 + 94208 = 244208 bytes after the first:
  // out of reach for the 4 KiB and 64 KiB dictionaries, within reach for 1 MiB and 8 MiB.
  ASSERT_GT(data.size(), 300000u);
  for (uint32_t dictionary : {4096u, 1u << 16, 1u << 20, 8u << 20}) {
    SCOPED_TRACE(dictionary);
    encoder_settings settings;
    settings.dictionary_size = dictionary;
    expect_round_trip(data, settings);
    // The same stream with any dictionary size in its header decodes the same.
    const bytes encoded = liblzma_payload(data, settings, data.size());
    for (uint32_t field : {0u, 1u, 0xFFFFFFFFu}) {
      bytes payload = encoded;
      // Overwrites payload bytes 1 to 4, lowest byte first. The properties in byte 0 and the size
      // from byte 5 on stay as encoded.
      for (int i = 0; i < 4; ++i) payload[1 + i] = static_cast<uint8_t>(field >> (8 * i));
      // No slack here: the region ends with the data, so one byte too many would hit the guard
      // page.
      EXPECT_TRUE(decoded_exactly(run_decoder(payload, static_cast<uint32_t>(data.size())), data));
    }
  }
}

// ---- size field and end marker ----------------------------------------------------------
enum class size_field { exact, all_ones, larger, smaller, high_word_set };

struct size_case {
  const char* name;
  size_field field;
  bool end_marker;
  // False stands for lzma_decode_data_error, not for a refused header: the header has to be
  // accepted in each case.
  bool success;
  // Bytes written: the data's length, or (for `smaller`) the declared size.
};
void PrintTo(const size_case& c, std::ostream* os) { *os << c.name; }

// A size above the data's length succeeds only when an end marker stops the decoder; without one
// it goes on past the last real symbol and ends in a data error. A size at or below the length
// succeeds with or without a marker.
const size_case size_cases[] = {
    {"exact_without_end_marker", size_field::exact, false, true},
    {"exact_with_end_marker_never_read", size_field::exact, true, true},
    {"all_ones_with_end_marker", size_field::all_ones, true, true},
    {"all_ones_without_end_marker_runs_out", size_field::all_ones, false, false},
    {"larger_with_end_marker_ends_early", size_field::larger, true, true},
    {"larger_without_end_marker_runs_out", size_field::larger, false, false},
    {"smaller_without_end_marker_stops_at_size", size_field::smaller, false, true},
    {"smaller_with_end_marker_stops_at_size", size_field::smaller, true, true},
    {"high_word_ignored", size_field::high_word_set, false, true},
};

class size_test : public ::testing::TestWithParam<size_case> {};

TEST_P(size_test, result_and_bytes_written) {
  const size_case& c = GetParam();
  const bytes data = mixed_sample();
  encoder_settings settings;
  settings.end_marker = c.end_marker;
  uint64_t field = data.size();
  size_t expected_length = data.size();
  switch (c.field) {
    case size_field::exact: break;
    case size_field::all_ones: field = unknown_size; break;
    case size_field::larger: field = data.size() + 1000; break;
    // Sets both values: with 94208 bytes of data the header declares 93431, and that is also how
    // many bytes must be written.
    case size_field::smaller: field = expected_length = data.size() - 777; break;
    // The low word is still the data's length, so the decoder should see the same size as in the
    // exact case.
    case size_field::high_word_set: field = (uint64_t{3} << 32) + data.size(); break;
  }
  const bytes payload = liblzma_payload(data, settings, field);
  // Room for the 1000 extra bytes of `larger` and far more, so the region's limit plays no part in
  // the cases that succeed.
  const uint32_t limit = static_cast<uint32_t>(data.size()) + 100000;
  const decode_outcome outcome = run_decoder(payload, limit);
  ASSERT_EQ(outcome.header, lzma_header_accepted);
  EXPECT_EQ(outcome.kernel_size, static_cast<uint32_t>(field));
  const bytes expected(data.begin(), data.begin() + expected_length);
  // Checked for failures too: the data in front of the point of error must already be right. What
  // a failed run wrote behind it is left open.
  EXPECT_TRUE(outcome.written(expected_length) == expected);
  if (c.success) {
    EXPECT_TRUE(decoded_exactly(outcome, expected));
  } else {
    EXPECT_EQ(outcome.result, lzma_decode_data_error);
  }
  // Where liblzma's rules are ours (a size it can represent, no early end marker),
  // it agrees.
  if (c.field == size_field::exact || (c.field == size_field::all_ones && c.end_marker)) {
    const auto reference = liblzma_decode(payload);
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(*reference == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(size_field, size_test, ::testing::ValuesIn(size_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first byte of the range-coded data is shifted out unread.
TEST(liblzma_streams, first_range_coded_byte_has_no_effect) {
  const bytes data = mixed_sample();
  bytes payload = liblzma_payload(data, encoder_settings{}, data.size());
  // Index 13 is the first byte behind the header. The encoder writes it as zero, so each value
  // tried below is a real change.
  ASSERT_EQ(payload[13], 0x00);
  for (uint32_t value : {0x01u, 0x80u, 0xFFu}) {
    payload[13] = static_cast<uint8_t>(value);
    EXPECT_TRUE(decoded_exactly(run_decoder(payload, static_cast<uint32_t>(data.size())), data));
  }
}

}  // namespace
}  // namespace lzma_test
