// The xz project's LZMA_Alone test files (tests/data/lzma-alone, see its README), each
// with the result that this decoder's rules give, plus variants made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lzma_test_support.h"

#ifndef LZMA_PEER_DATA_DIR
#error "LZMA_PEER_DATA_DIR must name the peer test data folder"
#endif

namespace lzma_test {
namespace {

bytes read_peer_file(const std::string& name) {
  const std::string path = std::string(LZMA_PEER_DATA_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read the test file " << path;
    return {};
  }
  return bytes((std::istreambuf_iterator<char>(in)), {});
}

const std::string hello = "Hello\nWorld!\n";
const std::string yellow = "Hello\nYellow\nWorld!\n";

struct peer_case {
  const char* file;
  bool success;
  std::string written;  // the bytes in the region afterwards, from its start
};
void PrintTo(const peer_case& c, std::ostream* os) { *os << c.file; }

const peer_case peer_cases[] = {
    // Size 13, stream ends after the 13th byte.
    {"good-known_size-without_eopm.lzma", true, hello},
    // Size 13 reached first; the end marker behind it is never read.
    {"good-known_size-with_eopm.lzma", true, hello},
    // Size all ones: the end marker ends it, one input byte is left for the check.
    {"good-unknown_size-with_eopm.lzma", true, hello},
    // Size all ones and no end marker: the input runs out on the next symbol.
    {"bad-unknown_size-without_eopm.lzma", false, hello},
    // Size 14 but an end marker after 13 bytes: an early end marker is a success.
    {"bad-too_big_size-with_eopm.lzma", true, hello},
    // Sizes below what the stream holds: success after exactly that many bytes.
    {"bad-too_small_size-without_eopm-1.lzma", true, hello.substr(0, 12)},
    {"bad-too_small_size-without_eopm-2.lzma", true, hello.substr(0, 3)},
    {"bad-too_small_size-without_eopm-3.lzma", true, yellow.substr(0, 9)},
};

class peer_file_test : public ::testing::TestWithParam<peer_case> {};

TEST_P(peer_file_test, expected_result) {
  const peer_case& c = GetParam();
  const bytes payload = read_peer_file(c.file);
  ASSERT_FALSE(payload.empty());
  const decode_outcome outcome = run_decoder(payload, 64);
  ASSERT_EQ(outcome.header, lzma_header_accepted);
  EXPECT_EQ(outcome.properties.lc, 3u);
  EXPECT_EQ(outcome.properties.lp, 0u);
  EXPECT_EQ(outcome.properties.pb, 2u);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, c.success ? lzma_decode_success : lzma_decode_data_error);
  const bytes expected(c.written.begin(), c.written.end());
  EXPECT_TRUE(outcome.written(expected.size()) == expected);
  if (c.success) {
    EXPECT_TRUE(outcome.untouched_from(expected.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(peer_files, peer_file_test, ::testing::ValuesIn(peer_cases),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Derived here: good-unknown_size-with_eopm cut by its last byte. The end marker is
// then lacks its last byte or leaves range below 2^24 with no input left: data error, after
// the 13 bytes were written.
TEST(peer_files, good_unknown_size_with_eopm_cut_by_its_last_byte_is_a_data_error) {
  bytes payload = read_peer_file("good-unknown_size-with_eopm.lzma");
  ASSERT_FALSE(payload.empty());
  payload.pop_back();
  const decode_outcome outcome = run_decoder(payload, 64);
  EXPECT_EQ(outcome.result, lzma_decode_data_error);
  EXPECT_TRUE(outcome.written(hello.size()) == bytes(hello.begin(), hello.end()));
}

// Derived here: good-known_size-without_eopm with its first range-coded byte set to
// 0xFF decodes the same.
TEST(peer_files, first_range_coded_byte_changed_decodes_the_same) {
  bytes payload = read_peer_file("good-known_size-without_eopm.lzma");
  ASSERT_FALSE(payload.empty());
  ASSERT_EQ(payload[13], 0x00);
  payload[13] = 0xFF;
  EXPECT_TRUE(decoded_exactly(run_decoder(payload, 64), bytes(hello.begin(), hello.end())));
}

}  // namespace
}  // namespace lzma_test
