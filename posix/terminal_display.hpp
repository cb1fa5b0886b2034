#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "codec/screen_projection.hpp"
#include "posix/terminal.hpp"
#include "screen/display.hpp"

namespace vesk3 {

// The text screen shown on the terminal in frames: the changes presented
// are held, and the difference between the latest screen and what was sent
// goes out in one write when the program is about to wait, or at most once
// a frame period while it runs without waiting. While the terminal has not
// taken a frame, no newer one is made: the next holds the latest screen.
class TerminalDisplay : public Display {
 public:
  // A sixtieth of a second: no one sees a state shorter than that.
  static constexpr std::chrono::microseconds framePeriod{16'667};

  TerminalDisplay(Terminal& terminal, ColourMode mode);
  ~TerminalDisplay() override;

  DisplayStart start() override { return {}; }
  void present(const ScreenView& view) override;
  void aboutToWait() override;
  void bell() override;
  void beginConsoleText(const ScreenView& view) override;
  void close(const ScreenView& view) override;

  // After a resize or a resume the terminal's picture is gone or clipped
  // differently: the next frame shows the whole screen at the size now.
  // The route there: the SIGWINCH or SIGCONT handler (signals.cpp) sets a
  // request and writes to the wake-up pipe; the keyboard's wait returns
  // (its poll also times out when a burst of resizes has settled) and calls
  // this on the script thread; the projection forgets what the terminal
  // shows, and the frame sent before the next wait repaints it all.
  void repaintIfRequested();

 private:
  using Clock = std::chrono::steady_clock;

  void takeRepaintRequest();
  void sendFrame();
  void send();

  Terminal& terminal_;
  ScreenProjection projection_;
  std::string bytes_;
  std::optional<ScreenView> lastView_;
  // Since when a change has waited for a frame; empty when none waits.
  std::optional<Clock::time_point> heldSince_;
  bool changed_ = false;
  bool closed_ = false;
};

}  // namespace vesk3
