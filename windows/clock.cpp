#include "platform/monotonic_clock.hpp"
#include "windows/windows_api.hpp"

namespace vesk3 {
namespace {

std::int64_t counterFrequency() {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

}  // namespace

// The performance counter, which the waitable timers and waits measure against too.
std::int64_t MonotonicClock::nowNs() const {
  static const std::int64_t frequency = counterFrequency();
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  const std::int64_t ticks = counter.QuadPart;
  // In two parts, so that no product overflows however long the machine has run.
  return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

}  // namespace vesk3
