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

// A thread that sleeps to each tick's absolute deadline and calls the trap's
// tick routine; when a tick ends a period it runs `wake` to rouse the script.
class TickThread : public TickSource {
 public:
  explicit TickThread(std::function<void()> wake);
  ~TickThread() override;

  void attach(TimerTrap& trap) override;
  void detach() override;

 private:
  void run(TimerTrap& trap, std::chrono::steady_clock::time_point start);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable stopRequested_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vesk3
