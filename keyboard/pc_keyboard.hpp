#pragma once

#include <cstdint>
#include <optional>

#include "events/keyboard.hpp"

// The PC's keyboard as its keyboard routine reports it: the keys that give a scan code of their
// own with each modifier, the modifiers, and the key of each ASCII character with its Alt code.
namespace vesk3::pc_keyboard {

enum class NamedKey : std::uint8_t {
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  KeypadCentre,
  ShiftTab,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

namespace modifier {
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t alt = 2;
inline constexpr std::uint8_t ctrl = 4;
}  // namespace modifier

// The PC scan code of a named key held with these modifiers; the PC looks at
// Alt before Ctrl before Shift.
std::uint8_t scanCodeWith(NamedKey key, std::uint8_t modifiers);

// The keystroke of the PC key that types this ASCII character (below 0x80); a control
// character is Ctrl with its key ('a' is {'a', 30}, 1 is Ctrl-A {1, 30}, 0 is Ctrl-2 {0, 3}).
Keystroke keystrokeOfCharacter(std::uint8_t ascii);
// Alt with that key: its Alt code (Alt-a is {0, 30}), or the keystroke without Alt where the
// PC has none (Alt-space, Alt-Ctrl-A).
Keystroke altKeystrokeOfCharacter(std::uint8_t ascii);
// Alt with the PC's character key of this scan code (Alt-A is {0, 30}); none
// where the PC has no Alt code for the key, which then types as without Alt.
std::optional<Keystroke> altKeystrokeOfScanCode(std::uint8_t scanCode);
// What a character key types with Shift, by what it types without, as the US layout has it;
// any other character as it is.
std::uint8_t shiftedCharacter(std::uint8_t ascii);

inline constexpr Keystroke backspace{8, 14};
inline constexpr Keystroke altBackspace{0, 14};

}  // namespace vesk3::pc_keyboard
