/*
 * Pins down the bytes ScreenProjection sends to bring a terminal from the screen it shows to a new
 * one. A projection remembers what it has sent, so a typical test projects once to set a baseline,
 * changes the cells and looks only at the second output. Some tests compare that output with
 * literal escape sequences; others feed it to a FakeTerminal and ask whether the terminal then
 * shows the view. A ScreenView refers to the cells it was built from, so later changes to them
 * show through the same view.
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
#include <utility>
#include <vector>

#include "core/cp437.hpp"
#include "fakes/fake_terminal.hpp"

namespace vesk3 {
namespace {

using fakes::BrightColours;
using fakes::FakeTerminal;

// Each colour mode on a terminal of each kind of bright colours.
constexpr std::pair<ColourMode, BrightColours> everyTerminalKind[] = {
    {ColourMode::Sixteen, BrightColours::OfTheirOwn},
    {ColourMode::Sixteen, BrightColours::AsIntensity},
    {ColourMode::TrueColour, BrightColours::OfTheirOwn},
    {ColourMode::TrueColour, BrightColours::AsIntensity},
};

ScreenCells blankCells(std::uint8_t attribute = 0x07) {
  ScreenCells cells;
  for (ScreenRow& row : cells) row.fill({blankCode, attribute});
  return cells;
}

// Row and column count from 1, as in the terminal's cursor moves, while the cells are indexed from
// 0. Nothing checks the range or wraps, so the text must fit in its row.
void put(ScreenCells& cells, int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
  for (char c : text) cells[row - 1][column++ - 1] = {static_cast<std::uint8_t>(c), attribute};
}

// Cells in many colours and glyphs, so that every cell must be written.
ScreenCells patternedCells() {
  ScreenCells cells;
  for (int row = 0; row < screenRows; ++row) {
    for (int column = 0; column < screenColumns; ++column) {
      // Both values wrap to eight bits: row 24, column 79 gives code 1195, stored as 171, and
      // attribute 392, stored as 0x88. The row sets the upper half of the attribute, the column
      // the lower half in groups of nine.
      cells[row][column] = {static_cast<std::uint8_t>(row * 7 + column * 13),
                            static_cast<std::uint8_t>(row * 16 + column / 9)};
    }
  }
  return cells;
}

// Returns only what this one call sent. The call also moves the projection's memory on, so it
// matters even where the result is ignored.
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

// An unchanged gap is rewritten only when that takes fewer bytes than moving over it. Three blanks
// take 3 bytes against 4 for ESC [ 3 C, so they are rewritten; four blanks tie with ESC [ 4 C and
// are jumped. The glyph 0xB0 takes three bytes in UTF-8, which ties with ESC [ C. A gap in other
// colours would need colour changes too, so it is jumped. Parameters equal to 1 are left out, as
// in ESC [ H for the top left.
TEST(ScreenProjection, WritesOnlyTheChangedCellsByTheShortestMoves) {
  struct Case {
    const char* name;
    std::vector<Change> before;
    std::vector<Change> changes;
    std::string expected;
  };
  // clang-format off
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
  // clang-format on
  for (const Case& c : cases) {
    ScreenCells cells = blankCells();
    for (const Change& change : c.before) put(cells, change.row, change.column, change.text, change.attribute);
    const ScreenView view{cells, 1, 1, false, false};
    ScreenProjection projection(ColourMode::Sixteen, {25, 80});
    // The first projection paints the whole screen; its bytes are dropped because only the
    // difference from this baseline is under test.
    projected(projection, view);
    for (const Change& change : c.changes) put(cells, change.row, change.column, change.text, change.attribute);
    EXPECT_EQ(projected(projection, view), c.expected) << c.name;
    // Projecting the same view again must send nothing, which shows that the changes just sent
    // were also remembered.
    EXPECT_EQ(projected(projection, view), "") << c.name;
  }
}

// The low four bits of an attribute are the foreground, the next three the background and the top
// bit blinking: 0x94 is red on blue, blinking, hence 31;44;5. From 0x1E to 0x05 a full reset,
// 0;35;40, is one byte shorter than 22;35;40, but from 0x0E the background can stay and 22;35
// wins. In true colour a foreground and a background take five parameters apiece, so they go out
// as two sequences.
TEST(ScreenProjection, SendsTheColoursOfTheAttributeInEitherMode) {
  struct Case {
    ColourMode mode;
    std::uint8_t from;
    std::uint8_t to;
    std::string sgr;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {ColourMode::Sixteen, 0x07, 0x05, "\x1b[35m"},
      {ColourMode::Sixteen, 0x07, 0x09, "\x1b[94m"},
      {ColourMode::Sixteen, 0x07, 0x0E, "\x1b[93m"},
      {ColourMode::Sixteen, 0x07, 0x47, "\x1b[41m"},
      {ColourMode::Sixteen, 0x07, 0x94, "\x1b[31;44;5m"},
      {ColourMode::Sixteen, 0x87, 0x07, "\x1b[25m"},
      // From a bright colour to a normal one the intensity goes too, by the shorter way.
      {ColourMode::Sixteen, 0x0E, 0x05, "\x1b[22;35m"},
      {ColourMode::Sixteen, 0x1E, 0x05, "\x1b[0;35;40m"},
      {ColourMode::Sixteen, 0x8E, 0x85, "\x1b[22;35m"},
      {ColourMode::Sixteen, 0x8E, 0x05, "\x1b[0;35;40m"},
      {ColourMode::Sixteen, 0x05, 0x0D, "\x1b[95m"},
      {ColourMode::TrueColour, 0x0E, 0x05, "\x1b[38;2;170;0;170m"},
      {ColourMode::TrueColour, 0x07, 0x05, "\x1b[38;2;170;0;170m"},
      {ColourMode::TrueColour, 0x07, 0x0E, "\x1b[38;2;255;255;85m"},
      {ColourMode::TrueColour, 0x07, 0x16, "\x1b[38;2;170;85;0m\x1b[48;2;0;0;170m"},
      {ColourMode::TrueColour, 0x07, 0x96, "\x1b[38;2;170;85;0m\x1b[48;2;0;0;170;5m"},
      {ColourMode::TrueColour, 0x07, 0x17, "\x1b[48;2;0;0;170m"},
      {ColourMode::TrueColour, 0x07, 0x87, "\x1b[5m"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScreenCells cells = blankCells(c.from);
    const ScreenView view{cells, 1, 1, false, false};
    ScreenProjection projection(c.mode, {25, 80});
    // Painting blanks in the old attribute leaves the terminal set to those colours, so the next
    // output holds just the step from one attribute to the other.
    projected(projection, view);
    put(cells, 1, 1, "A", c.to);
    EXPECT_EQ(projected(projection, view), "\x1b[H" + c.sgr + "A") << int{c.to};
  }
}

// Some terminals drop a sequence with more parameters than that.
TEST(ScreenProjection, NoSequenceCarriesMoreThanEightParameters) {
  for (ColourMode mode : {ColourMode::Sixteen, ColourMode::TrueColour}) {
    ScreenCells cells = blankCells();
    for (int attribute = 0; attribute < 256; ++attribute) {
      // Lays all 256 attributes side by side in order, 80 to a row, so that the painting has to
      // step through them; attribute 255 lands on row 4, column 16.
      put(cells, 1 + attribute / 80, 1 + attribute % 80, "A", static_cast<std::uint8_t>(attribute));
    }
    ScreenProjection projection(mode, {25, 80});
    const std::string bytes = projected(projection, {cells, 1, 1, false, false});
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
      // Finds the letter that ends the sequence; what lies between it and the bracket is the
      // parameter list.
      const std::size_t end = bytes.find_first_of("@ABCDEFGHJKlmh", at + 2);
      const std::string parameters = bytes.substr(at + 2, end - at - 2);
      // There is one more parameter than there are semicolons. An empty list counts as one, which
      // cannot upset the limit.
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
  // Column 81 is the place past a full row, which the terminal cannot show, so the cursor goes to
  // column 80. It is moved before it is shown, so it does not appear at its old place.
  EXPECT_EQ(projected(projection, {cells, 5, 81, true, false}), "\x1b[5;80H\x1b[?25h");
  EXPECT_EQ(projected(projection, {cells, 5, 81, true, false}), "");
  put(cells, 5, 3, "A");
  // The cursor already stands on row 5, so a move to column 3 alone is enough. Writing the letter
  // carries it on to column 4, where the view wants it, and no second move follows.
  EXPECT_EQ(projected(projection, {cells, 5, 4, true, false}), "\x1b[3GA");
}

// The last flag of the view says that the cells have not been taken over yet. While it is set,
// only the cursor's visibility may reach the terminal, though the cells differ from what it shows.
TEST(ScreenProjection, LeavesTheUsersContentAloneWhileTheCellsAreTakenOver) {
  ScreenCells cells = patternedCells();
  ScreenProjection projection(ColourMode::Sixteen, {25, 80});
  EXPECT_EQ(projected(projection, {cells, 7, 7, true, true}), "");
  EXPECT_EQ(projected(projection, {cells, 7, 7, false, true}), "\x1b[?25l");
  std::string out;
  projection.close({cells, 7, 7, true, true}, out);
  EXPECT_EQ(out, "\x1b[0m\x1b[?25h") << "no cursor move over the user's content";

  FakeTerminal terminal(25, 80);
  ScreenProjection taken(ColourMode::Sixteen, {25, 80});
  // Projects once with the flag set, so that the next call proves the held-back cells were not
  // remembered as already shown.
  ASSERT_TRUE(terminal.feed(projected(taken, {cells, 7, 7, false, true})));
  const ScreenView view{cells, 7, 7, false, false};
  ASSERT_TRUE(terminal.feed(projected(taken, view)));
  EXPECT_TRUE(terminal.shows(view)) << "the first change paints everything";
}

TEST(ScreenProjection, PaintsEverythingOnceAndClipsToTheTerminal) {
  const ScreenCells cells = patternedCells();
  // Covers an exact fit, terminals larger by a lot and by one row and column, and ones smaller
  // down to a single cell. The cursor at 25, 81 lies outside the small ones and has to be clipped
  // as well.
  for (const TerminalSize size : {TerminalSize{25, 80}, TerminalSize{30, 100}, TerminalSize{26, 81},
                                  TerminalSize{10, 20}, TerminalSize{1, 1}, TerminalSize{24, 79}}) {
    for (const auto& [mode, bright] : everyTerminalKind) {
      SCOPED_TRACE(::testing::Message() << size.rows << "x" << size.columns << " bright as intensity "
                                        << (bright == BrightColours::AsIntensity));
      FakeTerminal terminal(size.rows, size.columns, bright);
      ScreenProjection projection(mode, size);
      const ScreenView view{cells, 25, 81, true, false};
      const std::string first = projected(projection, view);
      ASSERT_TRUE(terminal.feed(first));
      EXPECT_TRUE(terminal.shows(view));
      EXPECT_EQ(projected(projection, view), "");
      const bool wider = size.columns > screenColumns;
      const bool taller = size.rows > screenRows;
      // Erasing can fill with the current background, so the colours are reset first. ESC [ K
      // clears to the right of the screen's columns and ESC [ J below its rows; a terminal with no
      // room to spare needs neither.
      EXPECT_EQ((first.find("\x1b[0m") != std::string::npos), wider || taller) << "the rest erased in default colours";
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

  FakeTerminal smaller(12, 40);
  // The cells have not changed since the last projection, so without dropping its memory here the
  // projection would send nothing to the new terminal.
  projection.resize({12, 40});
  ASSERT_TRUE(smaller.feed(projected(projection, view)));
  EXPECT_TRUE(smaller.shows(view));

  smaller.scribble();
  // The projection cannot see that the terminal's contents were disturbed from outside; forget
  // makes it send the unchanged view in full again.
  projection.forget();
  ASSERT_TRUE(smaller.feed(projected(projection, view)));
  EXPECT_TRUE(smaller.shows(view));
}

TEST(ScreenProjection, HandsTheCursorToConsoleTextAndClosesWhereTheScreenEnds) {
  ScreenCells cells = blankCells(0x05);
  ScreenProjection ended(ColourMode::Sixteen, {25, 80});
  projected(ended, {cells, 23, 1, false, false});
  std::string out;
  // Closing puts the cursor where the screen has it, resets the colours, here still those of 0x05,
  // and shows the cursor that the projection had hidden.
  ended.close({cells, 23, 1, true, false}, out);
  EXPECT_EQ(out, "\x1b[23H\x1b[0m\x1b[?25h");

  ScreenProjection reported(ColourMode::Sixteen, {25, 80});
  projected(reported, {cells, 23, 1, false, false});
  out.clear();
  // Makes the same move and reset as closing, but leaves the cursor hidden, as this view asks.
  reported.beginConsoleText({cells, 23, 1, false, false}, out);
  EXPECT_EQ(out, "\x1b[23H\x1b[0m");
  out.clear();
  reported.beginConsoleText({cells, 23, 1, false, false}, out);
  EXPECT_EQ(out, "") << "the cursor already belongs to the text";
  put(cells, 1, 1, "A");
  EXPECT_EQ(projected(reported, {cells, 23, 1, false, false}), "") << "the text is not painted over";
  // The move and the reset went out when the console text began. Repeating the move would drag the
  // cursor back over that text, so only showing the cursor is left.
  reported.close({cells, 23, 1, true, false}, out);
  EXPECT_EQ(out, "\x1b[?25h");
}

// A blank shows nothing but its background, so a new foreground or blinking on it is invisible.
// 0x07 and 0x8E both have background 0 and count as equal; 0x1E has background 1 and must be sent.
TEST(ScreenProjection, RecolouringBlanksCostsNothing) {
  ScreenCells cells = blankCells();
  ScreenProjection projection(ColourMode::Sixteen, {25, 80});
  projected(projection, {cells, 1, 1, false, false});
  for (ScreenRow& row : cells) {
    for (ScreenCell& cell : row) cell.attribute = 0x8E;  // yellow, blinking, still on black
  }
  EXPECT_EQ(projected(projection, {cells, 1, 1, false, false}), "");
  cells[3][3].attribute = 0x1E;  // a blue background shows
  EXPECT_NE(projected(projection, {cells, 1, 1, false, false}), "");
}

// The renditions a stream of bytes sets, as the text between CSI and m.
std::vector<std::string> renditionsIn(std::string_view bytes) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_of("ABCDGHJKhlm", at);
    // Keeps only sequences that end in m, and skips one that the bytes break off. From ESC [ 0 m
    // followed by ESC [ ? 25 h it keeps just "0".
    if (end != std::string_view::npos && bytes[end] == 'm') found.emplace_back(bytes.substr(at + 2, end - at - 2));
  }
  return found;
}

TEST(ScreenProjection, WithoutColoursOnlyTheGlyphsAreDrawn) {
  FakeTerminal terminal(30, 90);
  terminal.scribble();
  ScreenProjection projection(ColourMode::TerminalDefault, {30, 90});
  ScreenCells cells = patternedCells();
  std::string sent = projected(projection, {cells, 25, 81, false, false});
  ASSERT_TRUE(terminal.feed(sent));
  EXPECT_TRUE(terminal.shows({cells, 25, 81, false, false}, true));

  for (ScreenRow& row : cells) {
    // Flips all the bits, backgrounds included, so even blanks would need repainting in a mode
    // that sends colours.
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
  // Looks at the first painting, the change and the closing together: the plain reset is the one
  // rendition allowed in this mode.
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
  // The counts are indexed from 0, so this is row 4. Row 3 has changed too, but its count stands,
  // and its letter must stay unsent until that count goes up.
  ++versions[3];
  EXPECT_EQ(projected(projection, view), "\x1b[4;5HB");
  ++versions[2];
  EXPECT_EQ(projected(projection, view), "\x1b[3;5HA");
  // A raised count only asks for a comparison. The cells of the row are the same as before, so
  // nothing is sent.
  ++versions[2];
  EXPECT_EQ(projected(projection, view), "");
}

// Whatever sequence of screens is projected, the terminal ends up showing
// the last one, without a byte out of bounds on the way; with the screen's
// row counts or without them, as they come.
TEST(ScreenProjection, TheTerminalAlwaysShowsTheLastScreen) {
  // The fixed seed makes a failing step come up again on the next run. The picks inside braces are
  // evaluated from left to right, which keeps their order fixed too.
  std::mt19937 random(20240601);
  const std::array<std::uint8_t, 6> attributes = {0x07, 0x05, 0x0E, 0x1F, 0x87, 0x94};
  const std::array<std::uint8_t, 5> codes = {' ', 'A', 0xB0, 0xDB, 0x01};
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  for (const TerminalSize size : {TerminalSize{25, 80}, TerminalSize{30, 90}, TerminalSize{7, 33}}) {
    for (const auto& [mode, bright] : everyTerminalKind) {
      SCOPED_TRACE(::testing::Message() << size.rows << "x" << size.columns << " bright as intensity "
                                        << (bright == BrightColours::AsIntensity));
      FakeTerminal terminal(size.rows, size.columns, bright);
      ScreenProjection projection(mode, size);
      ScreenCells cells = blankCells();
      RowVersions versions{};
      for (int step = 0; step < 300; ++step) {
        for (int changes = pick(12); changes > 0; --changes) {
          const int row = pick(screenRows);
          const int column = pick(screenColumns);
          // The count goes up with each run of cells written. A change left uncounted would be
          // passed over in a step that hands the counts to the projection.
          ++versions[row];
          const ScreenCell cell{codes[pick(5)], attributes[pick(6)]};
          // Cuts the run at the end of the row: from index 78 at most two cells are written,
          // whatever length was picked.
          for (int run = std::min(pick(6) + 1, screenColumns - column); run > 0; --run) {
            cells[row][column + run - 1] = cell;
          }
        }
        // In about one step in forty the terminal is disturbed. The projection must then be told
        // to forget, as it would otherwise leave the unchanged cells alone.
        if (pick(40) == 0) {
          terminal.scribble();
          projection.forget();
        }
        // The column runs from 1 to 81, so the place past a full row comes up too. About one view
        // in four comes without row counts, and what is sent then must still agree with later
        // steps that use them.
        const ScreenView view{cells,
                              pick(screenRows) + 1,
                              pick(screenColumns + 1) + 1,
                              pick(3) != 0,
                              false,
                              pick(4) == 0 ? nullptr : &versions};
        ASSERT_TRUE(terminal.feed(projected(projection, view))) << "step " << step;
        ASSERT_TRUE(terminal.shows(view)) << "step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace vesk3
