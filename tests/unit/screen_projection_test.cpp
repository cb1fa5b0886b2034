/*
 * Checks the bytes ScreenProjection sends in two ways: some tests compare them with exact escape
 * sequences, others feed them to a small terminal model and compare its grid with the view. The
 * projection remembers what it has sent, so the order of calls matters: the first projection
 * paints the screen and later ones send differences. Many tests therefore project once and drop
 * the result before making the change they measure. The terminal model also carries its cells,
 * colours and cursor from one feed to the next.
 */
#include "codec/screen_projection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/cp437.hpp"

namespace vesk3 {
namespace {

// The PC palette, written out again so the projection's table is checked
// against an independent copy: the 16-colour SGR index and the RGB of each.
struct TestColour {
  int ansi;
  int red, green, blue;
};
// The position in the table is the PC colour number, and ansi is its SGR counterpart. Red and blue
// swap places between the two: PC 1 is ANSI 4, and PC 4 is ANSI 1.
constexpr std::array<TestColour, 16> pcColours = {{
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

// Searches the table backwards, from SGR index to PC number. The -3 for no match differs from
// unwritten and terminalDefault, so a failed lookup can't pass for either of them.
int pcColourOfAnsi(int ansi) {
  for (int pc = 0; pc < 16; ++pc) {
    if (pcColours[pc].ansi == ansi) return pc;
  }
  return -3;
}

// Only an exact match counts: 170, 85, 0 gives 6, while a value one off gives -3, which renditions
// turns into a failed feed.
int pcColourOfRgb(int red, int green, int blue) {
  for (int pc = 0; pc < 16; ++pc) {
    const TestColour& c = pcColours[pc];
    if (c.red == red && c.green == green && c.blue == blue) return pc;
  }
  return -3;
}

// A terminal just capable enough to show what the projection sends. Any byte
// that would wrap, scroll, land outside the terminal or is not understood
// fails the feed.
class FakeTerminal {
 public:
  // Marks a cell nothing has painted. Wanted backgrounds are 0 to 7 or terminalDefault, so an
  // untouched cell fails shows even where the screen wants a "?".
  static constexpr int unwritten = -2;
  static constexpr int terminalDefault = -1;
  // Foreground and background hold PC colour numbers, not SGR ones. The default values are the
  // state a reset leaves behind.
  struct Colours {
    int foreground = terminalDefault;
    int background = terminalDefault;
    bool blink = false;
  };
  struct Cell {
    std::string glyph = "?";
    Colours colours{unwritten, unwritten, false};
  };

  FakeTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), grid_(static_cast<std::size_t>(rows * columns)) {}

  ::testing::AssertionResult feed(std::string_view bytes) {
    // The loop has no step of its own: each branch moves i past exactly what it consumed, be it a
    // control byte, a whole glyph or a whole sequence.
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char byte = static_cast<unsigned char>(bytes[i]);
      std::string problem;
      if (byte == 0x1b) {
        // Finds the final letter that ends the sequence; none means the stream stops inside it.
        // For "\x1b[3;5H" the text handed to control is "3;5" and the final is 'H'.
        const std::size_t end = bytes.find_first_of("ABCDGHJKhlm", i);
        if (end == std::string_view::npos || bytes.substr(i, 2) != "\x1b[") return fail("bad escape", i);
        problem = control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (byte == '\r') {
        // A carriage return stays on the row and also cancels a pending wrap, so relative moves
        // are allowed again after it.
        column_ = 1;
        pendingWrap_ = false;
        ++i;
      } else if (byte < 0x20 || byte == 0x7f) {
        return fail("control byte " + std::to_string(byte), i);
      } else {
        // The lead byte tells the length of the UTF-8 glyph: 0xE2 starts three bytes, 0xC2 two.
        // The whole glyph fills one cell.
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        problem = write(bytes.substr(i, length));
        i += length;
      }
      // By now i has moved on, so the offset reported is the one just after the sequence or glyph
      // that failed.
      if (!problem.empty()) return fail(problem, i);
    }
    return ::testing::AssertionSuccess();
  }

  // The screen's cells at the top left (in the terminal's own colours when
  // asked), erased default colours beyond them, and the cursor where the
  // view says when it is shown.
  ::testing::AssertionResult shows(const ScreenView& view, bool inTerminalColours = false) const {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        const Cell& cell = at(row, column);
        // Empty braces mean terminal default colours and no blink, which is what the area outside
        // the screen must show.
        Cell wanted{" ", {}};
        if (row <= screenRows && column <= screenColumns) {
          const ScreenCell model = view.cells[row - 1][column - 1];
          const Utf8Glyph& glyph = utf8GlyphOf(model.code);
          // The attribute holds the foreground in its low four bits, the background in the next
          // three and blink in the top one: 0x94 is foreground 4 on background 1, blinking.
          wanted = {std::string(glyph.bytes.data(), glyph.size),
                    {model.attribute & 0x0F, (model.attribute >> 4) & 7, (model.attribute & 0x80) != 0}};
          if (inTerminalColours) wanted.colours = {};
        }
        // A blank shows only its background.
        const bool blank = wanted.glyph == " " || wanted.glyph == "\u00A0";
        // Foreground and blink are left out of the comparison for blanks, because the projection
        // may skip bytes that would change nothing visible.
        const bool foregroundSeen = !blank && (cell.colours.foreground != wanted.colours.foreground ||
                                               cell.colours.blink != wanted.colours.blink);
        if (cell.glyph != wanted.glyph || foregroundSeen ||
            cell.colours.background != wanted.colours.background) {
          return ::testing::AssertionFailure()
                 << "cell " << row << "," << column << " shows '" << cell.glyph << "' "
                 << cell.colours.foreground << "/" << cell.colours.background << "/" << cell.colours.blink
                 << ", wanted '" << wanted.glyph << "' " << wanted.colours.foreground << "/"
                 << wanted.colours.background << "/" << wanted.colours.blink;
        }
      }
    }
    if (cursorShown_ != view.cursorShown) return ::testing::AssertionFailure() << "cursor visibility";
    // The view's cursor can lie beyond the terminal, or in the column after the screen's last one,
    // so it is clipped first: column 81 on a terminal 100 wide is expected at 80.
    const int row = std::min(view.cursorRow, rows_);
    const int column = std::min({view.cursorColumn, screenColumns, columns_});
    // A pending wrap fails even at the right coordinates: after a glyph in the last column the
    // cursor has to be placed again. A hidden cursor may be anywhere.
    if (view.cursorShown && (pendingWrap_ || row_ != row || column_ != column)) {
      return ::testing::AssertionFailure()
             << "cursor at " << row_ << "," << column_ << ", wanted " << row << "," << column;
    }
    return ::testing::AssertionSuccess();
  }

