#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/sequence_boundary.hpp"

namespace vesk3 {
namespace {

// What a frame is made of: cursor moves, colours, controls and UTF-8
// glyphs. A frame the terminal took only in part is cut at the first of
// these boundaries at or after the bytes taken, never inside one.
TEST(SequenceBoundary, NeverCutsInsideASequenceOrACharacter) {
  struct Case {
    std::string bytes;
    std::size_t taken;
    std::size_t cut;
  };
  const std::string frame =
      "\x1b[2;5H\x1b[94;40m\xe2\x96\x91"
      "A\r\x1b"
      "7";
  // clang-format off
  const std::vector<Case> cases = {
      {frame, 0, 0},
      {frame, 1, 6},    // inside the move
      {frame, 6, 6},    // right after it
      {frame, 9, 14},   // inside the colours
      {frame, 15, 17},  // inside the shade glyph
      {frame, 17, 17},
      {frame, 18, 18},  // after the letter
      {frame, 19, 19},  // after the carriage return
      {frame, 20, 21},  // inside an ESC pair
      {frame, 21, 21},
      {"\x1b[?25l", 3, 6},
      {"\x1b[", 1, 2},  // a sequence cut short by the frame's end
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(sequenceBoundaryFrom(c.bytes, c.taken), c.cut) << "taken " << c.taken;
  }
}

}  // namespace
}  // namespace vesk3
