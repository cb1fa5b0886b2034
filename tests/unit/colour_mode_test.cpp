/*
 * Runs a table of environments through colourModeOf and expects one mode for each, which pins how
 * the settings rank: a non-empty noColor overrules a 24-bit colorterm, and sty forces sixteen
 * colours unless the third value is set too.
 */
#include <gtest/gtest.h>

#include "codec/colour_mode.hpp"

namespace vesk3 {
namespace {

TEST(ColourMode, TwentyFourBitOnlyWhereTheTerminalShowsIt) {
  struct Case {
    ColourEnvironment environment;
    ColourMode mode;
  };
  const Case cases[] = {
      {{nullptr, nullptr, nullptr, nullptr}, ColourMode::Sixteen},
      {{"truecolor", nullptr, nullptr, nullptr}, ColourMode::TrueColour},
      {{"24bit", nullptr, nullptr, nullptr}, ColourMode::TrueColour},
      {{"yes", nullptr, nullptr, nullptr}, ColourMode::Sixteen},
      {{"truecolor", "1234.pts-0.host", nullptr, nullptr}, ColourMode::Sixteen},  // inside GNU screen
      {{"truecolor", "1234.pts-0.host", "/tmp/tmux-0/default,1,0", nullptr}, ColourMode::TrueColour},
      // NO_COLOR: any value but the empty one, whatever the terminal could show.
      {{"truecolor", nullptr, nullptr, "1"}, ColourMode::TerminalDefault},
      {{nullptr, nullptr, nullptr, "0"}, ColourMode::TerminalDefault},
      {{"truecolor", nullptr, nullptr, ""}, ColourMode::TrueColour},
      {{nullptr, nullptr, nullptr, ""}, ColourMode::Sixteen},
  };
  for (const Case& c : cases) {
    // A null string prints as a dash, so a failing row with no noColor can be told from one where
    // it is set but empty.
    EXPECT_EQ(colourModeOf(c.environment), c.mode)
        << (c.environment.colorterm ? c.environment.colorterm : "-") << " " << (c.environment.sty != nullptr) << " "
        << (c.environment.noColor ? c.environment.noColor : "-");
  }
}

}  // namespace
}  // namespace vesk3
