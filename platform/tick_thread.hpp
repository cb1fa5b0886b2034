#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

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

// The clock as a thread. Ticks keep their absolute deadlines, but a tick
// that can only count down is delivered together with the next one that
// ends a period: waking 18 times a second to subtract 1 would cost more
// processor time than everything else the program does.
class TickThread : public TickSource {
 public:
  explicit TickThread(std::function<void()> wake);
  ~TickThread() override;

  void attach(TimerTrap& trap) override;
  void detach() override;
  void beforeTrapChange() override;
  void afterTrapChange() override;

 private:
  using Clock = std::chrono::steady_clock;

  void run();
  void deliverTicksCome();

  std::function<void()> wake_;
  TimerTrap* trap_ = nullptr;
  Clock::time_point start_{};
  std::uint64_t delivered_ = 0;
  std::mutex mutex_;
  std::condition_variable planChanged_;
  bool stopping_ = false;
  bool replan_ = false;
  std::thread thread_;
};

}  // namespace vesk3
