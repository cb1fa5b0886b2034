// The POSIX layer's side of the program's entry: the terminal, the signal
// handlers, the one wait and the standard streams, wired once for a run.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/colour_mode.hpp"
#include "codec/invocation.hpp"
#include "core/platform_failure.hpp"
#include "platform/platform.hpp"
#include "platform/tick_timer.hpp"
#include "posix/clock.hpp"
#include "posix/signal_requests.hpp"
#include "posix/signals.hpp"
#include "posix/standard_streams.hpp"
#include "posix/terminal.hpp"
#include "posix/terminal_display.hpp"
#include "posix/terminal_keyboard.hpp"
#include "posix/terminal_wait.hpp"
#include "posix/wakeup_pipe.hpp"
#include "posix/write_fully.hpp"

namespace vesk3::os {

std::string writeToStandardStream(StandardStream stream, std::string_view text) {
  const int fd = stream == StandardStream::Error ? STDERR_FILENO : STDOUT_FILENO;
  const WriteOutcome outcome = writeAsMuchAsTaken(fd, text);
  return outcome.error == 0 ? std::string{} : std::strerror(outcome.error);
}

namespace {

ProgramResult runOnTerminal(Program program) {
  const MonotonicClock clock;
  Terminal terminal(clock);
  // Opening the terminal writes nothing to it, so a refusal here leaves it as it was.
  if (terminal.isPresent() && !canPlaceCursor(std::getenv("TERM"))) {
    return {exitStatusRefused, std::string(dumbTerminalComplaint)};
  }
  WakeupPipe wakeup;
  const signals::Installation handlers = signals::install(wakeup.writeFd());

  const ColourEnvironment colours{std::getenv("COLORTERM"), std::getenv("STY"), std::getenv("TMUX"),
                                  std::getenv("NO_COLOR")};
  TerminalDisplay display(terminal, clock, colourModeOf(colours));
  TerminalWait wait(clock, terminal, wakeup);
  TerminalKeyboard keyboard(terminal, clock, keyTableVariantOf(std::getenv("TERM")));
  SignalRequests requests(terminal, display);
  TickTimer ticks(clock);
  // The one wait ends at the earliest of their deadlines.
  wait.endAtDeadlineOf(ticks);
  wait.endAtDeadlineOf(keyboard);
  wait.endAtDeadlineOf(display);
  ProcessStandardOutput standardOutput(terminal, clock);
  wait.sendOn(standardOutput);
  ProcessStandardInput standardInput(terminal);
  if (standardInput.isConsole()) keyboard.askForUnambiguousKeys();
  if (!standardInput.isConsole()) wait.readStandardInputInstead();

  ProgramResult result = program({display, keyboard, ticks, wait, standardInput, standardOutput, terminal, requests});
  try {
    // Only now: standard output keeps what its reader has not taken yet.
    standardOutput.finish(wakeup);
  } catch (const PlatformFailure& failure) {
    if (result.failure.empty()) result = {1, failure.what()};
  }
  return result;
}

}  // namespace

// An ending signal ends the process by that signal once everything of the
// run, the terminal first, has been put back.
ProgramResult runOnConsole(Program program) {
  const ProgramResult result = runOnTerminal(program);
  if (const int signal = signals::endingSignal(); signal != 0) signals::endBy(signal);
  return result;
}

}  // namespace vesk3::os
