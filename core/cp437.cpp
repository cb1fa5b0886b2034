#include "core/cp437.hpp"

namespace vesk3 {
namespace {

using cp437_table::unicodeOfCode;

constexpr Utf8Glyph encodeGlyph(char32_t u) {
  if (u < 0x80) return {{static_cast<char>(u), 0, 0}, 1};
  if (u < 0x800) return {{static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F)), 0}, 2};
  return {{static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
           static_cast<char>(0x80 | (u & 0x3F))},
          3};
}

// Encoded when the program is built: the projection asks for a glyph per
// cell it writes, and a table built at start would cost every run.
constexpr std::array<Utf8Glyph, 256> utf8Glyphs = [] {
  std::array<Utf8Glyph, 256> table{};
  for (int code = 0; code < 256; ++code) {
    if (unicodeOfCode[code] >= 0x10000) throw "a glyph beyond three UTF-8 bytes";
    table[code] = encodeGlyph(unicodeOfCode[code]);
  }
  return table;
}();

}  // namespace

const Utf8Glyph& utf8GlyphOf(std::uint8_t code) { return utf8Glyphs[code]; }

}  // namespace vesk3
