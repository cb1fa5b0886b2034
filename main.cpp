// vesk3: the animated title screen. Builds the platform's objects, wires the
// layers together once, and runs the program.

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "events/key_poll.hpp"
#include "events/program_lifetime.hpp"
#include "events/timer_trap.hpp"
#include "platform/signals.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal.hpp"
#include "platform/terminal_display.hpp"
#include "platform/terminal_keyboard.hpp"
#include "platform/tick_thread.hpp"
#include "platform/wakeup_pipe.hpp"
#include "screen/text_screen.hpp"
#include "title/title_sequence.hpp"

namespace {

void tellStandardError(const std::string& what) {
  const std::string line = "vesk3: " + what + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

int runTitle() {
  using namespace vesk3;
  Terminal terminal;
  WakeupPipe wakeup;
  signals::install(wakeup.writeFd());

  const ColourEnvironment colours{std::getenv("COLORTERM"), std::getenv("STY"), std::getenv("TMUX")};
  TerminalDisplay display(terminal, colourModeOf(colours));
  TerminalKeyboard keyboard(terminal, wakeup, [&display] { display.repaintIfRequested(); });
  ProcessStandardOutput standardOutput(terminal);
  ProcessStandardInput standardInput(terminal);
  TickThread ticks([&wakeup] { wakeup.wake(); });

  EventCheck events;
  TimerTrap timer(events, ticks);
  TextScreen screen(display, standardOutput);
  ProgramLifetime lifetime({screen, timer, keyboard, standardInput, standardOutput, terminal});
  KeyPoll keyPoll(keyboard, standardInput, events, lifetime);
  TitleSequence title({screen, events, timer, keyPoll, lifetime});

  const ProgramResult result = lifetime.run(title);
  if (!result.failure.empty()) tellStandardError(result.failure);
  return result.exitStatus;
}

}  // namespace

int main() {
  try {
    return runTitle();
  } catch (const std::exception& broken) {
    // Only a broken invariant gets here; the destructors have put the terminal back.
    tellStandardError(broken.what());
    return 70;
  }
}