  // Someone else drew over the terminal and left their colours on.
  void scribble() {
    // The position and any pending wrap are kept, but the cursor becomes visible. A projection
    // that has been told to forget must therefore restore its visibility as well as the cells and
    // colours.
    for (Cell& cell : grid_) cell = Cell{"#", {3, 5, true}};
    colours_ = {3, 5, true};
    cursorShown_ = true;
  }

 private:
  // Rows and columns count from 1, as in the escape sequences: on 80 columns, row 3, column 5 is
  // index 164. Nothing is checked here; moveTo and write keep the cursor inside the grid.
  Cell& at(int row, int column) { return grid_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)]; }
  const Cell& at(int row, int column) const {
    return grid_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

  ::testing::AssertionResult fail(const std::string& what, std::size_t offset) const {
    return ::testing::AssertionFailure() << what << " at byte " << offset;
  }

  // Returns an empty string on success, else the problem. After the last column the cursor stays
  // there with a wrap pending, so filling a row is fine and one more glyph is an error.
  std::string write(std::string_view glyph) {
    if (pendingWrap_) return "a write that wraps";
    at(row_, column_) = {std::string(glyph), colours_};
    if (column_ == columns_) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
    return {};
  }

  std::string control(std::string_view text, char final) {
    if (text.starts_with('?')) {
      // Cursor visibility is the one private mode understood; any other fails the feed.
      if (text != "?25" || (final != 'h' && final != 'l')) return "unknown mode";
      cursorShown_ = final == 'h';
      return {};
    }
    std::vector<int> numbers;
    std::stringstream parts{std::string(text)};
    // A missing number becomes -1, so that each kind of sequence can apply its own default: ";5"
    // gives -1 and 5.
    for (std::string part; std::getline(parts, part, ';');)
      numbers.push_back(part.empty() ? -1 : std::stoi(part));
    // getline yields nothing for an empty text or after a trailing separator, so the missing
    // number is added here. This also guarantees that numbers[0] exists.
    if (text.empty() || text.back() == ';') numbers.push_back(-1);
    // For moves, a missing number or a zero counts as 1, so "\x1b[C" goes one column right.
    const int first = numbers[0] < 1 ? 1 : numbers[0];
    switch (final) {
      case 'm':
        return renditions(numbers);
      case 'H':
        // The absolute move is allowed from a pending wrap. "\x1b[23H" leaves out the column and
        // goes to column 1.
        return moveTo(first, numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1, false);
      case 'A':
        return moveTo(row_ - first, column_, true);
      case 'B':
        return moveTo(row_ + first, column_, true);
      case 'C':
        return moveTo(row_, column_ + first, true);
      case 'D':
        return moveTo(row_, column_ - first, true);
      case 'G':
        // The column is absolute but the row is taken from the cursor, so this is refused from a
        // pending wrap like the other relative moves.
        return moveTo(row_, first, true);
      case 'K':
        // Erasing includes the cursor's own cell and uses the colours now set, so default colours
        // need a reset first. With a wrap pending, it would wipe the glyph just written in the
        // last column.
        for (int column = column_; column <= columns_; ++column) at(row_, column) = {" ", colours_};
        return {};
      case 'J':
        // Erases the rest of this row, then every row below it in full; the cursor stays where it
        // is.
        for (int column = column_; column <= columns_; ++column) at(row_, column) = {" ", colours_};
        for (int row = row_ + 1; row <= rows_; ++row) {
          for (int column = 1; column <= columns_; ++column) at(row, column) = {" ", colours_};
        }
        return {};
      default:
        return "unknown sequence";
    }
  }

  // A target outside the grid is an error here instead of being clamped to the edge, so a
  // miscounted move can't go unnoticed. A successful move clears the pending wrap.
  std::string moveTo(int row, int column, bool relative) {
    if (relative && pendingWrap_) return "a relative move from a pending wrap";
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return "a move off the terminal";
    row_ = row;
    column_ = column;
    pendingWrap_ = false;
    return {};
  }

  std::string renditions(const std::vector<int>& numbers) {
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const int n = numbers[i];
      // Both 0 and a missing number reset everything, so "\x1b[m" equals "\x1b[0m".
      if (n <= 0) {
        colours_ = {};
      } else if (n == 5 || n == 25) {
        colours_.blink = n == 5;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        // Codes 90 to 97 are the bright half: 94 becomes ANSI 12, which is PC colour 9.
        colours_.foreground = pcColourOfAnsi(n >= 90 ? n - 90 + 8 : n - 30);
      } else if (n >= 40 && n <= 47) {
        // Bright background codes are not understood, since the attribute has just three
        // background bits. Code 44 is ANSI 4, so PC colour 1.
        colours_.background = pcColourOfAnsi(n - 40);
      } else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
        const int pc = pcColourOfRgb(numbers[i + 2], numbers[i + 3], numbers[i + 4]);
        // A background must be one of the first eight colours, for the same reason.
        if (pc < 0 || (n == 48 && pc > 7)) return "a colour off the palette";
        (n == 38 ? colours_.foreground : colours_.background) = pc;
        // Together with the loop's own step this skips all five numbers, so in "48;2;0;0;170;5"
        // the next one read is the 5 for blink.
        i += 4;
      } else {
        return "unknown rendition " + std::to_string(n);
      }
    }
    return {};
  }

  int rows_;
  int columns_;
  std::vector<Cell> grid_;
  int row_ = 1;
  int column_ = 1;
  // Set when a glyph has filled the last column and the cursor has not moved since; column_ then
  // still names that column.
  bool pendingWrap_ = false;
  // A terminal starts with its cursor visible, and the projection is expected to assume the same.
  bool cursorShown_ = true;
  Colours colours_;
};

