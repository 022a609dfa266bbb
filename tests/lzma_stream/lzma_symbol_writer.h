// Test-only LZMA stream writer: a range encoder over the same probability model as
// the loader's decoder (32-bit cells in the same layout, the same adaptation, the same
// twelve states and four rep distances, the same length, position-slot, special_pos,
// align and direct-bit coding), driven symbol by symbol.
//
// The caller chooses every symbol. The writer encodes each one exactly as the decoder
// will read it back and keeps, beside the coded bytes, what the decoder will do with
// them: the bytes it will write, its position, its state and distances, the number of
// range-coded bytes it will have read, and the first symbol that makes it fail. It
// refuses nothing that can be coded at all: matches beyond the output, short reps at
// position 0, slot-63 distances that are not the end marker, any header field.
//
// Distances are given as the decoder's 1-based rep0: distance 1 names the last byte
// written. The coded distance value is distance - 1 modulo 2^32, so distance 0 is the
// end marker (value 0xFFFFFFFF) and distance 0xC0000001 codes value 0xC0000000.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lzma_test {

// The 13 bytes in front of the range-coded data.
struct stream_header {
  uint8_t properties = 0x5D;
  uint32_t dictionary_size = 1u << 23;
  uint64_t size = 0;
};

// Properties byte for lc, lp, pb: (pb * 5 + lp) * 9 + lc.
constexpr uint8_t properties_byte(uint32_t lc, uint32_t lp, uint32_t pb) {
  return static_cast<uint8_t>((pb * 5 + lp) * 9 + lc);
}

// The header's bytes: properties, dictionary size (4 bytes) and size (8 bytes), each
// least significant byte first.
std::vector<uint8_t> header_bytes(const stream_header& header);

// Range encoder that mirrors the decoder's arithmetic: bound = (range >> 11) * p,
// cells adapt by 1/32, normalisation at 2^24, 8 bits per byte, carries propagated
// through a cached byte and a run of 0xFF bytes.
class range_encoder {
 public:
  void encode_bit(uint32_t& cell, uint32_t bit);
  void encode_direct_bits(uint32_t value, uint32_t count);
  // Writes out the whole of low: five byte shifts. Afterwards nothing more may be coded.
  void flush();

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t range() const { return range_; }
  // The decoder normalises before a bit, the encoder after it; the decoder has read one
  // byte per normalisation that came before a later bit, plus the five start bytes.
  uint64_t decoder_bytes_read() const { return 5 + normalisations_ - (pending_ ? 1 : 0); }
  // The decoder's range after the last coded bit (before the normalisation the
  // encoder already did and the decoder does only at its next bit).
  uint32_t decoder_range() const { return decoder_range_; }

 private:
  void normalise();
  void shift_low();

  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  uint64_t cache_size_ = 1;
  uint64_t normalisations_ = 0;
  bool pending_ = false;
  uint32_t decoder_range_ = 0xFFFFFFFFu;
  std::vector<uint8_t> bytes_;
};

// Cell groups of the probability model, by their first cell.
namespace cells {
constexpr uint32_t is_match = 0;
constexpr uint32_t is_rep = 192;
constexpr uint32_t is_rep_g0 = 204;
constexpr uint32_t is_rep_g1 = 216;
constexpr uint32_t is_rep_g2 = 228;
constexpr uint32_t is_rep0_long = 240;
constexpr uint32_t pos_slot = 432;
constexpr uint32_t special_pos = 688;
constexpr uint32_t align = 802;
constexpr uint32_t len_coder = 818;
constexpr uint32_t rep_len_coder = 1332;
constexpr uint32_t literal_coder = 1846;
constexpr uint32_t literal_context_cells = 0x300;
constexpr uint32_t fixed = 1846;
}  // namespace cells

// Number of cells of the model for lc and lp.
constexpr uint64_t workspace_cells(uint32_t lc, uint32_t lp) {
  return cells::fixed + (uint64_t{768} << (lc + lp));
}

// What the decoder does with the symbols written so far.
enum class symbol_kind { literal, match, rep0, rep1, rep2, rep3, short_rep, end_marker };

class symbol_writer {
 public:
  // lc 0..8, lp 0..4, pb 0..4: the model's parameters (the header's properties byte is
  // chosen separately and may disagree, or be invalid).
  symbol_writer(uint32_t lc, uint32_t lp, uint32_t pb);

