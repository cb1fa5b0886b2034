#include "posix/terminal_display.hpp"

#include <algorithm>
#include <string_view>

#include "codec/control_sequences.hpp"
#include "core/platform_failure.hpp"
#include "posix/signals.hpp"

namespace vesk3 {

TerminalDisplay::TerminalDisplay(Terminal& terminal, const MonotonicClock& clock, ColourMode mode)
    : FramedDisplay(clock), terminal_(terminal), projection_(mode, terminal.size()) {}

TerminalDisplay::~TerminalDisplay() {
  if (closed() || paused()) return;
  // Left without a close (a failure on the way): at least colours and cursor back.
  try {
    terminal_.send(std::string{defaultColours} + std::string{showCursor});
  } catch (...) {
  }
}

void TerminalDisplay::beginConsoleText(const ScreenView& view) {
  // Standard output writes next, by another way to the terminal: everything
  // of ours must be out before it.
  terminal_.waitUntilTaken(never);
  drawOutOfTurn(view, [&] {
    projection_.project(view, bytes_);
    projection_.beginConsoleText(view, bytes_);
  });
  send();
  terminal_.waitUntilTaken(never);
}

void TerminalDisplay::close(const ScreenView& view) {
  markClosed();
  // Ended while stopped, the picture was handed back at the stop; ended
  // before the terminal was ever taken over (from the background), nothing
  // of ours is on it. Either way it is the shell's now.
  if (!paused() && terminal_.isTakenOver()) handBack(view);
}

// The cursor is shown while the program is stopped, as after its end.
void TerminalDisplay::suspend() {
  if (!pauseDrawing()) return;
  if (!terminal_.isTakenOver() || !latestView()) return;
  ScreenView view = *latestView();
  view.cursorShown = true;
  handBack(view);
}

// Whatever the terminal showed meanwhile, the title is drawn anew.
void TerminalDisplay::takeOverAgain() {
  if (resumeDrawing()) projection_.forget();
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

void TerminalDisplay::paint(const ScreenView& view) {
  projection_.project(view, bytes_);
  send();
  signals::noteCursor(view.cursorRow, std::min(view.cursorColumn, 80));
}

void TerminalDisplay::ring() { terminal_.send("\a"); }

void TerminalDisplay::prepareFullRepaint() { projection_.resize(terminal_.size()); }

void TerminalDisplay::collectRepaintRequests() {
  if (signals::takeResized()) noteResized();
  if (signals::takeResumed()) noteResumed();
}

// What the terminal has not taken goes on first; the frame waits until it has taken everything.
bool TerminalDisplay::readyForFrame() {
  if (terminal_.outputPending()) terminal_.sendPending();
  return terminal_.hasTakenEverything();
}

// Output still queued here ends the wait as the terminal takes it; the
// system's queue gives no wake-up as it empties: look again a frame later.
std::int64_t TerminalDisplay::nextFrameChanceNs(std::int64_t nowNs) {
  if (terminal_.outputPending()) return never;
  return terminal_.hasTakenEverything() ? nowNs : nowNs + framePeriodNs;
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
