// The Windows layer's side of the program's entry: the console, its control
// handler, the one wait and the standard streams, wired once for a run.

#include <cstdlib>
#include <string>

#include "codec/invocation.hpp"
#include "platform/platform.hpp"
#include "platform/tick_timer.hpp"
#include "windows/console.hpp"
#include "windows/console_display.hpp"
#include "windows/console_keyboard.hpp"
#include "windows/console_wait.hpp"
#include "windows/control_handler.hpp"
#include "windows/handle.hpp"
#include "windows/standard_streams.hpp"
#include "windows/system_error.hpp"

namespace vesk3::os {
namespace {

// A program started by a service or a windowed program has no console to draw on.
constexpr std::string_view noConsoleComplaint = "there is no console to show the title on";

// The console's control events are served by its handler as they come
// (Ctrl-C and Break as keys, a close by ending at once): nothing waits for
// the program's checks.
class NoOutsideRequests : public OutsideRequests {
 public:
  bool endRequested() const override { return false; }
  void stopIfRequested() override {}
};

HANDLE standardHandleOf(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

}  // namespace

std::string writeToStandardStream(StandardStream stream, std::string_view text) {
  const HANDLE handle = standardHandleOf(stream);
  if (!isUsable(handle)) return "the process has none";
  const DWORD error = writeAll(handle, text);
  return error == ERROR_SUCCESS ? std::string{} : systemMessage(error);
}

ProgramResult runOnConsole(Program program) {
  const MonotonicClock clock;
  Console console;
  if (!console.isPresent()) return {exitStatusRefused, std::string(noConsoleComplaint)};
  const OwnedHandle wakeup(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!wakeup.isValid()) throw systemFailure("make the wake-up event");
  const control_handler::Installation handler(console, wakeup.get());

  // The console's cells take the PC's colours as they are; NO_COLOR asks for none.
  const char* noColour = std::getenv("NO_COLOR");
  ConsoleDisplay display(console, clock, noColour == nullptr || *noColour == '\0');
  ConsoleWait wait(clock, console, wakeup.get());
  ConsoleKeyboard keyboard(console, display);
  TickTimer ticks(clock);
  // The one wait ends at the earliest of their deadlines.
  wait.endAtDeadlineOf(ticks);
  wait.endAtDeadlineOf(display);
  ProcessStandardOutput standardOutput(console);
  ProcessStandardInput standardInput;
  NoOutsideRequests requests;
  return program({display, keyboard, ticks, wait, standardInput, standardOutput, console, requests});
}

}  // namespace vesk3::os
