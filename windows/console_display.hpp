#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/frame_pacing.hpp"
#include "platform/monotonic_clock.hpp"
#include "platform/wait_deadline.hpp"
#include "screen/display.hpp"
#include "windows/console.hpp"

namespace vesk3 {

// The text screen shown on the console as the console's own cells: the
// console is a PC text display, each cell a character and the same
// attribute byte, so a frame is the changed rows written as cells and the
// cursor placed, with no escape sequence for any console to misread. The
// changes presented are held and go out in one write when the program is
// about to wait, or at most once a frame period while it runs without
// waiting. The console cannot blink: a blinking cell shows steady.
//
// After the window's size changes the whole screen is written again, once
// the changes have paused (a window being dragged sends a burst of them).
class ConsoleDisplay : public Display, public WaitDeadline {
 public:
  // Longer than the pause between the size changes of a window drag.
  static constexpr std::int64_t resizeSettleNs = 50'000'000;

  // Without colours, every cell takes the colours the console had at the start.
  ConsoleDisplay(Console& console, const MonotonicClock& clock, bool coloured);
  ~ConsoleDisplay() override;
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;

  DisplayStart start() override;
  void present(const ScreenView& view) override;
  void aboutToWait() override;
  void bell() override;
  void beginConsoleText(const ScreenView& view) override;
  void close(const ScreenView& view) override;

  // The keyboard saw the window's size change.
  void noteResized();
  // When a repaint asked for falls due; never while none is.
  std::int64_t deadlineNs() override;

 private:
  void sendFrame();
  void takeRepaintRequest();
  void paint(const ScreenView& view);
  void placeCursor(const ScreenView& view, bool shown);
  CHAR_INFO consoleCell(const ScreenCell& cell) const;

  Console& console_;
  const MonotonicClock& clock_;
  const bool coloured_;
  const WORD plainAttribute_;
  std::optional<ScreenView> lastView_;
  // What the console shows; nothing is known of it until the first paint.
  ScreenCells shown_{};
  bool shownKnown_ = false;
  std::array<CHAR_INFO, screenRows * screenColumns> cells_{};
  FramePacing pacing_;
  std::int64_t repaintDueNs_ = never;
  bool changed_ = false;
  bool closed_ = false;
};

}  // namespace vesk3
