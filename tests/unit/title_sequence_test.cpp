#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codec/screen_projection.hpp"
#include "core/cp437.hpp"
#include "fakes/fake_terminal.hpp"
#include "fakes/program.hpp"
#include "fixtures/title_picture.hpp"
#include "title/art.hpp"
#include "title/title_sequence.hpp"

namespace vesk3 {
namespace {

// Attribute bytes on a black background; the light one is the same colour with the intensity bit
// set: 0x05 + 0x08 = 0x0D.
constexpr std::uint8_t magenta = 0x05, lightMagenta = 0x0D;

// The title run on fakes. While the script sleeps for a key, the clock is
// stepped to the next event, and at a chosen moment a key is typed.
class TitleRun : public ::testing::Test {
 protected:
  TitleRun() {
    program.wait.onWait = [this] {
      const int run = static_cast<int>(title.variables().TickCount);
      if (run == keyAfterRun) {
        program.keyboard.waiting.push_back({'q', 16});
        return;
      }
      while (program.ticks.tick() == 0) ++ticksStepped;
      ++ticksStepped;
    };
    program.display.onPresent = [this] { recordDrawingRun(); };
  }

  ProgramResult run() { return program.lifetime.run(title); }
  void TearDown() override { EXPECT_EQ(program.display.changesUncounted, 0); }

  // The colours of the credit line and of the bars as each drawing run left them.
  void recordDrawingRun() {
    const int run = static_cast<int>(title.variables().TickCount);
    // The top bar is printed last in a drawing run, and its line end leaves the cursor on row 2,
    // so that row marks a finished picture. Run 0 is the opening drawing, and run 26 draws
    // nothing, so neither has an entry.
    if (run == 0 || run > 25 || program.screen.cursorRow() != 2) return;
    creditColours.resize(run);
    barColours.resize(run);
    creditColours[run - 1] = program.screen.cell(19, 1).attribute;
    barColours[run - 1] = program.screen.cell(22, 1).attribute;
    // Both bars are drawn in one colour within a run, so the top one must match the entry just
    // taken from row 22.
    EXPECT_EQ(program.screen.cell(1, 1).attribute, barColours[run - 1]);
  }

  // Row `row` holds `text` from column 1 in `attribute`, the rest blank in magenta.
  void expectRow(int row, std::string_view text, std::uint8_t attribute) {
    for (int column = 1; column <= screenColumns; ++column) {
      const ScreenCell& cell = program.display.shown[row - 1][column - 1];
      const bool inText = column <= static_cast<int>(text.size());
      const ScreenCell expected =
          inText ? ScreenCell{static_cast<std::uint8_t>(text[column - 1]), attribute} : ScreenCell{blankCode, magenta};
      ASSERT_EQ(cell, expected) << "row " << row << ", column " << column;
    }
  }

  void expectCreditLine(std::uint8_t byColour, std::uint8_t nameColour) {
    const TitleArt& art = titleArt();
    for (int row = 19; row <= 21; ++row) {
      for (int column = 1; column <= screenColumns; ++column) {
        const ScreenCell& cell = program.display.shown[row - 1][column - 1];
        // A credit row is 75 characters long; the five columns after it keep the blanks of the
        // clear.
        if (column > 75) {
          ASSERT_EQ(cell, (ScreenCell{blankCode, magenta})) << row << "," << column;
          continue;
        }
        const auto code = static_cast<std::uint8_t>(art.CreditLine[row - 19].bytes()[column - 1]);
        // The first 13 columns have a colour of their own after the opening drawing. The timer
        // runs print the row in one colour, and tests of those pass the same value twice.
        ASSERT_EQ(cell, (ScreenCell{code, column <= 13 ? byColour : nameColour})) << row << "," << column;
      }
    }
  }

  void expectTitle(std::uint8_t barColour) {
    const TitleArt& art = titleArt();
    expectRow(1, art.ShadeBar.bytes(), barColour);
    for (int row = 1; row <= titleBannerRows; ++row) {
      // The banner changes colour every four rows: rows 1 to 4 are 0x0B, 5 to 8 are 0x09, 9 to 12
      // are 0x0B again. Banner row 1 lands on screen row 2, below the bar.
      const bool upperBand = (row - 1) % 8 < 4;
      expectRow(row + 1, art.TitleBanner[row - 1].bytes(), upperBand ? 0x0B : 0x09);
    }
    expectRow(22, art.ShadeBar.bytes(), barColour);
    for (int row : {18, 23, 24, 25}) expectRow(row, "", magenta);
  }

