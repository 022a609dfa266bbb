// A mix of random valid symbols for the stream tests.
#pragma once

#include <algorithm>

#include "lzma_symbol_writer.h"
#include "sample_data.h"

namespace lzma_test {

// Random valid symbols: literals, matches at short and long distances, all four rep
// kinds and short reps, so every state, the matched literal and all length ranges occur.
inline void random_symbols(symbol_writer& writer, uint32_t count, uint64_t seed) {
  xorshift pick(seed);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t pos = writer.position();
    const uint32_t kind = pick.below(10);
    auto length = [&] {
      switch (pick.below(3)) {
        case 0: return 2 + pick.below(8);
        case 1: return 10 + pick.below(8);
        default: return 18 + pick.below(256);
      }
    };
    if (pos == 0 || kind < 4) {
      writer.literal(static_cast<uint8_t>(pick.below(4) == 0 ? pick.below(256) : 'a' + pick.below(4)));
    } else if (kind < 6) {
      const uint32_t distance =
          pick.below(2) ? 1 + pick.below(static_cast<uint32_t>(std::min<uint64_t>(pos, 16)))
                        : 1 + pick.below(static_cast<uint32_t>(pos));
      writer.match(distance, length());
    } else if (kind < 9) {
      writer.rep(pick.below(4), length());
    } else {
      writer.short_rep();
    }
  }
}

}  // namespace lzma_test
