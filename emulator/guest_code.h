// Writes guest code into the board's memory word by word, from an address on: used by
// the programs and tests that build tiny guest programs with the encoders of board.h.
#pragma once

#include <array>
#include <cstdint>

#include "board.h"

namespace board {

struct Code {
    Board& board;
    uint32_t at;  // where the next word goes
    Code& operator<<(uint32_t word) {
        board.write_word(at, word);
        at += 4;
        return *this;
    }
    // The two words of an encoder that makes two instructions (e.g. li).
    Code& operator<<(const std::array<uint32_t, 2>& words) { return *this << words[0] << words[1]; }
};

}  // namespace board
