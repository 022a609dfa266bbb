// Cut and corrupted streams: every outcome is a result, never a read behind the input
// or a write behind the region (both lie right before inaccessible pages, and the
// sanitize label runs this under AddressSanitizer too). Bytes written before a data
// error are the stream's true bytes, since they depend only on input already read.
#include <gtest/gtest.h>

#include <algorithm>

#include "lzma_test_support.h"

namespace lzma_test {
namespace {

// The region holds a prefix of `data` followed by bytes never written.
::testing::AssertionResult holds_prefix_of(const decode_outcome& outcome, const bytes& data) {
  size_t k = 0;
  while (k < outcome.region.size() && k < data.size() && outcome.region[k] == data[k]) ++k;
  if (outcome.untouched_from(k)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "byte " << k << " differs from the stream's data";
}

bytes small_sample() {
  bytes data = text_bytes(1500);
  const bytes binary = mips_binary_bytes("libc.so.6", 0x3000, 1500);
  data.insert(data.end(), binary.begin(), binary.end());
  return data;
}

TEST(damaged_streams, every_cut_of_a_known_size_stream) {
  const bytes data = small_sample();
  const bytes full = liblzma_payload(data, encoder_settings{}, data.size());
  bool some_cut_failed_only_at_the_end = false;
  for (size_t length = 13; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    const bytes cut(full.begin(), full.begin() + length);
    const decode_outcome outcome = run_decoder(cut, static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(outcome.result.has_value());
    if (length < 18) {
      // Fewer than five range-coded bytes: refused before any byte is written.
      EXPECT_EQ(*outcome.result, lzma_decode_data_error);
      EXPECT_TRUE(outcome.untouched_from(0));
      continue;
    }
    EXPECT_TRUE(holds_prefix_of(outcome, data));
    if (*outcome.result == lzma_decode_success) {
      // Only a cut of bytes the decoding never needed can succeed.
      EXPECT_TRUE(decoded_exactly(outcome, data));
      EXPECT_GE(length, full.size() - 5);
    } else if (outcome.written(data.size()) == data) {
      some_cut_failed_only_at_the_end = true;
    }
  }
  // The full stream succeeds; cuts near its end write everything and fail at the end.
  EXPECT_TRUE(decoded_exactly(run_decoder(full, static_cast<uint32_t>(data.size())), data));
  EXPECT_TRUE(some_cut_failed_only_at_the_end);
}

TEST(damaged_streams, every_cut_of_an_end_marker_stream) {
  const bytes data = small_sample();
  encoder_settings settings;
  settings.end_marker = true;
  const bytes full = liblzma_payload(data, settings, unknown_size);
  for (size_t length = 13; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    const bytes cut(full.begin(), full.begin() + length);
    const decode_outcome outcome = run_decoder(cut, static_cast<uint32_t>(data.size()) + 64);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, lzma_decode_data_error);
    EXPECT_TRUE(holds_prefix_of(outcome, data));
  }
  EXPECT_TRUE(decoded_exactly(run_decoder(full, static_cast<uint32_t>(data.size()) + 64), data));
}

// Fewer than five bytes behind the header: data error, nothing written, whatever the
// size says (0 included: the start comes before the size is looked at).
TEST(damaged_streams, fewer_than_five_range_coded_bytes) {
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{100}, unknown_size}) {
    for (size_t extra = 0; extra < 5; ++extra) {
      bytes payload = make_header(0x5D, 4096, size);
      payload.resize(payload.size() + extra, 0);
      const decode_outcome outcome = run_decoder(payload, 128);
      EXPECT_EQ(outcome.result, lzma_decode_data_error);
      EXPECT_TRUE(outcome.untouched_from(0));
    }
  }
}

// Size 0: five bytes suffice, nothing is decoded, nothing written; the check passes
// since range is still 0xFFFFFFFF.
TEST(damaged_streams, size_zero_needs_only_the_five_start_bytes) {
  bytes payload = make_header(0x5D, 4096, 0);
  payload.insert(payload.end(), {0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  const decode_outcome outcome = run_decoder(payload, 128);
  EXPECT_EQ(outcome.result, lzma_decode_success);
  EXPECT_TRUE(outcome.untouched_from(0));
}

TEST(damaged_streams, corrupted_bytes) {
  const bytes data = small_sample();
  for (bool end_marker : {false, true}) {
    encoder_settings settings;
    settings.end_marker = end_marker;
    const bytes full = liblzma_payload(data, settings, end_marker ? unknown_size : data.size());
    for (size_t at = 14; at < full.size(); at += 3) {
      for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
        bytes damaged = full;
        damaged[at] ^= flip;
        // The region is exactly as long as the data: a stream that goes on producing
        // must stop at its end.
        const decode_outcome outcome = run_decoder(damaged, static_cast<uint32_t>(data.size()));
        ASSERT_TRUE(outcome.result.has_value());
        EXPECT_TRUE(outcome.workspace_tail_kept);
      }
    }
  }
}

TEST(damaged_streams, random_input_with_every_properties_shape) {
  for (uint32_t p : {0u, 0x5Du, 0x6Du, 44u, 224u}) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      bytes payload = make_header(p, 0, seed % 2 ? unknown_size : 5000);
      const bytes noise = random_bytes(300 + seed * 40, seed);
      payload.insert(payload.end(), noise.begin(), noise.end());
      const decode_outcome outcome = run_decoder(payload, 6000);
      ASSERT_TRUE(outcome.result.has_value());
      EXPECT_TRUE(outcome.workspace_tail_kept);
    }
  }
}

}  // namespace
}  // namespace lzma_test
