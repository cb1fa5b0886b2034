/*
 * Takes a fake program from its start to each way it can end: a normal end, an end asked for from
 * outside, a run-time error, and a failed write. An ending leaves the script from within, so later
 * statements do not run; the display is then closed and the console put back once. The script's
 * outcome comes back as a ProgramResult, whose exit status is 0 even after a reported run-time
 * error and 1 when the platform itself failed. The fakes record what happened in counters and
 * flags, which the tests read mostly after the run.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <new>
#include <string>

#include "fakes/program.hpp"
#include "title/routine.hpp"

namespace vesk3 {
namespace {

// The whole output for error 5 raised at {1, 0x2A}: both halves of the address are printed as four
// upper-case hexadecimal digits. The spaces after the module's name are part of the comparison.
const std::string report5 = "\r\nIllegal function call in module VESK3    at address 0001:002A\r\n";
// Has no line end of its own; the tests that expect the prompt add "\r\n", which is written once
// the wait is over.
const std::string prompt = "\r\nHit any key to return to system";

TEST(ProgramStart, PreparesTheConsoleScreenAndVariablesBeforeTheScript) {
  fakes::Program program;
  // Only the input is redirected, so the two stream checks below must give different answers and
  // cannot pass by reading the same flag.
  program.input.console = false;
  // Passed straight to lifetime.run so that the script object stays at hand and its count of
  // resets can be read afterwards.
  fakes::ScriptOf script{[&] {
    EXPECT_TRUE(program.console.breakOff);
    EXPECT_FALSE(program.lifetime.inputIsConsole());
    EXPECT_TRUE(program.lifetime.outputIsConsole());
    EXPECT_TRUE(program.lifetime.enhancedKeyboard());
    EXPECT_EQ(program.timer.state(), TrapState::Off);
    // Colour 7 on background 0, before any statement has chosen colours.
    EXPECT_EQ(program.screen.colours().attributeByte(), 0x07);
  }};
  const ProgramResult result = program.lifetime.run(script);
  EXPECT_EQ(script.resets, 1);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(EndProgram, StopsTheTimerClosesTheScreenAndPutsTheConsoleBack) {
  fakes::Program program;
  int handlerRuns = 0;
  const ProgramResult result = program.runScript([&] {
    program.screen.clear();
    program.timer.switchOn();
    program.timer.arm(1, [&] { ++handlerRuns; });
    program.ticks.tick(18);  // due, but the end comes first
    program.lifetime.endProgram();
  });
  // Gives the handler that fell due before the end a last chance to run; the count stays 0 only if
  // the end has also dropped the pending event.
  program.events.run();
  EXPECT_EQ(handlerRuns, 0);
  EXPECT_EQ(program.ticks.detaches, 1);
  EXPECT_TRUE(program.display.closed);
  EXPECT_TRUE(program.display.cursorShown);
  EXPECT_EQ(program.console.restores, 1);
  EXPECT_TRUE(program.output.bytes.empty());
  EXPECT_EQ(result.exitStatus, 0);
}

// Keystrokes nobody took stay where they are: the end reads no more keys.
TEST(EndProgram, LeavesKeystrokesNobodyTookWaiting) {
  fakes::Program program;
  program.keyboard.waiting = {{'b', 48}, {'c', 46}};
  program.runScript([&] { program.lifetime.endProgram(); });
  // Both keystrokes, in their order. The prompt after a run-time error differs: it discards what
  // was typed before it.
  EXPECT_EQ(program.keyboard.waiting, (std::deque<Keystroke>{{'b', 48}, {'c', 46}}));
  EXPECT_EQ(program.console.restores, 1);
}

TEST(EndProgram, RunningPastTheLastStatementEndsNormally) {
  fakes::Program program;
  // With no endProgram call, the return of the body must itself close the screen and give status
  // 0.
  const ProgramResult result = program.runScript([] {});
  EXPECT_TRUE(program.display.closed);
  EXPECT_EQ(result.exitStatus, 0);
}

// An end asked for from outside takes the one way out at the next check:
// no statement after it runs, the timer stops, the screen closes and the
// console goes back, with no handler run on the way.
TEST(OutsideRequests, AnEndAskedForEndsTheProgramAtTheNextCheck) {
  fakes::Program program;
  int statementsAfter = 0;
  int handlerRuns = 0;
  const ProgramResult result = program.runScript([&] {
    program.screen.clear();
    program.timer.switchOn();
    program.timer.arm(1, [&] { ++handlerRuns; });
    program.ticks.tick(18);
    program.requests.end = true;
    // Both the due handler and the request are pending here; the request must win, so this call
    // neither runs the handler nor returns.
    program.events.run();
    ++statementsAfter;
  });
  EXPECT_EQ(statementsAfter, 0);
  EXPECT_EQ(handlerRuns, 0);
  EXPECT_EQ(program.ticks.detaches, 1);
  EXPECT_TRUE(program.display.closed);
  EXPECT_EQ(program.console.restores, 1);
  EXPECT_EQ(result.exitStatus, 0);
}

// The waits that are no check of their own serve the requests too: the
// wait for redirected input, and the prompt's wait for a key.
TEST(OutsideRequests, EveryWaitEndsWhenAnEndIsAskedFor) {
  {
    fakes::Program program;
    program.input.console = false;
    program.input.bytes = "a";
    // Far more silent looks than the test needs, so that the request, and not an arriving byte, is
    // what ends the wait.
    program.input.silentLooks = 1'000'000;
    // Asks for the end during the third sleep; the poll must notice it on waking, with no fourth
    // sleep and no read.
    program.wait.onWait = [&] { program.requests.end = program.wait.waits == 3; };
    program.runScript([&] {
      program.keyPoll();
      ADD_FAILURE() << "the poll must not return";
    });
    EXPECT_EQ(program.input.reads, 0);
    EXPECT_EQ(program.wait.waits, 3);
    EXPECT_EQ(program.console.restores, 1);
  }
  {
    fakes::Program program;
    // No key ever arrives, so the request alone releases the prompt. The line after the prompt is
    // still written and the status stays 0.
    program.wait.onWait = [&] { program.requests.end = true; };
    const ProgramResult result = program.runScript([&] { program.lifetime.raiseError(5, {1, 0x2A}); });
    EXPECT_EQ(program.output.bytes, report5 + prompt + "\r\n");
    EXPECT_EQ(program.wait.waits, 1);
    EXPECT_EQ(program.console.restores, 1);
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// A stop is served at the check and the script goes on after the resume;
// one asked for while the program ends is left alone.
TEST(OutsideRequests, AStopIsServedAtTheCheckAndTheRunGoesOn) {
  fakes::Program program;
  int statementsAfter = 0;
  program.runScript([&] {
    program.requests.stopsAsked = 1;
    program.events.run();
    ++statementsAfter;
    // A second check with no new request: the stop already served must not be served again.
    program.events.run();
  });
  EXPECT_EQ(program.requests.stopsServed, 1);
  EXPECT_EQ(statementsAfter, 1);
  // The run is over by now, so this new request must leave the served count at 1.
  program.requests.stopsAsked = 2;
  program.lifetime.actOnOutsideRequests();
  EXPECT_EQ(program.requests.stopsServed, 1);
}

TEST(RaiseError, AtTheConsoleReportsPromptsAndWaitsForAKey) {
  fakes::Program program;
  program.keyboard.waiting = {{'a', 30}, {'b', 48}};  // typed before: discarded
  int framesAtWait = 0;
  program.wait.onWait = [&] {
    framesAtWait = program.display.frames;
    // The key that answers the prompt arrives only during the sleep. Had 'a' or 'b' been taken as
    // the answer, there would have been no wait at all; the empty queue at the end shows that the
    // space was consumed as well.
    program.keyboard.waiting.push_back({' ', 57});
  };
  const ProgramResult result = program.runScript([&] { program.lifetime.raiseError(5, {1, 0x2A}); });
  EXPECT_EQ(framesAtWait, 1) << "the screen is shown before the prompt's wait";
  EXPECT_EQ(program.output.bytes, report5 + prompt + "\r\n");
  EXPECT_TRUE(program.display.consoleTextBegun);
  EXPECT_EQ(program.console.pauses, 1);
  EXPECT_EQ(program.wait.waits, 1);
  EXPECT_TRUE(program.keyboard.waiting.empty());
  EXPECT_TRUE(program.display.closed);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(RaiseError, ReportWithoutPromptUnlessBothStreamsAreTheConsole) {
  for (bool inputConsole : {false, true}) {
    fakes::Program program;
    program.input.console = inputConsole;
    // The opposite of the input, so each pass has exactly one stream at the console. The prompt
    // needs both: one to show it and one to answer it.
    program.output.console = !inputConsole;
    const ProgramResult result = program.runScript([&] { program.lifetime.raiseError(5, {1, 0x2A}); });
    EXPECT_EQ(program.output.bytes, report5);
    EXPECT_EQ(program.console.pauses, 0);
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST(RaiseError, MessagesByNumber) {
  struct Case {
    std::uint16_t number;
    std::string line;
  };
  // Numbers 5 and 14 have messages of their own, while 6 falls back to the unprintable one. The
  // address {3, 0xFFFF} shows the padding of a small number beside a full one.
  for (const Case& c : {Case{5, "Illegal function call in module VESK3    at address 0003:FFFF"},
                        Case{14, "Out of string space in module VESK3    at address 0003:FFFF"},
                        Case{6, "Unprintable error in module VESK3    at address 0003:FFFF"}}) {
    fakes::Program program;
    // Redirected output gets no prompt, so the report is all that is written.
    program.output.console = false;
    program.runScript([&] { program.lifetime.raiseError(c.number, {3, 0xFFFF}); });
    EXPECT_EQ(program.output.bytes, "\r\n" + c.line + "\r\n");
  }
}

// A statement that fails is reported at its routine's number and its own,
// whatever kind of statement it is and wherever it is written.
TEST(RaiseError, AStatementReportsItsRoutineAndItsOwnNumber) {
  // The routine's number, 7 in every case, fills the first half of the address and the statement's
  // number the second. Memory running out, thrown as std::bad_alloc, is reported as "Out of string
  // space" at the statement that threw it.
  struct Case {
    const char* statement;
    std::function<void(Routine&, fakes::Program&)> script;
    std::string line;
  };
  // Row 0 is refused, which surfaces as "Illegal function call".
  const auto badPlacement = [](fakes::Program& program) { program.screen.placeCursor(0, 1); };
  const Case cases[] = {
      {"a plain statement",
       [&](Routine& s, fakes::Program& p) {
         // Succeeds first, so that a number left over from an earlier statement would show up as
         // 0001 in place of 002A.
         s(1, [] {});
         s(0x2A, [&] { badPlacement(p); });
       },
       "Illegal function call in module VESK3    at address 0007:002A"},
      {"a test",
       [&](Routine& s, fakes::Program& p) {
         s.ifThen(
             3,
             [&] {
               badPlacement(p);
               return true;
             },
             [] {});
       },
       "Illegal function call in module VESK3    at address 0007:0003"},
      {"the action of a test that holds",
       [&](Routine& s, fakes::Program& p) {
         // The action has no number of its own and reports that of its test.
         s.ifThen(
             4, [] { return true; }, [&] { badPlacement(p); });
       },
       "Illegal function call in module VESK3    at address 0007:0004"},
      {"a statement of a loop's body, on its second pass",
       [&](Routine& s, fakes::Program& p) {
         Single counter = 0;
         s.forLoop(5, counter, 1, 3, [&] {
           s(6, [&] {
             // The first pass goes through with counter 1 and the second fails. The report must
             // name the inner statement, 6, and not the loop around it, 5.
             if (counter == 2) badPlacement(p);
           });
         });
       },
       "Illegal function call in module VESK3    at address 0007:0006"},
      {"a statement that runs out of memory",
       [](Routine& s, fakes::Program&) { s(0xFFFF, [] { throw std::bad_alloc{}; }); },
       "Out of string space in module VESK3    at address 0007:FFFF"},
  };
  for (const Case& c : cases) {
    fakes::Program program;
    program.output.console = false;
    bool ranOn = false;
    program.runScript([&] {
      Routine s{program.events, program.lifetime, 7};
      c.script(s, program);
      // Reached only if the error let the script continue, which it must not do.
      ranOn = true;
    });
    EXPECT_EQ(program.output.bytes, "\r\n" + c.line + "\r\n") << c.statement;
    EXPECT_FALSE(ranOn) << c.statement;
  }
}

TEST(PlatformFailure, AFailedWriteEndsCleanlyWithAFailingStatus) {
  fakes::Program program;
  // Sends the printed line to standard output, where the fake's failure can strike it.
  program.output.console = false;
  program.output.failing = true;
  bool ranOn = false;
  const ProgramResult result = program.runScript([&] {
    program.screen.open();
    program.screen.printLine("lost");
    ranOn = true;
  });
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.failure, "write to standard output: No space left on device");
  EXPECT_TRUE(program.display.closed);
  EXPECT_EQ(program.console.restores, 1);
}

TEST(PlatformFailure, AFailedReportIsNotSuccessEither) {
  fakes::Program program;
  program.output.console = false;
  program.output.failing = true;
  // A run-time error normally gives status 0; here its report cannot be written, and that failure
  // decides the status.
  const ProgramResult result = program.runScript([&] { program.lifetime.raiseError(5, {1, 1}); });
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(program.console.restores, 1);
}

// Where the display can tell whether its cursor was shown at the start,
// every way out leaves it so, drawn on or not.
TEST(EveryWayOut, LeavesTheCursorShownOrHiddenAsTheDisplayFoundIt) {
  // prepare runs before the script and sets up the fakes; script runs inside runScript and takes
  // the way out.
  struct Way {
    const char* name;
    std::function<void(fakes::Program&)> prepare;
    std::function<void(fakes::Program&)> script;
  };
  const auto drawThen = [](std::function<void(fakes::Program&)> end) {
    // Holds its own copy of end, since the returned closure outlives the call that made it.
    return [end](fakes::Program& p) {
      p.screen.clear();
      p.screen.printLine("drawn");
      end(p);
    };
  };
  const auto nothing = [](fakes::Program&) {};
  const Way ways[] = {
      {"the program's end, before drawing", nothing, [](fakes::Program& p) { p.lifetime.endProgram(); }},
      {"the program's end", nothing, drawThen([](fakes::Program& p) { p.lifetime.endProgram(); })},
      {"past the last statement", nothing, drawThen(nothing)},
      {"a run-time error and its prompt",
       [](fakes::Program& p) { p.wait.onWait = [&p] {
                                 // Answers the prompt, so that this way out goes through the wait
                                 // for a key.
                                 p.keyboard.waiting.push_back({' ', 57});
                               }; },
       drawThen([](fakes::Program& p) {
         p.lifetime.raiseError(5, {1, 0x2A});
       })},
      {"a run-time error, output redirected", [](fakes::Program& p) { p.output.console = false; },
       drawThen([](fakes::Program& p) {
         p.lifetime.raiseError(5, {1, 0x2A});
       })},
      {"a failed write",
       [](fakes::Program& p) {
         p.output.console = false;
         // The failure strikes while drawThen prints, so the empty end that follows is not
         // reached.
         p.output.failing = true;
       },
       drawThen(nothing)},
  };
  for (const Way& way : ways) {
    for (bool shownAtStart : {true, false}) {
      fakes::Program program;
      // Set before anything runs, as this is the state the display is taken to have been found in.
      program.display.startState.cursorShown = shownAtStart;
      way.prepare(program);
      program.runScript([&] { way.script(program); });
      EXPECT_TRUE(program.display.closed) << way.name;
      // With false at the start the cursor must end hidden, even after the prompt or a failed
      // write.
      EXPECT_EQ(program.display.cursorShown, shownAtStart) << way.name;
    }
  }
}

}  // namespace
}  // namespace vesk3
