#pragma once

#include <array>

#include "platform/framed_display.hpp"
#include "screen/display.hpp"
#include "windows/console.hpp"

namespace vesk3 {

// The text screen shown on the console in frames (FramedDisplay), as the
// console's own cells: the console is a PC text display, each cell a
// character and the same attribute byte, so a frame is the changed rows
// written as cells and the cursor placed, with no escape sequence for any
// console to misread. The console cannot blink: a blinking cell shows steady.
//
// After the window's size changes (the keyboard reads the event) the whole
// screen is written again, once the changes have paused.
class ConsoleDisplay : public FramedDisplay {
 public:
  // Without colours, every cell takes the colours the console had at the start.
  ConsoleDisplay(Console& console, const MonotonicClock& clock, bool coloured);
  ~ConsoleDisplay() override;

  DisplayStart start() override;
  void beginConsoleText(const ScreenView& view) override;
  void close(const ScreenView& view) override;

 private:
  void paint(const ScreenView& view) override;
  void ring() override;
  void prepareFullRepaint() override;

  void writeChangedRows(const ScreenView& view);
  void placeCursor(const ScreenView& view, bool shown);
  CHAR_INFO consoleCell(const ScreenCell& cell) const;

  Console& console_;
  const bool coloured_;
  const WORD plainAttribute_;
  // What the console shows; nothing is known of it until the first paint.
  ScreenCells shown_{};
  bool shownKnown_ = false;
  std::array<CHAR_INFO, screenRows * screenColumns> cells_{};
};

}  // namespace vesk3
