/*
 * Builds raw LZMA streams symbol by symbol, and can also compress a whole buffer greedily on top
 * of that. A symbol call turns its choice into bits with adaptive cells, the range encoder turns
 * the bits into bytes, and the writer mirrors the decoder by keeping the output, state and four
 * recent distances in step. Those three select the cells for the next symbol, so they change only
 * as a symbol is written. Distances reaching before the output are still coded, which allows
 * deliberately bad streams. Finishing flushes the encoder, and a symbol after that aborts.
 */
#include "lzma_symbol_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lzma_test {

namespace {

constexpr uint32_t top_value = 1u << 24;
constexpr uint32_t probability_bits = 11;
constexpr uint32_t probability_one = 1u << probability_bits;
// A coded bit moves its cell by 1/32 of the gap towards the side that occurred. Starting from
// 1024, the shift rounds to zero at 31 and 2017, so neither bit value ever gets an empty share of
// the range.
constexpr uint32_t adapt_shift = 5;
constexpr uint32_t cell_start = 1024;
constexpr uint32_t max_match_len = 271;  // coded value; 273 bytes copied

// Ends the process on arguments the format cannot code. A distance that is too large is not
// misuse: it gets coded and noted in first_error_.
[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "lzma_symbol_writer: %s\n", what);
  std::abort();
}

}  // namespace

// Gives the 13-byte .lzma header: properties, then a 4-byte dictionary size and an 8-byte size,
// both low byte first.
std::vector<uint8_t> header_bytes(const stream_header& header) {
  std::vector<uint8_t> bytes;
  bytes.push_back(header.properties);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(header.dictionary_size >> (8 * i)));
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(header.size >> (8 * i)));
  return bytes;
}

// ---- range encoder ----

