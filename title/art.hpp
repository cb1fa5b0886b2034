#pragma once

#include <array>

#include "screen/script_string.hpp"

namespace vesk3 {

inline constexpr int titleBannerRows = 16;
inline constexpr int creditLineRows = 3;

// The constant strings the title prints, in code page 437.
struct TitleArt {
  ScriptString ShadeBar;
  std::array<ScriptString, titleBannerRows> TitleBanner;
  ScriptString EmptyLine;
  std::array<ScriptString, creditLineRows> CreditLine;
};

// Composed once, on first use, from the BlockFont and BoxFont glyph tables.
const TitleArt& titleArt();

}  // namespace vesk3
