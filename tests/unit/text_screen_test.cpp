#include <gtest/gtest.h>

#include <string>

#include "core/run_time_error.hpp"
#include "fakes/fakes.hpp"
#include "screen/text_screen.hpp"

namespace vesk3 {
namespace {

class TextScreenTest : public ::testing::Test {
 protected:
  TextScreenTest() { screen.open(); }
  // Every change the tests make must have raised its row's count.
  void TearDown() override { EXPECT_EQ(display.changesUncounted, 0); }

  // The characters of a row from `first` to `last`, blanks as they are.
  std::string rowText(int row, int first = 1, int last = screenColumns) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
      text += static_cast<char>(screen.cell(row, column).code);
    }
    return text;
  }
  std::string blanks(int count) const { return std::string(count, ' '); }
  void expectCursor(int row, int column) const {
    EXPECT_EQ(screen.cursorRow(), row);
    EXPECT_EQ(screen.cursorColumn(), column);
  }
  static std::uint16_t errorOf(auto&& operation) {
    try {
      operation();
    } catch (const RunTimeError& error) {
      return error.number;
    }
    return 0;
  }

  fakes::RecordingDisplay display;
  fakes::RecordingOutput output;
  TextScreen screen{display, output};
};

TEST_F(TextScreenTest, LineFitAtTheEndOfARow) {
  struct Case {
    int row, column, length;
    int landsRow, landsFirst, landsLast;  // where the text ends up
    int cursorRow;                        // column 1 of this row afterwards
  };
  // clang-format off
  const Case cases[] = {
      {1, 1, 79, 1, 1, 79, 2},      // the shade bar
      {5, 1, 80, 5, 1, 80, 6},      // a full row leaves no empty row behind
      {18, 71, 75, 19, 1, 75, 20},  // a credit row from column 71 moves down
      {18, 71, 11, 19, 1, 11, 20},
      {18, 71, 10, 18, 71, 80, 19},  // ends exactly in column 80: fits
      {19, 5, 71, 19, 5, 75, 20},    // a sweep tail
      {19, 70, 6, 19, 70, 75, 20},
  };
  // clang-format on
  for (const Case& c : cases) {
    screen.clear();
    screen.placeCursor(c.row, c.column);
    const std::string text(c.length, 'x');
    screen.printLine(text);
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column << " len " << c.length);
    EXPECT_EQ(rowText(c.landsRow, c.landsFirst, c.landsLast), text);
    if (c.landsRow != c.row) {
      EXPECT_EQ(rowText(c.row), blanks(80));
    }
    expectCursor(c.cursorRow, 1);
  }
}

TEST_F(TextScreenTest, LongTextFromColumnOneWrapsWithoutALineEndFirst) {
  screen.clear();
  screen.placeCursor(3, 1);
  screen.printLine(std::string(100, 'y'));
  EXPECT_EQ(rowText(3), std::string(80, 'y'));
  EXPECT_EQ(rowText(4), std::string(20, 'y') + blanks(60));
  expectCursor(5, 1);
}

TEST_F(TextScreenTest, EmptyTextOnlyEndsTheLine) {
  screen.clear();
  screen.placeCursor(20, 40);
  screen.printLine("");
  expectCursor(21, 1);
  for (int row = 1; row <= screenRows; ++row) EXPECT_EQ(rowText(row), blanks(80));
}

TEST_F(TextScreenTest, ScrollMovesRowsOneToTwentyFourAndKeepsRowTwentyFive) {
  screen.clear();
  screen.placeCursor(1, 1);
  screen.printLine("top");
  screen.placeCursor(25, 1);
  screen.printLine("Z");  // the line end from row 25 scrolls the window
  EXPECT_EQ(rowText(25, 1, 1), "Z");
  expectCursor(24, 1);
  screen.setColours(14, 1);
  screen.placeCursor(24, 1);
  screen.printLine("last");
  EXPECT_EQ(rowText(23, 1, 4), "last");  // printed on row 24, then scrolled up by its line end
  EXPECT_EQ(rowText(24), blanks(80));
  EXPECT_EQ(screen.cell(24, 1).attribute, 0x1E);
  EXPECT_EQ(rowText(25, 1, 1), "Z");
  expectCursor(24, 1);
}

TEST_F(TextScreenTest, ColumnEightyOneWrapsOnlyWhenTheNextCharacterComes) {
  screen.clear();
  screen.placeCursor(24, 1);
  // A full row 24 leaves the cursor past its end, where "right" stays put:
  // only the closing line end scrolls, once.
  screen.printLine(std::string(80, 'x') + '\x1C');
  EXPECT_EQ(rowText(23), std::string(80, 'x'));
  EXPECT_EQ(rowText(24), blanks(80));
  expectCursor(24, 1);
  screen.placeCursor(10, 1);
  screen.printLine(std::string(80, 'y') + "#");  // the next character wraps
  EXPECT_EQ(rowText(11, 1, 2), "# ");
  expectCursor(12, 1);
}

