#pragma once

#include <vector>

#include "events/activity_wait.hpp"
#include "platform/monotonic_clock.hpp"
#include "platform/wait_deadline.hpp"
#include "windows/console.hpp"
#include "windows/handle.hpp"

namespace vesk3 {

// The program's one wait: on the console's input, on the wake-up that the
// control handler sets, and on a waitable timer at the earliest deadline
// of those registered. The timer is a high-resolution one where the system
// has them, so that a tick is not late by the scheduler's 15.6 ms period.
class ConsoleWait : public ActivityWait {
 public:
  ConsoleWait(const MonotonicClock& clock, const Console& console, HANDLE wakeup);
  ConsoleWait(const ConsoleWait&) = delete;
  ConsoleWait& operator=(const ConsoleWait&) = delete;

  void endAtDeadlineOf(WaitDeadline& deadline) { deadlines_.push_back(&deadline); }
  // Returns on console input, a wake-up or the earliest deadline; may return early.
  void waitForActivity() override;

 private:
  std::int64_t earliestDeadlineNs() const;

  const MonotonicClock& clock_;
  const Console& console_;
  HANDLE wakeup_;
  OwnedHandle timer_;
  std::vector<WaitDeadline*> deadlines_;
};

}  // namespace vesk3
