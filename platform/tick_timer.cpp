#include "platform/tick_timer.hpp"

#include "events/timer_trap.hpp"

namespace vesk3 {

std::uint64_t ticksCome(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  const auto ns = static_cast<unsigned __int128>(elapsed.count());
  auto ticks = static_cast<std::uint64_t>(ns * clockInputHz / (clockDivisor * 1'000'000'000u));
  // The two divisions round differently; settle on the exact boundary.
  while (tickTime(ticks + 1) <= elapsed) ++ticks;
  while (ticks > 0 && tickTime(ticks) > elapsed) --ticks;
  return ticks;
}

TickTimer::TickTimer(const MonotonicClock& clock) : clock_(clock) {}

TickTimer::~TickTimer() { detach(); }

void TickTimer::attach(TimerTrap& trap) {
  if (trap_ != nullptr) return;
  trap_ = &trap;
  startNs_ = clock_.nowNs();
  delivered_ = 0;
  planNextEvent();
}

void TickTimer::detach() {
  trap_ = nullptr;
  nextEventNs_ = never;
}

void TickTimer::beforeTrapChange() {
  if (trap_ != nullptr) deliverTicksUntil(clock_.nowNs());
}

void TickTimer::afterTrapChange() {
  if (trap_ != nullptr) planNextEvent();
}

// Reads the clock only while the trap counts, so a trap that is off costs the check nothing.
void TickTimer::deliverTicksCome() {
  if (nextEventNs_ == never) return;
  const std::int64_t now = clock_.nowNs();
  if (now < nextEventNs_) return;
  deliverTicksUntil(now);
  planNextEvent();
}

void TickTimer::deliverTicksUntil(std::int64_t nowNs) {
  const std::uint64_t come = ticksCome(std::chrono::nanoseconds{nowNs - startNs_});
  while (delivered_ < come) {
    ++delivered_;
    trap_->onClockTick();
  }
}

// The next tick that can end a period; the ones before it only count down
// and are delivered with it. A trap that is off needs no tick at all.
void TickTimer::planNextEvent() {
  const std::uint32_t ahead = trap_->ticksUntilEvent();
  nextEventNs_ = ahead == 0 ? never : startNs_ + tickTime(delivered_ + ahead).count();
}

}  // namespace vesk3