ScreenCells blankCells(std::uint8_t attribute = 0x07) {
  ScreenCells cells;
  for (ScreenRow& row : cells) row.fill({blankCode, attribute});
  return cells;
}

// Row and column count from 1, and each char is one code page 437 code for one cell. Nothing wraps
// or clips, so the text must fit in the row.
void put(ScreenCells& cells, int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
  for (char c : text) cells[row - 1][column++ - 1] = {static_cast<std::uint8_t>(c), attribute};
}

// Cells in many colours and glyphs, so that every cell must be written.
ScreenCells patternedCells() {
  ScreenCells cells;
  for (int row = 0; row < screenRows; ++row) {
    for (int column = 0; column < screenColumns; ++column) {
      // Both sums wrap at 8 bits. The attribute changes every nine columns and between rows, and
      // repeats after sixteen rows; row 24, column 79 counted from 0 gets code 171 and attribute
      // 0x88.
      cells[row][column] = {static_cast<std::uint8_t>(row * 7 + column * 13),
                            static_cast<std::uint8_t>(row * 16 + column / 9)};
    }
  }
  return cells;
}

// Returns just the bytes of this one call. Even when a caller ignores them, the projection takes
// them as sent.
std::string projected(ScreenProjection& projection, const ScreenView& view) {
  std::string out;
  projection.project(view, out);
  return out;
}

