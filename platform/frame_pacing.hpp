#pragma once

#include <cstdint>

#include "platform/monotonic_clock.hpp"

namespace vesk3 {

// When a display shows what it holds: a change presented is held until the
// program is about to wait, or until the change held longest has waited a
// frame period, so that a drawing run reaches the screen as whole frames.
class FramePacing {
 public:
  // A sixtieth of a second: no one sees a state shorter than that.
  static constexpr std::int64_t framePeriodNs = 16'666'667;

  // A change was presented at `nowNs`: true when a frame is due now.
  bool frameDueAfterChange(std::int64_t nowNs) {
    if (heldSinceNs_ == never) {
      heldSinceNs_ = nowNs;
      return false;
    }
    return nowNs - heldSinceNs_ >= framePeriodNs;
  }
  // Nothing is held any more.
  void frameSent() { heldSinceNs_ = never; }
  // The frame could not go yet: what is held waits from `nowNs` for the next try.
  void holdFrom(std::int64_t nowNs) { heldSinceNs_ = nowNs; }

 private:
  // Since when a change has waited for a frame; never when none waits.
  std::int64_t heldSinceNs_ = never;
};

}  // namespace vesk3
