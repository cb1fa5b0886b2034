#pragma once

#include <atomic>
#include <string_view>

#include "codec/console_geometry.hpp"
#include "events/console_mode.hpp"
#include "screen/screen_cell.hpp"
#include "windows/handle.hpp"
#include "windows/windows_api.hpp"

namespace vesk3 {

// The console the program runs in, opened by name (CONIN$ and CONOUT$)
// whatever the standard streams are; absent for a program that has none.
// Its 80x25 cells are the top left of the window found at the start, cut
// off where the window ends (ScreenPlacement). As the console it holds the
// break setting: Ctrl-C a key rather than a signal, keys and window sizes
// as events, nothing echoed. The input mode and the cursor found at the
// start are what it puts back.
//
// Every output goes through one lock, so that the control handler's
// restore, on a thread of the system's, does not land inside a frame.
class Console : public ConsoleMode {
 public:
  Console();
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool isPresent() const { return input_.isValid() && output_.isValid(); }
  HANDLE input() const { return input_.get(); }
  // The colours text had at the start.
  WORD attributeFound() const { return attributeFound_; }
  // Whether the cursor was shown at the start; a console that does not say counts as showing it.
  bool cursorShownFound() const { return !cursorKnown_ || cursorFound_.bVisible != FALSE; }
  // The window has changed: the screen's cells start at its top left now.
  void followWindow();

  // Throw PlatformFailure if the console refuses.
  void write(std::string_view bytes);
  // `rows` whole rows of cells, from screen row `firstRow` (0 at the top);
  // what lies outside the window is left out.
  void writeCells(const CHAR_INFO* cells, int firstRow, int rows);
  // The screen's row and column (from 1, column 81 past a row's end); the
  // cursor goes to the nearest cell in the window, its size as found.
  void placeCursor(int row, int column, bool shown);

  void switchBreakCheckingOff() override;
  void restoreBreakChecking() override;
  void pauseBriefly() override;

  // The way out for the control handler: the cursor and the input mode back
  // as found. The lock stays held, as the process ends next. A frame may
  // hold the lock for as long as the console keeps its write waiting (a
  // selection with the mouse holds output), and a closing console gives the
  // process only seconds: past a short wait the restore goes ahead without
  // it, as the process's end stops the frame.
  void restoreForExit() noexcept;

 private:
  // Far longer than a frame's write, and far shorter than the seconds a closing console gives.
  static constexpr DWORD restoreLockWaitMs = 200;
  class Lock;
  bool takeLockWithin(DWORD milliseconds) noexcept;
  void putBack() noexcept;

  OwnedHandle input_;
  OwnedHandle output_;
  SRWLOCK outputLock_ = SRWLOCK_INIT;
  ScreenPlacement placement_{{screenColumns, screenRows, {0, 0, screenColumns - 1, screenRows - 1}}};
  WORD attributeFound_ = 0x07;
  CONSOLE_CURSOR_INFO cursorFound_{25, TRUE};
  bool cursorKnown_ = false;
  DWORD savedInputMode_ = 0;
  // The control handler may put the mode back without the lock, so the two never both do.
  std::atomic<bool> modeSaved_{false};
};

}  // namespace vesk3
