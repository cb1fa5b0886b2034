#pragma once

namespace vesk3 {

class TimerTrap;

// Calls TimerTrap::onClockTick once per clock tick from attach until detach,
// in the script's own flow: whenever the script looks (deliverTicksCome at
// each event check, and around each change of the trap).
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual void attach(TimerTrap& trap) = 0;
  // No further tick arrives after it.
  virtual void detach() = 0;
  // Around a change of the trap's state or countdown. A source that lets
  // ticks without effect wait until one that matters delivers every tick
  // that has come before the change, and plans its next wake-up after it.
  virtual void beforeTrapChange() {}
  virtual void afterTrapChange() {}
  // The event check's look: every tick that has come and matters is delivered now.
  virtual void deliverTicksCome() {}
};

}  // namespace vesk3