struct Change {
  int row;
  int column;
  std::string_view text;
  std::uint8_t attribute = 0x07;
};

TEST(ScreenProjection, WritesOnlyTheChangedCellsByTheShortestMoves) {
  struct Case {
    const char* name;
    std::vector<Change> before;
    std::vector<Change> changes;
    std::string expected;
  };
  // A gap is rewritten only if that takes fewer bytes than the move. Three spaces beat the four
  // bytes of "\x1b[3C", four spaces merely equal "\x1b[4C" and are jumped. The shade 0xB0 takes
  // three bytes in UTF-8, as many as "\x1b[C", so it is jumped too.
  const std::vector<Case> cases = {
      {"one cell", {}, {{3, 5, "A"}}, "\x1b[3;5HA"},
      {"top left", {}, {{1, 1, "A"}}, "\x1b[HA"},
      {"a run", {}, {{3, 5, "ABC"}}, "\x1b[3;5HABC"},
      {"a colour", {}, {{3, 5, "A", 0x1E}}, "\x1b[3;5H\x1b[93;44mA"},
      {"colours change inside a run",
       {},
       {{3, 5, "A"}, {3, 6, " ", 0x70}, {3, 7, "B"}},
       "\x1b[3;5HA\x1b[30;47m \x1b[37;40mB"},
      {"a small gap rewritten", {}, {{3, 5, "A"}, {3, 7, "B"}}, "\x1b[3;5HA B"},
      {"a wide gap jumped", {}, {{3, 5, "A"}, {3, 20, "B"}}, "\x1b[3;5HA\x1b[14CB"},
      {"a gap in other colours jumped", {{3, 6, " ", 0x70}}, {{3, 5, "A"}, {3, 7, "B"}}, "\x1b[3;5HA\x1b[CB"},
      {"a gap of three rewritten", {}, {{3, 5, "A"}, {3, 9, "B"}}, "\x1b[3;5HA   B"},
      {"a gap of four jumped", {}, {{3, 5, "A"}, {3, 10, "B"}}, "\x1b[3;5HA\x1b[4CB"},
      {"a gap as long in bytes as the move jumped", {{3, 6, "\xB0"}}, {{3, 5, "A"}, {3, 7, "B"}},
       "\x1b[3;5HA\x1b[CB"},
      {"a gap rewritten before a new colour", {}, {{3, 5, "A"}, {3, 7, "B", 0x0E}}, "\x1b[3;5HA \x1b[93mB"},
      {"two rows", {}, {{3, 5, "A"}, {4, 5, "B"}}, "\x1b[3;5HA\x1b[4;5HB"},
      {"after the last column only an absolute move", {}, {{3, 80, "A"}, {4, 1, "B"}}, "\x1b[3;80HA\x1b[4HB"},
      {"the same colour again costs nothing", {}, {{3, 5, " "}}, ""},
  };
  for (const Case& c : cases) {
    ScreenCells cells = blankCells();
    for (const Change& change : c.before)
      put(cells, change.row, change.column, change.text, change.attribute);
    // The view is built before the changes and used again after them, so the test relies on it
    // referring to cells. The hidden cursor keeps cursor moves out of the expected bytes.
    const ScreenView view{cells, 1, 1, false, false};
    ScreenProjection projection(ColourMode::Sixteen, {25, 80});
    projected(projection, view);
    for (const Change& change : c.changes)
      put(cells, change.row, change.column, change.text, change.attribute);
    EXPECT_EQ(projected(projection, view), c.expected) << c.name;
    // Projecting the same screen again must send nothing, which shows that the change was
    // recorded.
    EXPECT_EQ(projected(projection, view), "") << c.name;
  }
}

