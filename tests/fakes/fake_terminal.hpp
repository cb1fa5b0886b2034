/*
 * Plays terminal output into a grid of cells and compares that grid with the ScreenView it should
 * show. feed() sends printable characters to write() and escape sequences to control(), which
 * passes them on to moveTo() or renditions(); these return an empty string on success or the
 * problem's text, which feed() turns into a test failure. Grid, cursor and colours carry over from
 * one feed to the next, so a test feeds first and then asks shows(). Colours are kept as PC
 * numbers, so they compare directly with a cell's attribute.
 */
#pragma once

// A terminal just capable enough to show what the projection sends, in either
// of the two ways terminals take the bright colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/cp437.hpp"
#include "screen/display.hpp"
#include "screen/screen_cell.hpp"

namespace vesk3::fakes {

// The PC palette, written out again so the projection's table is checked
// against an independent copy: the 16-colour SGR index and the RGB of each.
struct TestColour {
  // The PC number is the entry's place in pcColours; the SGR index differs from it by swapping the
  // red and blue bits, so PC 1 is 4 and PC 3 is 6.
  int ansi;
  int red, green, blue;
};
// clang-format off
inline constexpr std::array<TestColour, 16> pcColours = {{
    {0, 0x00, 0x00, 0x00},
    {4, 0x00, 0x00, 0xAA},
    {2, 0x00, 0xAA, 0x00},
    {6, 0x00, 0xAA, 0xAA},
    {1, 0xAA, 0x00, 0x00},
    {5, 0xAA, 0x00, 0xAA},
    {3, 0xAA, 0x55, 0x00},
    {7, 0xAA, 0xAA, 0xAA},
    {8, 0x55, 0x55, 0x55},
    {12, 0x55, 0x55, 0xFF},
    {10, 0x55, 0xFF, 0x55},
    {14, 0x55, 0xFF, 0xFF},
    {9, 0xFF, 0x55, 0x55},
    {13, 0xFF, 0x55, 0xFF},
    {11, 0xFF, 0xFF, 0x55},
    {15, 0xFF, 0xFF, 0xFF},
}};
// clang-format on

inline int pcColourOfAnsi(int ansi) {
  for (int pc = 0; pc < 16; ++pc) {
    if (pcColours[pc].ansi == ansi) return pc;
  }
  // Unlike unwritten and terminalDefault, and never a colour that shows() wants, so an unmatched
  // colour cannot pass as a right one.
  return -3;
}

inline int pcColourOfRgb(int red, int green, int blue) {
  for (int pc = 0; pc < 16; ++pc) {
    const TestColour& c = pcColours[pc];
    if (c.red == red && c.green == green && c.blue == blue) return pc;
  }
  return -3;
}

// How a terminal takes the bright colours: as colours of their own (SGR
// 90-97, as xterm does), or as the normal ones with the intensity on, which
// 90-97 and SGR 1 switch on, SGR 22 and 0 off, and 30-37 leave as it is (the
// Linux console).
enum class BrightColours { OfTheirOwn, AsIntensity };

// A terminal just capable enough to show what the projection sends. Any byte
// that would wrap, scroll, land outside the terminal or is not understood
// fails the feed.
class FakeTerminal {
 public:
  // No wanted cell has this background, so a cell that was never drawn fails shows() even where a
  // question mark is wanted.
  static constexpr int unwritten = -2;
  static constexpr int terminalDefault = -1;
  struct Colours {
    int foreground = terminalDefault;
    int background = terminalDefault;
    bool blink = false;
  };
  struct Cell {
    std::string glyph = "?";
    Colours colours{unwritten, unwritten, false};
  };

  FakeTerminal(int rows, int columns, BrightColours bright = BrightColours::OfTheirOwn)
      : rows_(rows), columns_(columns), bright_(bright), grid_(static_cast<std::size_t>(rows * columns)) {}

