#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/cp437.hpp"

namespace vesk3 {
namespace {

// The codes forEachCp437Code hands over, and whether it got to the end.
struct Walk {
  std::string codes;
  bool wholeText = false;

  friend bool operator==(const Walk&, const Walk&) = default;
};

Walk walk(std::string_view utf8) {
  Walk result;
  result.wholeText = forEachCp437Code(utf8, [&](std::uint8_t code) { result.codes += static_cast<char>(code); });
  return result;
}

std::string_view glyphText(std::uint8_t code) {
  const Utf8Glyph& glyph = utf8GlyphOf(code);
  return {glyph.bytes.data(), glyph.size};
}

// The one table serves both ways: every code's glyph, as the projection
// writes it, reads back as that code, except code 0, which shows as the
// blank and reads back as one.
TEST(CodePage437, EveryGlyphReadsBackAsItsCode) {
  for (int code = 1; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const char32_t glyph = cp437_table::unicodeOfCode[byte];
    const std::uint8_t expected = glyph == U' ' ? ' ' : byte;
    EXPECT_EQ(unicodeToCp437(glyph), std::optional<std::uint8_t>{expected}) << "code " << code;
    EXPECT_EQ(walk(glyphText(byte)), (Walk{std::string(1, static_cast<char>(expected)), true})) << "code " << code;
  }
  EXPECT_EQ(unicodeToCp437(U' '), std::optional<std::uint8_t>{' '});
  EXPECT_EQ(glyphText(0), " ");
}

// Text is taken up to the first character without a code, and no further.
TEST(CodePage437, TextConvertsOnlyWhileEveryCharacterHasACode) {
  struct Case {
    std::string_view utf8;
    Walk expected;
  };
  // clang-format off
  const Case cases[] = {
      {"", {"", true}},
      {"A░█┌", {"A\xB0\xDB\xDA", true}},
      {"A€B", {"A", false}},       // no code page 437 glyph
      {"━", {"", false}},          // a box-drawing glyph the code page lacks
      {"\x07", {"", false}},       // control characters have pictures, not codes
      {"\x7F", {"", false}},
      {"░\xE2\x96", {"\xB0", false}},  // cut off inside a character
      {"\x80", {"", false}},       // a continuation byte alone
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(walk(c.utf8), c.expected) << c.utf8;
}

}  // namespace
}  // namespace vesk3
