#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "events/tick_source.hpp"

namespace vesk3 {

// The PC clock ticks 1,193,182 / 65,536 times a second; the trap counts
// 18.2 ticks to the second, rounded to the nearest tick.
constexpr std::uint32_t ticksForSeconds(std::uint32_t seconds) {
  return 18 * seconds + (seconds + 2) / 5;
}

inline constexpr std::int32_t longestTimerPeriod = 86'400;  // seconds

enum class TrapState : std::uint8_t { Off, On, Held };

using TrapHandler = std::function<void()>;

class TimerTrap;

// The check made before every statement of the script: it turns what the
// tick routine flagged into due events and runs at most one due handler.
class EventCheck {
 public:
  void run();
  // Something is flagged or queued; the script must not sleep now.
  bool somethingDue() const;
  // From now on no handler starts.
  void beginEnding() { ending_ = true; }

 private:
  friend class TimerTrap;

  // Waiting traps, oldest first; each at most once. The timer is the only
  // trap there is, so one place is room enough.
  class DueQueue {
   public:
    bool empty() const { return first_ == nullptr; }
    bool holds(const TimerTrap& trap) const { return first_ == &trap; }
    void append(TimerTrap& trap) { first_ = &trap; }
    TimerTrap& take();

   private:
    TimerTrap* first_ = nullptr;
  };

  std::atomic<bool> pollNeeded_{false};
  DueQueue dueQueue_;
  bool ending_ = false;
  TimerTrap* timer_ = nullptr;
};

// The one-second periodic timer event. Everything but onClockTick runs on
// the script's thread; onClockTick runs on the tick source's.
class TimerTrap {
 public:
  TimerTrap(EventCheck& events, TickSource& tickSource);
  // The tick source must not call a trap that is gone.
  ~TimerTrap();
  TimerTrap(const TimerTrap&) = delete;
  TimerTrap& operator=(const TimerTrap&) = delete;

  void switchOn();
  // Raises error 5 for a period outside 1 to 86,400 seconds.
  void arm(std::int32_t seconds, TrapHandler handler);
  // The tick routine: atomics only, never blocks, never allocates. Returns
  // true when this tick ended a period, so the tick source can wake the script.
  bool onClockTick();
  void shutdown();

  // How many ticks from now the next event falls due; 0 while the trap is Off.
  std::uint32_t ticksUntilEvent() const;

  TrapState state() const { return state_.load(std::memory_order_relaxed); }
  bool pending() const { return pending_; }
  std::uint32_t reload() const { return reload_.load(std::memory_order_relaxed); }
  std::uint32_t countdown() const { return countdown_.load(std::memory_order_relaxed); }

 private:
  friend class EventCheck;

  void attachTickSource();
  template <class Change>
  void changeCounting(Change change);
  void pollFired();
  void raiseEvent();
  void queueIfDue();

  EventCheck& events_;
  TickSource& tickSource_;
  bool attached_ = false;
  std::atomic<TrapState> state_{TrapState::Off};
  bool pending_ = false;
  TrapHandler handler_;
  std::atomic<std::uint32_t> reload_{65'535};
  std::atomic<std::uint32_t> countdown_{0};
  std::atomic<bool> fired_{false};
};

}  // namespace vesk3
