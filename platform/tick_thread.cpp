#include "platform/tick_thread.hpp"

#include <pthread.h>
#include <signal.h>

#include "events/timer_trap.hpp"

namespace vesk3 {

TickThread::TickThread(std::function<void()> wake) : wake_(std::move(wake)) {}

TickThread::~TickThread() { detach(); }

void TickThread::attach(TimerTrap& trap) {
  if (thread_.joinable()) return;
  stopping_ = false;
  // Signals belong to the script thread, whose handlers restore the terminal.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this, &trap, start = std::chrono::steady_clock::now()] { run(trap, start); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TickThread::detach() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopRequested_.notify_one();
  thread_.join();
}

void TickThread::run(TimerTrap& trap, std::chrono::steady_clock::time_point start) {
  std::unique_lock lock(mutex_);
  for (std::uint64_t tick = 1;; ++tick) {
    if (stopRequested_.wait_until(lock, start + tickTime(tick), [this] { return stopping_; })) return;
    if (trap.onClockTick()) wake_();
  }
}

}  // namespace vesk3
