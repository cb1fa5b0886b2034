#include "windows/console_wait.hpp"

#include <algorithm>

#include "windows/system_error.hpp"

namespace vesk3 {
namespace {

HANDLE makeTimer() {
  HANDLE timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  // Systems before Windows 10 1803 have only the ordinary kind.
  if (timer == nullptr) timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (timer == nullptr) throw systemFailure("make a waitable timer");
  return timer;
}

// The timer's due time counts in 100 ns, and a negative one is relative;
// rounded up, so that the wait never ends before the deadline.
LARGE_INTEGER relativeDueTime(std::int64_t leftNs) {
  LARGE_INTEGER due{};
  due.QuadPart = -std::max<std::int64_t>(1, (leftNs + 99) / 100);
  return due;
}

}  // namespace

ConsoleWait::ConsoleWait(const MonotonicClock& clock, const Console& console, HANDLE wakeup)
    : clock_(clock), console_(console), wakeup_(wakeup), timer_(makeTimer()) {}

std::int64_t ConsoleWait::earliestDeadlineNs() const {
  std::int64_t earliest = never;
  for (WaitDeadline* deadline : deadlines_) earliest = std::min(earliest, deadline->deadlineNs());
  return earliest;
}

void ConsoleWait::waitForActivity() {
  const std::int64_t deadline = earliestDeadlineNs();
  HANDLE watched[] = {console_.input(), wakeup_, timer_.get()};
  DWORD count = 2;
  if (deadline != never) {
    const std::int64_t left = deadline - clock_.nowNs();
    if (left <= 0) return;
    const LARGE_INTEGER due = relativeDueTime(left);
    if (!::SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) throw systemFailure("set the timer");
    count = 3;
  }
  if (::WaitForMultipleObjects(count, watched, FALSE, INFINITE) == WAIT_FAILED) {
    throw systemFailure("wait for the console");
  }
  if (count == 3) ::CancelWaitableTimer(timer_.get());
}

}  // namespace vesk3
