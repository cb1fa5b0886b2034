#pragma once

#include "windows/console.hpp"

namespace vesk3::control_handler {

// The console's control events while the title runs. Closing the window
// (and a logoff or shutdown) ends the program, with the console put back
// first. The break key, like Ctrl-C, interrupts nothing while break
// checking is off: it leaves only a keystroke of two zero codes. A Ctrl-C
// that comes as an event rather than as a key (a console that sends it so
// whatever the input mode) is the keystroke Ctrl-C.
//
// The handler stays until the process ends: after the run, Ctrl-C and the
// break key are nothing, and closing the window ends the process at once.
class Installation {
 public:
  // `wakeup` is set to end the program's wait when a keystroke came so.
  Installation(Console& console, HANDLE wakeup);
  // Parts the console and the event from the handler, waiting for any handler using them.
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
};

// The keystroke a control event left, taken once: Ctrl-C, the break key, or none.
enum class EventKey { None, ControlC, Break };
EventKey takeEventKey();

}  // namespace vesk3::control_handler
