// The PC's keyboard: the scan code of each key with each modifier, and the key of each character.

#include "keyboard/pc_keyboard.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace vesk3::pc_keyboard {
namespace {

using enum NamedKey;

struct KeyScanCodes {
  NamedKey key;
  std::uint8_t plain;
  std::uint8_t withShift;
  std::uint8_t withCtrl;
  std::uint8_t withAlt;
};

// Shift leaves the cursor block's keys as they are on the PC.
// clang-format off
constexpr KeyScanCodes scanCodes[] = {
    {Up, 72, 72, 141, 152},
    {Down, 80, 80, 145, 160},
    {Right, 77, 77, 116, 157},
    {Left, 75, 75, 115, 155},
    {Home, 71, 71, 119, 151},
    {End, 79, 79, 117, 159},
    {Insert, 82, 82, 146, 162},
    {Delete, 83, 83, 147, 163},
    {PageUp, 73, 73, 132, 153},
    {PageDown, 81, 81, 118, 161},
    // Ctrl with the keypad's 5 is 143; Alt with a keypad key types a character code on the PC
    // and gives no key of its own, so that one keeps 76.
    {KeypadCentre, 76, 76, 143, 76},
    // Shift-Tab with Ctrl or Alt is the PC's Ctrl-Tab or Alt-Tab, which ignore Shift.
    {ShiftTab, 15, 15, 148, 165},
    {F1, 59, 84, 94, 104},
    {F2, 60, 85, 95, 105},
    {F3, 61, 86, 96, 106},
    {F4, 62, 87, 97, 107},
    {F5, 63, 88, 98, 108},
    {F6, 64, 89, 99, 109},
    {F7, 65, 90, 100, 110},
    {F8, 66, 91, 101, 111},
    {F9, 67, 92, 102, 112},
    {F10, 68, 93, 103, 113},
    {F11, 133, 135, 137, 139},
    {F12, 134, 136, 138, 140},
};
// clang-format on
static_assert([] {
  for (std::size_t i = 0; i < std::size(scanCodes); ++i) {
    if (static_cast<std::size_t>(scanCodes[i].key) != i) return false;
  }
  return std::size(scanCodes) == static_cast<std::size_t>(F12) + 1;
}());

// A character key of the PC: its two characters, its scan code, and its
// scan code with Alt (0 where Alt leaves the character as it is).
struct CharacterKey {
  char unshifted;
  char shifted;
  std::uint8_t scanCode;
  std::uint8_t altScanCode;
};
// clang-format off
constexpr CharacterKey characterKeys[] = {
    {'1', '!', 2, 120},   {'2', '@', 3, 121},   {'3', '#', 4, 122},  {'4', '$', 5, 123},
    {'5', '%', 6, 124},   {'6', '^', 7, 125},   {'7', '&', 8, 126},  {'8', '*', 9, 127},
    {'9', '(', 10, 128},  {'0', ')', 11, 129},  {'-', '_', 12, 130}, {'=', '+', 13, 131},
    {'q', 'Q', 16, 16},   {'w', 'W', 17, 17},   {'e', 'E', 18, 18},  {'r', 'R', 19, 19},
    {'t', 'T', 20, 20},   {'y', 'Y', 21, 21},   {'u', 'U', 22, 22},  {'i', 'I', 23, 23},
    {'o', 'O', 24, 24},   {'p', 'P', 25, 25},   {'[', '{', 26, 26},  {']', '}', 27, 27},
    {'a', 'A', 30, 30},   {'s', 'S', 31, 31},   {'d', 'D', 32, 32},  {'f', 'F', 33, 33},
    {'g', 'G', 34, 34},   {'h', 'H', 35, 35},   {'j', 'J', 36, 36},  {'k', 'K', 37, 37},
    {'l', 'L', 38, 38},   {';', ':', 39, 39},   {'\'', '"', 40, 40}, {'`', '~', 41, 41},
    {'\\', '|', 43, 43},  {'z', 'Z', 44, 44},   {'x', 'X', 45, 45},  {'c', 'C', 46, 46},
    {'v', 'V', 47, 47},   {'b', 'B', 48, 48},   {'n', 'N', 49, 49},  {'m', 'M', 50, 50},
    {',', '<', 51, 51},   {'.', '>', 52, 52},   {'/', '?', 53, 53},  {' ', ' ', 57, 0},
};
// clang-format on

// The control characters that are not a Ctrl-letter, with their PC keys.
struct ControlKey {
  std::uint8_t byte;
  std::uint8_t scanCode;
  std::uint8_t altScanCode;
};
// clang-format off
constexpr ControlKey controlKeys[] = {
    {0x00, 3, 0},     // Ctrl-2; terminals send Ctrl-@ and Ctrl-Space so too
    {0x09, 15, 165},  // Tab
    {0x0D, 28, 28},   // Enter
    {0x1B, 1, 1},     // Esc
    {0x1C, 43, 0},    // Ctrl-backslash
    {0x1D, 27, 0},    // Ctrl-]
    {0x1E, 7, 0},     // Ctrl-^, which the PC types as Ctrl-6
    {0x1F, 12, 0},    // Ctrl-_, which the PC types as Ctrl-minus
    {0x7F, 14, 0},    // Ctrl-Backspace
};
// clang-format on

// The Alt scan code of each PC key that types a character, by the key's own scan code;
// 0 where Alt leaves the key as it is.
constexpr auto altScanCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  for (const CharacterKey& key : characterKeys) codes[key.scanCode] = key.altScanCode;
  for (const ControlKey& key : controlKeys) {
    if (key.altScanCode != 0) codes[key.scanCode] = key.altScanCode;
  }
  codes[backspace.scanCode] = altBackspace.scanCode;
  return codes;
}();

