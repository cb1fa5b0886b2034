#pragma once

#include <cstdint>
#include <limits>

namespace vesk3 {

// A time on the monotonic clock, in nanoseconds, that nothing reaches.
inline constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// The program's one clock: CLOCK_MONOTONIC, which poll() measures its
// timeouts on too. Tests put a clock of their own in its place and step it.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::int64_t nowNs() const;
};

// A poll() timeout that does not end before `leftNs` has passed: whole
// milliseconds rounded up, 0 for a time past, -1 for never.
int pollTimeoutMs(std::int64_t leftNs);

// The timeout of one step of a wait for a deadline `leftNs` away. A system
// may end a poll late by a small part of its timeout, to wake fewer times
// (Linux: a thousandth): a long wait first sleeps the whole milliseconds
// that this cannot carry past the deadline, and the short step after it is
// rounded up, so that the deadline is never missed by a millisecond or more.
int pollTimeoutTowards(std::int64_t leftNs);

}  // namespace vesk3
