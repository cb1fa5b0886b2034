#include "events/timer_trap.hpp"

#include "core/run_time_error.hpp"

namespace vesk3 {

TimerTrap::TimerTrap(EventCheck& events, TickSource& tickSource)
    : events_(events), tickSource_(tickSource) {
  events_.watch(*this);
}

TimerTrap::~TimerTrap() {
  if (attached_) tickSource_.detach();
}

void TimerTrap::attachTickSource() {
  if (attached_) return;
  attached_ = true;
  tickSource_.attach(*this);
}

// Ticks that came before a change count under the old state and countdown.
template <class Change>
void TimerTrap::changeCounting(Change change) {
  if (attached_) tickSource_.beforeTrapChange();
  change();
  if (attached_) {
    tickSource_.afterTrapChange();
  } else {
    attachTickSource();
  }
}

void TimerTrap::switchOn() {
  switch (state()) {
    case TrapState::Off:
      changeCounting([this] {
        countdown_.store(reload(), std::memory_order_relaxed);
        // Release: the tick routine that sees On also sees the countdown.
        state_.store(TrapState::On, std::memory_order_release);
      });
      break;
    case TrapState::On:
      break;
    case TrapState::Held:
      // A pending event is due from here on; the next check runs it.
      state_.store(TrapState::On, std::memory_order_relaxed);
      break;
  }
}

void TimerTrap::arm(std::int32_t seconds, TrapHandler handler) {
  if (seconds < 1 || seconds > longestTimerPeriod) raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  const std::uint32_t period = ticksForSeconds(static_cast<std::uint32_t>(seconds));
  changeCounting([&] {
    reload_.store(period, std::memory_order_relaxed);
    countdown_.store(period, std::memory_order_relaxed);
  });
  handler_ = std::move(handler);
}

bool TimerTrap::onClockTick() {
  if (state_.load(std::memory_order_acquire) == TrapState::Off) return false;
  if (countdown_.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
  // The next period begins with this very tick, so events keep a fixed schedule.
  countdown_.store(reload_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // Stored before the check's flag, whose release store publishes it.
  fired_.store(true, std::memory_order_relaxed);
  events_.noteSourceFired();
  return true;
}

std::uint32_t TimerTrap::ticksUntilEvent() const {
  if (state_.load(std::memory_order_acquire) == TrapState::Off) return 0;
  return countdown_.load(std::memory_order_relaxed);
}

void TimerTrap::shutdown() {
  ending_ = true;
  if (attached_) tickSource_.detach();
  attached_ = false;
}

void TimerTrap::raiseIfFired() {
  if (state() == TrapState::Off || !fired_.load(std::memory_order_relaxed)) return;
  fired_.store(false, std::memory_order_relaxed);
  // Events not yet handled do not add up; a Held trap only remembers it.
  pending_ = true;
}

void TimerTrap::runHandler() {
  pending_ = false;
  state_.store(TrapState::Held, std::memory_order_relaxed);
  handler_();
  // A period that ran out meanwhile left the event pending, due at the next check.
  if (state() == TrapState::Held) state_.store(TrapState::On, std::memory_order_relaxed);
}

}  // namespace vesk3
