#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "keyboard/pc_keyboard.hpp"

namespace vesk3 {
namespace {

using pc_keyboard::NamedKey;
using pc_keyboard::modifier::alt;
using pc_keyboard::modifier::ctrl;
using pc_keyboard::modifier::shift;

// (characterCode, scanCode), which gtest prints readably; none for no keystroke.
using Key = std::optional<std::pair<int, int>>;
Key key(const Keystroke& keystroke) { return std::pair{keystroke.characterCode, keystroke.scanCode}; }
Key key(int characterCode, int scanCode) { return std::pair{characterCode, scanCode}; }
Key key(const std::optional<Keystroke>& keystroke) {
  if (!keystroke) return std::nullopt;
  return key(*keystroke);
}

// The PC's scan codes of the keys that type no character, as its keyboard routine reports them.
struct NamedKeyCodes {
  NamedKey key;
  int plain;
  int withShift;
  int withCtrl;
  int withAlt;
};
// clang-format off
constexpr NamedKeyCodes pcScanCodes[] = {
    {NamedKey::Up, 72, 72, 141, 152},        {NamedKey::Down, 80, 80, 145, 160},
    {NamedKey::Right, 77, 77, 116, 157},     {NamedKey::Left, 75, 75, 115, 155},
    {NamedKey::Home, 71, 71, 119, 151},      {NamedKey::End, 79, 79, 117, 159},
    {NamedKey::Insert, 82, 82, 146, 162},    {NamedKey::Delete, 83, 83, 147, 163},
    {NamedKey::PageUp, 73, 73, 132, 153},    {NamedKey::PageDown, 81, 81, 118, 161},
    {NamedKey::KeypadCentre, 76, 76, 143, 76}, {NamedKey::ShiftTab, 15, 15, 148, 165},
    {NamedKey::F1, 59, 84, 94, 104},         {NamedKey::F2, 60, 85, 95, 105},
    {NamedKey::F3, 61, 86, 96, 106},         {NamedKey::F4, 62, 87, 97, 107},
    {NamedKey::F5, 63, 88, 98, 108},         {NamedKey::F6, 64, 89, 99, 109},
    {NamedKey::F7, 65, 90, 100, 110},        {NamedKey::F8, 66, 91, 101, 111},
    {NamedKey::F9, 67, 92, 102, 112},        {NamedKey::F10, 68, 93, 103, 113},
    {NamedKey::F11, 133, 135, 137, 139},     {NamedKey::F12, 134, 136, 138, 140},
};
// clang-format on

// Each key with each set of modifiers: a combination the PC has no code for gets the code of
// the first held of Alt, Ctrl and Shift.
TEST(PcKeyboard, EachNamedKeyWithEachModifierHasThePcsScanCode) {
  static_assert(std::size(pcScanCodes) == static_cast<std::size_t>(NamedKey::F12) + 1);
  for (const NamedKeyCodes& codes : pcScanCodes) {
    for (std::uint8_t held = 0; held <= (shift | alt | ctrl); ++held) {
      const int expected = (held & alt) != 0     ? codes.withAlt
                           : (held & ctrl) != 0  ? codes.withCtrl
                           : (held & shift) != 0 ? codes.withShift
                                                 : codes.plain;
      EXPECT_EQ(pc_keyboard::scanCodeWith(codes.key, held), expected)
          << "key " << static_cast<int>(codes.key) << ", modifiers " << static_cast<int>(held);
    }
  }
}

// A row of the PC's character keys, left to right, whose scan codes count up from the first.
struct KeyRow {
  std::string_view unshifted;
  std::string_view shifted;
  int firstScanCode;
  int firstAltScanCode;  // Alt with the digits has codes of its own; the others keep the key's
};
// clang-format off
constexpr KeyRow keyRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 2, 120},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16, 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30, 30},
    {"\\", "|", 43, 43},
    {"zxcvbnm,./", "ZXCVBNM<>?", 44, 44},
};
// clang-format on

