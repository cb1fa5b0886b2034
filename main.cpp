// vesk3: the animated title screen. Builds the platform's objects, wires the
// layers together once, and runs the program.

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>

#include "core/platform_failure.hpp"
#include "core/run_time_error.hpp"
#include "events/key_poll.hpp"
#include "events/program_lifetime.hpp"
#include "events/timer_trap.hpp"
#include "codec/colour_mode.hpp"
#include "codec/invocation.hpp"
#include "posix/activity_wait.hpp"
#include "posix/clock.hpp"
#include "posix/signals.hpp"
#include "posix/standard_streams.hpp"
#include "posix/terminal.hpp"
#include "posix/terminal_display.hpp"
#include "posix/terminal_keyboard.hpp"
#include "posix/tick_timer.hpp"
#include "posix/wakeup_pipe.hpp"
#include "posix/write_fully.hpp"
#include "screen/text_screen.hpp"
#include "title/title_sequence.hpp"

namespace {

void tellStandardError(const std::string& what) {
  vesk3::writeAsMuchAsTaken(STDERR_FILENO, "vesk3: " + what + "\n");
}

// A help that cannot be written (`vesk3 --help > /dev/full`) is a failure too.
int answer(const vesk3::Invocation& invocation) {
  const vesk3::Answer answer = vesk3::answerTo(invocation, VESK3_VERSION);
  const int fd = answer.toStandardError ? STDERR_FILENO : STDOUT_FILENO;
  const vesk3::WriteOutcome outcome = vesk3::writeAsMuchAsTaken(fd, answer.text);
  if (outcome.error != 0 && !answer.toStandardError) {
    tellStandardError(std::string("write to standard output: ") + std::strerror(outcome.error));
    return vesk3::exitStatusRefused;
  }
  return answer.exitStatus;
}

int runTitle() {
  using namespace vesk3;
  const MonotonicClock clock;
  Terminal terminal(clock);
  // Opening the terminal writes nothing to it, so a refusal here leaves it as it was.
  if (terminal.isPresent() && !canPlaceCursor(std::getenv("TERM"))) {
    tellStandardError(std::string(dumbTerminalComplaint));
    return exitStatusRefused;
  }
  WakeupPipe wakeup;
  const signals::Installation handlers = signals::install(wakeup.writeFd());

  const ColourEnvironment colours{std::getenv("COLORTERM"), std::getenv("STY"), std::getenv("TMUX"),
                                  std::getenv("NO_COLOR")};
  TerminalDisplay display(terminal, clock, colourModeOf(colours));
  ActivityWait wait(clock, terminal, wakeup);
  TerminalKeyboard keyboard(terminal, clock, wait);
  TickTimer ticks(clock);
  // The one wait ends at the earliest of their deadlines.
  wait.endAtDeadlineOf(ticks);
  wait.endAtDeadlineOf(keyboard);
  wait.endAtDeadlineOf(display);
  ProcessStandardOutput standardOutput(terminal, clock);
  wait.sendOn(standardOutput);
  ProcessStandardInput standardInput(terminal);
  if (standardInput.isConsole()) keyboard.askForUnambiguousKeys();

  EventCheck events;
  TimerTrap timer(events, ticks);
  TextScreen screen(display, standardOutput);
  ProgramLifetime lifetime({screen, timer, keyboard, standardInput, standardOutput, terminal});
  KeyPoll keyPoll(keyboard, standardInput, events, lifetime);
  TitleSequence title({screen, events, timer, keyPoll, lifetime});

  ProgramResult result = lifetime.run(title);
  try {
    // Only now: standard output keeps what its reader has not taken yet.
    standardOutput.finish();
  } catch (const PlatformFailure& failure) {
    if (result.failure.empty()) result = {1, failure.what()};
  }
  if (!result.failure.empty()) tellStandardError(result.failure);
  return result.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const* arguments = argv;
  const std::size_t count = argc > 0 ? static_cast<std::size_t>(argc) - 1 : 0;
  const vesk3::Invocation invocation = vesk3::readArguments({arguments + (argc > 0 ? 1 : 0), count});
  if (invocation.request != vesk3::Request::RunTitle) return answer(invocation);
  try {
    return runTitle();
  } catch (const std::exception& broken) {
    // Only a broken invariant gets here; the destructors have put the terminal back.
    tellStandardError(broken.what());
  } catch (const vesk3::RunTimeError& error) {
    // A run-time error raised outside any statement has no report to go to.
    tellStandardError("run-time error " + std::to_string(error.number) + " outside the script");
  } catch (...) {
    tellStandardError("stopped by an unexpected failure");
  }
  return vesk3::exitStatusBroken;
}
