#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "events/tick_source.hpp"

namespace vesk3 {

// The PC clock: 1,193,182 Hz divided by 65,536.
inline constexpr std::uint64_t clockInputHz = 1'193'182;
inline constexpr std::uint64_t clockDivisor = 65'536;

// When tick k is due, counted from the start. Computed from k each time, in
// integers, so no error accumulates over any length of run.
constexpr std::chrono::nanoseconds tickTime(std::uint64_t tick) {
  const auto ns = static_cast<unsigned __int128>(tick) * clockDivisor * 1'000'000'000u / clockInputHz;
  return std::chrono::nanoseconds{static_cast<std::int64_t>(ns)};
}

// How many ticks have come `elapsed` after the start.
std::uint64_t ticksCome(std::chrono::nanoseconds elapsed);

// The clock, read rather than heard: a tick is delivered when the script
// looks (its event check, a trap change) or when its wait in pollUntilTick
// reaches the next tick that can end a period, which is that wait's timeout.
// A period then costs the process one wake-up and no signal, timer or other
// thread. Ticks that can only count down are delivered together with the
// next one that ends a period: waking 18 times a second to subtract 1 would
// cost more processor time than everything else the program does.
// One is attached at a time, and everything runs on the script's thread.
class TickTimer : public TickSource {
 public:
  // `onPeriodEnd` runs on the script's thread, as each period-ending tick is delivered.
  explicit TickTimer(std::function<void()> onPeriodEnd = {});
  ~TickTimer() override;
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void attach(TimerTrap& trap) override;
  void detach() override;
  void beforeTrapChange() override;
  void afterTrapChange() override;
  void deliverTicksCome() override;

  // The time on the monotonic clock when the next period ends; never while the trap is Off.
  std::int64_t nextEventNs() const { return nextEventNs_; }
  // A period that ended since the last call; this call forgets it.
  bool takePeriodEnded();

 private:
  void deliverTicksUntil(std::int64_t nowNs);
  void planNextEvent();

  std::function<void()> onPeriodEnd_;
  TimerTrap* trap_ = nullptr;
  std::int64_t startNs_ = 0;
  std::int64_t nextEventNs_ = 0;
  std::uint64_t delivered_ = 0;
  bool periodEnded_ = false;
};

// poll() for the script's thread that also ends when a period does: then,
// or when a period ended since the last such wait, it returns with the
// trap's event noted, as poll() returns at its timeout, with the descriptors
// looked at.
int pollUntilTick(pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace vesk3
