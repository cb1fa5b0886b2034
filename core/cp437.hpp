#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk3 {

// Code page 437 and Unicode: every one of the 256 codes has a glyph.
char32_t cp437ToUnicode(std::uint8_t code);
// The code whose glyph is `unicode`, if there is one (U+0020 gives 32).
std::optional<std::uint8_t> unicodeToCp437(char32_t unicode);
// Every glyph of the code page fits in three UTF-8 bytes; those past `size` are 0.
struct Utf8Glyph {
  std::array<char, 3> bytes;
  std::uint8_t size;
};
const Utf8Glyph& utf8GlyphOf(std::uint8_t code);
// The glyph of `code` in UTF-8, ready to write to a terminal.
std::string_view utf8OfCode(std::uint8_t code);
// Text written in UTF-8 as code page 437 bytes; nothing when a character has
// no code or the text is not well-formed UTF-8.
std::optional<std::string> cp437OfUtf8(std::string_view utf8);

}  // namespace vesk3
