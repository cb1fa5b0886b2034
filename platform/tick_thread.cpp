/*
 * Runs a thread that sleeps until the next tick that can end a period, then hands the trap that
 * tick and the ones before it. Delivery happens under the mutex. Around a trap change,
 * beforeTrapChange first delivers what is already due, and afterTrapChange makes the thread
 * compute a new deadline.
 */
#include "platform/tick_thread.hpp"

#include <pthread.h>
#include <signal.h>

#include "events/timer_trap.hpp"

namespace vesk3 {

std::uint64_t ticksCome(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  const auto ns = static_cast<unsigned __int128>(elapsed.count());
  // The product outgrows 64 bits after about 4.3 hours, hence the 128-bit type; one second gives
  // 18 ticks.
  auto ticks = static_cast<std::uint64_t>(ns * clockInputHz / (clockDivisor * 1'000'000'000u));
  // The two divisions round differently; settle on the exact boundary.
  while (tickTime(ticks + 1) <= elapsed) ++ticks;
  while (ticks > 0 && tickTime(ticks) > elapsed) --ticks;
  return ticks;
}

TickThread::TickThread(std::function<void()> wake) : wake_(std::move(wake)) {}

TickThread::~TickThread() { detach(); }

void TickThread::attach(TimerTrap& trap) {
  if (thread_.joinable()) return;
  trap_ = &trap;
  start_ = Clock::now();
  delivered_ = 0;
  stopping_ = false;
  // Signals belong to the script thread, whose handlers restore the terminal.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so the signals are blocked before it exists and the
  // old mask returns after.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TickThread::detach() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  planChanged_.notify_one();
  thread_.join();
}

void TickThread::beforeTrapChange() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) deliverTicksCome();
}

void TickThread::afterTrapChange() {
  {
    std::lock_guard lock(mutex_);
    replan_ = true;
  }
  planChanged_.notify_one();
}

void TickThread::run() {
  std::unique_lock lock(mutex_);
  const auto stopOrReplan = [this] { return stopping_ || replan_; };
  while (!stopping_) {
    replan_ = false;
    const std::uint32_t ahead = trap_->ticksUntilEvent();
    if (ahead == 0) {
      planChanged_.wait(lock, stopOrReplan);
    } else {
      planChanged_.wait_until(lock, start_ + tickTime(delivered_ + ahead), stopOrReplan);
    }
    if (!stopping_) deliverTicksCome();
  }
}

void TickThread::deliverTicksCome() {
  const std::uint64_t come = ticksCome(Clock::now() - start_);
  while (delivered_ < come) {
    ++delivered_;
    // wake_ runs with mutex_ held, so it must not call detach or the trap change methods, which
    // lock it too.
    if (trap_->onClockTick()) wake_();
  }
}

}  // namespace vesk3
