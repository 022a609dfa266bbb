// The range decoder's operations, driven directly on a local state.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lzma/range_decoder.h"
#include "lzma_test_support.h"

namespace lzma_test {
namespace {

// Sets the state by hand instead of through range_decoder_init, so a test can pick any range and
// code. The state only points into the vector, which must outlive it.
range_decoder decoder_over(const std::vector<uint8_t>& input, uint32_t range, uint32_t code) {
  range_decoder rc;
  rc.input_pointer = input.data();
  rc.input_end = input.data() + input.size();
  rc.range = range;
  rc.code = code;
  return rc;
}

// The first byte, 0xAB, is dropped and the next four enter code with the highest byte first. The
// sixth byte, 0x9A, shows that the start stops after five.
TEST(range_decoder, start_reads_five_bytes_and_ignores_the_first) {
  const std::vector<uint8_t> input = {0xAB, 0x12, 0x34, 0x56, 0x78, 0x9A};
  range_decoder rc;
  ASSERT_TRUE(range_decoder_init(rc, input.data(), static_cast<uint32_t>(input.size())));
  EXPECT_EQ(rc.code, 0x12345678u);
  EXPECT_EQ(rc.range, 0xFFFFFFFFu);
  EXPECT_EQ(rc.input_pointer, input.data() + 5);
  EXPECT_EQ(rc.input_end, input.data() + 6);
}

TEST(range_decoder, start_needs_five_bytes) {
  for (uint32_t length = 0; length <= 5; ++length) {
    guarded_buffer input(length, 0x11);
    range_decoder rc;
    EXPECT_EQ(range_decoder_init(rc, input.data(), length), length == 5) << length;
  }
}

// One decision with a cell of 1024: the start code, then the bit, range, code and cell expected
// after it.
struct first_decision_case {
  uint32_t code;
  uint32_t bit, range, code_after, cell;
};

// The codes sit on both sides of the bound: 0x7FFFFBFF is the last one to give bit 0, 0x7FFFFC00
// the first to give bit 1. Bit 0 keeps the bound as range and raises the cell by (2048 - 1024) >>
// 5 = 32. Bit 1 subtracts the bound from range and code and lowers the cell by 1024 >> 5 = 32.
TEST(range_decoder, first_decision_after_the_start) {
  // bound = (0xFFFFFFFF >> 11) * 1024 = 0x7FFFFC00
  const first_decision_case cases[] = {
      {0x00000000, 0, 0x7FFFFC00, 0x00000000, 1056},
      {0x7FFFFBFF, 0, 0x7FFFFC00, 0x7FFFFBFF, 1056},
      {0x7FFFFC00, 1, 0x800003FF, 0x00000000, 992},
      {0xFFFFFFFE, 1, 0x800003FF, 0x800003FE, 992},
  };
  const std::vector<uint8_t> no_input;
  for (const auto& c : cases) {
    range_decoder rc = decoder_over(no_input, 0xFFFFFFFF, c.code);
    uint32_t cell = 1024;
    // Neither 0 nor 1, so a call that leaves bit unset cannot match an expected value.
    uint32_t bit = 7;
    ASSERT_TRUE(decode_bit(rc, &cell, bit));  // no byte is needed, none is there
    EXPECT_EQ(bit, c.bit);
    EXPECT_EQ(rc.range, c.range);
    EXPECT_EQ(rc.code, c.code_after);
    EXPECT_EQ(cell, c.cell);
  }
}

TEST(range_decoder, normalisation_threshold) {
  const std::vector<uint8_t> input = {0xC3};
  {
    // Exactly 2^24 is still large enough: the bound is (0x01000000 >> 11) * 1024 = 0x00800000, and
    // the next decision would be the one to read a byte.
    range_decoder rc = decoder_over(input, 0x01000000, 0);
    uint32_t cell = 1024, bit;
    ASSERT_TRUE(decode_bit(rc, &cell, bit));
    EXPECT_EQ(rc.input_pointer, input.data());  // 2^24: no byte read
    EXPECT_EQ(rc.range, 0x00800000u);
  }
  {
    range_decoder rc = decoder_over(input, 0x00FFFFFF, 0x00000012);
    uint32_t cell = 1024, bit;
    ASSERT_TRUE(decode_bit(rc, &cell, bit));
    EXPECT_EQ(rc.input_pointer, input.data() + 1);  // one byte read
    // range 0xFFFFFF00, code 0x12C3, then bit 0 with bound (0xFFFFFF00 >> 11) * 1024
    EXPECT_EQ(bit, 0u);
    EXPECT_EQ(rc.code, 0x000012C3u);
    EXPECT_EQ(rc.range, (0xFFFFFF00u >> 11) * 1024);
  }
}

TEST(range_decoder, byte_due_with_no_input_left_fails_reading_nothing) {
  guarded_buffer empty(0, 0);
  range_decoder rc;
  rc.input_pointer = empty.data();
  rc.input_end = empty.data();
  rc.range = 0x00FFFFFF;
  rc.code = 0x1234;
  uint32_t cell = 1024, bit = 9, value = 9;
  // Normalisation comes before the decision, so a failed call leaves cell, range and code as they
  // were. Range therefore stays below 2^24, and each later call here needs a byte at once and
  // fails too.
  EXPECT_FALSE(decode_bit(rc, &cell, bit));
  EXPECT_EQ(cell, 1024u);
  EXPECT_EQ(rc.range, 0x00FFFFFFu);
  EXPECT_EQ(rc.code, 0x1234u);
  EXPECT_FALSE(decode_direct_bits(rc, 3, value));
  uint32_t tree[8] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024};
  EXPECT_FALSE(decode_bit_tree(rc, tree, 3, value));
  EXPECT_FALSE(decode_reverse_bit_tree(rc, tree, 3, value));
  EXPECT_EQ(rc.input_pointer, empty.data());
}

// A step is (2048 - cell) >> 5 upwards and cell >> 5 downwards. It becomes 0 once the distance is
// 31, so a cell never reaches 0 or 2048 and both bits keep a share of the range.
TEST(range_decoder, cells_settle_at_31_and_2017) {
  std::vector<uint8_t> zeros(4096, 0x00);
  std::vector<uint8_t> ones(4096, 0xFF);
  range_decoder rc0 = decoder_over(zeros, 0xFFFFFFFF, 0);
  // Code starts equal to range and takes in 0xFF bytes, so it stays at or above every bound and
  // each bit is 1.
  range_decoder rc1 = decoder_over(ones, 0xFFFFFFFF, 0xFFFFFFFF);
  uint32_t cell0 = 1024, cell1 = 1024, bit;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(decode_bit(rc0, &cell0, bit));
    ASSERT_EQ(bit, 0u);
    ASSERT_TRUE(decode_bit(rc1, &cell1, bit));
    ASSERT_EQ(bit, 1u);
  }
  EXPECT_EQ(cell0, 2017u);
  EXPECT_EQ(cell1, 31u);
}

