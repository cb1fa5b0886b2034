#pragma once

#include <array>
#include <cstdint>

namespace vesk3 {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;
// Rows 1 to 24 scroll; row 25 lies below the window and never moves.
inline constexpr int scrollWindowBottom = 24;
// After a character lands in column 80 the cursor stands here, past the row.
inline constexpr int pastRowEnd = screenColumns + 1;

inline constexpr std::uint8_t blankCode = 32;

// The colours passed to setColours: foreground 0 to 31 (16 and up blink),
// background 0 to 15 (8 to 15 look like 0 to 7).
struct TextAttribute {
  int foreground = 7;
  int background = 0;

  constexpr std::uint8_t attributeByte() const {
    const int colour = foreground & 0x0F;
    const int back = (background & 0x07) << 4;
    const int blink = foreground >= 16 ? 0x80 : 0;
    return static_cast<std::uint8_t>(colour | back | blink);
  }
};

struct ScreenCell {
  std::uint8_t code = blankCode;
  std::uint8_t attribute = TextAttribute{}.attributeByte();

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

using ScreenRow = std::array<ScreenCell, screenColumns>;
using ScreenCells = std::array<ScreenRow, screenRows>;
// A count per row that goes up whenever a cell of the row may have changed,
// so that a row whose count stands can be passed over without reading it.
using RowVersions = std::array<std::uint32_t, screenRows>;

}  // namespace vesk3
