#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/cp437_table.hpp"

namespace vesk3 {
namespace cp437_table {

struct ReverseEntry {
  char32_t unicode;
  std::uint8_t code;
};

// Sorted by code point; where two codes share a glyph the lower code wins
// except for the blank, which is 32 and not 0.
inline constexpr std::array<ReverseEntry, 256> byUnicode = [] {
  std::array<ReverseEntry, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = {unicodeOfCode[code], static_cast<std::uint8_t>(code)};
  }
  std::sort(table.begin(), table.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
    if (a.unicode != b.unicode) return a.unicode < b.unicode;
    return (a.code == 0 ? 256 : a.code) < (b.code == 0 ? 256 : b.code);
  });
  return table;
}();

constexpr std::optional<std::uint8_t> searchByUnicode(char32_t unicode) {
  const auto found =
      std::lower_bound(byUnicode.begin(), byUnicode.end(), unicode,
                       [](const ReverseEntry& entry, char32_t wanted) { return entry.unicode < wanted; });
  if (found == byUnicode.end() || found->unicode != unicode) return std::nullopt;
  return found->code;
}

// The box-drawing and block-element glyphs, which art is drawn in, by
// index; 0 where the code page has none (code 0 shows a blank, not one of these).
inline constexpr char32_t boxBlockFirst = 0x2500;
inline constexpr std::array<std::uint8_t, 256> codeOfBoxBlockGlyph = [] {
  std::array<std::uint8_t, 256> table{};
  for (char32_t offset = 0; offset < table.size(); ++offset) {
    table[offset] = searchByUnicode(boxBlockFirst + offset).value_or(0);
  }
  return table;
}();

}  // namespace cp437_table

// The code whose glyph is `unicode`, if there is one (U+0020 gives 32). It
// works in constant expressions too, so that art can be turned into codes
// when the program is built.
constexpr std::optional<std::uint8_t> unicodeToCp437(char32_t unicode) {
  using namespace cp437_table;
  // Printable ASCII is its own code.
  if (unicode >= 0x20 && unicode < 0x7F) return static_cast<std::uint8_t>(unicode);
  if (unicode >= boxBlockFirst && unicode - boxBlockFirst < codeOfBoxBlockGlyph.size()) {
    const std::uint8_t code = codeOfBoxBlockGlyph[unicode - boxBlockFirst];
    if (code == 0) return std::nullopt;
    return code;
  }
  return searchByUnicode(unicode);
}

// The code point that starts `utf8`, and how many bytes it takes; 0 bytes
// when the text does not start with a well-formed character.
struct Utf8Character {
  char32_t unicode = 0;
  std::size_t length = 0;
};

constexpr Utf8Character firstUtf8Character(std::string_view utf8) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > utf8.size()) return {};
  char32_t unicode = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    unicode = (unicode << 6) | (byte(i) & 0x3F);
  }
  return {unicode, length};
}

// Hands each character of `utf8` to `take` as its code, in order; false,
// with nothing more taken, at the first that is not well-formed UTF-8 or
// that the code page lacks.
template <class Take>
constexpr bool forEachCp437Code(std::string_view utf8, Take take) {
  while (!utf8.empty()) {
    const Utf8Character character = firstUtf8Character(utf8);
    if (character.length == 0) return false;
    const std::optional<std::uint8_t> code = unicodeToCp437(character.unicode);
    if (!code) return false;
    take(*code);
    utf8.remove_prefix(character.length);
  }
  return true;
}

// Every glyph of the code page fits in three UTF-8 bytes; those past `size` are 0.
struct Utf8Glyph {
  std::array<char, 3> bytes;
  std::uint8_t size;
};
// The glyph of `code` in UTF-8, ready to write to a terminal.
const Utf8Glyph& utf8GlyphOf(std::uint8_t code);

}  // namespace vesk3
