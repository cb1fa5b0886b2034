#include "platform/terminal_display.hpp"

#include <string_view>

#include "core/platform_failure.hpp"
#include "platform/signals.hpp"

namespace vesk3 {

ColourMode colourModeOf(const ColourEnvironment& environment) {
  const auto text = [](const char* value) { return std::string_view{value == nullptr ? "" : value}; };
  if (!text(environment.noColor).empty()) return ColourMode::TerminalDefault;
  const std::string_view colorterm = text(environment.colorterm);
  if (colorterm != "truecolor" && colorterm != "24bit") return ColourMode::Sixteen;
  // GNU screen passes COLORTERM on to its windows but drops 24-bit colours
  // altogether; tmux, which sets TMUX, keeps them.
  if (!text(environment.sty).empty() && text(environment.tmux).empty()) return ColourMode::Sixteen;
  return ColourMode::TrueColour;
}

TerminalDisplay::TerminalDisplay(Terminal& terminal, ColourMode mode)
    : terminal_(terminal), projection_(mode, terminal.size()) {}

TerminalDisplay::~TerminalDisplay() {
  if (closed_) return;
  // Left without a close (a failure on the way): at least colours and cursor back.
  try {
    terminal_.writeAll("\x1b[0m\x1b[?25h");
  } catch (...) {
  }
}

void TerminalDisplay::present(const ScreenView& view) {
  if (signals::takeRepaintRequest()) projection_.resize(terminal_.size());
  lastView_.emplace(view);
  projection_.project(view, bytes_);
  send();
  signals::noteCursor(view.cursorRow, view.cursorColumn > 80 ? 80 : view.cursorColumn);
}

void TerminalDisplay::bell() {
  bytes_ += '\a';
  send();
}

void TerminalDisplay::beginConsoleText(const ScreenView& view) {
  projection_.beginConsoleText(view, bytes_);
  send();
}

void TerminalDisplay::close(const ScreenView& view) {
  closed_ = true;
  projection_.close(view, bytes_);
  send();
}

// Presenting the last screen again writes nothing unless a repaint was asked for.
void TerminalDisplay::repaintIfRequested() {
  if (!lastView_ || closed_) return;
  const ScreenView view = *lastView_;
  present(view);
}

void TerminalDisplay::send() {
  if (bytes_.empty()) return;
  try {
    terminal_.writeAll(bytes_);
  } catch (const PlatformFailure&) {
    // Not to be sent a second time by whatever writes next.
    bytes_.clear();
    throw;
  }
  bytes_.clear();
}

}  // namespace vesk3