TEST(ScreenProjection, SendsTheColoursOfTheAttributeInEitherMode) {
  struct Case {
    ColourMode mode;
    std::uint8_t from;
    std::uint8_t to;
    std::string sgr;
  };
  // Only the parts that differ are sent: 0x07 to 0x94 changes all three, giving 31 for red, 44 for
  // blue and 5 for blink. In true colour the foreground and background go in separate sequences,
  // and blink joins the last.
  const std::vector<Case> cases = {
      {ColourMode::Sixteen, 0x07, 0x05, "\x1b[35m"},
      {ColourMode::Sixteen, 0x07, 0x09, "\x1b[94m"},
      {ColourMode::Sixteen, 0x07, 0x0E, "\x1b[93m"},
      {ColourMode::Sixteen, 0x07, 0x47, "\x1b[41m"},
      {ColourMode::Sixteen, 0x07, 0x94, "\x1b[31;44;5m"},
      {ColourMode::Sixteen, 0x87, 0x07, "\x1b[25m"},
      {ColourMode::TrueColour, 0x07, 0x05, "\x1b[38;2;170;0;170m"},
      {ColourMode::TrueColour, 0x07, 0x0E, "\x1b[38;2;255;255;85m"},
      {ColourMode::TrueColour, 0x07, 0x16, "\x1b[38;2;170;85;0m\x1b[48;2;0;0;170m"},
      {ColourMode::TrueColour, 0x07, 0x96, "\x1b[38;2;170;85;0m\x1b[48;2;0;0;170;5m"},
      {ColourMode::TrueColour, 0x07, 0x17, "\x1b[48;2;0;0;170m"},
      {ColourMode::TrueColour, 0x07, 0x87, "\x1b[5m"},
  };
  for (const Case& c : cases) {
    // The whole screen starts in the old attribute, so that is the colour in force when the
    // changed cell is drawn.
    ScreenCells cells = blankCells(c.from);
    const ScreenView view{cells, 1, 1, false, false};
    ScreenProjection projection(c.mode, {25, 80});
    projected(projection, view);
    put(cells, 1, 1, "A", c.to);
    EXPECT_EQ(projected(projection, view), "\x1b[H" + c.sgr + "A") << int{c.to};
  }
}

// Some terminals drop a sequence with more parameters than that.
TEST(ScreenProjection, NoSequenceCarriesMoreThanEightParameters) {
  for (ColourMode mode : {ColourMode::Sixteen, ColourMode::TrueColour}) {
    ScreenCells cells = blankCells();
    // Every possible attribute appears once, 80 to a row; 255 lands in row 4, column 16.
    for (int attribute = 0; attribute < 256; ++attribute) {
      put(cells, 1 + attribute / 80, 1 + attribute % 80, "A", static_cast<std::uint8_t>(attribute));
    }
    ScreenProjection projection(mode, {25, 80});
    const std::string bytes = projected(projection, {cells, 1, 1, false, false});
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
      const std::size_t end = bytes.find_first_of("@ABCDEFGHJKlmh", at + 2);
      const std::string parameters = bytes.substr(at + 2, end - at - 2);
      // Parameters are the separators plus one. Both true colours in a single sequence would make
      // ten.
      EXPECT_LE(std::count(parameters.begin(), parameters.end(), ';') + 1, 8) << parameters;
    }
  }
}

