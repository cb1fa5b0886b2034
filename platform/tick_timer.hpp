#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <atomic>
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

// The clock as a per-process timer whose signal goes to the thread that
// attaches it, the script's: the handler is the tick routine, and its
// arrival ends the script's sleep in pollUntilTick, so a period costs one
// wake-up and no other thread. Ticks keep their absolute deadlines, but a
// tick that can only count down is delivered together with the next one
// that ends a period: waking 18 times a second to subtract 1 would cost
// more processor time than everything else the program does.
// One is attached at a time, and attach, detach and the trap changes come
// from the attaching thread.
class TickTimer : public TickSource {
 public:
  // `onPeriodEnd` runs inside the signal handler: async-signal-safe code only.
  explicit TickTimer(std::function<void()> onPeriodEnd = {});
  ~TickTimer() override;
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  void attach(TimerTrap& trap) override;
  void detach() override;
  void beforeTrapChange() override;
  void afterTrapChange() override;

 private:
  static void onSignal(int signal);
  void deliverTicksCome();
  void armForNextEvent();

  std::function<void()> onPeriodEnd_;
  TimerTrap* trap_ = nullptr;
  timer_t timer_{};
  bool attached_ = false;
  // Read by the handler, which interrupts the thread that writes them.
  std::atomic<std::int64_t> startNs_{0};
  std::atomic<std::uint64_t> delivered_{0};
  // The thread's signal mask from before a trap change, given back after it.
  sigset_t heldFrom_{};
  bool holding_ = false;
};

// poll() for the attaching thread: a tick that ends a period interrupts it
// (-1, EINTR), and so does one that came since the last such wait returned,
// which the caller may have looked for events before.
int pollUntilTick(pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace vesk3
