#include "windows/console_display.hpp"

#include <algorithm>

#include "core/cp437_table.hpp"

namespace vesk3 {
namespace {

// The console's attribute is the PC's byte but for bit 7, which the console
// takes as a bright background rather than as blinking.
constexpr WORD colourBits = 0x7F;

}  // namespace

ConsoleDisplay::ConsoleDisplay(Console& console, const MonotonicClock& clock, bool coloured)
    : FramedDisplay(clock), console_(console), coloured_(coloured), plainAttribute_(console.attributeFound()) {}

ConsoleDisplay::~ConsoleDisplay() {
  if (closed() || !latestView()) return;
  // Left without a close (a failure on the way): at least the cursor back.
  try {
    placeCursor(*latestView(), console_.cursorShownFound());
  } catch (...) {
  }
}

// The console says whether its cursor is shown, so that the end can leave it so.
DisplayStart ConsoleDisplay::start() {
  DisplayStart found;
  found.cursorShown = console_.cursorShownFound();
  return found;
}

// Standard output writes next, at the cursor: the cursor goes to the print position, shown.
void ConsoleDisplay::beginConsoleText(const ScreenView& view) {
  drawOutOfTurn(view, [&] {
    writeChangedRows(view);
    placeCursor(view, true);
  });
}

void ConsoleDisplay::close(const ScreenView& view) {
  markClosed();
  takeRepaintRequest();
  paint(view);
}

void ConsoleDisplay::paint(const ScreenView& view) {
  writeChangedRows(view);
  placeCursor(view, view.cursorShown);
}

void ConsoleDisplay::ring() { console_.write("\a"); }

// The window may show other cells at its new size: all of them are written again.
void ConsoleDisplay::prepareFullRepaint() {
  console_.followWindow();
  shownKnown_ = false;
}

CHAR_INFO ConsoleDisplay::consoleCell(const ScreenCell& cell) const {
  CHAR_INFO shown{};
  shown.Char.UnicodeChar = static_cast<WCHAR>(cp437_table::unicodeOfCode[cell.code]);
  shown.Attributes = coloured_ ? static_cast<WORD>(cell.attribute & colourBits) : plainAttribute_;
  return shown;
}

// The rows from the first to the last that differ, in one write; until the
// screen first changes a cell, the cells are the user's and stay as they are.
void ConsoleDisplay::writeChangedRows(const ScreenView& view) {
  if (view.cellsStillTheUsers) return;
  int first = screenRows;
  int last = -1;
  for (int row = 0; row < screenRows; ++row) {
    if (shownKnown_ && view.cells[row] == shown_[row]) continue;
    first = std::min(first, row);
    last = row;
  }
  if (last < 0) return;
  for (int row = first; row <= last; ++row) {
    for (int column = 0; column < screenColumns; ++column) {
      cells_[(row - first) * screenColumns + column] = consoleCell(view.cells[row][column]);
    }
  }
  console_.writeCells(cells_.data(), first, last - first + 1);
  std::copy(view.cells.begin() + first, view.cells.begin() + last + 1, shown_.begin() + first);
  shownKnown_ = true;
}

void ConsoleDisplay::placeCursor(const ScreenView& view, bool shown) {
  console_.placeCursor(view.cursorRow, view.cursorColumn, shown);
}

}  // namespace vesk3
