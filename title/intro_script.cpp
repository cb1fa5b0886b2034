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

// Statements 1 to 30; the credit sweep's pass goes on from 31.
void TitleSequence::introScript() {
  auto& s = introScriptRoutine_;
  const auto& banner = art_.TitleBanner;
  s(1, [&] { screen_.setColours(5, 0); });
  s(2, [&] { screen_.clear(); });
  s(3, [&] { screen_.printLine(art_.ShadeBar); });
  s(4, [&] { screen_.setColours(11, 0); });
  s(5, [&] { screen_.printLine(banner[0]); });
  s(6, [&] { screen_.printLine(banner[1]); });
  s(7, [&] { screen_.printLine(banner[2]); });
  s(8, [&] { screen_.printLine(banner[3]); });
  s(9, [&] { screen_.setColours(9, 0); });
  s(10, [&] { screen_.printLine(banner[4]); });
  s(11, [&] { screen_.printLine(banner[5]); });
  s(12, [&] { screen_.printLine(banner[6]); });
  s(13, [&] { screen_.printLine(banner[7]); });
  s(14, [&] { screen_.setColours(11, 0); });
  s(15, [&] { screen_.printLine(banner[8]); });
  s(16, [&] { screen_.printLine(banner[9]); });
  s(17, [&] { screen_.printLine(banner[10]); });
  s(18, [&] { screen_.printLine(banner[11]); });
  s(19, [&] { screen_.setColours(9, 0); });
  s(20, [&] { screen_.printLine(banner[12]); });
  s(21, [&] { screen_.printLine(banner[13]); });
  s(22, [&] { screen_.printLine(banner[14]); });
  s(23, [&] { screen_.printLine(banner[15]); });
  // Three empty prints only move the cursor down to row 21.
  s(24, [&] { screen_.printLine(art_.EmptyLine); });
  s(25, [&] { screen_.printLine(art_.EmptyLine); });
  s(26, [&] { screen_.printLine(art_.EmptyLine); });
  s(27, [&] { v_.CreditRow1 = art_.CreditLine[0]; });
  s(28, [&] { v_.CreditRow2 = art_.CreditLine[1]; });
  s(29, [&] { v_.CreditRow3 = art_.CreditLine[2]; });
  creditSweep();
}

// Each pass reprints the credit rows from the sweep column on, which lands
// every character where it already is: only its colour changes.
void TitleSequence::creditSweep() {
  introScriptRoutine_.forLoop(30, v_.SweepColumn, 1, 70, [&] { sweepPass(); });
}

void TitleSequence::sweepPass() {
  auto& s = introScriptRoutine_;
  s(31, [&] { v_.SweepColour = 10; });
  // The By: glyphs end before column 14 and the name begins after it.
  s.ifThen(
      32, [&] { return v_.SweepColumn > 13; }, [&] { v_.SweepColour = v_.SweepColour + 4; });
  s(33, [&] { screen_.setColours(toInteger(v_.SweepColour), 0); });
  s(34, [&] { screen_.placeCursor(19, toInteger(v_.SweepColumn)); });
  s(35, [&] { screen_.printLine(substringViewFrom(v_.CreditRow1, toInteger(v_.SweepColumn))); });
  s(36, [&] { screen_.placeCursor(20, toInteger(v_.SweepColumn)); });
  s(37, [&] { screen_.printLine(substringViewFrom(v_.CreditRow2, toInteger(v_.SweepColumn))); });
  s(38, [&] { screen_.placeCursor(21, toInteger(v_.SweepColumn)); });
  s(39, [&] { screen_.printLine(substringViewFrom(v_.CreditRow3, toInteger(v_.SweepColumn))); });
  // The busy delay: twenty passes that are nothing but the loop's closing step.
  s.forLoop(40, v_.DelayCount, 1, 20, [] {});
  s(41, [&] { screen_.setColours(5, 0); });
  s(42, [&] { screen_.printLine(art_.ShadeBar); });
}

}  // namespace vesk3
