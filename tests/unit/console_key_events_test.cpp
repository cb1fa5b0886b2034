/*
 * Feeds hand-built console key events to keystrokeOfConsoleKeyEvent and checks the character code
 * and scan code that come back, or that no keystroke does. The table tests list rows of a name, an
 * event and the expected pair, which expectAll passes through translate. The last two tests take
 * their expected values from pc_keyboard instead, so the console path and the keyboard's own
 * tables have to agree. No decoder object is kept between rows, so the order of rows carries no
 * meaning, even for the two halves of a surrogate pair.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "codec/console_key_events.hpp"
#include "keyboard/pc_keyboard.hpp"

namespace vesk3 {
namespace {

// The control key state's bits, as the console documents them.
constexpr std::uint32_t rightAlt = 0x0001;
// Alt and Ctrl have a bit for each side, so a test for "Alt held" has to accept either one; Shift
// has a single bit for both sides.
constexpr std::uint32_t leftAlt = 0x0002;
constexpr std::uint32_t rightCtrl = 0x0004;
constexpr std::uint32_t leftCtrl = 0x0008;
constexpr std::uint32_t shiftHeld = 0x0010;
constexpr std::uint32_t numLockOn = 0x0020;
// 0x0040, between Num Lock and Caps Lock, has no name here: the Scroll Lock row writes it as a
// number.
constexpr std::uint32_t capsLockOn = 0x0080;
// Marks which key was pressed, not a modifier held: grey Up with this bit and Up without it both
// expect (0, 72).
constexpr std::uint32_t enhancedKey = 0x0100;

constexpr bool down = true;
constexpr bool up = false;

// (characterCode, scanCode), which gtest prints readably; none for no keystroke.
using Key = std::optional<std::pair<int, int>>;
// Converts to an empty Key, which differs from a pair whose character code is 0. Ctrl-2 depends on
// that difference: it is the keystroke (0, 3), not the lack of one.
constexpr std::nullopt_t nothing = std::nullopt;
Key key(int characterCode, int scanCode) { return std::pair{characterCode, scanCode}; }

// Keeps a missing keystroke missing instead of turning it into (0, 0), and hands both codes on as
// ints so that they compare with the literals in the rows.
Key translate(const ConsoleKeyEvent& event) {
  const std::optional<Keystroke> keystroke = keystrokeOfConsoleKeyEvent(event);
  if (!keystroke) return nothing;
  return key(keystroke->characterCode, keystroke->scanCode);
}

struct Case {
  const char* name;
  // Its braces hold, in order, whether the key went down, the virtual key, the scan code, the
  // UTF-16 character (0 for none) and the control key state.
  ConsoleKeyEvent event;
  // Scan codes are mostly decimal here but hexadecimal in the event: x goes in as 0x2D and is
  // expected as 45, the same number.
  Key expected;
};

// EXPECT_EQ lets the remaining rows run after one fails. A failure is reported from this one loop
// whatever the row, so the name is what tells rows apart.
void expectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(translate(c.event), c.expected) << c.name;
}

// A release counts just for virtual key 0x12 with a character: Shift released with u'A' is
// nothing, Alt released with it is (65, 0). The scan code comes out as 0, not Alt's 0x38, since
// the character was composed and belongs to no single key.
TEST(ConsoleKeyEvents, KeyUpsAreNothingButAltsComposedCharacter) {
  // clang-format off
  expectAll({
      {"x released", {up, 0x58, 0x2D, u'x', 0}, nothing},
      {"Up released", {up, 0x26, 0x48, 0, 0}, nothing},
      {"Shift released with a character", {up, 0x10, 0x2A, u'A', 0}, nothing},
      {"Alt released after Alt-a", {up, 0x12, 0x38, 0, 0}, nothing},
      {"Alt released with 130 composed", {up, 0x12, 0x38, u'\u00E9', 0}, key(130, 0)},
      {"Alt released with 65 composed", {up, 0x12, 0x38, u'A', 0}, key(65, 0)},
      {"Alt released with a control code composed", {up, 0x12, 0x38, u'\x01', 0}, key(1, 0)},
      {"Right Alt released with a character", {up, 0x12, 0x38, u'\u00E9', enhancedKey}, key(130, 0)},
      {"Alt released with one the code page lacks", {up, 0x12, 0x38, u'\u20AC', 0}, key('?', 0)},
  });
  // clang-format on
}

// If a modifier's own press gave a keystroke, Shift-F1 would arrive as two. The keypad digit row
// carries End's scan code, 0x4F, under another virtual key, so the scan code alone cannot decide;
// the composed character follows at Alt's release.
TEST(ConsoleKeyEvents, ModifierAndLockKeysAreNothing) {
  // clang-format off
  expectAll({
      {"Shift before Shift-F1", {down, 0x10, 0x2A, 0, shiftHeld}, nothing},
      {"Ctrl before Ctrl-Up", {down, 0x11, 0x1D, 0, leftCtrl}, nothing},
      {"Right Ctrl", {down, 0x11, 0x1D, 0, rightCtrl | enhancedKey}, nothing},
      {"Alt before Alt-a", {down, 0x12, 0x38, 0, leftAlt}, nothing},
      {"Right Alt", {down, 0x12, 0x38, 0, rightAlt | enhancedKey}, nothing},
      {"left Shift by its own code", {down, 0xA0, 0x2A, 0, shiftHeld}, nothing},
      {"right Alt by its own code", {down, 0xA5, 0x38, 0, rightAlt}, nothing},
      {"left Windows key", {down, 0x5B, 0x5B, 0, enhancedKey}, nothing},
      {"right Windows key", {down, 0x5C, 0x5C, 0, enhancedKey}, nothing},
      {"Caps Lock", {down, 0x14, 0x3A, 0, capsLockOn}, nothing},
      {"Num Lock", {down, 0x90, 0x45, 0, numLockOn}, nothing},
      {"Scroll Lock", {down, 0x91, 0x46, 0, 0x0040}, nothing},
      {"Home through tmux under wine, which it cannot map", {down, 0, 0, 0, 0}, nothing},
      {"a key the PC lacks: the menu key", {down, 0x5D, 0x5D, 0, enhancedKey}, nothing},
      {"the digits of a keypad composition", {down, 0x61, 0x4F, 0, leftAlt | numLockOn}, nothing},
  });
  // clang-format on
}

// F11 and F12 cannot pass their scan codes through: F12 arrives as 0x58, which is 88, the PC's
// code for Shift-F5, and so must become 134. With several modifiers held, Alt wins over Ctrl and
// Ctrl over Shift. Lock and enhanced bits change nothing.
TEST(ConsoleKeyEvents, CursorEditingAndFunctionKeysGiveTheirScanCodes) {
  // clang-format off
  expectAll({
      {"Up", {down, 0x26, 0x48, 0, 0}, key(0, 72)},
      {"grey Up", {down, 0x26, 0x48, 0, enhancedKey}, key(0, 72)},
      {"keypad Up without Num Lock", {down, 0x26, 0x48, 0, 0}, key(0, 72)},
      {"F5", {down, 0x74, 0x3F, 0, 0}, key(0, 63)},
      {"F12", {down, 0x7B, 0x58, 0, 0}, key(0, 134)},
      {"PgDn", {down, 0x22, 0x51, 0, 0}, key(0, 81)},
      {"Home with Num and Caps Lock on", {down, 0x24, 0x47, 0, numLockOn | capsLockOn | enhancedKey}, key(0, 71)},
      {"Insert", {down, 0x2D, 0x52, 0, enhancedKey}, key(0, 82)},
      {"Delete", {down, 0x2E, 0x53, 0, enhancedKey}, key(0, 83)},
      {"keypad centre without Num Lock", {down, 0x0C, 0x4C, 0, 0}, key(0, 76)},
      {"Ctrl with the keypad centre", {down, 0x0C, 0x4C, 0, leftCtrl}, key(0, 143)},
      {"Shift-F1", {down, 0x70, 0x3B, 0, shiftHeld}, key(0, 84)},
      {"Ctrl-Up", {down, 0x26, 0x48, 0, leftCtrl}, key(0, 141)},
      {"Ctrl-F5", {down, 0x74, 0x3F, 0, leftCtrl}, key(0, 98)},
      {"Right Ctrl-PgUp", {down, 0x21, 0x49, 0, rightCtrl | enhancedKey}, key(0, 132)},
      {"Alt-Up", {down, 0x26, 0x48, 0, leftAlt}, key(0, 152)},
      {"Right Alt-F4", {down, 0x73, 0x3E, 0, rightAlt}, key(0, 107)},
      {"Shift leaves the cursor keys alone", {down, 0x25, 0x4B, 0, shiftHeld}, key(0, 75)},
      {"Ctrl-Shift-F1: Ctrl before Shift", {down, 0x70, 0x3B, 0, leftCtrl | shiftHeld}, key(0, 94)},
      {"Ctrl-Alt-Up: Alt before Ctrl", {down, 0x26, 0x48, 0, leftCtrl | leftAlt}, key(0, 152)},
      {"Shift-F11", {down, 0x7A, 0x57, 0, shiftHeld}, key(0, 135)},
  });
  // clang-format on
}

// Tab and Shift-Tab share scan code 15, so the character code tells them apart: 9 for Tab, 0 for
// Shift-Tab. The tab character must therefore be dropped once a modifier is held, even where the
// event brings it.
TEST(ConsoleKeyEvents, TabWithAModifierIsTheShiftTabRow) {
  // clang-format off
  expectAll({
      {"Tab", {down, 0x09, 0x0F, u'\t', 0}, key(9, 15)},
      {"Shift-Tab", {down, 0x09, 0x0F, u'\t', shiftHeld}, key(0, 15)},
      {"Ctrl-Tab", {down, 0x09, 0x0F, 0, leftCtrl}, key(0, 148)},
      {"Alt-Tab", {down, 0x09, 0x0F, u'\t', leftAlt}, key(0, 165)},
      {"Ctrl-Shift-Tab", {down, 0x09, 0x0F, 0, leftCtrl | shiftHeld}, key(0, 148)},
  });
  // clang-format on
}

// Letters keep their scan code under Alt, 0x1E giving 30, while the digit row moves up by 118: the
// 1 key's 2 becomes 120 and the equals key's 13 becomes 131. The character may be absent, as the
// key is enough. Space keeps its character, and an event without a scan code falls back to its
// character.
TEST(ConsoleKeyEvents, AltWithACharacterKeyIsThePcsAltCode) {
  // clang-format off
  expectAll({
      {"Alt-a", {down, 0x41, 0x1E, u'a', leftAlt}, key(0, 30)},
      {"Alt-Shift-a", {down, 0x41, 0x1E, u'A', leftAlt | shiftHeld}, key(0, 30)},
      {"Right Alt-a", {down, 0x41, 0x1E, u'a', rightAlt}, key(0, 30)},
      {"Alt-a with no character", {down, 0x41, 0x1E, 0, leftAlt}, key(0, 30)},
      {"Alt-1", {down, 0x31, 0x02, u'1', leftAlt}, key(0, 120)},
      {"Alt-equals", {down, 0xBB, 0x0D, u'=', leftAlt}, key(0, 131)},
      {"Alt-[", {down, 0xDB, 0x1A, u'[', leftAlt}, key(0, 26)},
      {"Alt-Esc", {down, 0x1B, 0x01, u'\x1B', leftAlt}, key(0, 1)},
      {"Alt-Esc without its character", {down, 0x1B, 0x01, 0, leftAlt}, key(0, 1)},
      {"Alt-Backspace", {down, 0x08, 0x0E, u'\b', leftAlt}, key(0, 14)},
      {"Alt-Enter", {down, 0x0D, 0x1C, u'\r', leftAlt}, key(0, 28)},
      {"Alt-space, which the PC has no code for", {down, 0x20, 0x39, u' ', leftAlt}, key(32, 57)},
      {"Alt with a character the console could not map", {down, 0, 0, u'\u00E9', leftAlt}, key(130, 0)},
  });
  // clang-format on
}

// With Ctrl and Alt both held, a printable character means that the layout typed it, so u'@' on
// scan code 0x10 is (64, 16). No character, or a control such as 0x01 or 0x7F, leaves the Alt key:
// (0, 30) for a. Which side's Alt or Ctrl is held does not matter.
TEST(ConsoleKeyEvents, AltGrTypesTheLayoutsCharacterButCtrlAltAKeyIsAlt) {
  // 0x0001 | 0x0008 = 0x0009: Windows reports AltGr as right Alt together with left Ctrl.
  constexpr std::uint32_t altGr = rightAlt | leftCtrl;
  // clang-format off
  expectAll({
      {"AltGr-q as @", {down, 0x51, 0x10, u'@', altGr}, key(64, 16)},
      {"AltGr-2 as superscript two", {down, 0x32, 0x03, u'\u00B2', altGr}, key(253, 3)},
      {"AltGr-e as the euro sign, which the code page lacks", {down, 0x45, 0x12, u'\u20AC', altGr}, key('?', 18)},
      {"Ctrl with left Alt typing a character", {down, 0x51, 0x10, u'@', leftAlt | leftCtrl}, key(64, 16)},
      {"Ctrl-Alt-a, no character", {down, 0x41, 0x1E, 0, leftAlt | leftCtrl}, key(0, 30)},
      {"Ctrl-Alt-a as a control code", {down, 0x41, 0x1E, u'\x01', leftAlt | leftCtrl}, key(0, 30)},
      {"Ctrl-Alt-Backspace", {down, 0x08, 0x0E, u'\x7F', rightAlt | rightCtrl}, key(0, 14)},
      {"Alt-DEL, as wine sends it", {down, 0x08, 0x0E, u'\x7F', leftAlt | leftCtrl}, key(0, 14)},
      {"Ctrl-Alt-2: Alt before Ctrl", {down, 0x32, 0x03, 0, leftAlt | leftCtrl}, key(0, 121)},
  });
  // clang-format on
}

// A character missing from code page 437 turns into '?' but keeps its scan code, 40 in that row.
// Scan code 0x1E0 becomes 0 and is not cut to its low byte, 0xE0. Escape without a character is
// still 27, whereas Ctrl-1 without one is nothing.
TEST(ConsoleKeyEvents, CharactersComeAsTheirCodeAndScanCode) {
  // clang-format off
  expectAll({
      {"x", {down, 0x58, 0x2D, u'x', 0}, key('x', 45)},
      {"Shift-1", {down, 0x31, 0x02, u'!', shiftHeld}, key('!', 2)},
      {"Caps Lock leaves the character as typed", {down, 0x41, 0x1E, u'A', capsLockOn}, key('A', 30)},
      {"Ctrl-A", {down, 0x41, 0x1E, u'\x01', leftCtrl}, key(1, 30)},
      {"Ctrl-h", {down, 0x48, 0x23, u'\b', leftCtrl}, key(8, 35)},
      {"Ctrl-C, with processed input off", {down, 0x43, 0x2E, u'\x03', leftCtrl}, key(3, 46)},
      {"Ctrl-[", {down, 0xDB, 0x1A, u'\x1B', leftCtrl}, key(27, 26)},
      {"Backspace", {down, 0x08, 0x0E, u'\b', 0}, key(8, 14)},
      {"Ctrl-Backspace", {down, 0x08, 0x0E, u'\x7F', leftCtrl}, key(127, 14)},
      {"Enter", {down, 0x0D, 0x1C, u'\r', 0}, key(13, 28)},
      {"Ctrl-Enter", {down, 0x0D, 0x1C, u'\n', leftCtrl}, key(10, 28)},
      {"keypad Enter", {down, 0x0D, 0x1C, u'\r', enhancedKey}, key(13, 28)},
      {"keypad 5 with Num Lock", {down, 0x65, 0x4C, u'5', numLockOn}, key('5', 76)},
      {"Escape as documented", {down, 0x1B, 0x01, u'\x1B', 0}, key(27, 1)},
      {"Escape as wine sends it", {down, 0x1B, 0x01, 0, 0}, key(27, 1)},
      {"a character of the code page beyond ASCII", {down, 0xDE, 0x28, u'\u00E4', 0}, key(132, 40)},
      {"one the code page lacks", {down, 0xDE, 0x28, u'\u0151', 0}, key('?', 40)},
      {"one the console could not map to a key", {down, 0, 0, u'\u00DF', 0}, key(225, 0)},
      {"a scan code wider than a PC's", {down, 0, 0x1E0, u'a', 0}, key('a', 0)},
      {"Ctrl-1, which types nothing", {down, 0x31, 0x02, 0, leftCtrl}, nothing},
  });
  // clang-format on
}

// A character of 0 means both "none" and the null character, so the key and Ctrl must settle it:
// Ctrl with the 2 key is (0, 3), the same key without Ctrl is nothing.
TEST(ConsoleKeyEvents, CtrlTwoIsTheNullCharacter) {
  // clang-format off
  expectAll({
      {"Ctrl-2", {down, 0x32, 0x03, 0, leftCtrl}, key(0, 3)},
      {"Ctrl-@, as wine sends the null byte", {down, 0x32, 0x03, 0, leftCtrl | shiftHeld}, key(0, 3)},
      {"Right Ctrl-2", {down, 0x32, 0x03, 0, rightCtrl}, key(0, 3)},
      {"2 with no character and no Ctrl", {down, 0x32, 0x03, 0, 0}, nothing},
  });
  // clang-format on
}

// U+1F600 is D83D DE00 in UTF-16: code page 437 has no such character, so the pair needs
// no joining, and the second half alone says that a key was typed.
TEST(ConsoleKeyEvents, ASurrogatePairIsOneQuestionMark) {
  // clang-format off
  expectAll({
      {"first half", {down, 0, 0, u'\xD83D', 0}, nothing},
      {"second half", {down, 0, 0, u'\xDE00', 0}, key('?', 0)},
      {"first half composed with Alt", {up, 0x12, 0x38, u'\xD83D', 0}, nothing},
      {"second half composed with Alt", {up, 0x12, 0x38, u'\xDE00', 0}, key('?', 0)},
  });
  // clang-format on
}

// The console's named keys go through the PC keyboard's table of scan codes: each key with
// each modifier.
TEST(ConsoleKeyEvents, EachNamedKeyWithEachModifierIsThePcKeyboardsKey) {
  using pc_keyboard::NamedKey;
  struct ConsoleKey {
    NamedKey key;
    std::uint16_t virtualKey;
    // What the console sends, not what is expected: F11 goes in as 0x57, which is 87, and comes
    // out plain as 133.
    std::uint16_t scanCode;
  };
  using enum NamedKey;
  // clang-format off
  constexpr ConsoleKey consoleKeys[] = {
      {Up, 0x26, 0x48},     {Down, 0x28, 0x50},     {Right, 0x27, 0x4D},     {Left, 0x25, 0x4B},
      {Home, 0x24, 0x47},   {End, 0x23, 0x4F},      {Insert, 0x2D, 0x52},    {Delete, 0x2E, 0x53},
      {PageUp, 0x21, 0x49}, {PageDown, 0x22, 0x51}, {KeypadCentre, 0x0C, 0x4C},
      {ShiftTab, 0x09, 0x0F},
      {F1, 0x70, 0x3B},     {F2, 0x71, 0x3C},       {F3, 0x72, 0x3D},        {F4, 0x73, 0x3E},
      {F5, 0x74, 0x3F},     {F6, 0x75, 0x40},       {F7, 0x76, 0x41},        {F8, 0x77, 0x42},
      {F9, 0x78, 0x43},     {F10, 0x79, 0x44},      {F11, 0x7A, 0x57},       {F12, 0x7B, 0x58},
  };
  // clang-format on
  struct Held {
    const char* name;
    std::uint32_t controlKeyState;
    // The same modifier as controlKeyState, in pc_keyboard's bits. The two must name the same
    // modifier, or the loop compares different keys.
    std::uint8_t modifiers;
  };
  // One modifier at a time, with the left Alt and Ctrl; combinations and right-hand keys are
  // covered by the rows of the tests above.
  constexpr Held modifiers[] = {{"plain", 0, 0},
                                {"Shift", shiftHeld, pc_keyboard::modifier::shift},
                                {"Alt", leftAlt, pc_keyboard::modifier::alt},
                                {"Ctrl", leftCtrl, pc_keyboard::modifier::ctrl}};

  // 24 keys with 4 modifier states make 96 events, none with a character, so the result has to
  // come from the key itself.
  for (const ConsoleKey& console : consoleKeys) {
    for (const Held& held : modifiers) {
      const auto fromConsole =
          keystrokeOfConsoleKeyEvent({down, console.virtualKey, console.scanCode, 0, held.controlKeyState});
      // ASSERT, because the next check dereferences the optional; a failure ends the whole test,
      // not just this round.
      ASSERT_TRUE(fromConsole) << "virtual key " << console.virtualKey << " " << held.name;
      // The character code is not compared. Tab with nothing held shares scan code 15 with
      // Shift-Tab, so the plain round fits the ShiftTab row too.
      EXPECT_EQ(fromConsole->scanCode, pc_keyboard::scanCodeWith(console.key, held.modifiers))
          << "virtual key " << console.virtualKey << " " << held.name;
    }
  }
}

// Alt with a character key reaches the PC keyboard's Alt form of the character, which is what
// ESC and the character give in a terminal.
TEST(ConsoleKeyEvents, AltWithEachAsciiCharacterIsThePcKeyboardsAltForm) {
  // Space to tilde, 95 characters; the controls and DEL stay out.
  for (char16_t character = 0x20; character < 0x7F; ++character) {
    const auto ascii = static_cast<std::uint8_t>(character);
    // Supplies just the scan code for the event, as the key that types this character.
    const Keystroke plain = pc_keyboard::keystrokeOfCharacter(ascii);
    const Keystroke alt = pc_keyboard::altKeystrokeOfCharacter(ascii);
    // Virtual key 0 leaves the scan code and character to decide. For 'a' that is scan code 30 in
    // and (0, 30) out; for '1', 2 in and (0, 120) out.
    EXPECT_EQ(translate({down, 0, plain.scanCode, character, leftAlt}), key(alt.characterCode, alt.scanCode))
        << "character " << static_cast<int>(character);
  }
}

}  // namespace
}  // namespace vesk3
