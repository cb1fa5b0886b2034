#pragma once

#include <cstdint>
#include <functional>

#include "events/event_check.hpp"
#include "events/tick_source.hpp"

namespace vesk3 {

// The PC clock ticks 1,193,182 / 65,536 times a second; the trap counts
// 18.2 ticks to the second, rounded to the nearest tick.
constexpr std::uint32_t ticksForSeconds(std::uint32_t seconds) { return 18 * seconds + (seconds + 2) / 5; }

inline constexpr std::int32_t longestTimerPeriod = 86'400;  // seconds

enum class TrapState : std::uint8_t { Off, On, Held };

using TrapHandler = std::function<void()>;

// The one-second periodic timer event. Everything runs in the script's
// flow; onClockTick whenever the tick source delivers a tick, which it does
// at the script's checks and around the trap's changes.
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
  // The tick routine: never blocks, never allocates. Returns
  // true when this tick ended a period, so the tick source can wake the script.
  bool onClockTick();
  // From now on no handler starts, and no tick arrives.
  void shutdown();

  // The event check's part, in its order: the ticks come so far, a period
  // that fired becomes a pending event, and a due handler runs with the trap Held.
  void collectTicksCome() {
    if (attached_) tickSource_.deliverTicksCome();
  }
  void raiseIfFired();
  void runHandlerIfDue() {
    if (handlerDue() && !ending_) runHandler();
  }
  // The event is pending and the trap On with a handler: the next check runs it.
  bool handlerDue() const { return pending_ && state() == TrapState::On && handler_; }

  // How many ticks from now the next event falls due; 0 while the trap is Off.
  std::uint32_t ticksUntilEvent() const;

  TrapState state() const { return state_; }
  bool pending() const { return pending_; }
  std::uint32_t reload() const { return reload_; }
  std::uint32_t countdown() const { return countdown_; }

 private:
  void attachTickSource();
  void runHandler();
  template <class Change>
  void changeCounting(Change change);

  EventCheck& events_;
  TickSource& tickSource_;
  bool attached_ = false;
  bool ending_ = false;  // the program has begun to end: no handler starts
  TrapState state_ = TrapState::Off;
  bool pending_ = false;
  TrapHandler handler_;
  std::uint32_t reload_ = 65'535;
  std::uint32_t countdown_ = 0;
  bool fired_ = false;
};

}  // namespace vesk3
