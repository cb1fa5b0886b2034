#pragma once

namespace vesk3 {

class ProgramLifetime;
class TimerTrap;

// The check made before every statement of the script. The tick routine
// only sets the flag here; the check lets the timer turn what fired into an
// event and run its handler when it is due.
class EventCheck {
 public:
  // The timer is the only event source there is; the lifetime serves what
  // is asked from outside (an end, a stop) before it.
  void watch(TimerTrap& timer) { timer_ = &timer; }
  void watch(ProgramLifetime& lifetime) { lifetime_ = &lifetime; }
  void run();
  // Something fired or a handler is due; the script must not sleep now.
  bool somethingDue() const;

  // An event source has fired since the last check.
  void noteSourceFired() { sourceFired_ = true; }

 private:
  bool sourceFired_ = false;
  TimerTrap* timer_ = nullptr;
  ProgramLifetime* lifetime_ = nullptr;
};

}  // namespace vesk3
