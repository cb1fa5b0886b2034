// Runs the real clock for a while with a script that sleeps between events,
// as the key wait does, in the program's own wait, and prints how far any
// event (every 18th tick, the one that wakes the script) fell from its ideal
// time, and how far the last one had drifted.
// Usage: tick_drift [seconds]   (default 30)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "events/timer_trap.hpp"
#include "platform/tick_timer.hpp"
#include "posix/clock.hpp"
#include "posix/terminal.hpp"
#include "posix/terminal_wait.hpp"
#include "posix/wakeup_pipe.hpp"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const vesk3::MonotonicClock clock;
  // No key is read: the terminal, if there is one, only adds its descriptor to the wait.
  vesk3::Terminal terminal(clock);
  const vesk3::WakeupPipe wakeup;
  vesk3::TerminalWait wait(clock, terminal, wakeup);
  vesk3::TickTimer ticks(clock);
  wait.endAtDeadlineOf(ticks);
  vesk3::EventCheck events;
  vesk3::TimerTrap trap{events, ticks};
  std::vector<std::int64_t> fired;
  fired.reserve(static_cast<std::size_t>(seconds) * 2 + 4);
  trap.switchOn();
  const std::int64_t armed = clock.nowNs();
  trap.arm(1, [&] { fired.push_back(clock.nowNs()); });  // every 18 ticks: the wake-up the script would get
  const std::int64_t end = armed + std::int64_t{seconds} * 1'000'000'000;
  while (clock.nowNs() < end) {
    if (!events.somethingDue()) wait.waitForActivity();
    events.run();
  }
  trap.shutdown();

  // Event k falls due at tick 18k after the timer's start, which is the arm.
  double worstMs = 0;
  double lastMs = 0;
  for (std::size_t k = 0; k < fired.size(); ++k) {
    const std::int64_t ideal = armed + vesk3::tickTime(18 * (k + 1)).count();
    const double deviationMs = static_cast<double>(fired[k] - ideal) / 1e6;
    worstMs = std::max(worstMs, std::abs(deviationMs));
    lastMs = deviationMs;
  }
  std::printf("clock over %d s: %zu events\n", seconds, fired.size());
  std::printf("largest deviation of an event from its ideal time: %.3f ms\n", worstMs);
  std::printf("drift of the last event: %.3f ms\n", lastMs);
  return 0;
}
