#pragma once

#include <string>
#include <string_view>

#include "core/standard_input.hpp"
#include "core/standard_output.hpp"
#include "events/activity_wait.hpp"
#include "events/console_mode.hpp"
#include "events/keyboard.hpp"
#include "events/outside_requests.hpp"
#include "events/program_lifetime.hpp"
#include "events/tick_source.hpp"
#include "screen/display.hpp"

namespace vesk3 {

// The services an operating-system layer builds on its console for one run.
struct Platform {
  Display& display;
  Keyboard& keyboard;
  TickSource& ticks;
  ActivityWait& wait;
  StandardInput& standardInput;
  StandardOutput& standardOutput;
  ConsoleMode& console;
  OutsideRequests& requests;
};

// What runs on them: the title, or a test's program.
using Program = ProgramResult (*)(const Platform& platform);

// What each operating-system layer (posix/, windows/) gives the program's
// entry; the one layer built is the one linked.
namespace os {

enum class StandardStream { Output, Error };

// Writes all of `text` to the stream; empty when it did, otherwise what failed.
std::string writeToStandardStream(StandardStream stream, std::string_view text);

// Builds the platform's objects on the console, runs `program` on them and
// puts the console back as it was found; the exit status, and what failed
// for standard error.
ProgramResult runOnConsole(Program program);

}  // namespace os
}  // namespace vesk3
