#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/cp437.hpp"

namespace vesk3 {
namespace {

// The one table serves both ways: every code's glyph comes back as that code,
// except code 0, which shows as the blank and reads back as one.
TEST(CodePage437, EveryGlyphReadsBackAsItsCode) {
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(code));
    const std::uint8_t expected = glyph == U' ' ? ' ' : static_cast<std::uint8_t>(code);
    EXPECT_EQ(unicodeToCp437(glyph), std::optional<std::uint8_t>{expected}) << "code " << code;
    EXPECT_EQ(cp437OfUtf8(utf8OfCode(static_cast<std::uint8_t>(code))), std::string(1, static_cast<char>(expected)));
  }
  EXPECT_EQ(unicodeToCp437(U' '), std::optional<std::uint8_t>{' '});
}

TEST(CodePage437, TextConvertsOnlyWhenEveryCharacterHasACode) {
  struct Case {
    std::string_view utf8;
    std::optional<std::string> codes;
  };
  const Case cases[] = {
      {"", std::string{}},
      {"A░█┌", std::string{"A\xB0\xDB\xDA"}},
      {"€", std::nullopt},        // no code page 437 glyph
      {"━", std::nullopt},        // a box-drawing glyph the code page lacks
      {"\x07", std::nullopt},     // control characters have pictures, not codes
      {"\x7F", std::nullopt},
      {"\xE2\x96", std::nullopt},  // cut off inside a character
      {"\x80", std::nullopt},      // a continuation byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(cp437OfUtf8(c.utf8), c.codes) << c.utf8;
}

}  // namespace
}  // namespace vesk3
