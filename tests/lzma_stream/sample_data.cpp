/*
 * Builds test inputs whose bytes depend only on the arguments, or on the file read, so a failing
 * stream can be reproduced.
 */
#include "sample_data.h"

#include <fstream>

namespace lzma_test {

std::vector<uint8_t> file_slice(const std::string& path, uint64_t offset, uint64_t length) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  file.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes(length);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  // Also covers a failed seek or one past the end: the read then extracts nothing and gcount is 0.
  if (static_cast<uint64_t>(file.gcount()) != length) return {};
  return bytes;
}

std::vector<uint8_t> random_bytes(uint64_t length, uint64_t seed) {
  xorshift generator(seed);
  std::vector<uint8_t> bytes(length);
  // One generator step per byte, keeping bits 24 to 31, so a shorter request is a prefix of a
  // longer one with the same seed.
  for (auto& byte : bytes) byte = static_cast<uint8_t>(generator.next() >> 24);
  return bytes;
}

std::vector<uint8_t> sample_text(uint64_t length) {
  static const char* const words[] = {
      "the ", "kernel ", "loader ", "moves ", "itself ", "to ", "high ", "memory ", "and ",
      "decodes ", "its ", "payload ", "into ", "place; ", "every ", "match ", "repeats ",
      "bytes ", "already ", "written.\n", "Selvane ", "boots ", "MIPS ", "boards ", "quickly. "};
  xorshift generator(7);
  std::vector<uint8_t> text;
  while (text.size() < length) {
    const char* word = words[generator.below(sizeof(words) / sizeof(words[0]))];
    // Checking the length per character cuts the last word to fit: with 3 bytes left, "kernel "
    // adds "ker".
    for (const char* c = word; *c && text.size() < length; ++c) text.push_back(static_cast<uint8_t>(*c));
  }
  return text;
}

}  // namespace lzma_test
