#include "posix/terminal_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "posix/system_error.hpp"

namespace vesk3 {

TerminalWait::TerminalWait(const MonotonicClock& clock, Terminal& terminal, const WakeupPipe& wakeup)
    : clock_(clock), terminal_(terminal), wakeup_(wakeup), inputFd_(terminal.fd()) {}

std::int64_t TerminalWait::earliestDeadline() const {
  std::int64_t earliest = never;
  for (WaitDeadline* source : deadlines_) earliest = std::min(earliest, source->deadlineNs());
  return earliest;
}

void TerminalWait::waitForActivity() {
  const std::int64_t deadline = earliestDeadline();
  const bool keysRead = inputFd_ == terminal_.fd();
  const short terminalEvents = static_cast<short>((keysRead ? POLLIN : 0) | (terminal_.outputPending() ? POLLOUT : 0));
  const int standardOutputFd = standardOutput_ != nullptr ? standardOutput_->pendingFd() : -1;
  // Without a terminal, with nothing to watch on it, or with nothing kept
  // for standard output, the descriptor is -1, which poll() passes over.
  pollfd watched[4] = {{wakeup_.readFd(), POLLIN, 0},
                       {terminalEvents != 0 ? terminal_.fd() : -1, terminalEvents, 0},
                       {keysRead ? -1 : inputFd_, POLLIN, 0},
                       {standardOutputFd, POLLOUT, 0}};
  for (;;) {
    const int timeout = deadline == never ? -1 : pollTimeoutTowards(deadline - clock_.nowNs());
    const int ready = ::poll(watched, 4, timeout);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) throw systemFailure("wait for the terminal");
    // A signal's handler has run (its byte in the pipe is read next time),
    // or the deadline has come, or the wait ended a little early.
    if (ready < 0 || clock_.nowNs() >= deadline) return;
  }
  // Only after the wait: a byte read before it could take a wake-up meant for it.
  if (watched[0].revents != 0) wakeup_.drain();
  if ((watched[1].revents & POLLOUT) != 0) terminal_.sendPending();
  if (watched[3].revents != 0) standardOutput_->sendPending();
}

}  // namespace vesk3
