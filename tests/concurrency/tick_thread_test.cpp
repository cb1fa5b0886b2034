// The real tick thread against a busy script thread: built and run under the
// thread sanitizer too, so any unsynchronised access between the tick
// routine and the event check shows up.

#include <gtest/gtest.h>

#include <atomic>

#include "events/timer_trap.hpp"
#include "platform/tick_thread.hpp"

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

TEST(TickThread, DrivesTheTrapWhileTheScriptIsBusy) {
  std::atomic<int> wakeups{0};
  TickThread ticks([&] { wakeups.fetch_add(1); });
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
  EXPECT_GE(wakeups.load(), 2);
}

}  // namespace
}  // namespace vesk3
