#pragma once

#include <string_view>

namespace vesk3 {

// The fixed control sequences the program writes, each spelled once.
inline constexpr std::string_view controlSequenceIntroducer = "\x1b[";
// CAN abandons an escape sequence that an interrupted write left open.
inline constexpr std::string_view cancelSequence = "\x18";
inline constexpr std::string_view hideCursor = "\x1b[?25l";
inline constexpr std::string_view showCursor = "\x1b[?25h";
inline constexpr std::string_view defaultColours = "\x1b[0m";
inline constexpr std::string_view eraseToLineEnd = "\x1b[K";
inline constexpr std::string_view eraseToScreenEnd = "\x1b[J";

// By default xterm sends Alt with a key as an eight-bit character (Alt-x as
// U+00F8), which no decoder can tell from typing; its mode 1036 asks for the
// ESC prefix instead. The mode is saved first and restored afterwards
// (XTSAVE, XTRESTORE); terminals without it ignore both.
inline constexpr std::string_view altSendsEscapeOn = "\x1b[?1036s\x1b[?1036h";
inline constexpr std::string_view altSendsEscapeRestored = "\x1b[?1036r";

}  // namespace vesk3
