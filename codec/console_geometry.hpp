#pragma once

#include <optional>

namespace vesk3 {

// A cell of a console's screen buffer: column and row from 0 at the buffer's top left.
struct BufferCell {
  int column;
  int row;

  friend bool operator==(const BufferCell&, const BufferCell&) = default;
};

// The buffer's cells from left to right and top to bottom, both ends
// included, as the console reports its window; none when right < left or
// bottom < top.
struct BufferRectangle {
  int left;
  int top;
  int right;
  int bottom;

  bool isEmpty() const { return right < left || bottom < top; }
  friend bool operator==(const BufferRectangle&, const BufferRectangle&) = default;
};

// A screen buffer as the console reports it: its size, and the window onto
// it that the user sees. The console's own structure is copied into this,
// so that the placement needs no system header and is tested everywhere.
struct BufferLayout {
  int columns;
  int rows;
  BufferRectangle window;
};

// Where the 80x25 screen lies in the console's buffer. A classic console's
// buffer can be far taller than its window (9,001 rows behind a window of
// 30), and the user sees only the window: the screen's top left is the
// window's, and the screen is cut off at the window's right and bottom
// edges, and the buffer's, so that nothing is drawn where no one sees it
// and the cursor is never placed where the console would scroll to show it.
class ScreenPlacement {
 public:
  explicit ScreenPlacement(const BufferLayout& layout);

  // The screen's cells that show; its top left is the screen's top left.
  BufferRectangle area() const { return area_; }
  // The part of screen rows `firstRow` to `firstRow + rowCount - 1` (from 0)
  // that shows, starting at the screen's first column; empty if none does.
  BufferRectangle rowsArea(int firstRow, int rowCount) const;
  // Where the console's cursor goes for the screen's cursor at `row` and
  // `column` (from 1; column 81 is past the end of a row, which puts it on
  // the row's last column, as a terminal's): the nearest cell that shows,
  // or none when no cell does.
  std::optional<BufferCell> cursorCell(int row, int column) const;

 private:
  BufferRectangle area_;
};

}  // namespace vesk3
