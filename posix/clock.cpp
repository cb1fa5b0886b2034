/*
 * Reads the monotonic clock in nanoseconds and turns remaining time into poll() timeouts.
 */
#include "posix/clock.hpp"

#include <time.h>

namespace vesk3 {

std::int64_t MonotonicClock::nowNs() const {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int pollTimeoutMs(std::int64_t leftNs) {
  if (leftNs == never) return -1;
  if (leftNs <= 0) return 0;
  constexpr std::int64_t longest = std::numeric_limits<int>::max();
  const std::int64_t ms = leftNs / 1'000'000 + (leftNs % 1'000'000 != 0 ? 1 : 0);
  return static_cast<int>(ms < longest ? ms : longest);
}

int pollTimeoutTowards(std::int64_t leftNs) {
  if (leftNs == never) return -1;
  // With 1,001,000,000 ns left this asks for 1000 ms; a poll late by a thousandth then ends at
  // 1001 ms, on the deadline.
  return pollTimeoutMs(leftNs - leftNs / 1001);
}

}  // namespace vesk3
