#include "title/title_sequence.hpp"

namespace vesk3 {

// Statements 1 to 3; the key wait loop goes on from 4.
void TitleSequence::tickPhase() {
  auto& s = tickPhaseRoutine_;
  s(1, [&] { v_.BarColour = 5; });
  s(2, [&] { timer_.switchOn(); });
  s(3, [&] { timer_.arm(1, [this] { tickHandler(); }); });
  keyWaitLoop();
}

// Polls until a key is reported. Where a pass found nothing, its jump back
// sleeps until a key or an event could be there, which a pass without
// pause would find no sooner.
void TitleSequence::keyWaitLoop() {
  auto& s = tickPhaseRoutine_;
  bool noKeystrokeYet = true;
  while (noKeystrokeYet) {
    s(4, [&] { v_.KeyText = keyPoll_(); });
    // KeyPoll answers with the empty string, the EmptyLine, while no keystroke waits.
    s(5, [&] { noKeystrokeYet = v_.KeyText.empty(); });
    if (noKeystrokeYet) s(6, [&] { keyPoll_.waitForKeyOrEvent(); });
  }
  s(7, [&] { lifetime_.endProgram(); });
}

// The credit rows are printed from column 71, where they do not fit: the
// line-fit rule moves each one to column 1 of the row below.
void TitleSequence::tickHandler() {
  auto& s = tickHandlerRoutine_;
  s(1, [&] { v_.CreditColour = v_.CreditColour + 1; });
  s(2, [&] { v_.TickCount = v_.TickCount + 1; });
  s.ifThen(
      3, [&] { return v_.CreditColour < 9; }, [&] { v_.CreditColour = 9; });
  s.ifThen(
      4, [&] { return v_.TickCount > 25; }, [&] { lifetime_.endProgram(); });
  s.ifThen(
      5, [&] { return v_.CreditColour > 15; }, [&] { v_.CreditColour = 1; });
  s(6, [&] { screen_.setColours(toInteger(v_.CreditColour), 0); });
  s(7, [&] { screen_.placeCursor(18, toInteger(v_.SweepColumn)); });
  s(8, [&] { screen_.printLine(v_.CreditRow1); });
  s(9, [&] { screen_.placeCursor(19, toInteger(v_.SweepColumn)); });
  s(10, [&] { screen_.printLine(v_.CreditRow2); });
  s(11, [&] { screen_.placeCursor(20, toInteger(v_.SweepColumn)); });
  s(12, [&] { screen_.printLine(v_.CreditRow3); });
  s(13, [&] { v_.BarPhase = v_.BarPhase + 1; });
  s.ifThen(
      14, [&] { return v_.BarPhase > 3; }, [&] { v_.BarPhase = 1; });
  s(15, [&] { screen_.setColours(toInteger(v_.BarColour), 0); });
  s(16, [&] { screen_.placeCursor(22, 1); });
  s(17, [&] { screen_.printLine(art_.ShadeBar); });
  s(18, [&] { screen_.placeCursor(1, 1); });
  s(19, [&] { screen_.printLine(art_.ShadeBar); });
  // The colour for the next run: 13 on every third run, from the second on.
  s.ifThen(
      20, [&] { return v_.BarPhase == 2; }, [&] { v_.BarColour = 5; });
  s.ifThen(
      21, [&] { return v_.BarPhase == 1; }, [&] { v_.BarColour = 13; });
}

}  // namespace vesk3