TEST_F(TextScreenTest, ControlBytes) {
  struct Case {
    int row, column;
    std::string text;
    int markerRow, markerColumn;  // where the bytes leave the cursor
    std::string landed;           // what `row` holds from `column` on
  };
  // Rows 1 to 23 only: a print on row 24 scrolls at its end.
  // clang-format off
  const Case cases[] = {
      {5, 1, "\tX", 5, 10, "        X"},
      {5, 8, "\tX", 5, 10, " X"},
      {5, 9, "\tX", 5, 18, "        X"},
      {5, 3, "ab\x1D\x1D" "c", 5, 4, "c"},  // left twice, then over the a
      {5, 1, "\x1D", 4, 80, ""},             // left from column 1: end of the row above
      {1, 1, "\x1D\x1E", 1, 1, ""},          // no row above row 1
      {22, 1, std::string(79, 'x') + "\x1C\x1C", 23, 2, std::string(79, 'x')},  // right from column 80
      {7, 5, "\x1E\x1F\x1F", 8, 5, ""},
      {9, 9, "\x0B", 1, 1, ""},  // home
  };
  // clang-format on
  for (const Case& c : cases) {
    screen.clear();
    screen.placeCursor(c.row, c.column);
    SCOPED_TRACE(testing::Message() << "case at " << c.row << "," << c.column);
    // A marker after the bytes lands where they left the cursor.
    screen.printLine(c.text + "#");
    if (!c.landed.empty()) {
      EXPECT_EQ(rowText(c.row, c.column, c.column + static_cast<int>(c.landed.size()) - 1), c.landed);
    }
    EXPECT_EQ(screen.cell(c.markerRow, c.markerColumn).code, '#');
  }
}

TEST_F(TextScreenTest, CursorMovesStayOnRowsTwentyFourAndTwentyFive) {
  struct Case {
    int row;
    std::string text;
    int markerColumn;
  };
  for (const Case& c :
       {Case{24, std::string(79, 'x') + "\x1C\x1C", 80}, Case{25, "\x1F\x1E", 1}, Case{25, "\x1D", 1}}) {
    screen.clear();
    screen.placeCursor(c.row, 1);
    screen.printLine(c.text + "#");
    const int rowAfterScroll = c.row == 24 ? 23 : 25;
    EXPECT_EQ(screen.cell(rowAfterScroll, c.markerColumn).code, '#') << c.row;
  }
}

TEST_F(TextScreenTest, LineFeedCarriageReturnBellAndFormFeed) {
  screen.clear();
  screen.placeCursor(3, 5);
  screen.printLine("a\rb\nc\x07");
  EXPECT_EQ(rowText(3, 5, 5), "a");
  EXPECT_EQ(rowText(4, 1, 1), "b");
  EXPECT_EQ(rowText(5, 1, 1), "c");
  EXPECT_EQ(display.bells, 1);
  expectCursor(6, 1);
  screen.printLine(
      "\x0C"
      "d");
  EXPECT_EQ(rowText(1, 1, 2), "d ");
  EXPECT_EQ(rowText(3, 5, 5), " ");
}

TEST_F(TextScreenTest, LowControlCodesWithoutAnEffectAreCharacters) {
  screen.clear();
  screen.printLine(std::string("\x01\x08\x1B\x7F\x00", 5));
  EXPECT_EQ(rowText(1, 1, 5), std::string("\x01\x08\x1B\x7F\x00", 5));
}

TEST_F(TextScreenTest, ArgumentsOutOfRangeRaiseIllegalFunctionCall) {
  screen.clear();
  screen.placeCursor(7, 9);
  for (const auto& place : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, 5}}) {
    EXPECT_EQ(errorOf([&] { screen.placeCursor(place.first, place.second); }), 5) << place.first << "," << place.second;
  }
  expectCursor(7, 9);
  EXPECT_EQ(errorOf([&] { screen.placeCursor(25, 80); }), 0);

  screen.setColours(3, 2);
  for (const auto& colours : {std::pair{32, 0}, {0, 16}, {-1, 0}, {0, -1}}) {
    EXPECT_EQ(errorOf([&] { screen.setColours(colours.first, colours.second); }), 5);
  }
  EXPECT_EQ(screen.colours().attributeByte(), 0x23);
  screen.setColours(31, 15);
  EXPECT_EQ(screen.colours().attributeByte(), 0xFF);
}