struct AsciiKey {
  std::uint8_t scanCode;
  std::uint8_t altScanCode;
};

constexpr auto asciiKeys = [] {
  std::array<AsciiKey, 128> keys{};
  for (const CharacterKey& key : characterKeys) {
    keys[static_cast<std::uint8_t>(key.unshifted)] = {key.scanCode, key.altScanCode};
    keys[static_cast<std::uint8_t>(key.shifted)] = {key.scanCode, key.altScanCode};
  }
  // A Ctrl-letter is the letter's key; the PC has no code for it with Alt as well.
  for (int letter = 'a'; letter <= 'z'; ++letter) keys[letter - 0x60] = {keys[letter].scanCode, 0};
  for (const ControlKey& key : controlKeys) keys[key.byte] = {key.scanCode, key.altScanCode};
  return keys;
}();

}  // namespace

// The PC's keyboard routine looks at Alt before Ctrl before Shift, so a combination it has
// no code for (Ctrl-Shift-F1, Ctrl-Alt-Up) gets the code of the first of them held.
std::uint8_t scanCodeWith(NamedKey key, std::uint8_t modifiers) {
  const KeyScanCodes& codes = scanCodes[static_cast<std::size_t>(key)];
  if ((modifiers & modifier::alt) != 0) return codes.withAlt;
  if ((modifiers & modifier::ctrl) != 0) return codes.withCtrl;
  if ((modifiers & modifier::shift) != 0) return codes.withShift;
  return codes.plain;
}

std::optional<Keystroke> altKeystrokeOfScanCode(std::uint8_t scanCode) {
  const std::uint8_t altScanCode = altScanCodes[scanCode];
  if (altScanCode == 0) return std::nullopt;
  return Keystroke{0, altScanCode};
}

Keystroke keystrokeOfCharacter(std::uint8_t ascii) { return {ascii, asciiKeys.at(ascii).scanCode}; }

Keystroke altKeystrokeOfCharacter(std::uint8_t ascii) {
  const AsciiKey& key = asciiKeys.at(ascii);
  if (key.altScanCode == 0) return keystrokeOfCharacter(ascii);
  return {0, key.altScanCode};
}

std::uint8_t shiftedCharacter(std::uint8_t ascii) {
  const auto found = std::ranges::find(characterKeys, static_cast<char>(ascii), &CharacterKey::unshifted);
  return found == std::end(characterKeys) ? ascii : static_cast<std::uint8_t>(found->shifted);
}

}  // namespace vesk3::pc_keyboard
