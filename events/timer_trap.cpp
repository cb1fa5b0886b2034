#include "events/timer_trap.hpp"

#include "screen/run_time_error.hpp"

namespace vesk3 {

TimerTrap& EventCheck::DueQueue::take() {
  TimerTrap& trap = *first_;
  first_ = nullptr;
  return trap;
}

void EventCheck::run() {
  // A plain load first keeps the common case free of a locked instruction;
  // the exchange is what clears the flag.
  if (pollNeeded_.load(std::memory_order_relaxed) &&
      pollNeeded_.exchange(false, std::memory_order_acquire) && timer_ != nullptr) {
    timer_->pollFired();
  }
  if (dueQueue_.empty() || ending_) return;

  TimerTrap& trap = dueQueue_.take();
  trap.pending_ = false;
  trap.state_.store(TrapState::Held, std::memory_order_relaxed);
  trap.handler_();
  if (trap.state() == TrapState::Held) {
    trap.state_.store(TrapState::On, std::memory_order_relaxed);
    if (trap.pending_) dueQueue_.append(trap);
  }
}

bool EventCheck::somethingDue() const {
  return pollNeeded_.load(std::memory_order_acquire) || !dueQueue_.empty();
}

TimerTrap::TimerTrap(EventCheck& events, TickSource& tickSource)
    : events_(events), tickSource_(tickSource) {
  events_.timer_ = this;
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
      state_.store(TrapState::On, std::memory_order_relaxed);
      queueIfDue();
      break;
  }
}

void TimerTrap::arm(std::int32_t seconds, TrapHandler handler) {
  if (seconds < 1 || seconds > longestTimerPeriod) raise(ErrorNumber::IllegalFunctionCall);
  const std::uint32_t period = ticksForSeconds(static_cast<std::uint32_t>(seconds));
  changeCounting([&] {
    reload_.store(period, std::memory_order_relaxed);
    countdown_.store(period, std::memory_order_relaxed);
  });
  handler_ = std::move(handler);
  if (state() == TrapState::On) queueIfDue();
}

bool TimerTrap::onClockTick() {
  if (state_.load(std::memory_order_acquire) == TrapState::Off) return false;
  if (countdown_.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
  // The next period begins with this very tick, so events keep a fixed schedule.
  countdown_.store(reload_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  fired_.store(true, std::memory_order_relaxed);
  // Release: whoever sees pollNeeded also sees fired.
  events_.pollNeeded_.store(true, std::memory_order_release);
  return true;
}

std::uint32_t TimerTrap::ticksUntilEvent() const {
  if (state_.load(std::memory_order_acquire) == TrapState::Off) return 0;
  return countdown_.load(std::memory_order_relaxed);
}

void TimerTrap::shutdown() {
  events_.beginEnding();
  if (attached_) tickSource_.detach();
  attached_ = false;
}

void TimerTrap::pollFired() {
  if (state() == TrapState::Off || !fired_.load(std::memory_order_relaxed)) return;
  fired_.store(false, std::memory_order_relaxed);
  raiseEvent();
}

void TimerTrap::raiseEvent() {
  // Events not yet handled do not add up.
  if (pending_) return;
  pending_ = true;
  if (state() == TrapState::Held) return;
  queueIfDue();
}

void TimerTrap::queueIfDue() {
  if (pending_ && handler_ && !events_.dueQueue_.holds(*this)) events_.dueQueue_.append(*this);
}

}  // namespace vesk3
