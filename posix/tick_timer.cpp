#include "posix/tick_timer.hpp"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "events/timer_trap.hpp"
#include "posix/system_error.hpp"

namespace vesk3 {
namespace {

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// The one timer attached, whose next period ends the script's waits.
TickTimer* attachedTimer = nullptr;

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec timespecAt(std::int64_t ns) {
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The kernel may end a poll up to a thousandth of its timeout late, to wake
// fewer times: a timeout asked for that much shorter (and 10 us more, so as
// not to wake just before) ends close to the time meant.
std::int64_t timeoutFor(std::int64_t leftNs) {
  if (leftNs <= 0) return 0;
  return std::min(leftNs, leftNs - leftNs / 1001 + 10'000);
}

// ppoll() until the monotonic clock's time `untilNs`, the clock poll() itself measures on.
int pollUntil(pollfd* fds, nfds_t count, std::int64_t untilNs) {
  if (untilNs == never) return ::ppoll(fds, count, nullptr, nullptr);
  const timespec timeout = timespecAt(timeoutFor(untilNs - monotonicNs()));
  return ::ppoll(fds, count, &timeout, nullptr);
}

}  // namespace

std::uint64_t ticksCome(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  const auto ns = static_cast<unsigned __int128>(elapsed.count());
  auto ticks = static_cast<std::uint64_t>(ns * clockInputHz / (clockDivisor * 1'000'000'000u));
  // The two divisions round differently; settle on the exact boundary.
  while (tickTime(ticks + 1) <= elapsed) ++ticks;
  while (ticks > 0 && tickTime(ticks) > elapsed) --ticks;
  return ticks;
}

TickTimer::TickTimer(std::function<void()> onPeriodEnd) : onPeriodEnd_(std::move(onPeriodEnd)) {}

TickTimer::~TickTimer() { detach(); }

void TickTimer::attach(TimerTrap& trap) {
  if (trap_ != nullptr) return;
  if (attachedTimer != nullptr) throw systemFailure("start the clock", EBUSY);
  trap_ = &trap;
  startNs_ = monotonicNs();
  delivered_ = 0;
  periodEnded_ = false;
  attachedTimer = this;
  planNextEvent();
}

void TickTimer::detach() {
  if (trap_ == nullptr) return;
  if (attachedTimer == this) attachedTimer = nullptr;
  trap_ = nullptr;
  nextEventNs_ = never;
  periodEnded_ = false;
}

void TickTimer::beforeTrapChange() {
  if (trap_ != nullptr) deliverTicksUntil(monotonicNs());
}

void TickTimer::afterTrapChange() {
  if (trap_ != nullptr) planNextEvent();
}

// Reads the clock only while the trap counts, so a trap that is off costs the check nothing.
void TickTimer::deliverTicksCome() {
  if (trap_ == nullptr || nextEventNs_ == never) return;
  const std::int64_t now = monotonicNs();
  if (now < nextEventNs_) return;
  deliverTicksUntil(now);
  planNextEvent();
}

bool TickTimer::takePeriodEnded() { return std::exchange(periodEnded_, false); }

void TickTimer::deliverTicksUntil(std::int64_t nowNs) {
  const std::uint64_t come = ticksCome(std::chrono::nanoseconds{nowNs - startNs_});
  while (delivered_ < come) {
    ++delivered_;
    if (!trap_->onClockTick()) continue;
    periodEnded_ = true;
    if (onPeriodEnd_) onPeriodEnd_();
  }
}

// The next tick that can end a period; the ones before it only count down
// and are delivered with it. A trap that is off needs no tick at all.
void TickTimer::planNextEvent() {
  const std::uint32_t ahead = trap_->ticksUntilEvent();
  nextEventNs_ = ahead == 0 ? never : startNs_ + tickTime(delivered_ + ahead).count();
}

int pollUntilTick(pollfd* fds, nfds_t count, int timeoutMs) {
  TickTimer* timer = attachedTimer;
  if (timer == nullptr) return ::poll(fds, count, timeoutMs);
  const std::int64_t callerDeadline =
      timeoutMs < 0 ? never : monotonicNs() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
  timer->deliverTicksCome();
  // A period that has ended already leaves only a look at the descriptors.
  bool ended = timer->takePeriodEnded();
  for (;;) {
    const int ready = pollUntil(fds, count, ended ? 0 : std::min(callerDeadline, timer->nextEventNs()));
    if (ready != 0) return ready;
    timer->deliverTicksCome();
    ended = timer->takePeriodEnded() || ended;
    if (ended || monotonicNs() >= callerDeadline) return 0;
  }
}

}  // namespace vesk3
