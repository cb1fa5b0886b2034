#include "title/title_sequence.hpp"

namespace vesk3 {

TitleSequence::TitleSequence(const TitleServices& services)
    : screen_(services.screen),
      timer_(services.timer),
      keyPoll_(services.keyPoll),
      lifetime_(services.lifetime),
      art_(titleArt()),
      introScriptRoutine_(services.events, services.lifetime, introScriptNumber),
      tickPhaseRoutine_(services.events, services.lifetime, tickPhaseNumber),
      tickHandlerRoutine_(services.events, services.lifetime, tickHandlerNumber) {}

void TitleSequence::run() {
  introScript();
  tickPhase();
}

void TitleSequence::introScript() {
  auto& s = introScriptRoutine_;
  s([&] { screen_.setColours(5, 0); });
  s([&] { screen_.clear(); });
  s([&] { screen_.printLine(art_.ShadeBar); });
  s([&] { screen_.setColours(11, 0); });
  printBannerRows(1, 4);
  s([&] { screen_.setColours(9, 0); });
  printBannerRows(5, 8);
  s([&] { screen_.setColours(11, 0); });
  printBannerRows(9, 12);
  s([&] { screen_.setColours(9, 0); });
  printBannerRows(13, 16);
  // Three empty prints only move the cursor down to row 21.
  s([&] { screen_.printLine(art_.EmptyLine); });
  s([&] { screen_.printLine(art_.EmptyLine); });
  s([&] { screen_.printLine(art_.EmptyLine); });
  s([&] { v_.CreditRow1 = art_.CreditLine[0]; });
  s([&] { v_.CreditRow2 = art_.CreditLine[1]; });
  s([&] { v_.CreditRow3 = art_.CreditLine[2]; });
  creditSweep();
}

// One print statement per banner row, rows counted from 1.
void TitleSequence::printBannerRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    introScriptRoutine_([&] { screen_.printLine(art_.TitleBanner[row - 1]); });
  }
}

// Each pass reprints the credit rows from the sweep column on, which lands
// every character where it already is: only its colour changes.
void TitleSequence::creditSweep() {
  introScriptRoutine_.forLoop(v_.SweepColumn, 1, 70, [&] { sweepPass(); });
}

void TitleSequence::sweepPass() {
  auto& s = introScriptRoutine_;
  s([&] { v_.SweepColour = 10; });
  // The By: glyphs end before column 14 and the name begins after it.
  s.ifThen([&] { return v_.SweepColumn > 13; }, [&] { v_.SweepColour = v_.SweepColour + 4; });
  s([&] { screen_.setColours(toInteger(v_.SweepColour), 0); });
  s([&] { screen_.placeCursor(19, toInteger(v_.SweepColumn)); });
  s([&] { screen_.printLine(substringViewFrom(v_.CreditRow1, toInteger(v_.SweepColumn))); });
  s([&] { screen_.placeCursor(20, toInteger(v_.SweepColumn)); });
  s([&] { screen_.printLine(substringViewFrom(v_.CreditRow2, toInteger(v_.SweepColumn))); });
  s([&] { screen_.placeCursor(21, toInteger(v_.SweepColumn)); });
  s([&] { screen_.printLine(substringViewFrom(v_.CreditRow3, toInteger(v_.SweepColumn))); });
  // The busy delay: twenty passes that are nothing but the loop's closing step.
  s.forLoop(v_.DelayCount, 1, 20, [] {});
  s([&] { screen_.setColours(5, 0); });
  s([&] { screen_.printLine(art_.ShadeBar); });
}

}  // namespace vesk3