  ::testing::AssertionResult feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char byte = static_cast<unsigned char>(bytes[i]);
      std::string problem;
      if (byte == 0x1b) {
        // The sequence must end within the same feed; one split across two calls fails as a bad
        // escape.
        const std::size_t end = bytes.find_first_of("ABCDGHJKhlm", i);
        if (end == std::string_view::npos || bytes.substr(i, 2) != "\x1b[") return fail("bad escape", i);
        problem = control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (byte == '\r') {
        column_ = 1;
        pendingWrap_ = false;
        ++i;
      } else if (byte < 0x20 || byte == 0x7f) {
        return fail("control byte " + std::to_string(byte), i);
      } else {
        // The lead byte gives the length of the UTF-8 character: 0xE2 is below 0xF0, so three
        // bytes go into one cell.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        problem = write(bytes.substr(i, length));
        i += length;
      }
      // The index has already moved on, so the offset reported is that of the byte after the glyph
      // or sequence.
      if (!problem.empty()) return fail(problem, i);
    }
    return ::testing::AssertionSuccess();
  }

  // The screen's cells at the top left (in the terminal's own colours when
  // asked), erased default colours beyond them, and the cursor where the
  // view says when it is shown.
  ::testing::AssertionResult shows(const ScreenView& view, bool inTerminalColours = false) const {
    // Goes by the terminal's size: on a smaller one the screen's remaining cells are not compared.
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        const Cell& cell = at(row, column);
        Cell wanted{" ", {}};
        if (row <= screenRows && column <= screenColumns) {
          const ScreenCell model = view.cells[row - 1][column - 1];
          const Utf8Glyph& glyph = utf8GlyphOf(model.code);
          // Attribute 0x9E, for example, wants foreground 14, background 1 and blinking.
          wanted = {std::string(glyph.bytes.data(), glyph.size),
                    {model.attribute & 0x0F, (model.attribute >> 4) & 7, (model.attribute & 0x80) != 0}};
          if (inTerminalColours) wanted.colours = {};
        }
        // A blank shows only its background.
        const bool blank = wanted.glyph == " " || wanted.glyph == "\u00A0";
        const bool foregroundSeen = !blank && (cell.colours.foreground != wanted.colours.foreground ||
                                               cell.colours.blink != wanted.colours.blink);
        if (cell.glyph != wanted.glyph || foregroundSeen || cell.colours.background != wanted.colours.background) {
          return ::testing::AssertionFailure()
                 << "cell " << row << "," << column << " shows '" << cell.glyph << "' " << cell.colours.foreground
                 << "/" << cell.colours.background << "/" << cell.colours.blink << ", wanted '" << wanted.glyph << "' "
                 << wanted.colours.foreground << "/" << wanted.colours.background << "/" << wanted.colours.blink;
        }
      }
    }
    if (cursorShown_ != view.cursorShown) return ::testing::AssertionFailure() << "cursor visibility";
    // A cursor at column 81, or beyond a smaller terminal, is expected at the last row or column
    // there is.
    const int row = std::min(view.cursorRow, rows_);
    const int column = std::min({view.cursorColumn, screenColumns, columns_});
    if (view.cursorShown && (pendingWrap_ || row_ != row || column_ != column)) {
      return ::testing::AssertionFailure()
             << "cursor at " << row_ << "," << column_ << ", wanted " << row << "," << column;
    }
    return ::testing::AssertionSuccess();
  }

  // Someone else drew over the terminal and left their colours on.
  void scribble() {
    // A repaint that relies on what was drawn earlier leaves some of these cells behind for
    // shows() to find.
    for (Cell& cell : grid_) cell = Cell{"#", {3, 5, true}};
    colours_ = {3, 5, true};
    cursorShown_ = true;
  }

 private:
  Cell& at(int row, int column) { return grid_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)]; }
  const Cell& at(int row, int column) const {
    return grid_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

  ::testing::AssertionResult fail(const std::string& what, std::size_t offset) const {
    return ::testing::AssertionFailure() << what << " at byte " << offset;
  }

  std::string write(std::string_view glyph) {
    if (pendingWrap_) return "a write that wraps";
    at(row_, column_) = {std::string(glyph), colours_};
    // The cursor stays on the last column with the wrap pending; a carriage return or an absolute
    // move must come before the next glyph.
    if (column_ == columns_) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
    return {};
  }

  std::string control(std::string_view text, char final) {
    if (text.starts_with('?')) {
      if (text != "?25" || (final != 'h' && final != 'l')) return "unknown mode";
      cursorShown_ = final == 'h';
      return {};
    }
    std::vector<int> numbers;
    std::stringstream parts{std::string(text)};
    for (std::string part; std::getline(parts, part, ';');) numbers.push_back(part.empty() ? -1 : std::stoi(part));
    // getline() yields no part for empty text or after a final semicolon, so the missing number is
    // added here. This also keeps numbers[0] valid.
    if (text.empty() || text.back() == ';') numbers.push_back(-1);
    // For moves a missing number or 0 counts as 1; renditions() gets the raw list, where both mean
    // a reset.
    const int first = numbers[0] < 1 ? 1 : numbers[0];
    switch (final) {
      case 'm':
        return renditions(numbers);
      case 'H':
        return moveTo(first, numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1, false);
      case 'A':
        return moveTo(row_ - first, column_, true);
      case 'B':
        return moveTo(row_ + first, column_, true);
      case 'C':
        return moveTo(row_, column_ + first, true);
      case 'D':
        return moveTo(row_, column_ - first, true);
      // The column is absolute, but the move still counts as relative, so it is refused while a
      // wrap is pending.
      case 'G':
        return moveTo(row_, first, true);
      case 'K':
        // Erased cells take the current background. With a wrap pending, the glyph just written in
        // the last column is erased too.
        for (int column = column_; column <= columns_; ++column) at(row_, column) = {" ", colours_};
        return {};
      case 'J':
        for (int column = column_; column <= columns_; ++column) at(row_, column) = {" ", colours_};
        for (int row = row_ + 1; row <= rows_; ++row) {
          for (int column = 1; column <= columns_; ++column) at(row, column) = {" ", colours_};
        }
        return {};
      default:
        return "unknown sequence";
    }
  }

  std::string moveTo(int row, int column, bool relative) {
    if (relative && pendingWrap_) return "a relative move from a pending wrap";
    // Refused, not clamped, and before the position changes.
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return "a move off the terminal";
    row_ = row;
    column_ = column;
    pendingWrap_ = false;
    return {};
  }

  std::string renditions(const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const int n = numbers[i];
      if (n <= 0) {
        colours_ = {};
        intense_ = false;
      } else if (n == 5 || n == 25) {
        colours_.blink = n == 5;
      } else if (n == 1 || n == 22) {
        intense_ = n == 1;
        // Intensity is bit 8 of the PC number: foreground 4 becomes 12 with SGR 1 and 4 again with
        // 22. The terminal's default colour stays as it is.
        if (bright_ == BrightColours::AsIntensity && colours_.foreground >= 0) {
          colours_.foreground = (colours_.foreground & 7) | (intense_ ? 8 : 0);
        }
      } else if (n >= 30 && n <= 37) {
        // SGR 31 gives PC colour 4, or 12 while the intensity is on.
        const bool brightened = bright_ == BrightColours::AsIntensity && intense_;
        colours_.foreground = pcColourOfAnsi(n - 30 + (brightened ? 8 : 0));
      } else if (n >= 90 && n <= 97) {
        // Remembered for later: where brightness is intensity, a 34 after a 91 gives PC colour 9,
        // not 1.
        intense_ = true;
        colours_.foreground = pcColourOfAnsi(n - 90 + 8);
      } else if (n >= 40 && n <= 47) {
        colours_.background = pcColourOfAnsi(n - 40);
      } else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
        const int pc = pcColourOfRgb(numbers[i + 2], numbers[i + 3], numbers[i + 4]);
        // Backgrounds stop at 7, because the attribute has only three bits for them.
        if (pc < 0 || (n == 48 && pc > 7)) return "a colour off the palette";
        (n == 38 ? colours_.foreground : colours_.background) = pc;
        // The Linux console sets the intensity from the colour's brightness.
        if (n == 38) intense_ = pc >= 8;
        // Together with the loop's own step this passes all five numbers of the sequence.
        i += 4;
      } else {
        return "unknown rendition " + std::to_string(n);
      }
    }
    return {};
  }

  int rows_;
  int columns_;
  BrightColours bright_;
  bool intense_ = false;
  std::vector<Cell> grid_;
  int row_ = 1;
  int column_ = 1;
  bool pendingWrap_ = false;
  bool cursorShown_ = true;
  Colours colours_;
};

}  // namespace vesk3::fakes
