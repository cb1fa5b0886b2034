// The real clock against a busy and a sleeping script: the busy one meets
// its ticks at its event checks, the sleeping one is woken by the period's end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "events/timer_trap.hpp"
#include "posix/tick_timer.hpp"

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
    EXPECT_EQ(pollUntilTick(&watched, 1, boundMs), 0);
    EXPECT_TRUE(events.somethingDue());
    events.run();
  }
  trap.shutdown();
  EXPECT_EQ(runs, 2);
}

// A trap armed for one second whose first period has ended while the
// script was busy with something else, without looking.
class PeriodEndedUnseen : public ::testing::Test {
 protected:
  void SetUp() override {
    trap.switchOn();
    trap.arm(1, [] {});
    const auto end = std::chrono::steady_clock::now() + tickTime(ticksForSeconds(1));
    while (std::chrono::steady_clock::now() < end) {
    }
  }
  void TearDown() override { trap.shutdown(); }

  // Far less than a period: the sleep did not wait for another one, and the event is due.
  void expectTheSleepEndedAtOnce() {
    pollfd watched = quiet.reading();
    const auto slept = std::chrono::steady_clock::now();
    EXPECT_EQ(pollUntilTick(&watched, 1, boundMs), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - slept, tickTime(ticksForSeconds(1)) / 2);
    EXPECT_TRUE(events.somethingDue());
  }

  const QuietPipe quiet;
  TickTimer ticks;
  EventCheck events;
  TimerTrap trap{events, ticks};
};

TEST_F(PeriodEndedUnseen, TheSleepEndsAtOnce) { expectTheSleepEndedAtOnce(); }

TEST_F(PeriodEndedUnseen, DeliveredByATrapChangeItStillEndsTheSleepAtOnce) {
  // The change delivers the period that ended; from here on none ends for a day.
  trap.arm(longestTimerPeriod, [] {});
  expectTheSleepEndedAtOnce();
}

}  // namespace
}  // namespace vesk3
