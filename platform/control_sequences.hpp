#pragma once

#include <string_view>

namespace vesk3 {

// By default xterm sends Alt with a key as an eight-bit character (Alt-x as
// U+00F8), which no decoder can tell from typing; its mode 1036 asks for the
// ESC prefix instead. The mode is saved first and restored afterwards
// (XTSAVE, XTRESTORE); terminals without it ignore both.
inline constexpr std::string_view altSendsEscapeOn = "\x1b[?1036s\x1b[?1036h";
inline constexpr std::string_view altSendsEscapeRestored = "\x1b[?1036r";

}  // namespace vesk3
