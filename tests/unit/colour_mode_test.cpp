#include <gtest/gtest.h>

#include "platform/terminal_display.hpp"

namespace vesk3 {
namespace {

TEST(ColourMode, TwentyFourBitOnlyWhereTheTerminalShowsIt) {
  struct Case {
    ColourEnvironment environment;
    ColourMode mode;
  };
  const Case cases[] = {
      {{nullptr, nullptr, nullptr}, ColourMode::Sixteen},
      {{"truecolor", nullptr, nullptr}, ColourMode::TrueColour},
      {{"24bit", nullptr, nullptr}, ColourMode::TrueColour},
      {{"yes", nullptr, nullptr}, ColourMode::Sixteen},
      {{"truecolor", "1234.pts-0.host", nullptr}, ColourMode::Sixteen},  // inside GNU screen
      {{"truecolor", "1234.pts-0.host", "/tmp/tmux-0/default,1,0"}, ColourMode::TrueColour},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colourModeOf(c.environment), c.mode)
        << (c.environment.colorterm ? c.environment.colorterm : "-") << " " << (c.environment.sty != nullptr);
  }
}

}  // namespace
}  // namespace vesk3