TEST(PcKeyboard, EachCharacterKeyHasItsScanCodeAndAltCode) {
  for (const KeyRow& row : keyRows) {
    ASSERT_EQ(row.unshifted.size(), row.shifted.size());
    for (std::size_t i = 0; i < row.unshifted.size(); ++i) {
      const auto unshifted = static_cast<std::uint8_t>(row.unshifted[i]);
      const auto shifted = static_cast<std::uint8_t>(row.shifted[i]);
      const int scanCode = row.firstScanCode + static_cast<int>(i);
      const Key altCode = key(0, row.firstAltScanCode + static_cast<int>(i));
      SCOPED_TRACE(row.unshifted.substr(i, 1));
      EXPECT_EQ(key(pc_keyboard::keystrokeOfCharacter(unshifted)), key(unshifted, scanCode));
      EXPECT_EQ(key(pc_keyboard::keystrokeOfCharacter(shifted)), key(shifted, scanCode));
      EXPECT_EQ(pc_keyboard::shiftedCharacter(unshifted), shifted);
      EXPECT_EQ(key(pc_keyboard::altKeystrokeOfCharacter(unshifted)), altCode);
      EXPECT_EQ(key(pc_keyboard::altKeystrokeOfCharacter(shifted)), altCode);
      EXPECT_EQ(key(pc_keyboard::altKeystrokeOfScanCode(static_cast<std::uint8_t>(scanCode))), altCode);
    }
  }
}

// The control characters are Ctrl with a key, or a key of their own (Tab, Enter, Esc); the PC
// has Alt codes for the keys of their own and for Backspace, and none for Ctrl with a key.
TEST(PcKeyboard, ControlCharactersAndSpace) {
  struct Case {
    const char* name;
    std::uint8_t character;
    Key plain;
    Key withAlt;
  };
  // clang-format off
  constexpr Case cases[] = {
      {"Ctrl-A", 0x01, std::pair{0x01, 30}, std::pair{0x01, 30}},
      {"Ctrl-H", 0x08, std::pair{0x08, 35}, std::pair{0x08, 35}},
      {"Ctrl-Z", 0x1A, std::pair{0x1A, 44}, std::pair{0x1A, 44}},
      {"Ctrl-2", 0x00, std::pair{0x00, 3}, std::pair{0x00, 3}},
      {"Ctrl-backslash", 0x1C, std::pair{0x1C, 43}, std::pair{0x1C, 43}},
      {"Ctrl-]", 0x1D, std::pair{0x1D, 27}, std::pair{0x1D, 27}},
      {"Ctrl-6", 0x1E, std::pair{0x1E, 7}, std::pair{0x1E, 7}},
      {"Ctrl-minus", 0x1F, std::pair{0x1F, 12}, std::pair{0x1F, 12}},
      {"Ctrl-Backspace", 0x7F, std::pair{0x7F, 14}, std::pair{0x7F, 14}},
      {"Tab", 0x09, std::pair{0x09, 15}, std::pair{0, 165}},
      {"Enter", 0x0D, std::pair{0x0D, 28}, std::pair{0, 28}},
      {"Esc", 0x1B, std::pair{0x1B, 1}, std::pair{0, 1}},
      {"space, which has no Alt code", ' ', std::pair{' ', 57}, std::pair{' ', 57}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(key(pc_keyboard::keystrokeOfCharacter(c.character)), c.plain) << c.name;
    EXPECT_EQ(key(pc_keyboard::altKeystrokeOfCharacter(c.character)), c.withAlt) << c.name;
  }
  EXPECT_EQ(key(pc_keyboard::backspace), key(8, 14));
  EXPECT_EQ(key(pc_keyboard::altKeystrokeOfScanCode(14)), key(pc_keyboard::altBackspace));
  EXPECT_EQ(key(pc_keyboard::altBackspace), key(0, 14));
  EXPECT_EQ(key(pc_keyboard::altKeystrokeOfScanCode(57)), std::nullopt) << "space";
}

}  // namespace
}  // namespace vesk3
