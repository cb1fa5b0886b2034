#pragma once

#include <atomic>

namespace vesk3 {

class TimerTrap;

// The check made before every statement of the script. The tick routine
// only sets the flag here; the check, on the script's thread, lets the
// timer turn what fired into an event and run its handler when it is due.
class EventCheck {
 public:
  // The timer is the only event source there is.
  void watch(TimerTrap& timer) { timer_ = &timer; }
  void run();
  // Something fired or a handler is due; the script must not sleep now.
  bool somethingDue() const;

  // Tick context: an event source has fired since the last check. Release:
  // the check that sees the flag also sees what the source stored before it.
  void noteSourceFired() { sourceFired_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> sourceFired_{false};
  TimerTrap* timer_ = nullptr;
};

}  // namespace vesk3