TEST(ScreenProjection, HidesAndShowsTheCursorAndKeepsItWhereTheScreenHasIt) {
  ScreenCells cells = blankCells();
  ScreenProjection projection(ColourMode::Sixteen, {25, 80});
  const std::string first = projected(projection, {cells, 23, 1, true, false});
  EXPECT_EQ(first.find("?25"), std::string::npos) << "the cursor starts out shown";
  EXPECT_TRUE(first.ends_with("\x1b[23H"));
  EXPECT_EQ(projected(projection, {cells, 23, 1, false, false}), "\x1b[?25l");
  EXPECT_EQ(projected(projection, {cells, 5, 9, false, false}), "") << "a hidden cursor is not moved";
  // Column 81 is clipped to 80, and the move comes before the cursor is shown.
  EXPECT_EQ(projected(projection, {cells, 5, 81, true, false}), "\x1b[5;80H\x1b[?25h");
  EXPECT_EQ(projected(projection, {cells, 5, 81, true, false}), "");
  put(cells, 5, 3, "A");
  // The letter leaves the cursor in column 4, where the view wants it, so no move follows.
  EXPECT_EQ(projected(projection, {cells, 5, 4, true, false}), "\x1b[3GA");
}

TEST(ScreenProjection, LeavesTheUsersContentAloneWhileTheCellsAreTakenOver) {
  ScreenCells cells = patternedCells();
  ScreenProjection projection(ColourMode::Sixteen, {25, 80});
  // The last field of the view marks the cells as taken over: no cell is painted, though cursor
  // visibility is still followed.
  EXPECT_EQ(projected(projection, {cells, 7, 7, true, true}), "");
  EXPECT_EQ(projected(projection, {cells, 7, 7, false, true}), "\x1b[?25l");
  std::string out;
  projection.close({cells, 7, 7, true, true}, out);
  EXPECT_EQ(out, "\x1b[0m\x1b[?25h") << "no cursor move over the user's content";

  FakeTerminal terminal(25, 80);
  ScreenProjection taken(ColourMode::Sixteen, {25, 80});
  // Nothing was painted during the takeover, so the first ordinary view has to cover every cell.
  ASSERT_TRUE(terminal.feed(projected(taken, {cells, 7, 7, false, true})));
  const ScreenView view{cells, 7, 7, false, false};
  ASSERT_TRUE(terminal.feed(projected(taken, view)));
  EXPECT_TRUE(terminal.shows(view)) << "the first change paints everything";
}

TEST(ScreenProjection, PaintsEverythingOnceAndClipsToTheTerminal) {
  const ScreenCells cells = patternedCells();
  // The sizes cover an exact fit, room to spare on both sides, one cell more, one cell less, and
  // much smaller down to a single cell.
  for (const TerminalSize size : {TerminalSize{25, 80}, TerminalSize{30, 100}, TerminalSize{26, 81},
                                  TerminalSize{10, 20}, TerminalSize{1, 1}, TerminalSize{24, 79}}) {
    for (const ColourMode mode : {ColourMode::Sixteen, ColourMode::TrueColour}) {
      SCOPED_TRACE(::testing::Message() << size.rows << "x" << size.columns);
      FakeTerminal terminal(size.rows, size.columns);
      ScreenProjection projection(mode, size);
      const ScreenView view{cells, 25, 81, true, false};
      const std::string first = projected(projection, view);
      ASSERT_TRUE(terminal.feed(first));
      EXPECT_TRUE(terminal.shows(view));
      EXPECT_EQ(projected(projection, view), "");
      const bool wider = size.columns > screenColumns;
      const bool taller = size.rows > screenRows;
      // The reset is needed only before erasing the area outside the screen; without such an area,
      // none may be sent.
      EXPECT_EQ((first.find("\x1b[0m") != std::string::npos), wider || taller)
          << "the rest erased in default colours";
      EXPECT_EQ((first.find("\x1b[K") != std::string::npos), wider);
      EXPECT_EQ((first.find("\x1b[J") != std::string::npos), taller);
    }
  }
}

