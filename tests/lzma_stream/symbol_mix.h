// Symbol sequences shared by the stream tests: a random mix and every distance slot.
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

// Distances in every position slot that a 6.4 MB output reaches (0..44): first 6.4 MB of
// literals and matches at distance 1, then for each slot its low, middle and high
// distance values, each as a short and as a long match (both length states).
inline void every_reachable_slot(symbol_writer& writer) {
  writer.literal('x');
  while (writer.position() < 6'400'000) {
    writer.match(1, 273);
    writer.literal(static_cast<uint8_t>(writer.position() * 7));
  }
  for (uint32_t slot = 0; slot <= 44; ++slot) {
    const uint32_t n = slot < 4 ? 0 : (slot >> 1) - 1;
    const uint32_t base = slot < 4 ? slot : (2 + (slot & 1)) << n;
    const uint32_t span = slot < 4 ? 1 : 1u << n;
    for (uint32_t value : {base, base + span / 2, base + span - 1}) {
      writer.match(value + 1, 2 + (value % 5));
      writer.match(value + 1, 200);
    }
  }
}

}  // namespace lzma_test