TEST(range_decoder, direct_bits_first_is_most_significant) {
  // range 0x80000000: halves are 0x40000000, 0x20000000, 0x10000000; code picks 1,0,1.
  const std::vector<uint8_t> no_input;
  // Code is 0x50000005. Subtracting 0x40000000 leaves 0x10000005 (bit 1), which is below
  // 0x20000000 (bit 0), and subtracting 0x10000000 leaves 5 (bit 1).
  range_decoder rc = decoder_over(no_input, 0x80000000, 0x40000000 + 0x10000000 + 5);
  uint32_t value = 0;
  ASSERT_TRUE(decode_direct_bits(rc, 3, value));
  EXPECT_EQ(value, 0b101u);
  EXPECT_EQ(rc.range, 0x10000000u);
  EXPECT_EQ(rc.code, 5u);
}

TEST(range_decoder, tree_and_reverse_tree_visit_the_same_cells) {
  const std::vector<uint8_t> input = random_bytes(64, 3);
  for (uint32_t start = 0; start < 20; ++start) {
    for (uint32_t bits = 1; bits <= 8; ++bits) {
      // The product wraps modulo 2^32 from start 13 on, which is fine because it only has to
      // spread the codes.
      const uint32_t code = 0x13579BDFu * (start + 1);
      range_decoder a = decoder_over(input, 0xFFFFFFFF, code);
      range_decoder b = decoder_over(input, 0xFFFFFFFF, code);
      std::vector<uint32_t> cells_a(257, 1024), cells_b(257, 1024);
      uint32_t forward, reverse;
      ASSERT_TRUE(decode_bit_tree(a, cells_a.data(), bits, forward));
      ASSERT_TRUE(decode_reverse_bit_tree(b, cells_b.data(), bits, reverse));
      // Both walks go from cell 1 to cell 2 * m + bit, so equal codes adapt equal cells. Only the
      // place of each bit in the value differs.
      EXPECT_EQ(cells_a, cells_b);
      EXPECT_LT(forward, 1u << bits);
      uint32_t mirrored = 0;
      // Reverses the lowest bits of forward: with three bits, 0b110 becomes 0b011.
      for (uint32_t i = 0; i < bits; ++i) mirrored |= ((forward >> i) & 1) << (bits - 1 - i);
      EXPECT_EQ(reverse, mirrored);
      EXPECT_EQ(cells_a[0], 1024u);  // the first cell of a tree is never read
    }
  }
}

// The check passes when range is at least 2^24 or an input byte is left, that is, when a
// normalisation still due could be done. It only tests this and consumes nothing.
TEST(range_decoder, final_check) {
  const std::vector<uint8_t> input = {0x42};
  struct finish_case {
    uint32_t range;
    bool input_left;
    bool passes;
  };
  const finish_case cases[] = {
      {0x01000000, false, true},  {0xFFFFFFFF, false, true}, {0x00FFFFFF, false, false},
      {0x00010000, false, false}, {0x00FFFFFF, true, true},  {0x01000000, true, true},
  };
  for (const auto& c : cases) {
    range_decoder rc = decoder_over(input, c.range, 0);
    if (!c.input_left) rc.input_pointer = rc.input_end;
    const range_decoder before = rc;
    EXPECT_EQ(range_decoder_finish_check(rc), c.passes) << std::hex << c.range << " " << c.input_left;
    EXPECT_EQ(rc.input_pointer, before.input_pointer);
    EXPECT_EQ(rc.range, before.range);
  }
}

}  // namespace
}  // namespace lzma_test
