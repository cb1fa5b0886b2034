#pragma once

#include <cstdint>
#include <string>

#include "codec/screen_projection.hpp"
#include "platform/framed_display.hpp"
#include "posix/clock.hpp"
#include "posix/terminal.hpp"
#include "screen/display.hpp"

namespace vesk3 {

// The text screen shown on the terminal in frames (FramedDisplay): the
// difference between the latest screen and what was sent goes out in one
// write. While the terminal has not taken a frame, no newer one is made:
// the next holds the latest screen.
//
// A resize or a resume asks for the repaint in full: the handler
// (signals.cpp) notes the signal and ends the program's wait by the
// self-pipe, and the display takes the note before each look at the repaint.
class TerminalDisplay : public FramedDisplay {
 public:
  TerminalDisplay(Terminal& terminal, const MonotonicClock& clock, ColourMode mode);
  ~TerminalDisplay() override;

  DisplayStart start() override { return {}; }
  void beginConsoleText(const ScreenView& view) override;
  void close(const ScreenView& view) override;

  // A stop: the picture is handed back as at the end, and nothing is drawn
  // until the terminal is taken over again, when it is drawn anew.
  void suspend();
  void takeOverAgain();

 private:
  void paint(const ScreenView& view) override;
  void ring() override;
  void prepareFullRepaint() override;
  void collectRepaintRequests() override;
  bool readyForFrame() override;
  std::int64_t nextFrameChanceNs(std::int64_t nowNs) override;

  void handBack(const ScreenView& view);
  void send();
  void discardUntaken();

  Terminal& terminal_;
  ScreenProjection projection_;
  std::string bytes_;
};

}  // namespace vesk3
