/*
 * Polls the flags that signal handlers set, and undoes a stop's steps in reverse order.
 */
#include "posix/signal_requests.hpp"

#include "posix/signals.hpp"

namespace vesk3 {

bool SignalRequests::endRequested() const { return signals::endingSignal() != 0; }

void SignalRequests::stopIfRequested() {
  if (!signals::takeStopRequest()) return;
  display_.suspend();
  terminal_.suspend();
  signals::stopAsAsked();
  // If raw mode is not regained, as when an ending signal interrupts, the display stays suspended.
  if (terminal_.takeOverAgain()) display_.takeOverAgain();
}

}  // namespace vesk3
