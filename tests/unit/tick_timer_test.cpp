// The clock read rather than heard, against a clock stepped by hand: ticks
// reach the trap at the script's checks, and the timer's deadline, which
// ends the program's wait, is the next tick that can end a period.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "events/timer_trap.hpp"
#include "platform/tick_timer.hpp"
#include "posix/clock.hpp"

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

// A wait's timeout never ends it before the time left: rounded up to the millisecond.
TEST(PollTimeout, RoundsUpToTheMillisecond) {
  struct Case {
    std::int64_t leftNs;
    int timeoutMs;
  };
  for (const Case& c : {Case{never, -1}, Case{-5, 0}, Case{0, 0}, Case{1, 1}, Case{999'999, 1}, Case{1'000'000, 1},
                        Case{1'000'001, 2}, Case{988'657'220, 989}, Case{std::int64_t{1} << 62, 2'147'483'647}}) {
    EXPECT_EQ(pollTimeoutMs(c.leftNs), c.timeoutMs) << c.leftNs << " ns";
  }
}

// Ended late by the system's thousandth, a wait reaches its deadline and
// overshoots it by less than a millisecond; without that, it ends early by
// at most a thousandth, and the rest is waited for again.
TEST(PollTimeout, AWaitEndsWithinAMillisecondPastItsDeadline) {
  struct Case {
    std::int64_t leftNs;
    int timeoutMs;
  };
  for (const Case& c : {Case{never, -1}, Case{-5, 0}, Case{0, 0}, Case{300'000, 1}, Case{1'000'000, 1},
                        Case{1'000'500, 1}, Case{1'001'500, 2}, Case{988'657'220, 988}, Case{1'000'000'000, 1000}}) {
    const int timeout = pollTimeoutTowards(c.leftNs);
    EXPECT_EQ(timeout, c.timeoutMs) << c.leftNs << " ns";
    if (timeout > 0) {
      const std::int64_t lateEnd = std::int64_t{timeout} * 1'001'000;
      EXPECT_GE(lateEnd, c.leftNs) << "a wait ended late must not be early";
      EXPECT_LT(lateEnd - c.leftNs, 1'001'000) << "nor a millisecond late";
    }
  }
}

class SteppedClock : public MonotonicClock {
 public:
  std::int64_t nowNs() const override { return now; }
  std::int64_t now = 5'000'000'000;  // any start: the timer counts from its own
};

class TickTimerTest : public ::testing::Test {
 protected:
  void armOneSecond() {
    trap.switchOn();
    startNs = clock.now;
    trap.arm(1, [this] { runsAt.push_back(clock.now - startNs); });
  }
  std::int64_t tickAt(std::uint64_t tick) const { return tickTime(tick).count(); }

  SteppedClock clock;
  TickTimer ticks{clock};
  EventCheck events;
  TimerTrap trap{events, ticks};
  std::int64_t startNs = 0;
  std::vector<std::int64_t> runsAt;
};

TEST_F(TickTimerTest, AnOffTrapSetsNoDeadline) {
  EXPECT_EQ(ticks.deadlineNs(), never);
  trap.arm(1, [] {});
  EXPECT_EQ(ticks.deadlineNs(), never) << "armed but not switched on";
}

// The busy script: nothing but checks, each a millisecond after the last,
// as in the sweep's delay. Each handler runs at the first check past its period's end.
TEST_F(TickTimerTest, DrivesTheTrapAtTheChecksOfABusyScript) {
  armOneSecond();
  while (runsAt.size() < 2) {
    clock.now += 1'000'000;
    events.run();
  }
  trap.shutdown();
  ASSERT_EQ(runsAt.size(), 2u);
  EXPECT_GE(runsAt[0], tickAt(18));
  EXPECT_LT(runsAt[0], tickAt(18) + 1'000'000);
  EXPECT_GE(runsAt[1], tickAt(36));
  EXPECT_LT(runsAt[1], tickAt(36) + 1'000'000);
}

// What the wait sleeps until: the tick that ends the period, not the ticks before it.
TEST_F(TickTimerTest, TheDeadlineIsTheTickThatEndsThePeriod) {
  armOneSecond();
  EXPECT_EQ(ticks.deadlineNs(), startNs + tickAt(18));
  clock.now = startNs + tickAt(17);
  events.run();
  EXPECT_EQ(ticks.deadlineNs(), startNs + tickAt(18)) << "a tick that only counts down moves nothing";
  EXPECT_TRUE(runsAt.empty());
  clock.now = startNs + tickAt(18);  // the wait ends here, not a nanosecond before
  events.run();
  EXPECT_EQ(runsAt, (std::vector<std::int64_t>{tickAt(18)}));
  EXPECT_EQ(ticks.deadlineNs(), startNs + tickAt(36));
  trap.shutdown();
  EXPECT_EQ(ticks.deadlineNs(), never);
}

// The clock has passed a period's end while the script was busy elsewhere, without looking.
TEST_F(TickTimerTest, APeriodEndedUnseenEndsTheWaitAtOnce) {
  armOneSecond();
  clock.now = startNs + tickAt(20);
  EXPECT_LE(ticks.deadlineNs(), clock.now) << "a wait now would not sleep";
  events.run();
  EXPECT_EQ(runsAt.size(), 1u);
}

TEST_F(TickTimerTest, APeriodEndedUnseenIsDeliveredByATrapChange) {
  armOneSecond();
  clock.now = startNs + tickAt(20);
  // The change delivers the period that ended; from here on none ends for a day.
  trap.arm(longestTimerPeriod, [] {});
  EXPECT_TRUE(events.somethingDue()) << "the key wait must not sleep now";
  EXPECT_GT(ticks.deadlineNs(), clock.now + tickAt(18));
}

}  // namespace
}  // namespace vesk3
