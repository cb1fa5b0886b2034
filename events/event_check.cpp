/*
 * Does the work due between two statements: outside requests first, which may end the program by
 * an exception, then ticks, the pending event and its handler.
 */
#include "events/event_check.hpp"

#include "events/program_lifetime.hpp"
#include "events/timer_trap.hpp"

namespace vesk3 {

void EventCheck::run() {
  if (lifetime_ != nullptr) lifetime_->actOnOutsideRequests();
  if (timer_ == nullptr) return;
  timer_->collectTicksCome();
  if (sourceFired_) {
    sourceFired_ = false;
    timer_->raiseIfFired();
  }
  timer_->runHandlerIfDue();
}

bool EventCheck::somethingDue() const { return sourceFired_ || (timer_ != nullptr && timer_->handlerDue()); }

}  // namespace vesk3
