#include "title/title_sequence.hpp"

namespace vesk3 {

void TitleSequence::tickPhase() {
  auto& s = tickPhaseRoutine_;
  s([&] { v_.BarColour = 5; });
  s([&] { timer_.switchOn(); });
  s([&] { timer_.arm(1, [this] { tickHandler(); }); });
  keyWaitLoop();
}

// Polls until a key is reported. Where a pass found nothing, its jump back
// sleeps until a key or an event could be there, which a pass without
// pause would find no sooner.
void TitleSequence::keyWaitLoop() {
  auto& s = tickPhaseRoutine_;
  bool noKeystrokeYet = true;
  while (noKeystrokeYet) {
    s([&] { v_.KeyText = keyPoll_(); });
    // KeyPoll answers with the empty string, the EmptyLine, while no keystroke waits.
    s([&] { noKeystrokeYet = v_.KeyText.empty(); });
    if (noKeystrokeYet) s([&] { keyPoll_.waitForKeyOrEvent(); });
  }
  s([&] { lifetime_.endProgram(); });
}

// The credit rows are printed from column 71, where they do not fit: the
// line-fit rule moves each one to column 1 of the row below.
void TitleSequence::tickHandler() {
  auto& s = tickHandlerRoutine_;
  s([&] { v_.CreditColour = v_.CreditColour + 1; });
  s([&] { v_.TickCount = v_.TickCount + 1; });
  s.ifThen([&] { return v_.CreditColour < 9; }, [&] { v_.CreditColour = 9; });
  s.ifThen([&] { return v_.TickCount > 25; }, [&] { lifetime_.endProgram(); });
  s.ifThen([&] { return v_.CreditColour > 15; }, [&] { v_.CreditColour = 1; });
  s([&] { screen_.setColours(toInteger(v_.CreditColour), 0); });
  s([&] { screen_.placeCursor(18, toInteger(v_.SweepColumn)); });
  s([&] { screen_.printLine(v_.CreditRow1); });
  s([&] { screen_.placeCursor(19, toInteger(v_.SweepColumn)); });
  s([&] { screen_.printLine(v_.CreditRow2); });
  s([&] { screen_.placeCursor(20, toInteger(v_.SweepColumn)); });
  s([&] { screen_.printLine(v_.CreditRow3); });
  s([&] { v_.BarPhase = v_.BarPhase + 1; });
  s.ifThen([&] { return v_.BarPhase > 3; }, [&] { v_.BarPhase = 1; });
  s([&] { screen_.setColours(toInteger(v_.BarColour), 0); });
  s([&] { screen_.placeCursor(22, 1); });
  s([&] { screen_.printLine(art_.ShadeBar); });
  s([&] { screen_.placeCursor(1, 1); });
  s([&] { screen_.printLine(art_.ShadeBar); });
  // The colour for the next run: 13 on every third run, from the second on.
  s.ifThen([&] { return v_.BarPhase == 2; }, [&] { v_.BarColour = 5; });
  s.ifThen([&] { return v_.BarPhase == 1; }, [&] { v_.BarColour = 13; });
}

}  // namespace vesk3
