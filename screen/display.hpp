#pragma once

#include "screen/screen_cell.hpp"

namespace vesk3 {

// What the display is asked to show. Rows and columns count from 1; the
// cursor column may be 81 (past the end of the row).
struct ScreenView {
  const ScreenCells& cells;
  int cursorRow;
  int cursorColumn;
  bool cursorShown;
  // Until the screen first changes a cell, the cells are whatever the
  // display showed at open, and the display must not paint over them.
  bool cellsStillTheUsers;
  // The screen's row counts; without them every row is compared.
  const RowVersions* rowVersions = nullptr;
};

// What the display shows when the screen is opened.
struct DisplayStart {
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorShown = true;
};

// The device the text screen presents itself on. A change presented may be
// held and shown together with later ones, as one frame; it is shown by the
// time the program waits.
class Display {
 public:
  virtual ~Display() = default;
  virtual DisplayStart start() = 0;
  virtual void present(const ScreenView& view) = 0;
  // The program is about to wait (for a key, a tick, the prompt's key):
  // what was presented goes out now.
  virtual void aboutToWait() = 0;
  virtual void bell() = 0;
  // Standard output is about to write text at the print position: put the
  // device's cursor there; from now on that text owns the cursor.
  virtual void beginConsoleText(const ScreenView& view) = 0;
  // The last call: show the cursor as the view says, colours back to normal.
  virtual void close(const ScreenView& view) = 0;
};

}  // namespace vesk3
