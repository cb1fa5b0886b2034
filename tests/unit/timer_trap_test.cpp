/*
 * Feeds a timer trap ticks by hand and counts how often its handler runs. Ticks advance the
 * countdown and can mark an event as pending, but a handler starts only inside a check,
 * `events.run()`. Most tests therefore alternate the two and look at `runs` in between. The hook
 * `duringRun` lets a test tick, check or change the trap from inside the handler, where the trap
 * is Held.
 */
#include <gtest/gtest.h>

#include "core/run_time_error.hpp"
#include "events/timer_trap.hpp"
#include "fakes/fakes.hpp"

namespace vesk3 {
namespace {

class TimerTrapTest : public ::testing::Test {
 protected:
  // Switched on and armed with one second, as the script does.
  void armOneSecond() {
    trap.switchOn();
    trap.arm(1, [this] { onHandler(); });
  }
  // `count` ticks, then the check before the next statement.
  void tickThenCheck(int count) {
    ticks.tick(count);
    events.run();
  }

  EventCheck events;
  fakes::ManualTicks ticks;
  // Built from references to `events` and `ticks`, so it must stay declared after both.
  TimerTrap trap{events, ticks};
  int runs = 0;
  // Starts as an empty lambda because calling an empty `std::function` would throw.
  std::function<void()> duringRun = [] {};

 private:
  void onHandler() {
    // Counted before the hook runs, so inside `duringRun` the first run already sees `runs == 1`.
    ++runs;
    duringRun();
  }
};

TEST(TicksForSeconds, RoundsEighteenPointTwoTicksASecond) {
  struct Case {
    std::uint32_t seconds, ticks;
  };
  // Rounded to the nearest tick: 3 s is 54.6 and gives 55, while 2 s is 36.4 and gives 36.
  for (const Case& c :
       {Case{1, 18}, Case{2, 36}, Case{3, 55}, Case{4, 73}, Case{5, 91}, Case{60, 1092}, Case{86400, 1572480}}) {
    EXPECT_EQ(ticksForSeconds(c.seconds), c.ticks) << c.seconds;
  }
}

TEST_F(TimerTrapTest, ArmRefusesPeriodsOutsideOneSecondToOneDay) {
  for (int seconds : {0, -1, 86401}) {
    try {
      trap.arm(seconds, [] {});
      ADD_FAILURE() << seconds << " accepted";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, 5);
    }
  }
  // A refused period leaves the initial reload of 65535 in place.
  EXPECT_EQ(trap.reload(), 65535u);
  EXPECT_EQ(ticks.attaches, 0);
  trap.arm(86400, [] {});
  EXPECT_EQ(trap.reload(), 1572480u);
  EXPECT_EQ(trap.state(), TrapState::Off);  // arming does not switch on
}

TEST_F(TimerTrapTest, FirstEventFallsDueEighteenTicksAfterTheArm) {
  trap.switchOn();
  EXPECT_EQ(ticks.attaches, 1);
  // These ten ticks must not shorten the first period: arming restarts the countdown at 18.
  tickThenCheck(10);
  trap.arm(1, [this] { ++runs; });
  tickThenCheck(17);
  EXPECT_EQ(runs, 0);
  tickThenCheck(1);
  EXPECT_EQ(runs, 1);
  tickThenCheck(17);
  EXPECT_EQ(runs, 1);
  tickThenCheck(1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ticks.attaches, 1);
}

TEST_F(TimerTrapTest, AnOffTrapDoesNotCount) {
  trap.arm(1, [this] { ++runs; });
  tickThenCheck(100);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(trap.countdown(), 18u);
}

TEST_F(TimerTrapTest, PeriodsMissedBetweenChecksMakeOneRun) {
  armOneSecond();
  // Three whole periods leave a single pending event, so the second check finds nothing.
  ticks.tick(18 * 3);
  events.run();
  events.run();
  EXPECT_EQ(runs, 1);
}

TEST_F(TimerTrapTest, APeriodEndingDuringTheHandlerGivesExactlyOneMoreRunAtTheNextCheck) {
  armOneSecond();
  for (int periodsDuringRun : {1, 2}) {
    runs = 0;
    duringRun = [&] {
      // The second run must add no ticks, or events would never stop falling due. Each round uses
      // whole periods, so the next one starts with a full countdown.
      if (runs > 1) return;
      for (int i = 0; i < periodsDuringRun; ++i) tickThenCheck(18);  // checks inside never re-enter
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(trap.state(), TrapState::Held);
      EXPECT_TRUE(trap.pending());
    };
    tickThenCheck(18);
    EXPECT_EQ(runs, 1) << "at most one handler per check";
    EXPECT_EQ(trap.state(), TrapState::On);
    EXPECT_TRUE(events.somethingDue()) << "the key wait must not sleep on a due handler";
    events.run();
    EXPECT_EQ(runs, 2) << periodsDuringRun << " periods during the run";
    EXPECT_FALSE(events.somethingDue());
    events.run();
    EXPECT_EQ(runs, 2);
  }
}

// The countdown restarts when a period ends, not when the handler returns: 5 + 12 + 1 = 18.
TEST_F(TimerTrapTest, TheScheduleDoesNotShiftWithTheHandlersRunningTime) {
  armOneSecond();
  duringRun = [&] { ticks.tick(5); };  // a slow handler
  tickThenCheck(18);
  EXPECT_EQ(runs, 1);
  tickThenCheck(12);  // 18 ticks since the last event, counting the 5 spent inside
  EXPECT_EQ(runs, 1);
  tickThenCheck(1);
  EXPECT_EQ(runs, 2);
}

TEST_F(TimerTrapTest, SwitchingOnAHeldTrapQueuesWhatIsPending) {
  armOneSecond();
  duringRun = [&] {
    // Ends the nesting at the second run.
    if (runs > 1) return;
    ticks.tick(18);
    events.run();
    trap.switchOn();  // from Held: pending, so queued; the next check runs it
    EXPECT_EQ(trap.state(), TrapState::On);
    events.run();  // the handler's own next statement: it runs again, nested
  };
  tickThenCheck(18);
  EXPECT_EQ(runs, 2);
}

TEST_F(TimerTrapTest, AHandlerThatEndsTheProgramStartsNoOther) {
  armOneSecond();
  duringRun = [&] {
    ticks.tick(18);
    events.run();
    trap.shutdown();
  };
  tickThenCheck(18);
  EXPECT_EQ(ticks.detaches, 1);
  EXPECT_EQ(ticks.trap, nullptr);
  events.run();
  EXPECT_EQ(runs, 1);
}

TEST_F(TimerTrapTest, ATrapWithoutAHandlerKeepsItsEventPendingUntilArmed) {
  trap.switchOn();
  ticks.tick(65535);
  events.run();
  EXPECT_TRUE(trap.pending());
  // Arming keeps the pending event, so the next check runs the new handler without another tick.
  trap.arm(1, [this] { ++runs; });
  events.run();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vesk3