TEST(ScreenProjection, RepaintsEverythingAfterAResizeOrAForget) {
  const ScreenCells cells = patternedCells();
  const ScreenView view{cells, 3, 3, false, false};
  ScreenProjection projection(ColourMode::TrueColour, {25, 80});
  projected(projection, view);

  // A new terminal starts unwritten and with its cursor shown, so after the resize the projection
  // must repaint all cells and hide the cursor again.
  FakeTerminal smaller(12, 40);
  projection.resize({12, 40});
  ASSERT_TRUE(smaller.feed(projected(projection, view)));
  EXPECT_TRUE(smaller.shows(view));

  smaller.scribble();
  projection.forget();
  ASSERT_TRUE(smaller.feed(projected(projection, view)));
  EXPECT_TRUE(smaller.shows(view));
}

TEST(ScreenProjection, HandsTheCursorToConsoleTextAndClosesWhereTheScreenEnds) {
  // A colour other than the default is in force after painting, so the reset expected below has
  // something to undo.
  ScreenCells cells = blankCells(0x05);
  ScreenProjection ended(ColourMode::Sixteen, {25, 80});
  projected(ended, {cells, 23, 1, false, false});
  std::string out;
  ended.close({cells, 23, 1, true, false}, out);
  EXPECT_EQ(out, "\x1b[23H\x1b[0m\x1b[?25h");

  ScreenProjection reported(ColourMode::Sixteen, {25, 80});
  projected(reported, {cells, 23, 1, false, false});
  out.clear();
  reported.beginConsoleText({cells, 23, 1, false, false}, out);
  EXPECT_EQ(out, "\x1b[23H\x1b[0m");
  out.clear();
  reported.beginConsoleText({cells, 23, 1, false, false}, out);
  EXPECT_EQ(out, "") << "the cursor already belongs to the text";
  put(cells, 1, 1, "A");
  EXPECT_EQ(projected(reported, {cells, 23, 1, false, false}), "") << "the text is not painted over";
  // Handing over has already moved the cursor and reset the colours, and the text may have moved
  // it since, so closing only shows it.
  reported.close({cells, 23, 1, true, false}, out);
  EXPECT_EQ(out, "\x1b[?25h");
}

TEST(ScreenProjection, RecolouringBlanksCostsNothing) {
  ScreenCells cells = blankCells();
  ScreenProjection projection(ColourMode::Sixteen, {25, 80});
  projected(projection, {cells, 1, 1, false, false});
  for (ScreenRow& row : cells) {
    for (ScreenCell& cell : row) cell.attribute = 0x8E;  // yellow, blinking, still on black
  }
  EXPECT_EQ(projected(projection, {cells, 1, 1, false, false}), "");
  // From 0x8E to 0x1E the background goes from 0 to 1, which is visible even on a blank.
  cells[3][3].attribute = 0x1E;  // a blue background shows
  EXPECT_NE(projected(projection, {cells, 1, 1, false, false}), "");
}

// The renditions a stream of bytes sets, as the text between CSI and m.
std::vector<std::string> renditionsIn(std::string_view bytes) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_of("ABCDGHJKhlm", at);
    if (end != std::string_view::npos && bytes[end] == 'm') found.emplace_back(bytes.substr(at + 2, end - at - 2));
  }
  return found;
}

TEST(ScreenProjection, WithoutColoursOnlyTheGlyphsAreDrawn) {
  FakeTerminal terminal(30, 90);
  // Foreign colours are in force at the start, so without a reset before painting the cells would
  // not come out in the terminal's own.
  terminal.scribble();
  ScreenProjection projection(ColourMode::TerminalDefault, {30, 90});
  ScreenCells cells = patternedCells();
  std::string sent = projected(projection, {cells, 25, 81, false, false});
  ASSERT_TRUE(terminal.feed(sent));
  EXPECT_TRUE(terminal.shows({cells, 25, 81, false, false}, true));

  for (ScreenRow& row : cells) {
    // Flipping every bit changes each attribute while the glyphs stay the same.
    for (ScreenCell& cell : row) cell.attribute ^= 0xFF;
  }
  EXPECT_EQ(projected(projection, {cells, 25, 81, false, false}), "") << "a new colour shows nothing new";
  put(cells, 4, 9, "AB", 0x1E);
  const std::string change = projected(projection, {cells, 25, 81, false, false});
  EXPECT_EQ(change, "\x1b[4;9HAB");
  sent += change;
  ASSERT_TRUE(terminal.feed(change));
  std::string out;
  projection.close({cells, 25, 81, true, false}, out);
  sent += out;
  ASSERT_TRUE(terminal.feed(out));
  EXPECT_TRUE(terminal.shows({cells, 25, 81, true, false}, true));
  // Resets are the sole renditions allowed over the whole life of the projection, closing
  // included.
  for (const std::string& rendition : renditionsIn(sent)) EXPECT_EQ(rendition, "0");
}

