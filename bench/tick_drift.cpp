// Runs the real clock timer for a while and prints how far any event tick
// (every 18th, the one that wakes the script) fell from its ideal time, and
// how far the last one had drifted.
// Usage: tick_drift [seconds]   (default 30)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <vector>

#include "events/tick_source.hpp"
#include "events/timer_trap.hpp"
#include "platform/tick_timer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  vesk3::EventCheck events;
  // Filled from the timer's signal handler, so nothing there may allocate or lock.
  std::vector<Clock::time_point> fired(static_cast<std::size_t>(seconds) * 2 + 4);
  std::atomic<std::size_t> firedCount{0};
  vesk3::TickTimer ticks([&] {
    const std::size_t at = firedCount.load(std::memory_order_relaxed);
    if (at < fired.size()) fired[at] = Clock::now();
    firedCount.store(at + 1, std::memory_order_relaxed);
  });
  vesk3::TimerTrap trap{events, ticks};
  trap.switchOn();
  const Clock::time_point armed = Clock::now();
  trap.arm(1, [] {});  // every 18 ticks: the wake-up the script would get
  const auto end = armed + std::chrono::seconds(seconds);
  while (Clock::now() < end) events.run();
  trap.shutdown();
  fired.resize(std::min(firedCount.load(), fired.size()));

  // Event k falls due at tick 18k after the timer's start, which is the arm.
  double worstMs = 0;
  double lastMs = 0;
  for (std::size_t k = 0; k < fired.size(); ++k) {
    const auto ideal = armed + vesk3::tickTime(18 * (k + 1));
    const double deviationMs = std::chrono::duration<double, std::milli>(fired[k] - ideal).count();
    worstMs = std::max(worstMs, std::abs(deviationMs));
    lastMs = deviationMs;
  }
  std::printf("clock timer over %d s: %zu events\n", seconds, fired.size());
  std::printf("largest deviation of an event from its ideal time: %.3f ms\n", worstMs);
  std::printf("drift of the last event: %.3f ms\n", lastMs);
  return 0;
}
