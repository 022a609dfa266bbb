// The 13-byte header: properties byte split or refused, the size's low word as
// kernel_size, the dictionary size and the high word ignored, the globals it leaves.
#include <gtest/gtest.h>

#include "lzma_test_support.h"

namespace lzma_test {
namespace {

// Runs lzma_read_header alone over `payload` placed right before a guard page.
struct header_outcome {
  lzma_header_result result;
  uint32_t kernel_size;
  lzma_decoder_properties properties;
  ptrdiff_t cursor_advance;
  uint32_t remaining;
};

header_outcome read_header(const bytes& payload) {
  guarded_buffer input(payload.size(), 0);
  std::copy(payload.begin(), payload.end(), input.data());
  payload_cursor = input.data();
  payload_remaining = static_cast<uint32_t>(payload.size());
  kernel_size = 0;
  lzma_decoder_state = {};
  header_outcome outcome;
  outcome.result = lzma_read_header();
  outcome.kernel_size = kernel_size;
  outcome.properties = lzma_decoder_state;
  outcome.cursor_advance = payload_cursor - input.data();
  outcome.remaining = payload_remaining;
  return outcome;
}

bytes header_bytes(std::initializer_list<uint8_t> list) { return bytes(list); }

struct header_case {
  const char* name;
  bytes header;
  lzma_header_result result;
  uint32_t lc, lp, pb;  // expected on acceptance; all zero (unwritten) on refusal
  uint32_t kernel_size;
};
void PrintTo(const header_case& c, std::ostream* os) { *os << c.name; }

const header_case header_cases[] = {
    {"properties_0", make_header(0, 4096, 10), lzma_header_accepted, 0, 0, 0, 10},
    {"properties_8", make_header(8, 4096, 10), lzma_header_accepted, 8, 0, 0, 10},
    {"properties_9", make_header(9, 4096, 10), lzma_header_accepted, 0, 1, 0, 10},
    {"properties_44", make_header(44, 4096, 10), lzma_header_accepted, 8, 4, 0, 10},
    {"properties_45", make_header(45, 4096, 10), lzma_header_accepted, 0, 0, 1, 10},
    {"properties_93_lc3_lp0_pb2", make_header(0x5D, 4096, 10), lzma_header_accepted, 3, 0, 2, 10},
    {"properties_224_largest", make_header(224, 4096, 10), lzma_header_accepted, 8, 4, 4, 10},
    {"properties_225_refused", make_header(225, 4096, 10), lzma_header_bad_properties, 0, 0, 0, 10},
    {"properties_255_refused", make_header(255, 4096, 10), lzma_header_bad_properties, 0, 0, 0, 10},
    // The header of the reference payload, in stream order.
    {"reference_payload",
     header_bytes({0x6D, 0x00, 0x00, 0x80, 0x00, 0x61, 0x9F, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x00}),
     lzma_header_accepted, 1, 2, 2, 15'507'297},
    {"dictionary_0", make_header(0x6D, 0, 7), lzma_header_accepted, 1, 2, 2, 7},
    {"dictionary_1", make_header(0x6D, 1, 7), lzma_header_accepted, 1, 2, 2, 7},
    {"dictionary_all_ones", make_header(0x6D, 0xFFFFFFFF, 7), lzma_header_accepted, 1, 2, 2, 7},
    {"size_byte_unsigned_128", make_header(0x5D, 4096, 0x80), lzma_header_accepted, 3, 0, 2, 128},
    {"size_high_word_ignored", make_header(0x5D, 4096, (uint64_t{1} << 32) + 5),
     lzma_header_accepted, 3, 0, 2, 5},
    {"size_all_ones", make_header(0x5D, 4096, unknown_size), lzma_header_accepted, 3, 0, 2,
     0xFFFFFFFF},
    {"size_high_bytes_0xff", make_header(0x5D, 4096, 0xFFFFFFFF00000000ull | 0x01020304u),
     lzma_header_accepted, 3, 0, 2, 0x01020304},
};

class header_cases_test : public ::testing::TestWithParam<header_case> {};

TEST_P(header_cases_test, splits_properties_and_reads_size) {
  const header_case& c = GetParam();
  for (size_t extra : {size_t{0}, size_t{5}}) {
    bytes payload = c.header;
    payload.resize(payload.size() + extra, 0x33);
    const header_outcome outcome = read_header(payload);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.properties.lc, c.lc);
    EXPECT_EQ(outcome.properties.lp, c.lp);
    EXPECT_EQ(outcome.properties.pb, c.pb);
    // Set before the properties byte is tested, so on refusal too.
    EXPECT_EQ(outcome.kernel_size, c.kernel_size);
    // Whatever the result: 13 bytes consumed.
    EXPECT_EQ(outcome.cursor_advance, 13);
    EXPECT_EQ(outcome.remaining, extra);
  }
}

INSTANTIATE_TEST_SUITE_P(table, header_cases_test, ::testing::ValuesIn(header_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(header, every_properties_byte_below_225_is_accepted_and_splits_back) {
  for (uint32_t p = 0; p < 256; ++p) {
    const header_outcome outcome = read_header(make_header(p, 0, 1));
    if (p < 225) {
      ASSERT_EQ(outcome.result, lzma_header_accepted) << p;
      EXPECT_EQ(properties_byte(outcome.properties.lc, outcome.properties.lp, outcome.properties.pb), p);
      EXPECT_LE(outcome.properties.lc, 8u);
      EXPECT_LE(outcome.properties.lp, 4u);
      EXPECT_LE(outcome.properties.pb, 4u);
    } else {
      EXPECT_EQ(outcome.result, lzma_header_bad_properties) << p;
    }
  }
}

// A payload shorter than its header: refused as bad properties without reading a
// byte (the guard page right behind the payload would fault on a read past it) and
// without changing a global.
TEST(header, payload_shorter_than_header_is_refused_unread) {
  for (size_t length = 0; length < 13; ++length) {
    const bytes full = make_header(0x5D, 4096, 99);
    const header_outcome outcome = read_header(bytes(full.begin(), full.begin() + length));
    EXPECT_EQ(outcome.result, lzma_header_bad_properties) << length;
    EXPECT_EQ(outcome.cursor_advance, 0) << length;
    EXPECT_EQ(outcome.remaining, length);
    EXPECT_EQ(outcome.kernel_size, 0u);
    EXPECT_EQ(outcome.properties.lc + outcome.properties.lp + outcome.properties.pb, 0u);
  }
}

TEST(header, payload_read_byte_returns_unsigned_bytes_and_advances) {
  const uint8_t data[] = {0x00, 0x7F, 0x80, 0xFF};
  payload_cursor = data;
  payload_remaining = 4;
  EXPECT_EQ(payload_read_byte(), 0x00u);
  EXPECT_EQ(payload_read_byte(), 0x7Fu);
  EXPECT_EQ(payload_read_byte(), 0x80u);
  EXPECT_EQ(payload_read_byte(), 0xFFu);
  EXPECT_EQ(payload_cursor, data + 4);
  EXPECT_EQ(payload_remaining, 0u);
}

}  // namespace
}  // namespace lzma_test
