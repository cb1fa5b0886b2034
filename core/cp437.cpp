#include "core/cp437.hpp"

#include <algorithm>

namespace vesk3 {
namespace {

// The glyph shown for each code page 437 code, as a Unicode code point.
// Code 0 shows as a blank, the control codes 1 to 31 and 127 as the PC's
// pictures for them.
constexpr std::array<char32_t, 256> unicodeOfCode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20-27
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28-2F
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30-37
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38-3F
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40-47
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48-4F
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50-57
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58-5F
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60-67
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68-6F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70-77
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78-7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

struct ReverseEntry {
  char32_t unicode;
  std::uint8_t code;
};

// Sorted by code point; where two codes share a glyph the lower code wins
// except for the blank, which is 32 and not 0.
constexpr std::array<ReverseEntry, 256> byUnicode = [] {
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
  const auto found = std::lower_bound(
      byUnicode.begin(), byUnicode.end(), unicode,
      [](const ReverseEntry& entry, char32_t wanted) { return entry.unicode < wanted; });
  if (found == byUnicode.end() || found->unicode != unicode) return std::nullopt;
  return found->code;
}

// The box-drawing and block-element glyphs, which art is drawn in, by
// index; 0 where the code page has none (code 0 shows a blank, not one of these).
constexpr char32_t boxBlockFirst = 0x2500;
constexpr std::array<std::uint8_t, 256> codeOfBoxBlockGlyph = [] {
  std::array<std::uint8_t, 256> table{};
  for (char32_t offset = 0; offset < table.size(); ++offset) {
    table[offset] = searchByUnicode(boxBlockFirst + offset).value_or(0);
  }
  return table;
}();

}  // namespace

char32_t cp437ToUnicode(std::uint8_t code) { return unicodeOfCode[code]; }

std::optional<std::uint8_t> unicodeToCp437(char32_t unicode) {
  // Printable ASCII is its own code.
  if (unicode >= 0x20 && unicode < 0x7F) return static_cast<std::uint8_t>(unicode);
  if (unicode >= boxBlockFirst && unicode - boxBlockFirst < codeOfBoxBlockGlyph.size()) {
    const std::uint8_t code = codeOfBoxBlockGlyph[unicode - boxBlockFirst];
    if (code == 0) return std::nullopt;
    return code;
  }
  return searchByUnicode(unicode);
}

namespace {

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

std::string_view utf8OfCode(std::uint8_t code) {
  const Utf8Glyph& glyph = utf8GlyphOf(code);
  return {glyph.bytes.data(), glyph.size};
}

namespace {

// The code point that starts `utf8`, and how many bytes it takes; 0 bytes
// when the text does not start with a well-formed character.
struct Decoded {
  char32_t unicode = 0;
  std::size_t length = 0;
};

Decoded firstCharacterOf(std::string_view utf8) {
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

}  // namespace

std::optional<std::string> cp437OfUtf8(std::string_view utf8) {
  std::string codes;
  while (!utf8.empty()) {
    const Decoded character = firstCharacterOf(utf8);
    if (character.length == 0) return std::nullopt;
    const std::optional<std::uint8_t> code = unicodeToCp437(character.unicode);
    if (!code) return std::nullopt;
    codes += static_cast<char>(*code);
    utf8.remove_prefix(character.length);
  }
  return codes;
}

}  // namespace vesk3
