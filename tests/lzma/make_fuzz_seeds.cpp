// Writes the seed corpus of the fuzz run: a few small liblzma streams with and without
// end marker over text, MIPS code and random bytes, and with several properties.
//   make_fuzz_seeds <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "lzma_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
    return 2;
  }
  using namespace lzma_test;
  const bytes samples[] = {text_bytes(700), mips_binary_bytes("libc.so.6", 0x2000, 1500),
                           random_bytes(200, 5), zero_bytes(3000)};
  struct model {
    uint32_t lc, lp, pb;
  };
  const model models[] = {{3, 0, 2}, {1, 2, 2}, {0, 4, 0}, {4, 0, 4}};
  int count = 0;
  for (const bytes& data : samples) {
    for (const model& m : models) {
      for (bool end_marker : {false, true}) {
        encoder_settings settings;
        settings.lc = m.lc;
        settings.lp = m.lp;
        settings.pb = m.pb;
        settings.dictionary_size = 4096;
        settings.end_marker = end_marker;
        const bytes payload =
            liblzma_payload(data, settings, end_marker ? unknown_size : data.size());
        std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(count++) + ".lzma",
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(payload.data()), payload.size());
      }
    }
  }
  return 0;
}
