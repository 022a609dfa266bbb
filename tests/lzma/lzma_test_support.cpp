/*
 * Produces LZMA payloads and sample data, and runs the decoder under test on them between
 * inaccessible pages. A payload is a 13-byte header joined to data from liblzma's raw encoder, or
 * a whole stream from its alone encoder. run_decoder copies it into guarded memory, hands it to
 * the decoder through global variables and gathers everything observable in a decode_outcome,
 * which decoded_exactly then judges. Because those globals are shared, two runs must not overlap
 * in one process.
 */
#include "lzma_test_support.h"

#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lzma/lzma_platform.h"
#include "lzma/probability_model.h"

namespace lzma_test {

// Each shift brings the next higher byte to the bottom and the cast keeps only that: a dictionary
// size of 4096 (0x1000) becomes 00 10 00 00. No argument is checked, so tests can build headers
// that a decoder must refuse.
bytes make_header(uint32_t properties, uint32_t dictionary_size, uint64_t size) {
  bytes header;
  header.push_back(static_cast<uint8_t>(properties));
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(dictionary_size >> (8 * i)));
  for (int i = 0; i < 8; ++i) header.push_back(static_cast<uint8_t>(size >> (8 * i)));
  return header;
}

bytes liblzma_encode(const bytes& data, const encoder_settings& settings) {
  lzma_options_lzma options;
  // The preset fills in the whole options struct, so it has to come before the overrides below. A
  // true return means failure here.
  if (lzma_lzma_preset(&options, settings.preset)) throw std::runtime_error("liblzma preset");
  options.lc = settings.lc;
  options.lp = settings.lp;
  options.pb = settings.pb;
  options.dict_size = settings.dictionary_size;
  options.ext_flags = 0;
  // All ones in both halves stand for an unknown size.
  options.ext_size_low = UINT32_MAX;
  options.ext_size_high = UINT32_MAX;
  lzma_filter filters[2] = {
      {settings.end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
      {LZMA_VLI_UNKNOWN, nullptr},
  };
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
    throw std::runtime_error("liblzma refused the encoder settings");
  }
  // Half as much again plus 1024 leaves room for data that does not compress, and gives empty
  // input a buffer too: 1000 bytes get 2524.
  bytes out(data.size() + data.size() / 2 + 1024);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret ret;
  // LZMA_OK means that the encoder is not finished. The used count is taken before the resize
  // changes out.size(), and next_out is set again because growing may move the storage.
  while ((ret = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
    const size_t used = out.size() - stream.avail_out;
    out.resize(out.size() * 2);
    stream.next_out = out.data() + used;
    stream.avail_out = out.size() - used;
  }
  out.resize(out.size() - stream.avail_out);
  // Released before the check of ret, so that a failed encoding does not leak the encoder when it
  // throws.
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("liblzma encoding failed");
  return out;
}

// size_field goes into the header only and need not match the data, which lets tests announce too
// large, too small or unknown sizes.
bytes liblzma_payload(const bytes& data, const encoder_settings& settings, uint64_t size_field) {
  bytes payload = make_header(properties_byte(settings.lc, settings.lp, settings.pb),
                              settings.dictionary_size, size_field);
  const bytes coded = liblzma_encode(data, settings);
  payload.insert(payload.end(), coded.begin(), coded.end());
  return payload;
}

bytes liblzma_alone_payload(const bytes& data, uint32_t lc, uint32_t lp, uint32_t pb) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("liblzma preset");
  options.lc = lc;
  options.lp = lp;
  options.pb = pb;
  options.dict_size = 8u << 20;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder");
  bytes out(data.size() + data.size() / 2 + 4096);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  // A single call with no growing loop: if the output did not fit, ret would not be
  // LZMA_STREAM_END and the function would throw instead of returning a cut stream.
  const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("liblzma alone encoding failed");
  return out;
}

std::optional<bytes> liblzma_decode(const bytes& payload) {
  if (payload.size() < 13) return std::nullopt;
  uint32_t p = payload[0];
  uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size |= uint64_t{payload[5 + i]} << (8 * i);
  lzma_options_lzma options{};
  // Undoes properties_byte: 93 gives lc 93 % 9 = 3, lp 10 % 5 = 0 and pb 93 / 45 = 2. Values that
  // liblzma does not support, such as pb 5 from 225 or lc + lp above 4, end as nullopt when the
  // decoder is set up.
  options.lc = p % 9;
  options.lp = p / 9 % 5;
  options.pb = p / 45;
  options.dict_size = 1u << 30;  // our decoder ignores the header's dictionary size
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = static_cast<uint32_t>(size);
  options.ext_size_high = static_cast<uint32_t>(size >> 32);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return std::nullopt;
  // A known size below 64 MiB gets one spare byte, so even size 0 has a buffer. Otherwise it
  // starts at 1 MiB and grows on demand, so a huge size in the header causes no huge allocation.
  bytes out(size != unknown_size && size < (64u << 20) ? size + 1 : 1 << 20);
  stream.next_in = payload.data() + 13;
  stream.avail_in = payload.size() - 13;
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret ret;
  while ((ret = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
    // LZMA_OK with output space left means that the input ran out before the stream ended. ret
    // stays LZMA_OK, and the result is nullopt.
    if (stream.avail_out != 0) break;
    const size_t used = out.size();
    out.resize(out.size() * 2);
    stream.next_out = out.data() + used;
    stream.avail_out = out.size() - used;
  }
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) return std::nullopt;
  return out;
}

