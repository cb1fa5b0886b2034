#pragma once

#include <optional>
#include <string>

#include "platform/screen_projection.hpp"
#include "platform/terminal.hpp"
#include "screen/display.hpp"

namespace vesk3 {

// The environment variables that tell what colours the terminal shows.
struct ColourEnvironment {
  const char* colorterm;
  const char* sty;   // set by GNU screen in its windows
  const char* tmux;  // set by tmux in its panes
  const char* noColor;  // any non-empty value asks for no colours at all
};

// No colours when the user asks for none, 24-bit colour when the terminal
// says it has it, the 16 colours otherwise.
ColourMode colourModeOf(const ColourEnvironment& environment);

// The text screen shown on the terminal: one write per operation, only of
// what changed since the terminal last showed the screen.
class TerminalDisplay : public Display {
 public:
  TerminalDisplay(Terminal& terminal, ColourMode mode);
  ~TerminalDisplay() override;

  DisplayStart start() override { return {}; }
  void present(const ScreenView& view) override;
  void bell() override;
  void beginConsoleText(const ScreenView& view) override;
  void close(const ScreenView& view) override;

  // After a resize or a resume the terminal's picture is gone or clipped
  // differently: show the whole screen again.
  void repaintIfRequested();

 private:
  void send();

  Terminal& terminal_;
  ScreenProjection projection_;
  std::string bytes_;
  std::optional<ScreenView> lastView_;
  bool closed_ = false;
};

}  // namespace vesk3
