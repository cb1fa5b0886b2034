/*
 * Checks the arithmetic that places a screen of 25 rows and 80 columns in a console buffer, with
 * no console involved. Each test builds a ScreenPlacement from a BufferLayout and asks it for the
 * area shown, the cell for a cursor position or the area for a run of rows. One table of console
 * states serves the first two tests, while the others use layouts of their own. Screen positions
 * for the cursor count from 1, buffer coordinates from 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "codec/console_geometry.hpp"

namespace vesk3 {

// gtest prints what differs readably.
std::ostream& operator<<(std::ostream& out, const BufferRectangle& r) {
  // Both edges belong to the rectangle, so columns 0-79 are 80 columns.
  return out << "columns " << r.left << "-" << r.right << ", rows " << r.top << "-" << r.bottom;
}
// The column comes first in a BufferCell, while cursorCell takes the row first.
std::ostream& operator<<(std::ostream& out, const BufferCell& c) {
  return out << "column " << c.column << ", row " << c.row;
}

namespace {

// With inclusive edges, a right or bottom one less than its opposite edge already means no cells.
constexpr BufferRectangle none{0, 0, -1, -1};

// Console states as GetConsoleScreenBufferInfo reports them: the buffer's size and its window.
struct State {
  const char* name;
  // Width, height, then the window as left, top, right and bottom, the last two inclusive.
  BufferLayout layout;
  // The expected area is 80 by 25 cells from the window's top left, cut at the window and the
  // buffer. A window at column 150, row 40 gives columns 150-229 and rows 40-64; one 60 columns
  // wide stops at column 59.
  BufferRectangle screenArea;
  // The screen's cursor at row 1 column 1, at row 25 column 81 (past the end of the last row),
  // and at row 23 column 1, where the title leaves it.
  std::optional<BufferCell> topLeft, bottomRightPastEnd, titleEnd;
};

// clang-format off
const State states[] = {
    {"a buffer of 80x25, the window all of it",
     {80, 25, {0, 0, 79, 24}}, {0, 0, 79, 24}, BufferCell{0, 0}, BufferCell{79, 24}, BufferCell{0, 22}},
    {"a buffer of 120x30, the window all of it",
     {120, 30, {0, 0, 119, 29}}, {0, 0, 79, 24}, BufferCell{0, 0}, BufferCell{79, 24}, BufferCell{0, 22}},
    {"a buffer of 120x9001, the window rows 8970-8999",
     {120, 9001, {0, 8970, 119, 8999}}, {0, 8970, 79, 8994}, BufferCell{0, 8970}, BufferCell{79, 8994},
     BufferCell{0, 8992}},
    {"a buffer of 120x9001, the window scrolled to the bottom",
     {120, 9001, {0, 8971, 119, 9000}}, {0, 8971, 79, 8995}, BufferCell{0, 8971}, BufferCell{79, 8995},
     BufferCell{0, 8993}},
    {"a buffer of 120x9001, the window at its top",
     {120, 9001, {0, 0, 119, 29}}, {0, 0, 79, 24}, BufferCell{0, 0}, BufferCell{79, 24}, BufferCell{0, 22}},
    {"a window narrower than 80 columns",
     {60, 9001, {0, 100, 59, 129}}, {0, 100, 59, 124}, BufferCell{0, 100}, BufferCell{59, 124},
     BufferCell{0, 122}},
    {"a window shorter than 25 rows, at the buffer's bottom",
     {80, 300, {0, 280, 79, 299}}, {0, 280, 79, 299}, BufferCell{0, 280}, BufferCell{79, 299},
     BufferCell{0, 299}},
    {"a window of 40x10 in a wider, taller buffer",
     {200, 500, {0, 50, 39, 59}}, {0, 50, 39, 59}, BufferCell{0, 50}, BufferCell{39, 59}, BufferCell{0, 59}},
    {"a window scrolled to the right of a wide buffer",
     {300, 9001, {150, 40, 269, 69}}, {150, 40, 229, 64}, BufferCell{150, 40}, BufferCell{229, 64},
     BufferCell{150, 62}},
    {"a window wider than its buffer, just after the buffer shrank",
     {70, 25, {0, 0, 79, 24}}, {0, 0, 69, 24}, BufferCell{0, 0}, BufferCell{69, 24}, BufferCell{0, 22}},
    {"a window reaching past the buffer's bottom",
     {80, 100, {0, 90, 79, 119}}, {0, 90, 79, 99}, BufferCell{0, 90}, BufferCell{79, 99}, BufferCell{0, 99}},
    {"a window below the buffer", {80, 25, {0, 30, 79, 54}}, none, std::nullopt, std::nullopt, std::nullopt},
    {"a window whose top left is outside the buffer",
     {80, 25, {-5, 0, 74, 24}}, none, std::nullopt, std::nullopt, std::nullopt},
};
// clang-format on

TEST(ScreenPlacement, TheScreenIsTheWindowsTopLeftCutOffAtTheWindowAndTheBuffer) {
  for (const State& s : states) {
    const ScreenPlacement placement(s.layout);
    // An empty area is checked by isEmpty alone, so its coordinates may differ from those of none.
    if (s.screenArea.isEmpty()) {
      EXPECT_TRUE(placement.area().isEmpty()) << s.name << ": " << placement.area();
    } else {
      EXPECT_EQ(placement.area(), s.screenArea) << s.name;
    }
  }
}

// Every cell placed lies in the window, so that the console never scrolls to show the cursor.
TEST(ScreenPlacement, TheCursorGoesToTheNearestCellThatShows) {
  for (const State& s : states) {
    const ScreenPlacement placement(s.layout);
    EXPECT_EQ(placement.cursorCell(1, 1), s.topLeft) << s.name;
    EXPECT_EQ(placement.cursorCell(25, 81), s.bottomRightPastEnd) << s.name;
    // In the window of rows 280-299, row 23 would fall on 280 + 22 = 302, so the cursor is held at
    // 299.
    EXPECT_EQ(placement.cursorCell(23, 1), s.titleEnd) << s.name;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 81; ++column) {
        const std::optional<BufferCell> cell = placement.cursorCell(row, column);
        // No cell is a valid result where nothing of the screen shows; the three comparisons above
        // settle which states may give it.
        if (!cell) continue;
        const BufferRectangle& window = s.layout.window;
        // ASSERT ends the test at the first stray cell, where EXPECT could repeat the failure for
        // up to 2025 positions of each state.
        ASSERT_TRUE(cell->column >= window.left && cell->column <= window.right && cell->row >= window.top &&
                    cell->row <= window.bottom)
            << s.name << ": row " << row << " column " << column << " at " << *cell;
      }
    }
  }
}

TEST(ScreenPlacement, ACursorInsideTheWindowIsTheScreensOwnCell) {
  const ScreenPlacement placement({120, 9001, {0, 8970, 119, 8999}});
  // Row 12 is 11 rows below the window's top, 8970 + 11 = 8981, and column 40 is buffer column 39.
  EXPECT_EQ(placement.cursorCell(12, 40), (BufferCell{39, 8981}));
  EXPECT_EQ(placement.cursorCell(24, 80), (BufferCell{79, 8993}));
  EXPECT_EQ(placement.cursorCell(24, 81), (BufferCell{79, 8993}));  // past the row's end: its last column
}

TEST(ScreenPlacement, RowsAreWrittenWhereTheyShowAndNotBelowTheWindow) {
  struct Case {
    const char* name;
    BufferLayout layout;
    // firstRow counts from 0, unlike the cursor's rows. Ten rows from 15 in a window at 280 would
    // cover 295-304 and are cut at 299; four rows from 21 would start at 301, below the window, so
    // nothing is left to write.
    int firstRow, rowCount;
    BufferRectangle expected;
  };
  // clang-format off
  const Case cases[] = {
      {"all rows, a window as large as the screen", {80, 25, {0, 0, 79, 24}}, 0, 25, {0, 0, 79, 24}},
      {"one row in the middle, a tall buffer", {120, 9001, {0, 8970, 119, 8999}}, 10, 1, {0, 8980, 79, 8980}},
      {"the last rows, a window of 20 rows", {80, 300, {0, 280, 79, 299}}, 15, 10, {0, 295, 79, 299}},
      {"rows below a window of 20 rows", {80, 300, {0, 280, 79, 299}}, 21, 4, none},
      {"all rows, a narrow window scrolled right", {300, 9001, {150, 40, 209, 59}}, 0, 25, {150, 40, 209, 59}},
      {"all rows, a window below the buffer", {80, 25, {0, 30, 79, 54}}, 0, 25, none},
  };
  // clang-format on
  for (const Case& c : cases) {
    const BufferRectangle got = ScreenPlacement(c.layout).rowsArea(c.firstRow, c.rowCount);
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(got.isEmpty()) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace vesk3
