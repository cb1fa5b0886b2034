#pragma once

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "events/activity_wait.hpp"
#include "platform/wait_deadline.hpp"
#include "posix/clock.hpp"
#include "posix/standard_streams.hpp"
#include "posix/terminal.hpp"
#include "posix/wakeup_pipe.hpp"

namespace vesk3 {

// The program's one wait: poll() on the input the program reads (the
// terminal's keys, or a redirected standard input), on room for the output
// that waits, on the pipe the signal handlers write to, and until the
// earliest deadline. A wait that nothing ends costs no processor
// time, and a tick is never early and at most a millisecond late.
class TerminalWait : public ActivityWait {
 public:
  TerminalWait(const MonotonicClock& clock, Terminal& terminal, const WakeupPipe& wakeup);
  TerminalWait(const TerminalWait&) = delete;
  TerminalWait& operator=(const TerminalWait&) = delete;

  // The program start names every deadline the wait must keep.
  void endAtDeadlineOf(WaitDeadline& source) { deadlines_.push_back(&source); }
  // Output kept for standard output goes on here too, as it takes it.
  void sendOn(ProcessStandardOutput& standardOutput) { standardOutput_ = &standardOutput; }
  // With standard input redirected its bytes end the wait, not the
  // terminal's keys, which are not read then and would end every wait.
  void readStandardInputInstead() { inputFd_ = STDIN_FILENO; }

  // Returns when the terminal has input, a signal has come, output the
  // terminal had not taken has gone on, or a deadline has come; may return
  // early. Output that waits is sent on here as the terminal takes it.
  void waitForActivity() override;

 private:
  std::int64_t earliestDeadline() const;

  const MonotonicClock& clock_;
  Terminal& terminal_;
  const WakeupPipe& wakeup_;
  ProcessStandardOutput* standardOutput_ = nullptr;
  int inputFd_;
  std::vector<WaitDeadline*> deadlines_;
};

}  // namespace vesk3