TEST(TextAttribute, AttributeForm) {
  struct Case {
    int foreground, background;
    std::uint8_t attribute;
  };
  for (const Case& c : {Case{7, 0, 0x07}, Case{5, 0, 0x05}, Case{14, 0, 0x0E}, Case{20, 1, 0x94}, Case{31, 15, 0xFF},
                        Case{9, 8, 0x09}}) {
    EXPECT_EQ((TextAttribute{c.foreground, c.background}.attributeByte()), c.attribute);
  }
}

TEST_F(TextScreenTest, ClearBlanksEveryCellInTheCurrentColours) {
  screen.printLine("junk");
  screen.setColours(14, 0);
  EXPECT_EQ(screen.cell(1, 1).attribute, 0x07);  // setting colours changes no cell
  screen.clear();
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      ASSERT_EQ(screen.cell(row, column), (ScreenCell{32, 0x0E}));
    }
  }
  expectCursor(1, 1);
}

// A screen opened on a display that shows `start`, or with standard output redirected.
class TextScreenOpened : public ::testing::Test {
 protected:
  void openAt(DisplayStart start, bool outputRedirected = false) {
    display.startState = start;
    output.console = !outputRedirected;
    screen.open();
  }

  void TearDown() override { EXPECT_EQ(display.changesUncounted, 0); }

  fakes::RecordingDisplay display;
  fakes::RecordingOutput output;
  TextScreen screen{display, output};
};

TEST_F(TextScreenOpened, TakesTheDisplayOverAndHidesTheCursorFromTheFirstDrawingOperation) {
  openAt({12, 30, true});
  EXPECT_EQ(screen.cursorRow(), 12);
  EXPECT_EQ(screen.cursorColumn(), 30);
  screen.setColours(5, 0);
  EXPECT_TRUE(screen.cursorShown());
  EXPECT_EQ(display.presents, 0);  // nothing painted over what was there
  screen.clear();
  EXPECT_FALSE(screen.cursorShown());
  EXPECT_FALSE(display.cursorShown);
  screen.placeCursor(23, 1);
  screen.close();
  EXPECT_TRUE(display.closed);
  EXPECT_TRUE(display.cursorShown);
  EXPECT_EQ(display.cursorRow, 23);
}

TEST_F(TextScreenOpened, ACursorOnRowTwentyFiveScrollsOnceAtFirstUseEvenWhenColoursAreBad) {
  openAt({25, 4, true});
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_THROW(screen.setColours(99, 0), RunTimeError);
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 4);
  EXPECT_EQ(display.presents, 1);  // the scroll shows
  screen.setColours(5, 0);
  EXPECT_EQ(display.presents, 1);  // and happens only once
}

TEST_F(TextScreenOpened, PrintsGoToRedirectedStandardOutputAndLeaveTheCellsAlone) {
  openAt({}, true);
  screen.setColours(5, 0);
  screen.clear();
  screen.placeCursor(18, 71);  // placement does not matter to the stream
  screen.printLine(std::string(75, '\xB0'));
  screen.printLine("a\tb\x07\nc\rd");
  screen.printLine("");
  EXPECT_EQ(output.bytes, std::string(75, '\xB0') + "\r\n" + "a\tb\x07\r\nc\r\nd\r\n" + "\r\n");
  EXPECT_EQ(screen.cell(18, 71), (ScreenCell{32, 0x05}));
  EXPECT_EQ(screen.cursorRow(), 18);
  EXPECT_EQ(screen.cursorColumn(), 71);
  EXPECT_EQ(display.bells, 0);
  EXPECT_EQ(screen.streamColumn(), 1);
}

TEST_F(TextScreenOpened, APrintToRedirectedOutputLeavesTheDisplayAsItIs) {
  openAt({}, true);
  screen.printLine("text");
  EXPECT_EQ(display.presents, 0);
  EXPECT_TRUE(screen.cursorShown());
  EXPECT_EQ(output.bytes, "text\r\n");
}

TEST(TextScreenStream, ColumnCountIsEightBitsWithTabStops) {
  struct Case {
    int column, byte, after;
  };
  for (const Case& c :
       {Case{1, 9, 9}, Case{7, 9, 9}, Case{8, 9, 17}, Case{9, 9, 17}, Case{80, 'x', 81}, Case{255, 'x', 0},
        Case{0, 'x', 1}, Case{250, 9, 1}, Case{40, 10, 1}, Case{40, 11, 1}, Case{40, 12, 1}, Case{40, 13, 1}}) {
    EXPECT_EQ(streamColumnAfter(static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(c.byte)), c.after)
        << c.column << " " << c.byte;
  }
}

}  // namespace
}  // namespace vesk3
