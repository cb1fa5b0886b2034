#pragma once

#include <cstdint>
#include <limits>

namespace vesk3 {

// A time on the monotonic clock, in nanoseconds, that nothing reaches.
inline constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// The program's one clock, which never goes back; the operating-system layer
// defines nowNs with the clock its own waits measure their timeouts on. Tests
// put a clock of their own in its place and step it.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::int64_t nowNs() const;
};

}  // namespace vesk3
