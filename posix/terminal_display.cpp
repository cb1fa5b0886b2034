#include "posix/terminal_display.hpp"

#include <algorithm>
#include <string_view>

#include "codec/control_sequences.hpp"
#include "core/platform_failure.hpp"
#include "posix/signals.hpp"

namespace vesk3 {

TerminalDisplay::TerminalDisplay(Terminal& terminal, const MonotonicClock& clock, ColourMode mode)
    : terminal_(terminal), clock_(clock), projection_(mode, terminal.size()) {}

TerminalDisplay::~TerminalDisplay() {
  if (closed_ || suspended_) return;
  // Left without a close (a failure on the way): at least colours and cursor back.
  try {
    terminal_.send(std::string{defaultColours} + std::string{showCursor});
  } catch (...) {
  }
}

void TerminalDisplay::present(const ScreenView& view) {
  lastView_.emplace(view);
  changed_ = true;
  if (pacing_.frameDueAfterChange(clock_.nowNs())) sendFrame();
}

void TerminalDisplay::aboutToWait() { sendFrame(); }

void TerminalDisplay::bell() {
  sendFrame();
  terminal_.send("\a");
}

void TerminalDisplay::beginConsoleText(const ScreenView& view) {
  // Standard output writes next, by another way to the terminal: everything
  // of ours must be out before it.
  terminal_.waitUntilTaken(never);
  lastView_.emplace(view);
  takeRepaintRequest();
  projection_.project(view, bytes_);
  projection_.beginConsoleText(view, bytes_);
  changed_ = false;
  pacing_.frameSent();
  send();
  terminal_.waitUntilTaken(never);
}

void TerminalDisplay::close(const ScreenView& view) {
  closed_ = true;
  // Ended while stopped, the picture was handed back at the stop; ended
  // before the terminal was ever taken over (from the background), nothing
  // of ours is on it. Either way it is the shell's now.
  if (!suspended_ && terminal_.isTakenOver()) handBack(view);
}

// The cursor is shown while the program is stopped, as after its end.
void TerminalDisplay::suspend() {
  if (closed_ || suspended_) return;
  suspended_ = true;
  if (!terminal_.isTakenOver() || !lastView_) return;
  ScreenView view = *lastView_;
  view.cursorShown = true;
  handBack(view);
}

// Whatever the terminal showed meanwhile, the title is drawn anew.
void TerminalDisplay::takeOverAgain() {
  if (!suspended_) return;
  suspended_ = false;
  projection_.forget();
  changed_ = true;
}

// The last frame, then the cursor where the screen has it, in the
// terminal's colours, shown as the screen says.
void TerminalDisplay::handBack(const ScreenView& view) {
  if (terminal_.isBehind()) {
    // A user who ends the program on a slow link wants it ended, not old
    // frames replayed after it: what the terminal has not taken goes, and
    // the close places the cursor without relying on what the terminal got.
    discardUntaken();
  } else {
    takeRepaintRequest();
    projection_.project(view, bytes_);
  }
  projection_.close(view, bytes_);
  send();
  if (terminal_.drainBeforeEnd()) return;
  // The end's wait ran out: the close goes out alone, after nothing old.
  discardUntaken();
  projection_.close(view, bytes_);
  send();
  terminal_.drainBeforeEnd();
}

void TerminalDisplay::discardUntaken() {
  terminal_.discardUntaken();
  projection_.forget();
  bytes_.assign(cancelSequence);
}

// Each resize puts the repaint off until the resizes pause; a resume asks
// for it at once, unless resizes are still coming.
void TerminalDisplay::noteSignals() {
  if (signals::takeResized()) repaintDueNs_ = clock_.nowNs() + resizeSettleNs;
  if (signals::takeResumed() && repaintDueNs_ == never) repaintDueNs_ = clock_.nowNs();
}

// A repaint that has fallen due is taken here, so that the wait does not
// end at once again while a stalled terminal holds up its frame; one that
// fell due since the last frame ends the wait at once, to be sent.
std::int64_t TerminalDisplay::deadlineNs() {
  if (closed_ || suspended_) return never;
  takeRepaintRequest();
  if (changed_ && lastView_ && !terminal_.outputPending()) {
    // The system's queue gives no wake-up as it empties: look again a frame later.
    const std::int64_t now = clock_.nowNs();
    return std::min(terminal_.hasTakenEverything() ? now : now + framePeriodNs, repaintDueNs_);
  }
  return repaintDueNs_;
}

// However many resizes came, the one repaint is at the size of the last.
void TerminalDisplay::takeRepaintRequest() {
  noteSignals();
  if (repaintDueNs_ == never || clock_.nowNs() < repaintDueNs_) return;
  repaintDueNs_ = never;
  projection_.resize(terminal_.size());
  changed_ = true;
}

void TerminalDisplay::sendFrame() {
  if (suspended_) return;
  pacing_.frameSent();
  if (terminal_.outputPending()) terminal_.sendPending();
  // The frame waits for the terminal to take the last; try again later.
  if (!terminal_.hasTakenEverything()) {
    pacing_.holdFrom(clock_.nowNs());
    return;
  }
  takeRepaintRequest();
  if (!changed_ || !lastView_) return;
  changed_ = false;
  projection_.project(*lastView_, bytes_);
  send();
  const ScreenView& view = *lastView_;
  signals::noteCursor(view.cursorRow, std::min(view.cursorColumn, 80));
}

void TerminalDisplay::send() {
  try {
    terminal_.send(bytes_);
  } catch (const PlatformFailure&) {
    bytes_.clear();
    throw;
  }
  bytes_.clear();
}

}  // namespace vesk3
