#pragma once

#include <cstdint>
#include <optional>

#include "platform/frame_pacing.hpp"
#include "platform/monotonic_clock.hpp"
#include "platform/wait_deadline.hpp"
#include "screen/display.hpp"

namespace vesk3 {

// A display that shows the text screen in frames: the changes presented are
// held, and the latest screen goes out as one frame when the program is
// about to wait, or at most once a frame period while it runs without
// waiting. After a resize or a resume the device's picture is gone or
// clipped differently, and the next frame repaints it in full; a burst of
// resizes (a window being dragged) costs one repaint, of the last size, once
// the resizes have paused, and that pause is the display's deadline for the
// wait. A display made on it gives its paint and what its device needs
// beside it.
class FramedDisplay : public Display, public WaitDeadline {
 public:
  static constexpr std::int64_t framePeriodNs = FramePacing::framePeriodNs;
  // Longer than the pause between the resizes of a window drag.
  static constexpr std::int64_t resizeSettleNs = 50'000'000;

  FramedDisplay(const FramedDisplay&) = delete;
  FramedDisplay& operator=(const FramedDisplay&) = delete;

  void present(const ScreenView& view) final;
  void aboutToWait() final { sendFrame(); }
  // The bell rings after what was presented before it.
  void bell() final;

  // Each resize puts the repaint off until the resizes pause.
  void noteResized();
  // A resume asks for the repaint at once, unless resizes are still coming.
  void noteResumed();

  // When a frame held can go, or a repaint asked for falls due; never
  // while there is neither, and never once closed or while paused.
  std::int64_t deadlineNs() final;

 protected:
  explicit FramedDisplay(const MonotonicClock& clock) : clock_(clock) {}

  // One frame: the device made to show `view`, from what it shows now.
  virtual void paint(const ScreenView& view) = 0;
  virtual void ring() = 0;
  // A repaint in full falls due: what the device is known to show is
  // forgotten, and its size taken as it is now.
  virtual void prepareFullRepaint() = 0;
  // Repaints asked for by another way than a call (a signal's flag), noted
  // before each look at the repaint.
  virtual void collectRepaintRequests() {}
  // Whether the device can take a frame now; one it cannot take yet is
  // held, and tried again a frame period later or at the wait.
  virtual bool readyForFrame() { return true; }
  // When a frame held is next worth a try, seen at `nowNs`: never where
  // the wait ends by itself once the device can take it.
  virtual std::int64_t nextFrameChanceNs(std::int64_t nowNs) { return nowNs; }

  // A repaint that has fallen due is taken: the next paint draws every cell.
  void takeRepaintRequest();
  // `view` drawn at once by `draw`, out of the frames' turn (before another
  // writer's text): it is the latest, any repaint due is taken before it,
  // and nothing is held after it.
  template <class Draw>
  void drawOutOfTurn(const ScreenView& view, Draw draw) {
    latest_.emplace(view);
    takeRepaintRequest();
    draw();
    changed_ = false;
    pacing_.frameSent();
  }
  // While paused (the program stopped, its device handed back) no frame is
  // drawn; resumed, the next frame draws the latest screen again. False
  // when there was nothing to change.
  bool pauseDrawing();
  bool resumeDrawing();
  void markClosed() { closed_ = true; }

  bool closed() const { return closed_; }
  bool paused() const { return paused_; }
  const std::optional<ScreenView>& latestView() const { return latest_; }

 private:
  void sendFrame();

  const MonotonicClock& clock_;
  std::optional<ScreenView> latest_;
  // The latest screen differs from what the device was last made to show.
  bool changed_ = false;
  FramePacing pacing_;
  std::int64_t repaintDueNs_ = never;
  bool paused_ = false;
  bool closed_ = false;
};

}  // namespace vesk3
