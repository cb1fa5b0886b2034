#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/screen_projection.hpp"
#include "platform/frame_pacing.hpp"
#include "platform/wait_deadline.hpp"
#include "posix/clock.hpp"
#include "posix/terminal.hpp"
#include "screen/display.hpp"

namespace vesk3 {

// The text screen shown on the terminal in frames: the changes presented
// are held, and the difference between the latest screen and what was sent
// goes out in one write when the program is about to wait, or at most once
// a frame period while it runs without waiting. While the terminal has not
// taken a frame, no newer one is made: the next holds the latest screen.
//
// After a resize or a resume the terminal's picture is gone or clipped
// differently: the next frame shows the whole screen at the size now. The
// handler (signals.cpp) notes the signal and ends the program's wait by the
// self-pipe; a burst of resizes (a window being dragged) costs one repaint,
// of the last size, once the resizes have paused: that pause is this
// display's deadline for the wait.
class TerminalDisplay : public Display, public WaitDeadline {
 public:
  static constexpr std::int64_t framePeriodNs = FramePacing::framePeriodNs;
  // Longer than the pause between the resizes of a window drag.
  static constexpr std::int64_t resizeSettleNs = 50'000'000;

  TerminalDisplay(Terminal& terminal, const MonotonicClock& clock, ColourMode mode);
  ~TerminalDisplay() override;

  DisplayStart start() override { return {}; }
  void present(const ScreenView& view) override;
  void aboutToWait() override;
  void bell() override;
  void beginConsoleText(const ScreenView& view) override;
  void close(const ScreenView& view) override;

  // When a repaint asked for falls due; never while none is.
  std::int64_t deadlineNs() override;

  // A stop: the picture is handed back as at the end, and nothing is drawn
  // until the terminal is taken over again, when it is drawn anew.
  void suspend();
  void takeOverAgain();

 private:
  void handBack(const ScreenView& view);
  void noteSignals();
  void takeRepaintRequest();
  void sendFrame();
  void send();
  void discardUntaken();

  Terminal& terminal_;
  const MonotonicClock& clock_;
  ScreenProjection projection_;
  std::string bytes_;
  std::optional<ScreenView> lastView_;
  FramePacing pacing_;
  std::int64_t repaintDueNs_ = never;
  bool changed_ = false;
  bool closed_ = false;
  bool suspended_ = false;
};

}  // namespace vesk3
