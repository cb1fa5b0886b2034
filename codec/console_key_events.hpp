#pragma once

#include <cstdint>
#include <optional>

#include "events/keyboard.hpp"

namespace vesk3 {

// One key event as the Windows console reports it, with the fields a
// keystroke is made from; the console's own record is copied into this, so
// that the translation needs no system header and is tested everywhere.
struct ConsoleKeyEvent {
  bool keyDown;
  std::uint16_t virtualKeyCode;
  std::uint16_t virtualScanCode;
  char16_t character;  // one UTF-16 code unit, 0 for a key that types none
  std::uint32_t controlKeyState;
};

// The keystroke the PC's keyboard would deliver for this event, or none:
//
// - A key-up is nothing, except Alt's when it carries a character: the
//   character composed on the keypad while Alt was held, with scan code 0.
// - The modifier and lock keys themselves are nothing; the console reports
//   them as key-downs of their own before the key they modify.
// - The cursor, editing and function keys and the keypad's centre key give
//   character 0 and their PC scan code with Shift, Ctrl and Alt; Tab with
//   any of those is the PC's Shift-Tab, Ctrl-Tab or Alt-Tab.
// - Alt with a character key is the PC's Alt code for that key, where the PC
//   has one; Right Alt with Ctrl is AltGr, so a character typed so, as any
//   other character, comes as itself: its code page 437 code ('?' where the
//   code page lacks it) and the event's scan code.
// - A character beyond the 16-bit range comes as two events: the first is
//   nothing, the second '?', as the code page has no such character.
// - One keystroke per event, whatever its repeat count.
std::optional<Keystroke> keystrokeOfConsoleKeyEvent(const ConsoleKeyEvent& event);

}  // namespace vesk3
