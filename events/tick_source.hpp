#pragma once

namespace vesk3 {

class TimerTrap;

// Calls TimerTrap::onClockTick once per clock tick, asynchronously to the
// script, from attach until detach.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual void attach(TimerTrap& trap) = 0;
  // Returns once no further tick will arrive.
  virtual void detach() = 0;
};

}  // namespace vesk3
