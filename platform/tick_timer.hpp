#pragma once

#include <chrono>
#include <cstdint>

#include "events/tick_source.hpp"
#include "platform/monotonic_clock.hpp"
#include "platform/wait_deadline.hpp"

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

// The clock, read rather than heard: the ticks that have come are delivered
// when the script looks (its event check, a trap change), and the program's
// wait ends at the next tick that can end a period, which is this timer's
// deadline. Ticks that can only count down are delivered together with the
// next one that ends a period: waking 18 times a second to subtract 1 would
// cost more processor time than everything else the program does.
class TickTimer : public TickSource, public WaitDeadline {
 public:
  explicit TickTimer(const MonotonicClock& clock);
  ~TickTimer() override;
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void attach(TimerTrap& trap) override;
  void detach() override;
  void beforeTrapChange() override;
  void afterTrapChange() override;
  void deliverTicksCome() override;

  // When the next period ends; never while no trap counts.
  std::int64_t deadlineNs() override { return nextEventNs_; }

 private:
  void deliverTicksUntil(std::int64_t nowNs);
  void planNextEvent();

  const MonotonicClock& clock_;
  TimerTrap* trap_ = nullptr;
  std::int64_t startNs_ = 0;
  std::int64_t nextEventNs_ = never;
  std::uint64_t delivered_ = 0;
};

}  // namespace vesk3