// A row whose count stands is taken as shown already, and not read at all;
// a row whose count went up is compared as before.
TEST(ScreenProjection, PassesOverTheRowsWhoseCountsStand) {
  ScreenCells cells = blankCells();
  RowVersions versions{};
  const ScreenView view{cells, 1, 1, false, false, &versions};
  ScreenProjection projection(ColourMode::Sixteen, {25, 80});
  projected(projection, view);
  put(cells, 3, 5, "A");
  put(cells, 4, 5, "B");
  // Counts are indexed from 0, so this is row 4. Row 3 has changed as well but its count stands,
  // and its letter stays unsent until the count goes up.
  ++versions[3];
  EXPECT_EQ(projected(projection, view), "\x1b[4;5HB");
  ++versions[2];
  EXPECT_EQ(projected(projection, view), "\x1b[3;5HA");
  // A raised count only asks for a comparison; with equal cells nothing is sent.
  ++versions[2];
  EXPECT_EQ(projected(projection, view), "");
}

// Whatever sequence of screens is projected, the terminal ends up showing
// the last one, without a byte out of bounds on the way; with the screen's
// row counts or without them, as they come.
TEST(ScreenProjection, TheTerminalAlwaysShowsTheLastScreen) {
  // The fixed seed makes a failing step come back on every run.
  std::mt19937 random(20240601);
  const std::array<std::uint8_t, 6> attributes = {0x07, 0x05, 0x0E, 0x1F, 0x87, 0x94};
  // Code 0x01 has to arrive as its glyph, since the terminal refuses control bytes; 0xB0 and 0xDB
  // take several bytes each.
  const std::array<std::uint8_t, 5> codes = {' ', 'A', 0xB0, 0xDB, 0x01};
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  for (const TerminalSize size : {TerminalSize{25, 80}, TerminalSize{30, 90}, TerminalSize{7, 33}}) {
    for (const ColourMode mode : {ColourMode::Sixteen, ColourMode::TrueColour}) {
      SCOPED_TRACE(::testing::Message() << size.rows << "x" << size.columns);
      FakeTerminal terminal(size.rows, size.columns);
      ScreenProjection projection(mode, size);
      ScreenCells cells = blankCells();
      RowVersions versions{};
      for (int step = 0; step < 300; ++step) {
        for (int changes = pick(12); changes > 0; --changes) {
          const int row = pick(screenRows);
          const int column = pick(screenColumns);
          // The count goes up with each change, even one that writes the same cells again, so a
          // standing count always means an unchanged row.
          ++versions[row];
          const ScreenCell cell{codes[pick(5)], attributes[pick(6)]};
          // A run is one to six cells long, cut at the end of the row, and filled from right to
          // left.
          for (int run = std::min(pick(6) + 1, screenColumns - column); run > 0; --run) {
            cells[row][column + run - 1] = cell;
          }
        }
        if (pick(40) == 0) {
          terminal.scribble();
          projection.forget();
        }
        // The cursor column may be one past the last. Now and then the counts are withheld, and
        // the projection must still be right when they return.
        const ScreenView view{cells, pick(screenRows) + 1, pick(screenColumns + 1) + 1, pick(3) != 0, false,
                              pick(4) == 0 ? nullptr : &versions};
        // Each step builds on the terminal left by the one before, so the test stops at the first
        // failure.
        ASSERT_TRUE(terminal.feed(projected(projection, view))) << "step " << step;
        ASSERT_TRUE(terminal.shows(view)) << "step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace vesk3