  // A literal: plain below state 7, matched against the byte at rep0 from state 7 on.
  void literal(uint8_t byte);
  // A match of 2..273 bytes at a 1-based distance (0 = the end marker's value).
  void match(uint32_t distance, uint32_t length);
  // A rep match of 2..273 bytes with rep0..rep3 (index 0..3).
  void rep(uint32_t index, uint32_t length);
  void short_rep();
  // The end marker: a match of length 2 with distance value 0xFFFFFFFF.
  void end_marker() { match(0, 2); }
  // Literals for every byte of text.
  void literals(const std::vector<uint8_t>& text);

  // Bytes the decoder will have written after the symbols so far, without a size bound
  // (an impossible read, beyond the output, yields 0 here and is recorded as an error).
  const std::vector<uint8_t>& output() const { return output_; }
  uint64_t position() const { return output_.size(); }
  uint32_t state() const { return state_; }
  uint32_t rep_distance(uint32_t index) const { return reps_[index]; }
  // Output position at the first symbol that ends the decoding in data error (a
  // distance beyond the output, a short rep at position 0), if any.
  std::optional<uint64_t> first_error_position() const { return first_error_; }
  // Output position at the first end marker, if any.
  std::optional<uint64_t> end_marker_position() const { return end_marker_; }
  std::vector<symbol_kind> symbols() const { return symbols_; }

  // Range-coded bytes the decoder will have read after the symbols so far.
  uint64_t decoder_bytes_read() const { return encoder_.decoder_bytes_read(); }
  // The decoder's range after the symbols so far (below 2^24 means one byte is due).
  uint32_t decoder_range() const { return encoder_.decoder_range(); }

  // Flushes (the first time) and returns the range-coded data. No symbol may follow.
  std::vector<uint8_t> finish();
  // Header + range-coded data as flushed (finishes the stream).
  std::vector<uint8_t> stream(const stream_header& header);
  // Header + range-coded data cut right after the last byte the decoder reads when it
  // decodes every symbol written (finishes the stream). Its final check then fails
  // exactly when decoder_range() is below 2^24.
  std::vector<uint8_t> stream_cut_after_last_read(const stream_header& header);

  uint32_t lc() const { return lc_; }
  uint32_t lp() const { return lp_; }
  uint32_t pb() const { return pb_; }

 private:
  void encode_length(uint32_t coder, uint32_t match_len, uint32_t pos_state);
  void encode_distance(uint32_t value, uint32_t match_len);
  void encode_tree(uint32_t first, uint32_t bits, uint32_t value);
  void encode_reverse_tree(uint32_t first, uint32_t bits, uint32_t value);
  void copy(uint32_t distance, uint32_t count);
  uint8_t byte_back(uint32_t distance) const;
  uint32_t pos_state() const;

  uint32_t lc_, lp_, pb_;
  std::vector<uint32_t> cells_;
  range_encoder encoder_;
  uint32_t state_ = 0;
  uint32_t reps_[4] = {1, 1, 1, 1};
  std::vector<uint8_t> output_;
  std::optional<uint64_t> first_error_;
  std::optional<uint64_t> end_marker_;
  std::vector<symbol_kind> symbols_;
  bool finished_ = false;
  uint64_t read_at_finish_ = 0;
};

// A greedy compressor on top of the writer: at every position it takes the longest of
// the four rep matches, a hash-chain match within the window, a short rep, or a
// literal. Works for every lc/lp/pb, lc + lp > 4 included.
struct compressor_options {
  uint32_t lc = 3, lp = 0, pb = 2;
  uint32_t window = 1u << 20;      // largest match distance searched
  uint32_t chain_depth = 32;       // hash-chain entries tried per position
  bool use_reps = true;
  bool use_short_rep = true;
  bool end_marker = false;         // close the stream with the end marker
};

struct compressed_stream {
  std::vector<uint8_t> range_data;   // without header
  uint64_t decoder_bytes_read = 0;   // range-coded bytes the decoder reads
  uint32_t decoder_range = 0;        // its range at the end
  uint64_t symbol_counts[8] = {};    // by symbol_kind
};

compressed_stream greedy_compress(const std::vector<uint8_t>& data, const compressor_options& options);

}  // namespace lzma_test
