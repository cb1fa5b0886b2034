#include "codec/colour_mode.hpp"

#include <string_view>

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

}  // namespace vesk3
