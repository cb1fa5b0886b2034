// The real clock timer against a busy and a sleeping script thread: built
// and run under the thread sanitizer too, so any unsynchronised access
// between the tick routine and the event check shows up.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "events/timer_trap.hpp"
#include "platform/tick_timer.hpp"

namespace vesk3 {
namespace {

TEST(TickTime, DeadlinesComeFromTheTickNumberAlone) {
  EXPECT_EQ(tickTime(0).count(), 0);
  EXPECT_EQ(tickTime(1).count(), 54'925'401);
  EXPECT_EQ(tickTime(18).count(), 988'657'220);
  EXPECT_EQ(tickTime(clockInputHz).count(), 65'536'000'000'000);  // exact after 65,536 s
  EXPECT_EQ(tickTime(10 * clockInputHz).count(), 655'360'000'000'000);
}

TEST(TickTime, TicksComeExactlyAtTheirDeadlines) {
  for (std::uint64_t tick : {std::uint64_t{1}, 2ul, 17ul, 18ul, 468ul, 1'572'480ul, clockInputHz, 99'999'999ul}) {
    EXPECT_EQ(ticksCome(tickTime(tick)), tick);
    EXPECT_EQ(ticksCome(tickTime(tick) - std::chrono::nanoseconds{1}), tick - 1);
  }
  EXPECT_EQ(ticksCome(std::chrono::nanoseconds{-5}), 0u);
}

// Far past any period here: it only turns a wait that never ends into a failure.
constexpr int boundMs = 30'000;

// A pipe nobody writes: a wait on it ends only by the clock.
class QuietPipe {
 public:
  QuietPipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~QuietPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  pollfd reading() const { return {fds_[0], POLLIN, 0}; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(TickTimer, DrivesTheTrapWhileTheScriptIsBusy) {
  std::atomic<int> periodEnds{0};
  TickTimer ticks([&] { periodEnds.fetch_add(1, std::memory_order_relaxed); });
  EventCheck events;
  TimerTrap trap{events, ticks};
  int runs = 0;
  trap.switchOn();
  trap.arm(1, [&] {
    ++runs;
    events.run();  // a check inside the handler while ticks keep coming
  });
  // The script's busy loop: nothing but checks, as in the sweep's delay.
  while (runs < 2) events.run();
  trap.shutdown();
  EXPECT_EQ(runs, 2);
  EXPECT_GE(periodEnds.load(), 2);
}

TEST(TickTimer, EndsTheSleepOfAScriptWaitingForTheEvent) {
  const QuietPipe quiet;
  TickTimer ticks;
  EventCheck events;
  TimerTrap trap{events, ticks};
  int runs = 0;
  trap.switchOn();
  trap.arm(1, [&] { ++runs; });
  for (int sleep = 0; sleep < 2; ++sleep) {
    pollfd watched = quiet.reading();
    // Only the period's end can end this wait.
    EXPECT_EQ(pollUntilTick(&watched, 1, boundMs), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_TRUE(events.somethingDue());
    events.run();
  }
  trap.shutdown();
  EXPECT_EQ(runs, 2);
}

TEST(TickTimer, APeriodThatEndedBeforeTheSleepEndsItAtOnce) {
  const QuietPipe quiet;
  TickTimer ticks;
  EventCheck events;
  TimerTrap trap{events, ticks};
  trap.switchOn();
  trap.arm(1, [] {});
  // The event comes after the script's last look and before it sleeps.
  while (!events.somethingDue()) {
  }
  // From here on no period ends for a day: only the tick already come can end the sleep.
  trap.arm(longestTimerPeriod, [] {});
  pollfd watched = quiet.reading();
  EXPECT_EQ(pollUntilTick(&watched, 1, boundMs), -1);
  EXPECT_EQ(errno, EINTR);
  trap.shutdown();
}

}  // namespace
}  // namespace vesk3
