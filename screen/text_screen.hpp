#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/script_string.hpp"
#include "core/standard_output.hpp"
#include "screen/display.hpp"
#include "screen/screen_cell.hpp"

namespace vesk3 {

// The column of standard output after `byte` is written at `column`: 8 bits
// wide, tab stops at 9, 17, 25 ..., and back to 1 after a line or page control.
std::uint8_t streamColumnAfter(std::uint8_t column, std::uint8_t byte);

// The 80 by 25 character-cell screen the script draws on. It owns the
// truth (cells, cursor, colours) and applies the print rules itself; after
// every operation it presents the result, which the display may gather into
// frames until the program waits.
class TextScreen {
 public:
  TextScreen(Display& display, StandardOutput& standardOutput);

  void open();
  void setColours(std::int16_t foreground, std::int16_t background);
  void clear();
  void placeCursor(std::int16_t row, std::int16_t column);
  void printLine(std::string_view text);
  void printLine(const ScriptString& text) { printLine(text.bytes()); }
  void close();
  // Standard output is the console and is about to write at the print position.
  void beginConsoleText();
  // The program is about to wait: the display shows what it holds.
  void aboutToWait() { display_.aboutToWait(); }

  const ScreenCell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  TextAttribute colours() const { return colours_; }
  bool cursorShown() const { return cursorShown_; }
  std::uint8_t streamColumn() const { return streamColumn_; }

 private:
  bool scrollIfOwed();
  void scrollIfOwedAndShow();
  void hideCursor() { cursorShown_ = false; }
  void present();
  ScreenView view() const;
  void rowChanged(int row) { ++rowVersions_[row - 1]; }
  void blankRow(int row);
  void lineEnd();
  void writeCharacter(std::uint8_t code);
  void applyByte(std::uint8_t byte);
  bool fitsWithoutControlBytes(std::string_view text) const;
  void printToStream(std::string_view text);

  Display& display_;
  StandardOutput& standardOutput_;
  ScreenCells cells_{};
  RowVersions rowVersions_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  TextAttribute colours_{};
  bool cursorShown_ = true;
  bool cursorShownAtOpen_ = true;
  bool toStream_ = false;
  std::uint8_t streamColumn_ = 1;
  // Open moved the cursor up from row 25; the first operation after it scrolls once.
  bool scrollOwed_ = false;
  bool cellsStillTheUsers_ = true;
};

}  // namespace vesk3