  fakes::Program program;
  // Built from parts of `program`, so it has to be declared after it.
  TitleSequence title{{program.screen, program.events, program.timer, program.keyPoll, program.lifetime}};
  int keyAfterRun = -1;
  int ticksStepped = 0;
  std::vector<std::uint8_t> creditColours;
  std::vector<std::uint8_t> barColours;
};

TEST_F(TitleRun, AKeyTypedDuringTheDrawingEndsItAfterTheSweep) {
  program.keyboard.waiting = {{'\r', 28}};
  const ProgramResult result = run();
  expectTitle(magenta);
  expectCreditLine(0x0A, 0x0E);
  EXPECT_EQ(program.display.cursorRow, 23);
  EXPECT_EQ(program.display.cursorColumn, 1);
  EXPECT_TRUE(program.display.cursorShown);
  EXPECT_EQ(title.variables().SweepColumn, 71);
  EXPECT_EQ(title.variables().DelayCount, 21);
  EXPECT_EQ(title.variables().TickCount, 0);
  EXPECT_EQ(program.wait.waits, 0);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(TitleRun, WithoutAKeyItAnimatesTwentyFiveTicksAndEndsOnTheTwentySixth) {
  const ProgramResult result = run();
  const std::vector<std::uint8_t> credit = {9,  10, 11, 12, 13, 14, 15, 1,  9,  10, 11, 12, 13,
                                            14, 15, 1,  9,  10, 11, 12, 13, 14, 15, 1,  9};
  std::vector<std::uint8_t> bars;
  for (int run = 1; run <= 25; ++run) bars.push_back(run % 3 == 2 ? lightMagenta : magenta);
  EXPECT_EQ(creditColours, credit);
  EXPECT_EQ(barColours, bars);
  EXPECT_EQ(ticksStepped, 26 * 18);
  EXPECT_EQ(title.variables().TickCount, 26);
  // The 26th run draws nothing: what run 25 drew stays.
  expectTitle(magenta);
  expectCreditLine(0x09, 0x09);
  EXPECT_EQ(program.display.cursorRow, 2);
  EXPECT_EQ(program.display.cursorColumn, 1);
  EXPECT_EQ(program.ticks.detaches, 1);
  EXPECT_EQ(result.exitStatus, 0);
}

// The rows the display shows, as UTF-8 text without trailing blanks.
std::vector<std::string> shownText(const fakes::RecordingDisplay& display) {
  std::vector<std::string> rows;
  for (const ScreenRow& cells : display.shown) {
    std::string row;
    for (const ScreenCell& cell : cells) {
      const Utf8Glyph& glyph = utf8GlyphOf(cell.code);
      row.append(glyph.bytes.data(), glyph.size);
    }
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased and an empty string stands for it.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

// A run draws from the kept art and changes none of it: a second whole run
// after it draws the same picture.
TEST_F(TitleRun, EveryWholeRunEndsOnThePictureWrittenOut) {
  run();
  EXPECT_EQ(title.variables().TickCount, 26);
  EXPECT_EQ(shownText(program.display),
            std::vector<std::string>(fixtures::titlePicture.begin(), fixtures::titlePicture.end()));

  fakes::Program again;
  TitleSequence secondTitle{{again.screen, again.events, again.timer, again.keyPoll, again.lifetime}};
  again.wait.onWait = [&] {
    while (again.ticks.tick() == 0) {
    }
  };
  again.lifetime.run(secondTitle);
  EXPECT_EQ(secondTitle.variables().TickCount, 26);
  EXPECT_EQ(shownText(again.display),
            std::vector<std::string>(fixtures::titlePicture.begin(), fixtures::titlePicture.end()));
}

// Every screen of a whole run, sent as the terminal display sends it, shows
// exactly on a terminal whose bright colours are their own and on one where
// they are an intensity that a normal colour keeps unless it is cleared.
TEST_F(TitleRun, EveryScreenOfTheRunShowsRightWhereverBrightIsAnIntensity) {
  using fakes::BrightColours;
  struct Terminal {
    ColourMode mode;
    BrightColours bright;
    ScreenProjection projection{mode, {25, 80}};
    fakes::FakeTerminal shown{25, 80, bright};
  };
  std::vector<Terminal> terminals;
  for (const ColourMode mode : {ColourMode::Sixteen, ColourMode::TrueColour}) {
    for (const BrightColours bright : {BrightColours::OfTheirOwn, BrightColours::AsIntensity}) {
      terminals.push_back({mode, bright});
    }
  }
  int screens = 0;
  program.display.onView = [&](const ScreenView& view) {
    if (view.cellsStillTheUsers) return;
    ++screens;
    for (Terminal& terminal : terminals) {
      std::string bytes;
      terminal.projection.project(view, bytes);
      ASSERT_TRUE(terminal.shown.feed(bytes)) << "screen " << screens;
      ASSERT_TRUE(terminal.shown.shows(view))
          << "screen " << screens << ", 16 colours " << (terminal.mode == ColourMode::Sixteen)
          << ", bright as intensity " << (terminal.bright == BrightColours::AsIntensity);
    }
  };
  run();
  EXPECT_EQ(title.variables().TickCount, 26);
  EXPECT_GT(screens, 25);
}

TEST_F(TitleRun, AKeyAfterSomeTicksEndsItWithTheCursorBelowTheTopBar) {
  keyAfterRun = 2;
  const ProgramResult result = run();
  EXPECT_EQ(title.variables().TickCount, 2);
  expectTitle(lightMagenta);
  expectCreditLine(0x0A, 0x0A);
  EXPECT_EQ(program.display.cursorRow, 2);
  EXPECT_EQ(program.display.cursorColumn, 1);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(TitleRun, KeysThatAreNotReportedDoNotEndIt) {
  program.keyboard.waiting = {{0, 141}, {0, 0}};  // Ctrl-Up, then what the break key leaves
  keyAfterRun = 1;
  run();
  // Had either waiting entry counted as a key, the run would have ended with the count still at 0.
  EXPECT_EQ(title.variables().TickCount, 1);
  EXPECT_EQ(title.variables().KeyText.bytes(), "q");
}

TEST_F(TitleRun, WithStandardOutputRedirectedEveryPrintGoesThereInOrder) {
  program.output.console = false;
  keyAfterRun = 1;
  run();
  const TitleArt& art = titleArt();
  const auto line = [](const ScriptString& text) { return std::string{text.bytes()} + "\r\n"; };
  std::string expected = line(art.ShadeBar);
  for (const ScriptString& row : art.TitleBanner) expected += line(row);
  expected += line(art.EmptyLine) + line(art.EmptyLine) + line(art.EmptyLine);
  for (std::int16_t column = 1; column <= 70; ++column) {
    // Pass `column` prints the credit row from that character on, so it lands in its final place:
    // pass 5 prints 71 characters into columns 5 to 75, pass 70 the last 6.
    for (const ScriptString& row : art.CreditLine) expected += std::string{substringViewFrom(row, column)} + "\r\n";
    expected += line(art.ShadeBar);
  }
  // From here on it is the single timer run: the credit rows in full, then the bottom and the top
  // bar.
  for (const ScriptString& row : art.CreditLine) expected += line(row);
  expected += line(art.ShadeBar) + line(art.ShadeBar);
  // Compared as a bool so that a failure prints the two sizes and not thousands of raw bytes.
  EXPECT_TRUE(program.output.bytes == expected)
      << program.output.bytes.size() << " bytes written, " << expected.size() << " expected";
  // The display still shows what clearing and colours did: a blank screen.
  for (int row = 1; row <= screenRows; ++row) expectRow(row, "", magenta);
}

// Where a statement of the title fails, the report names its routine and
// its own number in that routine. Here the memory runs out at a chosen
// moment: while the display shows what a statement drew, or while the key
// wait sleeps.
TEST(TitleErrors, AFailingStatementIsReportedAtItsRoutineAndNumber) {
  enum class Fails { Presenting, Waiting };
  struct Moment {
    int presents;  // how many presents the run has made, this one included
    const ScriptVariables& variables;
    const TextScreen& screen;
  };
  struct Case {
    const char* statement;
    Fails fails;
    std::function<bool(const Moment&)> now;
    std::string_view address;
  };
  // clang-format off
  const Case cases[] = {
      {"the clear", Fails::Presenting, [](const Moment& m) { return m.presents == 1; }, "0001:0002"},
      {"the third banner row", Fails::Presenting, [](const Moment& m) { return m.presents == 5; }, "0001:0007"},
      {"the sweep's first placement", Fails::Presenting,
       [](const Moment& m) { return m.variables.SweepColumn == 1; }, "0001:0022"},
      {"the last sweep pass's shade bar", Fails::Presenting,
       [](const Moment& m) { return m.variables.SweepColumn == 70 && m.screen.cursorRow() == 23; }, "0001:002A"},
      {"the key wait's sleep", Fails::Waiting, nullptr, "0002:0006"},
      {"the first tick's first placement", Fails::Presenting,
       [](const Moment& m) { return m.variables.TickCount == 1; }, "0003:0007"},
      {"the third tick's top shade bar", Fails::Presenting,
       [](const Moment& m) { return m.variables.TickCount == 3 && m.screen.cursorRow() == 2; }, "0003:0013"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    fakes::Program program;
    TitleSequence title{{program.screen, program.events, program.timer, program.keyPoll, program.lifetime}};
    bool failed = false;
    int presents = 0;
    program.display.onPresent = [&] {
      ++presents;
      if (failed || c.fails != Fails::Presenting || !c.now({presents, title.variables(), program.screen})) return;
      failed = true;
      throw std::bad_alloc{};
    };
    program.wait.onWait = [&] {
      if (failed) {
        program.keyboard.waiting.push_back({' ', 57});  // the prompt's key
        return;
      }
      if (c.fails == Fails::Waiting) {
        failed = true;
        throw std::bad_alloc{};
      }
      while (program.ticks.tick() == 0) {
      }
    };
    const ProgramResult result = program.lifetime.run(title);
    EXPECT_EQ(program.output.bytes, "\r\nOut of string space in module VESK3    at address " + std::string{c.address} +
                                        "\r\n\r\nHit any key to return to system\r\n");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

}  // namespace
}  // namespace vesk3
