#include "posix/terminal_display.hpp"

#include <string_view>

#include "core/platform_failure.hpp"
#include "codec/control_sequences.hpp"
#include "posix/signals.hpp"

namespace vesk3 {

TerminalDisplay::TerminalDisplay(Terminal& terminal, ColourMode mode)
    : terminal_(terminal), projection_(mode, terminal.size()) {}

TerminalDisplay::~TerminalDisplay() {
  if (closed_) return;
  // Left without a close (a failure on the way): at least colours and cursor back.
  try {
    terminal_.send(std::string{defaultColours} + std::string{showCursor});
  } catch (...) {
  }
}

void TerminalDisplay::present(const ScreenView& view) {
  lastView_.emplace(view);
  changed_ = true;
  const Clock::time_point now = Clock::now();
  if (!heldSince_) {
    heldSince_ = now;
  } else if (now - *heldSince_ >= framePeriod) {
    sendFrame();
  }
}

void TerminalDisplay::aboutToWait() { sendFrame(); }

void TerminalDisplay::bell() {
  sendFrame();
  terminal_.send("\a");
}

void TerminalDisplay::beginConsoleText(const ScreenView& view) {
  // Standard output writes next, by another way to the terminal: everything
  // of ours must be out before it.
  terminal_.drain();
  lastView_.emplace(view);
  takeRepaintRequest();
  projection_.project(view, bytes_);
  projection_.beginConsoleText(view, bytes_);
  changed_ = false;
  heldSince_.reset();
  send();
  terminal_.drain();
}

void TerminalDisplay::close(const ScreenView& view) {
  closed_ = true;
  if (terminal_.outputPending()) {
    // A user who ends the program on a slow link wants it ended, not the
    // rest of a picture: only a sequence begun is finished, and the close
    // then places the cursor without relying on what the terminal got.
    terminal_.abandonPending();
    projection_.forget();
  } else {
    takeRepaintRequest();
    projection_.project(view, bytes_);
  }
  projection_.close(view, bytes_);
  send();
  terminal_.drainBeforeEnd();
}

void TerminalDisplay::repaintIfRequested() {
  if (!closed_) takeRepaintRequest();
}

// However many resizes came, the one repaint is at the size of the last.
void TerminalDisplay::takeRepaintRequest() {
  if (!signals::takeRepaintRequest()) return;
  projection_.resize(terminal_.size());
  changed_ = true;
}

void TerminalDisplay::sendFrame() {
  heldSince_.reset();
  if (terminal_.outputPending()) terminal_.sendPending();
  // The frame waits for the terminal to take the last; try again later.
  if (terminal_.outputPending()) {
    heldSince_ = Clock::now();
    return;
  }
  takeRepaintRequest();
  if (!changed_ || !lastView_) return;
  changed_ = false;
  projection_.project(*lastView_, bytes_);
  send();
  const ScreenView& view = *lastView_;
  signals::noteCursor(view.cursorRow, view.cursorColumn > 80 ? 80 : view.cursorColumn);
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
