// Runs the real clock for a while with a script that sleeps between events,
// as the key wait does, and prints how far any event (every 18th tick, the
// one that wakes the script) fell from its ideal time, and how far the last
// one had drifted.
// Usage: tick_drift [seconds]   (default 30)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "events/timer_trap.hpp"
#include "posix/tick_timer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  vesk3::EventCheck events;
  std::vector<Clock::time_point> fired;
  fired.reserve(static_cast<std::size_t>(seconds) * 2 + 4);
  vesk3::TickTimer ticks([&] { fired.push_back(Clock::now()); });
  vesk3::TimerTrap trap{events, ticks};
  trap.switchOn();
  const Clock::time_point armed = Clock::now();
  trap.arm(1, [] {});  // every 18 ticks: the wake-up the script would get
  // A pipe nobody writes: only the clock ends the sleep on it.
  int quiet[2];
  if (::pipe(quiet) != 0) return 1;
  const auto end = armed + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    pollfd watched{quiet[0], POLLIN, 0};
    vesk3::pollUntilTick(&watched, 1, -1);
    events.run();
  }
  trap.shutdown();

  // Event k falls due at tick 18k after the timer's start, which is the arm.
  double worstMs = 0;
  double lastMs = 0;
  for (std::size_t k = 0; k < fired.size(); ++k) {
    const auto ideal = armed + vesk3::tickTime(18 * (k + 1));
    const double deviationMs = std::chrono::duration<double, std::milli>(fired[k] - ideal).count();
    worstMs = std::max(worstMs, std::abs(deviationMs));
    lastMs = deviationMs;
  }
  std::printf("clock over %d s: %zu events\n", seconds, fired.size());
  std::printf("largest deviation of an event from its ideal time: %.3f ms\n", worstMs);
  std::printf("drift of the last event: %.3f ms\n", lastMs);
  return 0;
}
