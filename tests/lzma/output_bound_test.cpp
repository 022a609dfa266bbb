// The output region's bound: a header size above the region's limit is decoded up to
// the limit, and then only an end marker is a success; whatever else comes next would
// write at the limit and is a data error before that write. The region ends right
// before an inaccessible page, so any write past it faults.
#include <gtest/gtest.h>

#include <utility>

#include "lzma_test_support.h"

namespace lzma_test {
namespace {

bytes sample() {
  bytes data = mips_binary_bytes("libc.so.6", 0x40000, 6000);
  const bytes text = text_bytes(3000);
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

TEST(output_bound, size_above_limit_stops_at_the_limit_with_data_error) {
  const bytes data = sample();
  ASSERT_GT(data.size(), 8000u);
  const bytes payload = liblzma_payload(data, encoder_settings{}, data.size());
  for (uint32_t limit = 0; limit < data.size(); limit += (limit < 300 ? 1 : 97)) {
    SCOPED_TRACE(limit);
    const decode_outcome outcome = run_decoder(payload, limit);
    ASSERT_EQ(outcome.result, lzma_decode_data_error);
    // Every byte below the limit was written: the loop ran up to it.
    EXPECT_TRUE(outcome.written(limit) == bytes(data.begin(), data.begin() + limit));
  }
}

TEST(output_bound, size_equal_to_limit_succeeds) {
  const bytes data = sample();
  const bytes payload = liblzma_payload(data, encoder_settings{}, data.size());
  EXPECT_TRUE(decoded_exactly(run_decoder(payload, static_cast<uint32_t>(data.size())), data));
}


// The stream holds the data and an end marker.
TEST(output_bound, end_marker_at_the_limit) {
  const bytes data = sample();
  encoder_settings settings;
  settings.end_marker = true;
  const uint32_t n = static_cast<uint32_t>(data.size());
  struct bound_case {
    uint64_t size_field;
    uint32_t limit;
    bool success;
  };
  const bound_case cases[] = {
      {unknown_size, n, true},       // the end marker comes exactly at the limit
      {n + 1, n, true},              // a size above the limit, ended at the limit
      {unknown_size, n + 1, true},   // room to spare
      {unknown_size, n - 1, false},  // the last data byte would pass the limit
      {n, n, true},                  // the size is reached: the marker is never read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size_field << " limit " << c.limit);
    const decode_outcome outcome = run_decoder(liblzma_payload(data, settings, c.size_field), c.limit);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, c.success ? lzma_decode_success : lzma_decode_data_error);
    const uint32_t written = c.limit < n ? c.limit : n;
    EXPECT_TRUE(outcome.written(written) == bytes(data.begin(), data.begin() + written));
    EXPECT_TRUE(outcome.untouched_from(written));
  }
}

// Without an end marker, what follows the data at the limit is the encoder's flush:
// never an end marker, so a data error.
TEST(output_bound, no_end_marker_at_the_limit_is_a_data_error) {
  const bytes data = sample();
  const uint32_t n = static_cast<uint32_t>(data.size());
  const decode_outcome outcome =
      run_decoder(liblzma_payload(data, encoder_settings{}, unknown_size), n);
  EXPECT_EQ(outcome.result, lzma_decode_data_error);
  EXPECT_TRUE(outcome.written(n) == data);
}

// Real streams with an end marker and no size (xz --format=lzma): into a region of
// exactly their length, success; one byte smaller, a data error, whatever kind of
// symbol would write the last byte (a long match cut by the limit, mostly), with
// every byte below the limit written and nothing at it (the guard page behind it).
TEST(output_bound, end_marker_streams_one_byte_beyond_the_region) {
  const std::pair<const char*, bytes> inputs[] = {
      {"64 KiB of zeros", zero_bytes(64 << 10)},
      {"text", text_bytes(100000)},
      {"MIPS libraries", mips_binary_bytes("libc.so.6", 0, 400000)},
      {"MIPS libraries, other part", mips_binary_bytes("libm.so.6", 0x10000, 200000)},
  };
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(data.empty());
    const bytes payload = liblzma_alone_payload(data);
    const uint32_t n = static_cast<uint32_t>(data.size());
    EXPECT_TRUE(decoded_exactly(run_decoder(payload, n), data));
    const decode_outcome cut = run_decoder(payload, n - 1);
    EXPECT_EQ(cut.result, lzma_decode_data_error);
    EXPECT_TRUE(cut.written(n - 1) == bytes(data.begin(), data.begin() + (n - 1)));
  }
}

}  // namespace
}  // namespace lzma_test
