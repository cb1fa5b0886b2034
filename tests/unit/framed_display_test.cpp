// The frames both displays are made of, on a device that notes what it is
// asked to do and a clock stepped by hand: what is held, when a frame goes,
// and when a repaint in full falls due.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framed_display.hpp"
#include "screen/screen_cell.hpp"

namespace vesk3 {
namespace {

using Log = std::vector<std::string>;

class SteppedClock : public MonotonicClock {
 public:
  std::int64_t nowNs() const override { return now; }
  std::int64_t now = 7'000'000'000;
};

// Each frame is noted by the cursor column of the screen it showed.
class NotingDisplay : public FramedDisplay {
 public:
  explicit NotingDisplay(const MonotonicClock& clock) : FramedDisplay(clock) {}

  Log log;
  // A device that has not taken the last frame, to be looked at again a frame period later.
  bool ready = true;

  DisplayStart start() override { return {}; }
  void beginConsoleText(const ScreenView& view) override {
    drawOutOfTurn(view, [&] { log.push_back("text after " + std::to_string(view.cursorColumn)); });
  }
  void close(const ScreenView&) override { markClosed(); }
  using FramedDisplay::pauseDrawing;
  using FramedDisplay::resumeDrawing;

 private:
  void paint(const ScreenView& view) override { log.push_back("frame " + std::to_string(view.cursorColumn)); }
  void ring() override { log.push_back("bell"); }
  void prepareFullRepaint() override { log.push_back("repaint in full"); }
  bool readyForFrame() override { return ready; }
  std::int64_t nextFrameChanceNs(std::int64_t nowNs) override { return ready ? nowNs : nowNs + framePeriodNs; }
};

class FramedDisplayTest : public ::testing::Test {
 protected:
  ScreenView screen(int column) const { return {cells, 1, column, true, false}; }
  void step(std::int64_t ns) { clock.now += ns; }

  ScreenCells cells{};
  SteppedClock clock;
  NotingDisplay display{clock};
  static constexpr std::int64_t period = FramedDisplay::framePeriodNs;
  static constexpr std::int64_t settle = FramedDisplay::resizeSettleNs;
};

// A drawing run reaches the device as whole frames of its latest screen:
// at the wait, before the bell, or once a change has been held a frame period.
TEST_F(FramedDisplayTest, ChangesAreHeldUntilTheWaitOrAFramePeriod) {
  display.present(screen(1));
  step(period - 1);
  display.present(screen(2));
  EXPECT_TRUE(display.log.empty());
  step(1);
  display.present(screen(3));
  EXPECT_EQ(display.log, (Log{"frame 3"}));
  EXPECT_EQ(display.deadlineNs(), never) << "nothing held";

  display.present(screen(4));
  EXPECT_EQ(display.deadlineNs(), clock.now) << "a change held ends the wait at once";
  display.aboutToWait();
  display.aboutToWait();
  display.present(screen(5));
  display.bell();
  EXPECT_EQ(display.log, (Log{"frame 3", "frame 4", "frame 5", "bell"}));
}

// A frame the device cannot take yet is held, and the next try, a frame
// period later, shows the latest screen.
TEST_F(FramedDisplayTest, AFrameTheDeviceCannotTakeIsHeldAFramePeriod) {
  display.ready = false;
  display.present(screen(1));
  display.aboutToWait();
  EXPECT_TRUE(display.log.empty());
  EXPECT_EQ(display.deadlineNs(), clock.now + period);
  display.ready = true;
  step(period - 1);
  display.present(screen(2));
  EXPECT_TRUE(display.log.empty()) << "the frame period counts from the try";
  step(1);
  display.present(screen(3));
  EXPECT_EQ(display.log, (Log{"frame 3"}));
}

// However many resizes come, one repaint in full, once they have paused;
// a resume asks for it at once, but does not hurry one that waits for resizes.
TEST_F(FramedDisplayTest, RepaintsInFullOnceResizesPauseAndAtOnceAfterAResume) {
  struct Case {
    const char* name;
    std::vector<const char*> requests;  // each a settle's half apart
    std::int64_t dueAfterLast;
  };
  const Case cases[] = {
      {"a resize", {"resize"}, settle},
      {"a burst of resizes", {"resize", "resize", "resize"}, settle},
      {"a resume", {"resume"}, 0},
      {"a resume among resizes", {"resize", "resume"}, settle / 2},
      {"a resize after a resume", {"resume", "resize"}, settle},
  };
  for (const Case& c : cases) {
    NotingDisplay shown{clock};
    shown.present(screen(1));
    shown.aboutToWait();
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      if (i > 0) step(settle / 2);
      if (std::string{c.requests[i]} == "resize") {
        shown.noteResized();
      } else {
        shown.noteResumed();
      }
    }
    if (c.dueAfterLast > 0) {
      EXPECT_EQ(shown.deadlineNs(), clock.now + c.dueAfterLast) << c.name;
      step(c.dueAfterLast - 1);
      shown.aboutToWait();
      EXPECT_EQ(shown.log, (Log{"frame 1"})) << c.name << ": not before the resizes pause";
      step(1);
    }
    EXPECT_EQ(shown.deadlineNs(), clock.now) << c.name;
    shown.aboutToWait();
    EXPECT_EQ(shown.log, (Log{"frame 1", "repaint in full", "frame 1"})) << c.name;
    EXPECT_EQ(shown.deadlineNs(), never) << c.name;
  }
}

// Text of another writer's follows the latest screen at once, with a
// repaint due before it, and leaves nothing held.
TEST_F(FramedDisplayTest, TextOutOfTurnFollowsTheLatestScreenAndLeavesNothingHeld) {
  display.present(screen(1));
  display.noteResized();
  step(settle);
  display.beginConsoleText(screen(2));
  display.aboutToWait();
  EXPECT_EQ(display.log, (Log{"repaint in full", "text after 2"}));
  EXPECT_EQ(display.deadlineNs(), never);
}

// Paused, nothing is drawn and the wait is not ended for a frame or a
// repaint; resumed, the latest screen is drawn again. Closed, nothing pauses.
TEST_F(FramedDisplayTest, DrawsNothingWhilePausedAndTheLatestScreenAfter) {
  display.present(screen(1));
  display.aboutToWait();
  EXPECT_TRUE(display.pauseDrawing());
  EXPECT_FALSE(display.pauseDrawing());
  display.present(screen(2));
  display.noteResumed();
  display.aboutToWait();
  EXPECT_EQ(display.deadlineNs(), never);
  EXPECT_TRUE(display.resumeDrawing());
  EXPECT_FALSE(display.resumeDrawing());
  EXPECT_EQ(display.deadlineNs(), clock.now);
  display.aboutToWait();
  EXPECT_EQ(display.log, (Log{"frame 1", "repaint in full", "frame 2"}));

  display.close(screen(2));
  EXPECT_FALSE(display.pauseDrawing());
  display.present(screen(3));
  EXPECT_EQ(display.deadlineNs(), never);
}

}  // namespace
}  // namespace vesk3
