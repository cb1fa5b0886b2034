#pragma once

#include "codec/screen_projection.hpp"

namespace vesk3 {

// The environment variables that tell what colours the terminal shows.
struct ColourEnvironment {
  const char* colorterm;
  const char* sty;      // set by GNU screen in its windows
  const char* tmux;     // set by tmux in its panes
  const char* noColor;  // any non-empty value asks for no colours at all
};

// No colours when the user asks for none, 24-bit colour when the terminal
// says it has it, the 16 colours otherwise.
ColourMode colourModeOf(const ColourEnvironment& environment);

}  // namespace vesk3
