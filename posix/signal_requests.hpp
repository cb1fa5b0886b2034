#pragma once

#include "events/outside_requests.hpp"
#include "posix/terminal.hpp"
#include "posix/terminal_display.hpp"

namespace vesk3 {

// The signals' requests, served in normal code: an ending signal ends the
// program through its one way out (the process then ends by that signal);
// a stop hands the terminal back, stops, and at the resume takes it over
// again and repaints, once the program is in the foreground.
class SignalRequests : public OutsideRequests {
 public:
  SignalRequests(Terminal& terminal, TerminalDisplay& display) : terminal_(terminal), display_(display) {}

  bool endRequested() const override;
  void stopIfRequested() override;

 private:
  Terminal& terminal_;
  TerminalDisplay& display_;
};

}  // namespace vesk3
