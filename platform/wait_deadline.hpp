#pragma once

#include <cstdint>

namespace vesk3 {

// Something with a time of its own at which the program's wait must end:
// the next tick that ends a period, the Escape timeout, the repaint after
// a burst of resizes has settled. `never` (monotonic_clock.hpp) while there is none.
class WaitDeadline {
 public:
  virtual std::int64_t deadlineNs() = 0;

 protected:
  ~WaitDeadline() = default;
};

}  // namespace vesk3