bytes zero_bytes(size_t length) { return bytes(length, 0); }

// The generator starts from a constant, so equal lengths give equal text, and a shorter text is a
// prefix of a longer one. The last word is cut to meet the length.
bytes text_bytes(size_t length) {
  static const char* const words[] = {"the ", "kernel ", "loader ", "decodes ", "a ",
                                      "stream ", "of ", "bytes ", "into ", "memory. ",
                                      "Selvane ", "boots\n", "MIPS ", "board "};
  bytes out;
  uint64_t x = 12345;
  while (out.size() < length) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the upper bits because the low bits of such a generator repeat after short periods.
    const char* word = words[(x >> 33) % (sizeof words / sizeof words[0])];
    for (const char* c = word; *c && out.size() < length; ++c) out.push_back(static_cast<uint8_t>(*c));
  }
  return out;
}

bytes random_bytes(size_t length, uint64_t seed) {
  bytes out(length);
  // A xorshift state of zero would stay zero for good; adding 1 gives seed 0 a working state.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

bytes mips_binary_bytes(const std::string& name, size_t offset, size_t length) {
  std::ifstream in(std::string(mips_library_dir) + "/" + name, std::ios::binary);
  if (!in) return {};
  bytes all((std::istreambuf_iterator<char>(in)), {});
  if (all.size() < offset + length) return {};
  return bytes(all.begin() + offset, all.begin() + offset + length);
}

// Rounds the length up to whole pages, adds one page as the guard and places the data against it.
// With 4096-byte pages, length 5000 maps 8192 + 4096 bytes and starts the data at offset 3192. For
// length 0, data_ is the guard page's own address, so any access faults.
guarded_buffer::guarded_buffer(size_t length, uint8_t fill) : length_(length) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t usable = (length + page - 1) / page * page;
  mapping_length_ = usable + page;
  mapping_ = mmap(nullptr, mapping_length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  uint8_t* base = static_cast<uint8_t*>(mapping_);
  if (mprotect(base + usable, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  data_ = base + usable - length;
  std::memset(data_, fill, length);
}

guarded_buffer::~guarded_buffer() { munmap(mapping_, mapping_length_); }

bool decode_outcome::untouched_from(size_t n) const {
  for (size_t i = n; i < region.size(); ++i) {
    if (region[i] != region_fill) return false;
  }
  return true;
}

decode_outcome run_decoder(const bytes& payload, uint32_t output_limit) {
  decode_outcome outcome;
  guarded_buffer input(payload.size(), 0);
  // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
  if (!payload.empty()) std::memcpy(input.data(), payload.data(), payload.size());
  guarded_buffer output(output_limit, region_fill);

  payload_cursor = input.data();
  payload_remaining = static_cast<uint32_t>(payload.size());
  kernel_size = 0;
  lzma_decoder_state = {};
  outcome.header = lzma_read_header();
  outcome.kernel_size = kernel_size;
  outcome.properties = lzma_decoder_state;
  if (outcome.header == lzma_header_accepted) {
    const uint32_t cells = lzma_model::workspace_cells(lzma_decoder_state.lc, lzma_decoder_state.lp);
    constexpr uint32_t sentinel = 0x5EC0DE5Eu;
    // Every cell starts as the sentinel, not zero, so a decoder that relied on cleared memory
    // would show it. The extra word at the end reveals a write just past the workspace.
    std::vector<uint32_t> workspace(cells + 1, sentinel);
    lzma_host_output_base = output.data();
    lzma_host_output_limit = output_limit;
    lzma_host_workspace = workspace.data();
    // Saved after the header was read, so the comparison below covers lzma_decode alone.
    const uint8_t* const cursor = payload_cursor;
    const uint32_t remaining = payload_remaining;
    outcome.result = lzma_decode();
    outcome.workspace_tail_kept = workspace[cells] == sentinel;
    outcome.globals_kept = payload_cursor == cursor && payload_remaining == remaining;
  }
  // Copied out because the guarded mapping is gone once this function returns. After a refused
  // header, the copy still shows whether anything was written.
  outcome.region.assign(output.data(), output.data() + output_limit);
  return outcome;
}

bool decoded_exactly(const decode_outcome& outcome, const bytes& expected) {
  // The size check must come before written(), which does not check its range. A refused header
  // leaves result empty, which compares unequal to success.
  return outcome.result == lzma_decode_success && outcome.region.size() >= expected.size() &&
         outcome.written(expected.size()) == expected && outcome.untouched_from(expected.size());
}

}  // namespace lzma_test
