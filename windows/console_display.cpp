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
    : console_(console), clock_(clock), coloured_(coloured), plainAttribute_(console.attributeFound()) {}

ConsoleDisplay::~ConsoleDisplay() {
  if (closed_ || !lastView_) return;
  // Left without a close (a failure on the way): at least the cursor back.
  try {
    placeCursor(*lastView_, console_.cursorShownFound());
  } catch (...) {
  }
}

// The console says whether its cursor is shown, so that the end can leave it so.
DisplayStart ConsoleDisplay::start() {
  DisplayStart found;
  found.cursorShown = console_.cursorShownFound();
  return found;
}

void ConsoleDisplay::present(const ScreenView& view) {
  lastView_.emplace(view);
  changed_ = true;
  if (pacing_.frameDueAfterChange(clock_.nowNs())) sendFrame();
}

void ConsoleDisplay::aboutToWait() { sendFrame(); }

void ConsoleDisplay::bell() {
  sendFrame();
  console_.write("\a");
}

// Standard output writes next, at the cursor: the cursor goes to the print position, shown.
void ConsoleDisplay::beginConsoleText(const ScreenView& view) {
  lastView_.emplace(view);
  takeRepaintRequest();
  paint(view);
  placeCursor(view, true);
  changed_ = false;
  pacing_.frameSent();
}

void ConsoleDisplay::close(const ScreenView& view) {
  closed_ = true;
  takeRepaintRequest();
  paint(view);
  placeCursor(view, view.cursorShown);
}

// Each change of size puts the repaint off until the changes pause.
void ConsoleDisplay::noteResized() { repaintDueNs_ = clock_.nowNs() + resizeSettleNs; }

// A repaint that fell due since the last frame ends the wait at once, to be sent.
std::int64_t ConsoleDisplay::deadlineNs() {
  if (closed_) return never;
  takeRepaintRequest();
  return changed_ && lastView_ ? clock_.nowNs() : repaintDueNs_;
}

// The window may show other cells at its new size: all of them are written again.
void ConsoleDisplay::takeRepaintRequest() {
  if (repaintDueNs_ == never || clock_.nowNs() < repaintDueNs_) return;
  repaintDueNs_ = never;
  console_.followWindow();
  shownKnown_ = false;
  changed_ = true;
}

void ConsoleDisplay::sendFrame() {
  pacing_.frameSent();
  takeRepaintRequest();
  if (!changed_ || !lastView_) return;
  changed_ = false;
  paint(*lastView_);
  placeCursor(*lastView_, lastView_->cursorShown);
}

CHAR_INFO ConsoleDisplay::consoleCell(const ScreenCell& cell) const {
  CHAR_INFO shown{};
  shown.Char.UnicodeChar = static_cast<WCHAR>(cp437_table::unicodeOfCode[cell.code]);
  shown.Attributes = coloured_ ? static_cast<WORD>(cell.attribute & colourBits) : plainAttribute_;
  return shown;
}

// The rows from the first to the last that differ, in one write; until the
// screen first changes a cell, the cells are the user's and stay as they are.
void ConsoleDisplay::paint(const ScreenView& view) {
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
