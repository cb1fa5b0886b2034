// The Windows console's key events, and the PC keystrokes they stand for.

#include "codec/console_key_events.hpp"

#include <algorithm>
#include <iterator>

#include "core/cp437.hpp"
#include "keyboard/pc_keyboard.hpp"

namespace vesk3 {
namespace {

using pc_keyboard::NamedKey;
using enum pc_keyboard::NamedKey;
using pc_keyboard::modifier::alt;
using pc_keyboard::modifier::ctrl;
using pc_keyboard::modifier::shift;

// The virtual-key codes read here, by the names the console's documentation gives them.
namespace virtual_key {
constexpr std::uint16_t tab = 0x09;           // VK_TAB
constexpr std::uint16_t clear = 0x0C;         // VK_CLEAR: the keypad's 5 without Num Lock
constexpr std::uint16_t shiftKey = 0x10;      // VK_SHIFT
constexpr std::uint16_t control = 0x11;       // VK_CONTROL
constexpr std::uint16_t menu = 0x12;          // VK_MENU: Alt
constexpr std::uint16_t capital = 0x14;       // VK_CAPITAL: Caps Lock
constexpr std::uint16_t escape = 0x1B;        // VK_ESCAPE
constexpr std::uint16_t prior = 0x21;         // VK_PRIOR: Page Up
constexpr std::uint16_t next = 0x22;          // VK_NEXT: Page Down
constexpr std::uint16_t end = 0x23;           // VK_END
constexpr std::uint16_t home = 0x24;          // VK_HOME
constexpr std::uint16_t left = 0x25;          // VK_LEFT
constexpr std::uint16_t up = 0x26;            // VK_UP
constexpr std::uint16_t right = 0x27;         // VK_RIGHT
constexpr std::uint16_t down = 0x28;          // VK_DOWN
constexpr std::uint16_t insert = 0x2D;        // VK_INSERT
constexpr std::uint16_t deleteKey = 0x2E;     // VK_DELETE
constexpr std::uint16_t leftWindows = 0x5B;   // VK_LWIN
constexpr std::uint16_t rightWindows = 0x5C;  // VK_RWIN
constexpr std::uint16_t f1 = 0x70;            // VK_F1
constexpr std::uint16_t f2 = 0x71;            // VK_F2
constexpr std::uint16_t f3 = 0x72;            // VK_F3
constexpr std::uint16_t f4 = 0x73;            // VK_F4
constexpr std::uint16_t f5 = 0x74;            // VK_F5
constexpr std::uint16_t f6 = 0x75;            // VK_F6
constexpr std::uint16_t f7 = 0x76;            // VK_F7
constexpr std::uint16_t f8 = 0x77;            // VK_F8
constexpr std::uint16_t f9 = 0x78;            // VK_F9
constexpr std::uint16_t f10 = 0x79;           // VK_F10
constexpr std::uint16_t f11 = 0x7A;           // VK_F11
constexpr std::uint16_t f12 = 0x7B;           // VK_F12
constexpr std::uint16_t numLock = 0x90;       // VK_NUMLOCK
constexpr std::uint16_t scrollLock = 0x91;    // VK_SCROLL
constexpr std::uint16_t leftShift = 0xA0;     // VK_LSHIFT
constexpr std::uint16_t rightShift = 0xA1;    // VK_RSHIFT
constexpr std::uint16_t leftControl = 0xA2;   // VK_LCONTROL
constexpr std::uint16_t rightControl = 0xA3;  // VK_RCONTROL
constexpr std::uint16_t leftMenu = 0xA4;      // VK_LMENU
constexpr std::uint16_t rightMenu = 0xA5;     // VK_RMENU
}  // namespace virtual_key

// The bits of the control key state that the PC's keyboard reports. The lock lights and
// ENHANCED_KEY are left out: a PC key is the same key whatever the lights show, and the grey
// cursor block gives the codes of the keypad's.
struct ControlStateBit {
  std::uint32_t bit;
  std::uint8_t modifier;
};
// clang-format off
constexpr ControlStateBit controlStateBits[] = {
    {0x0001, alt},    // RIGHT_ALT_PRESSED
    {0x0002, alt},    // LEFT_ALT_PRESSED
    {0x0004, ctrl},   // RIGHT_CTRL_PRESSED
    {0x0008, ctrl},   // LEFT_CTRL_PRESSED
    {0x0010, shift},  // SHIFT_PRESSED
};
// clang-format on

// The keys that only modify others, and the lock keys, which give the PC no keystroke of their
// own. Alt's key-up carries the character composed on the keypad while it was held.
struct ModifierKey {
  std::uint16_t virtualKey;
  bool composesCharacters;
};
// clang-format off
constexpr ModifierKey modifierKeys[] = {
    {virtual_key::shiftKey, false},     {virtual_key::leftShift, false},
    {virtual_key::rightShift, false},   {virtual_key::control, false},
    {virtual_key::leftControl, false},  {virtual_key::rightControl, false},
    {virtual_key::menu, true},          {virtual_key::leftMenu, true},
    {virtual_key::rightMenu, true},     {virtual_key::leftWindows, false},
    {virtual_key::rightWindows, false}, {virtual_key::capital, false},
    {virtual_key::numLock, false},      {virtual_key::scrollLock, false},
};
// clang-format on

// The keys that give character 0 and a scan code of their own with each modifier, and the
// character a key types when none is held.
struct NamedVirtualKey {
  std::uint16_t virtualKey;
  NamedKey key;
  std::uint8_t plainCharacter;
};
// clang-format off
constexpr NamedVirtualKey namedKeys[] = {
    {virtual_key::up, Up, 0},
    {virtual_key::down, Down, 0},
    {virtual_key::right, Right, 0},
    {virtual_key::left, Left, 0},
    {virtual_key::home, Home, 0},
    {virtual_key::end, End, 0},
    {virtual_key::insert, Insert, 0},
    {virtual_key::deleteKey, Delete, 0},
    {virtual_key::prior, PageUp, 0},
    {virtual_key::next, PageDown, 0},
    {virtual_key::clear, KeypadCentre, 0},
    // Tab on its own types its character; with Shift, Ctrl or Alt the PC has a code for it.
    {virtual_key::tab, ShiftTab, '\t'},
    {virtual_key::f1, F1, 0},
    {virtual_key::f2, F2, 0},
    {virtual_key::f3, F3, 0},
    {virtual_key::f4, F4, 0},
    {virtual_key::f5, F5, 0},
    {virtual_key::f6, F6, 0},
    {virtual_key::f7, F7, 0},
    {virtual_key::f8, F8, 0},
    {virtual_key::f9, F9, 0},
    {virtual_key::f10, F10, 0},
    {virtual_key::f11, F11, 0},
    {virtual_key::f12, F12, 0},
};
// clang-format on

// Keys whose character the console may leave out: it documents Esc with 0x1B, and wine
// reports Esc with no character at all.
struct ImpliedCharacter {
  std::uint16_t virtualKey;
  char16_t character;
};
constexpr ImpliedCharacter impliedCharacters[] = {
    {virtual_key::escape, u'\x1B'},
};

template <typename Row, std::size_t Size>
const Row* findVirtualKey(const Row (&table)[Size], std::uint16_t virtualKey) {
  const auto found = std::ranges::find(table, virtualKey, &Row::virtualKey);
  return found == std::end(table) ? nullptr : &*found;
}

std::uint8_t modifiersOf(std::uint32_t controlKeyState) {
  std::uint8_t modifiers = 0;
  for (const ControlStateBit& held : controlStateBits) {
    if ((controlKeyState & held.bit) != 0) modifiers |= held.modifier;
  }
  return modifiers;
}

char16_t characterOf(const ConsoleKeyEvent& event) {
  if (event.character != 0) return event.character;
  const ImpliedCharacter* implied = findVirtualKey(impliedCharacters, event.virtualKeyCode);
  return implied == nullptr ? char16_t{0} : implied->character;
}

// A PC scan code is one byte; anything larger is no key of the PC's.
std::uint8_t pcScanCodeOf(std::uint16_t virtualScanCode) {
  return virtualScanCode > 0xFF ? std::uint8_t{0} : static_cast<std::uint8_t>(virtualScanCode);
}

constexpr bool isHighSurrogate(char16_t character) { return character >= 0xD800 && character <= 0xDBFF; }

// ASCII, control codes included, is its own code; any other character that code page 437
// lacks, the second half of a surrogate pair among them, is '?', so that the key is still seen.
std::uint8_t cp437Of(char16_t character) {
  if (character < 0x80) return static_cast<std::uint8_t>(character);
  return unicodeToCp437(character).value_or(std::uint8_t{'?'});
}

// The character itself, or nothing for the first half of a surrogate pair: the second half
// follows in an event of its own.
std::optional<Keystroke> characterKeystroke(char16_t character, std::uint8_t scanCode) {
  if (character == 0 || isHighSurrogate(character)) return std::nullopt;
  return Keystroke{cp437Of(character), scanCode};
}

// Windows layouts type AltGr's characters with Ctrl and Alt held (Right Alt reports both), so
// a printable character typed with the two is the layout's; with Alt alone, or with a control
// character or none, the PC's Alt code wins, as Alt comes first on the PC.
bool takesPcAltCode(std::uint8_t modifiers, char16_t character) {
  if ((modifiers & alt) == 0) return false;
  const bool printable = character >= 0x20 && character != 0x7F;
  return (modifiers & ctrl) == 0 || !printable;
}

// Ctrl-2 types the null character, which the console reports as no character at all.
std::optional<Keystroke> keystrokeWithoutCharacter(std::uint8_t scanCode, std::uint8_t modifiers) {
  const Keystroke ctrlTwo = pc_keyboard::keystrokeOfCharacter(0);
  if ((modifiers & ctrl) != 0 && scanCode == ctrlTwo.scanCode) return ctrlTwo;
  return std::nullopt;
}

std::optional<Keystroke> keyUpKeystroke(const ConsoleKeyEvent& event) {
  const ModifierKey* modifierKey = findVirtualKey(modifierKeys, event.virtualKeyCode);
  if (modifierKey == nullptr || !modifierKey->composesCharacters) return std::nullopt;
  return characterKeystroke(event.character, 0);
}

Keystroke namedKeystroke(const NamedVirtualKey& named, std::uint8_t modifiers) {
  const std::uint8_t character = modifiers == 0 ? named.plainCharacter : std::uint8_t{0};
  return {character, pc_keyboard::scanCodeWith(named.key, modifiers)};
}

}  // namespace

std::optional<Keystroke> keystrokeOfConsoleKeyEvent(const ConsoleKeyEvent& event) {
  if (!event.keyDown) return keyUpKeystroke(event);
  if (findVirtualKey(modifierKeys, event.virtualKeyCode) != nullptr) return std::nullopt;
  const std::uint8_t modifiers = modifiersOf(event.controlKeyState);
  if (const NamedVirtualKey* named = findVirtualKey(namedKeys, event.virtualKeyCode)) {
    return namedKeystroke(*named, modifiers);
  }
  const char16_t character = characterOf(event);
  const std::uint8_t scanCode = pcScanCodeOf(event.virtualScanCode);
  if (takesPcAltCode(modifiers, character)) {
    if (const auto altKeystroke = pc_keyboard::altKeystrokeOfScanCode(scanCode)) return altKeystroke;
  }
  // What the console could not map to a key has virtual key and scan code 0: a character so
  // (wine reports e-acute from tmux as one) is still that character, and with no character
  // (Home from tmux) it is nothing, as are the keys the PC lacks.
  if (character == 0) return keystrokeWithoutCharacter(scanCode, modifiers);
  return characterKeystroke(character, scanCode);
}

}  // namespace vesk3