void range_encoder::shift_low() {
  // The top byte of low can still change through a carry until a byte below 0xFF
  // follows it: keep it in cache_ with the run of 0xFF bytes behind it.
  if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t byte = cache_;
    // The carry goes into the cached byte and ripples through the waiting run: with a carry, 0xFF
    // wraps to 0x00; without one it goes out as it is.
    do {
      bytes_.push_back(static_cast<uint8_t>(byte + carry));
      byte = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  ++cache_size_;
  // The top byte now lives in cache_ or is counted in cache_size_, and the carry has been spent,
  // so both are dropped from low_.
  low_ = (low_ & 0x00FFFFFFu) << 8;
}

void range_encoder::normalise() {
  // Keeps the range as it was before the shift. A decoder that normalises just before its next bit
  // still stands there, with pending_ marking the byte it has yet to take.
  decoder_range_ = range_;
  pending_ = false;
  // One shift is enough: range_ was at least 2^24 and a cell leaves either side at least 31/2048
  // of it, so eight more bits bring it back above the limit.
  if (range_ < top_value) {
    range_ <<= 8;
    shift_low();
    ++normalisations_;
    pending_ = true;
  }
}

void range_encoder::encode_bit(uint32_t& cell, uint32_t bit) {
  // Bit 0 takes the lower part of the range, in proportion to the cell. From 1024, a 0 moves the
  // cell to 1056 and a 1 moves it to 992.
  const uint32_t bound = (range_ >> probability_bits) * cell;
  if (bit == 0) {
    range_ = bound;
    cell += (probability_one - cell) >> adapt_shift;
  } else {
    low_ += bound;
    range_ -= bound;
    cell -= cell >> adapt_shift;
  }
  normalise();
}

void range_encoder::encode_direct_bits(uint32_t value, uint32_t count) {
  // High bit first, each at even odds by halving the range; no cell is read or adapted.
  for (uint32_t i = count; i-- > 0;) {
    range_ >>= 1;
    if ((value >> i) & 1) low_ += range_;
    normalise();
  }
}

void range_encoder::flush() {
  // Five shifts push out the cached byte and then the four bytes left in low_.
  for (int i = 0; i < 5; ++i) shift_low();
}

// ---- symbol writer ----

symbol_writer::symbol_writer(uint32_t lc, uint32_t lp, uint32_t pb) : lc_(lc), lp_(lp), pb_(pb) {
  if (lc > 8 || lp > 4 || pb > 4) misuse("lc 0..8, lp 0..4, pb 0..4");
  cells_.assign(workspace_cells(lc, lp), cell_start);
}

uint32_t symbol_writer::pos_state() const {
  return static_cast<uint32_t>(output_.size()) & ((1u << pb_) - 1);
}

uint8_t symbol_writer::byte_back(uint32_t distance) const {
  // Distances count from 1 for the last byte. One that points outside the output reads as 0, so a
  // bad stream can be carried on.
  if (distance == 0 || distance > output_.size()) return 0;
  return output_[output_.size() - distance];
}

void symbol_writer::encode_tree(uint32_t first, uint32_t bits, uint32_t value) {
  // m is the node number, with the bits so far behind a leading 1. For 3 bits and value 5 the
  // cells used are first + 1, + 3 and + 6; first + 0 stays unused.
  uint32_t m = 1;
  for (uint32_t i = bits; i-- > 0;) {
    const uint32_t bit = (value >> i) & 1;
    encoder_.encode_bit(cells_[first + m], bit);
    m = 2 * m + bit;
  }
}

// Same tree walk as encode_tree, but starting from the lowest bit.
void symbol_writer::encode_reverse_tree(uint32_t first, uint32_t bits, uint32_t value) {
  uint32_t m = 1;
  for (uint32_t i = 0; i < bits; ++i) {
    const uint32_t bit = (value >> i) & 1;
    encoder_.encode_bit(cells_[first + m], bit);
    m = 2 * m + bit;
  }
}

void symbol_writer::literal(uint8_t byte) {
  if (finished_) misuse("symbol after finish");
  const uint32_t now_pos = static_cast<uint32_t>(output_.size());
  const uint32_t ps = pos_state();
  encoder_.encode_bit(cells_[cells::is_match + state_ * 16 + ps], 0);

  const uint32_t prev_byte = output_.empty() ? 0 : output_.back();
  // The low lp bits of the position sit above the top lc bits of the previous byte. With lc 3, lp
  // 0 and previous byte 0x61, the context is 3.
  const uint32_t context = ((now_pos & ((1u << lp_) - 1)) << lc_) + (prev_byte >> (8 - lc_));
  const uint32_t base = cells::literal_coder + cells::literal_context_cells * context;

  if (state_ < 7) {
    encode_tree(base, 8, byte);
  } else {
    // States from 7 up follow a copy, so the byte at the latest distance serves as a prediction.
    // While the bits agree with it, cells come from one of two extra sets picked by the predicted
    // bit; the first differing bit is still coded there, and the rest use the plain tree.
    const uint32_t match_byte = byte_back(reps_[0]);
    uint32_t symbol = 1;
    bool matched = true;
    for (int i = 7; i >= 0; --i) {
      const uint32_t bit = (byte >> i) & 1;
      if (matched) {
        const uint32_t m = (match_byte >> i) & 1;
        encoder_.encode_bit(cells_[base + 0x100 + m * 0x100 + symbol], bit);
        if (bit != m) matched = false;
      } else {
        encoder_.encode_bit(cells_[base + symbol], bit);
      }
      symbol = symbol * 2 + bit;
    }
  }
  output_.push_back(byte);
  // Literals lead the state back towards 0: for example 11 goes to 5, then 2, then 0.
  state_ = state_ < 4 ? 0 : (state_ < 10 ? state_ - 3 : state_ - 6);
  symbols_.push_back(symbol_kind::literal);
}

void symbol_writer::literals(const std::vector<uint8_t>& text) {
  for (uint8_t byte : text) literal(byte);
}

// match_len is the length minus 2. Two choice cells pick a tree for 0..7, 8..15 or 16..271, the
// first two trees being separate for each position state. Length 12 gives match_len 10, coded as 2
// in the middle tree.
void symbol_writer::encode_length(uint32_t coder, uint32_t match_len, uint32_t ps) {
  if (match_len < 8) {
    encoder_.encode_bit(cells_[coder + 0], 0);
    encode_tree(coder + 2 + 8 * ps, 3, match_len);
  } else if (match_len < 16) {
    encoder_.encode_bit(cells_[coder + 0], 1);
    encoder_.encode_bit(cells_[coder + 1], 0);
    encode_tree(coder + 130 + 8 * ps, 3, match_len - 8);
  } else {
    encoder_.encode_bit(cells_[coder + 0], 1);
    encoder_.encode_bit(cells_[coder + 1], 1);
    encode_tree(coder + 258, 8, match_len - 16);
  }
}

void symbol_writer::encode_distance(uint32_t value, uint32_t match_len) {
  // Lengths 2, 3 and 4 have their own slot trees; longer ones share the fourth.
  const uint32_t len_state = match_len < 4 ? match_len : 3;
  uint32_t slot;
  if (value < 4) {
    slot = value;
  } else {
    uint32_t high = 31;
    while (((value >> high) & 1) == 0) --high;
    // The slot holds the place of the highest set bit and the bit below it. Value 10 (binary 1010)
    // gives slot 6, then n 2, base 8 and rest 2.
    slot = 2 * high + ((value >> (high - 1)) & 1);
  }
  encode_tree(cells::pos_slot + 64 * len_state, 6, slot);
  if (slot < 4) return;
  const uint32_t n = (slot >> 1) - 1;
  const uint32_t base = (2 + (slot & 1)) << n;
  const uint32_t rest = value - base;
  if (slot < 14) {
    // Subtracting slot packs the trees of slots 4 to 13 without gaps; the extra 1 makes up for
    // nodes starting at 1.
    encode_reverse_tree(cells::special_pos + base - slot - 1, n, rest);
  } else {
    // Far distances send the upper bits at even odds and only the lowest four through adaptive
    // cells. Value 300 is slot 16 with rest 44: 2 in three direct bits, then 12.
    encoder_.encode_direct_bits(rest >> 4, n - 4);
    encode_reverse_tree(cells::align, 4, rest & 15);
  }
}

void symbol_writer::copy(uint32_t distance, uint32_t count) {
  if (distance > output_.size() && !first_error_) first_error_ = output_.size();
  // Going byte by byte lets the source overlap the bytes being written, so distance 1 repeats the
  // last byte.
  for (uint32_t i = 0; i < count; ++i) output_.push_back(byte_back(distance));
}

void symbol_writer::match(uint32_t distance, uint32_t length) {
  if (finished_) misuse("symbol after finish");
  if (length < 2 || length - 2 > max_match_len) misuse("match length 2..273");
  // Taken before copy() grows the output, since the match flag and the length must use the
  // position where the symbol starts.
  const uint32_t ps = pos_state();
  encoder_.encode_bit(cells_[cells::is_match + state_ * 16 + ps], 1);
  encoder_.encode_bit(cells_[cells::is_rep + state_], 0);
  reps_[3] = reps_[2];
  reps_[2] = reps_[1];
  reps_[1] = reps_[0];
  const uint32_t match_len = length - 2;
  encode_length(cells::len_coder, match_len, ps);
  // Distance 0 wraps to 0xFFFFFFFF here, which is the end marker's code; the branch below then
  // copies nothing.
  encode_distance(distance - 1, match_len);
  reps_[0] = distance;
  state_ = state_ < 7 ? 7 : 10;
  if (distance == 0) {
    if (!end_marker_) end_marker_ = output_.size();
    symbols_.push_back(symbol_kind::end_marker);
    return;
  }
  symbols_.push_back(symbol_kind::match);
  copy(distance, length);
}

void symbol_writer::rep(uint32_t index, uint32_t length) {
  if (finished_) misuse("symbol after finish");
  if (index > 3) misuse("rep index 0..3");
  if (length < 2 || length - 2 > max_match_len) misuse("rep length 2..273");
  const uint32_t ps = pos_state();
  encoder_.encode_bit(cells_[cells::is_match + state_ * 16 + ps], 1);
  encoder_.encode_bit(cells_[cells::is_rep + state_], 1);
  if (index == 0) {
    encoder_.encode_bit(cells_[cells::is_rep_g0 + state_], 0);
    encoder_.encode_bit(cells_[cells::is_rep0_long + state_ * 16 + ps], 1);
  } else {
    encoder_.encode_bit(cells_[cells::is_rep_g0 + state_], 1);
    if (index == 1) {
      encoder_.encode_bit(cells_[cells::is_rep_g1 + state_], 0);
    } else {
      encoder_.encode_bit(cells_[cells::is_rep_g1 + state_], 1);
      encoder_.encode_bit(cells_[cells::is_rep_g2 + state_], index == 2 ? 0 : 1);
    }
    const uint32_t distance = reps_[index];
    // Moves the chosen distance to the front and keeps the order of the others: index 2 turns a,
    // b, c, d into c, a, b, d.
    for (uint32_t i = index; i > 0; --i) reps_[i] = reps_[i - 1];
    reps_[0] = distance;
  }
  state_ = state_ < 7 ? 8 : 11;
  encode_length(cells::rep_len_coder, length - 2, ps);
  // Relies on the rep kinds having consecutive values in index order.
  symbols_.push_back(static_cast<symbol_kind>(static_cast<int>(symbol_kind::rep0) + index));
  copy(reps_[0], length);
}

// Copies one byte from the latest distance; no length is coded and the distances stay as they are.
void symbol_writer::short_rep() {
  if (finished_) misuse("symbol after finish");
  const uint32_t ps = pos_state();
  encoder_.encode_bit(cells_[cells::is_match + state_ * 16 + ps], 1);
  encoder_.encode_bit(cells_[cells::is_rep + state_], 1);
  encoder_.encode_bit(cells_[cells::is_rep_g0 + state_], 0);
  encoder_.encode_bit(cells_[cells::is_rep0_long + state_ * 16 + ps], 0);
  if (output_.empty() && !first_error_) first_error_ = 0;
  state_ = state_ < 7 ? 9 : 11;
  symbols_.push_back(symbol_kind::short_rep);
  output_.push_back(byte_back(reps_[0]));
}

std::vector<uint8_t> symbol_writer::finish() {
  if (!finished_) {
    finished_ = true;
    // Read before the flush, so the count belongs to the last symbol. Later calls skip this block
    // and return the same bytes.
    read_at_finish_ = encoder_.decoder_bytes_read();
    encoder_.flush();
  }
  return encoder_.bytes();
}

std::vector<uint8_t> symbol_writer::stream(const stream_header& header) {
  std::vector<uint8_t> bytes = header_bytes(header);
  const std::vector<uint8_t> data = finish();
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

std::vector<uint8_t> symbol_writer::stream_cut_after_last_read(const stream_header& header) {
  std::vector<uint8_t> bytes = header_bytes(header);
  const std::vector<uint8_t> data = finish();
  // read_at_finish_ is set by finish(), so that call has to come first.
  bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(read_at_finish_));
  return bytes;
}

// ---- greedy compressor ----

namespace {

constexpr uint32_t hash_bits = 16;
constexpr uint32_t max_length = 273;

// Reads three bytes, so the caller must have that many left. Collisions do no harm, as
// common_length compares the real bytes.
uint32_t hash3(const uint8_t* p) {
  const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  return (v * 2654435761u) >> (32 - hash_bits);
}

// Needs distance between 1 and pos. The match may run past pos into its own copy, as copy()
// allows.
uint32_t common_length(const std::vector<uint8_t>& data, size_t pos, size_t distance) {
  const size_t limit = std::min<size_t>(max_length, data.size() - pos);
  uint32_t n = 0;
  while (n < limit && data[pos + n] == data[pos + n - distance]) ++n;
  return n;
}

}  // namespace

compressed_stream greedy_compress(const std::vector<uint8_t>& data, const compressor_options& options) {
  symbol_writer writer(options.lc, options.lp, options.pb);
  // head holds the newest position for a hash and chain links a position to the one before it with
  // the same hash; -1 ends a chain.
  std::vector<int64_t> head(size_t{1} << hash_bits, -1);
  std::vector<int64_t> chain(data.size(), -1);

  auto insert = [&](size_t pos) {
    if (pos + 3 > data.size()) return;
    const uint32_t h = hash3(&data[pos]);
    chain[pos] = head[h];
    head[h] = static_cast<int64_t>(pos);
  };

  size_t pos = 0;
  while (pos < data.size()) {
    // Longest rep match.
    uint32_t rep_len = 0, rep_index = 0;
    if (options.use_reps) {
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t d = writer.rep_distance(k);
        if (d == 0 || d > pos) continue;
        const uint32_t n = common_length(data, pos, d);
        if (n > rep_len) rep_len = n, rep_index = k;
      }
    }
    // Longest match along the hash chain.
    uint32_t match_len = 0, match_distance = 0;
    if (pos + 3 <= data.size()) {
      int64_t candidate = head[hash3(&data[pos])];
      for (uint32_t depth = 0; candidate >= 0 && depth < options.chain_depth; ++depth) {
        const size_t distance = pos - static_cast<size_t>(candidate);
        // Positions along a chain only get older, so the remaining ones lie even further away.
        if (distance > options.window) break;
        const uint32_t n = common_length(data, pos, distance);
        // A strict comparison keeps the nearest distance among equal lengths.
        if (n > match_len) match_len = n, match_distance = static_cast<uint32_t>(distance);
        candidate = chain[static_cast<size_t>(candidate)];
      }
    }

    uint32_t advance;
    // A rep codes no distance, so it wins even when one byte shorter: rep 5 beats match 6 but not
    // match 7.
    if (rep_len >= 2 && rep_len + 1 >= match_len) {
      writer.rep(rep_index, rep_len);
      advance = rep_len;
    } else if (match_len >= 3) {
      writer.match(match_distance, match_len);
      advance = match_len;
    } else if (options.use_short_rep && pos > 0 && writer.rep_distance(0) <= pos &&
               data[pos] == data[pos - writer.rep_distance(0)]) {
      writer.short_rep();
      advance = 1;
    } else {
      writer.literal(data[pos]);
      advance = 1;
    }
    // Bytes inside a copy are indexed too, and only after the search, so a candidate lies before
    // pos.
    for (uint32_t i = 0; i < advance; ++i) insert(pos + i);
    pos += advance;
  }
  if (options.end_marker) writer.end_marker();

  compressed_stream result;
  for (symbol_kind kind : writer.symbols()) ++result.symbol_counts[static_cast<int>(kind)];
  // Taken before finish(), while the encoder still stands at the last symbol.
  result.decoder_bytes_read = writer.decoder_bytes_read();
  result.decoder_range = writer.decoder_range();
  result.range_data = writer.finish();
  // The writer rebuilt the output from its own symbols, so a wrong length or distance choice shows
  // up here.
  if (writer.output() != data) misuse("greedy compressor: writer output differs from input");
  return result;
}

}  // namespace lzma_test
