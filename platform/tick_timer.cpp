#include "platform/tick_timer.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "events/timer_trap.hpp"
#include "platform/system_error.hpp"

namespace vesk3 {
namespace {

// The handler finds its timer here, and a signal that outlives its timer finds none.
std::atomic<TickTimer*> attachedTimer{nullptr};
// Set by the handler when a tick ended a period, taken by the next wait.
std::atomic<bool> periodEnded{false};
static_assert(std::atomic<TickTimer*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

int tickSignal() { return SIGRTMIN; }

sigset_t onlyTheTickSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, tickSignal());
  return set;
}

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec timespecAt(std::int64_t ns) {
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Older C libraries spell the thread's field only by its inner name.
void notifyThread(sigevent& event, pid_t thread) {
#ifdef sigev_notify_thread_id
  event.sigev_notify_thread_id = thread;
#else
  event._sigev_un._tid = thread;
#endif
}

// Installed once and kept: the default action of a stray timer signal would end the process.
bool installHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Only poll() and sleeps see the interruption, and those are the waits it is meant to end.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(tickSignal(), &action, nullptr) == 0;
}

// Holds the tick signal off this thread while the timer's state changes under the handler.
class TickHold {
 public:
  TickHold() {
    const sigset_t tick = onlyTheTickSignal();
    pthread_sigmask(SIG_BLOCK, &tick, &previous_);
  }
  ~TickHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TickHold(const TickHold&) = delete;
  TickHold& operator=(const TickHold&) = delete;
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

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
  if (attached_) return;
  static const bool handlerInstalled = installHandler(&TickTimer::onSignal);
  if (!handlerInstalled || attachedTimer.load() != nullptr) throw systemFailure("start the clock", EBUSY);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = tickSignal();
  notifyThread(event, gettid());
  if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) throw systemFailure("start the clock");
  trap_ = &trap;
  attached_ = true;
  startNs_.store(monotonicNs(), std::memory_order_relaxed);
  delivered_.store(0, std::memory_order_relaxed);
  // A period that ended for an earlier timer is no news to this one's waits.
  periodEnded.store(false);
  attachedTimer.store(this);
  armForNextEvent();
}

void TickTimer::detach() {
  if (!attached_) return;
  const TickHold hold;
  timer_delete(timer_);
  attachedTimer.store(nullptr);
  attached_ = false;
  trap_ = nullptr;
}

void TickTimer::beforeTrapChange() {
  if (!attached_) return;
  const sigset_t tick = onlyTheTickSignal();
  pthread_sigmask(SIG_BLOCK, &tick, &heldFrom_);
  holding_ = true;
  deliverTicksCome();
}

void TickTimer::afterTrapChange() {
  if (!holding_) return;
  holding_ = false;
  armForNextEvent();
  // A signal of the plan before the change may arrive now; it delivers nothing new.
  pthread_sigmask(SIG_SETMASK, &heldFrom_, nullptr);
}

void TickTimer::onSignal(int) {
  const int savedErrno = errno;
  if (TickTimer* timer = attachedTimer.load()) {
    timer->deliverTicksCome();
    timer->armForNextEvent();
  }
  errno = savedErrno;
}

void TickTimer::deliverTicksCome() {
  const std::int64_t elapsed = monotonicNs() - startNs_.load(std::memory_order_relaxed);
  const std::uint64_t come = ticksCome(std::chrono::nanoseconds{elapsed});
  for (std::uint64_t delivered = delivered_.load(std::memory_order_relaxed); delivered < come;) {
    delivered_.store(++delivered, std::memory_order_relaxed);
    if (!trap_->onClockTick()) continue;
    periodEnded.store(true);
    if (onPeriodEnd_) onPeriodEnd_();
  }
}

// The next tick that can end a period; the ones before it only count down
// and are delivered with it. A trap that is off needs no tick at all.
void TickTimer::armForNextEvent() {
  itimerspec when{};
  const std::uint32_t ahead = trap_->ticksUntilEvent();
  if (ahead != 0) {
    const std::uint64_t eventTick = delivered_.load(std::memory_order_relaxed) + ahead;
    when.it_value = timespecAt(startNs_.load(std::memory_order_relaxed) + tickTime(eventTick).count());
  }
  timer_settime(timer_, TIMER_ABSTIME, &when, nullptr);
}

int pollUntilTick(pollfd* fds, nfds_t count, int timeoutMs) {
  const TickHold hold;
  // Held off from here, a tick either came before and is reported now, or
  // comes during the sleep and interrupts it: none falls between.
  if (periodEnded.exchange(false)) {
    errno = EINTR;
    return -1;
  }
  sigset_t duringSleep = hold.previous();
  sigdelset(&duringSleep, tickSignal());
  const timespec timeout = timespecAt(static_cast<std::int64_t>(timeoutMs) * 1'000'000);
  const int ready = ::ppoll(fds, count, timeoutMs < 0 ? nullptr : &timeout, &duringSleep);
  const int savedErrno = errno;
  // The tick that ended this sleep, if one did, has been reported by its EINTR.
  periodEnded.store(false);
  errno = savedErrno;
  return ready;
}

}  // namespace vesk3
