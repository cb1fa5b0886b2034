#pragma once

#include <array>

#include "core/script_string.hpp"

namespace vesk3 {

inline constexpr int titleBannerRows = 16;
inline constexpr int creditLineRows = 3;

// The constant strings the title prints, in code page 437.
// Naming: the script's variables and the art's strings and tables are
// spelt in PascalCase, as the script names them; every other name, the
// art's sizes and gaps included, is camelCase.
struct TitleArt {
  ScriptString ShadeBar;
  std::array<ScriptString, titleBannerRows> TitleBanner;
  ScriptString EmptyLine;
  std::array<ScriptString, creditLineRows> CreditLine;
};

// The art as the BlockFont and BoxFont glyph tables and the layouts compose
// it; the composing is done when the program is built, so that a table that
// breaks a rule of the art stops the build and no run pays for it.
TitleArt composeTitleArt();

// The one composition the program prints, made on first use.
const TitleArt& titleArt();

}  // namespace vesk3
