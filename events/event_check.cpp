#include "events/event_check.hpp"

#include "events/timer_trap.hpp"

namespace vesk3 {

void EventCheck::run() {
  if (timer_ == nullptr) return;
  timer_->collectTicksCome();
  // A plain load first keeps the common case free of a locked instruction;
  // the exchange is what clears the flag.
  if (sourceFired_.load(std::memory_order_relaxed) &&
      sourceFired_.exchange(false, std::memory_order_acquire)) {
    timer_->raiseIfFired();
  }
  timer_->runHandlerIfDue();
}

bool EventCheck::somethingDue() const {
  return sourceFired_.load(std::memory_order_acquire) || (timer_ != nullptr && timer_->handlerDue());
}

}  // namespace vesk3
