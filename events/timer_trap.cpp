#include "events/timer_trap.hpp"

#include "core/run_time_error.hpp"

namespace vesk3 {

TimerTrap::TimerTrap(EventCheck& events, TickSource& tickSource) : events_(events), tickSource_(tickSource) {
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
        countdown_ = reload_;
        state_ = TrapState::On;
      });
      break;
    case TrapState::On:
      break;
    case TrapState::Held:
      // A pending event is due from here on; the next check runs it.
      state_ = TrapState::On;
      break;
  }
}

void TimerTrap::arm(std::int32_t seconds, TrapHandler handler) {
  if (seconds < 1 || seconds > longestTimerPeriod) raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  const std::uint32_t period = ticksForSeconds(static_cast<std::uint32_t>(seconds));
  changeCounting([&] {
    reload_ = period;
    countdown_ = period;
  });
  handler_ = std::move(handler);
}

bool TimerTrap::onClockTick() {
  if (state_ == TrapState::Off) return false;
  if (countdown_-- != 1) return false;
  // The next period begins with this very tick, so events keep a fixed schedule.
  countdown_ = reload_;
  fired_ = true;
  events_.noteSourceFired();
  return true;
}

std::uint32_t TimerTrap::ticksUntilEvent() const {
  if (state_ == TrapState::Off) return 0;
  return countdown_;
}

void TimerTrap::shutdown() {
  ending_ = true;
  if (attached_) tickSource_.detach();
  attached_ = false;
}

void TimerTrap::raiseIfFired() {
  if (state_ == TrapState::Off || !fired_) return;
  fired_ = false;
  // Events not yet handled do not add up; a Held trap only remembers it.
  pending_ = true;
}

void TimerTrap::runHandler() {
  pending_ = false;
  state_ = TrapState::Held;
  handler_();
  // A period that ran out meanwhile left the event pending, due at the next check.
  if (state_ == TrapState::Held) state_ = TrapState::On;
}

}  // namespace vesk3
