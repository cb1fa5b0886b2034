// What terminals send for their keys, and the PC keystrokes they stand for.

#include <algorithm>
#include <string_view>

#include "codec/key_decoder.hpp"
#include "core/cp437.hpp"

namespace vesk3::key_decoding {
namespace {

using enum Introducer;
using enum NamedKey;
using modifier::alt;
using modifier::ctrl;
using modifier::shift;
using pc_keyboard::altBackspace;
using pc_keyboard::altKeystrokeOfCharacter;
using pc_keyboard::backspace;
using pc_keyboard::keystrokeOfCharacter;
using pc_keyboard::scanCodeWith;
using pc_keyboard::shiftedCharacter;
constexpr std::uint8_t unmodified = 0;

// clang-format off
constexpr KeySpelling spellings[] = {
    // The cursor keys: CSI in normal cursor mode, SS3 in application mode.
    {Csi, 0, 'A', Up, unmodified},
    {Csi, 0, 'B', Down, unmodified},
    {Csi, 0, 'C', Right, unmodified},
    {Csi, 0, 'D', Left, unmodified},
    {Ss3, 0, 'A', Up, unmodified},
    {Ss3, 0, 'B', Down, unmodified},
    {Ss3, 0, 'C', Right, unmodified},
    {Ss3, 0, 'D', Left, unmodified},
    // rxvt: Shift with a cursor key ends in the lower-case letter, Ctrl with one is SS3
    // and that letter.
    {Csi, 0, 'a', Up, shift},
    {Csi, 0, 'b', Down, shift},
    {Csi, 0, 'c', Right, shift},
    {Csi, 0, 'd', Left, shift},
    {Ss3, 0, 'a', Up, ctrl},
    {Ss3, 0, 'b', Down, ctrl},
    {Ss3, 0, 'c', Right, ctrl},
    {Ss3, 0, 'd', Left, ctrl},

    // Home and End as xterm, VTE and kitty send them.
    {Csi, 0, 'H', Home, unmodified},
    {Csi, 0, 'F', End, unmodified},
    {Ss3, 0, 'H', Home, unmodified},
    {Ss3, 0, 'F', End, unmodified},
    // The VT220's numbered keys; tmux, screen and the Linux console send Home and End as 1 and 4.
    {Csi, 1, '~', Home, unmodified},
    {Csi, 2, '~', Insert, unmodified},
    {Csi, 3, '~', Delete, unmodified},
    {Csi, 4, '~', End, unmodified},
    {Csi, 5, '~', PageUp, unmodified},
    {Csi, 6, '~', PageDown, unmodified},
    {Csi, 7, '~', Home, unmodified},  // rxvt
    {Csi, 8, '~', End, unmodified},   // rxvt

    // The keypad's 5 without Num Lock: xterm sends CSI E or SS3 E, the Linux console and
    // PuTTY CSI G, and PuTTY CSI 1;5G with Ctrl in its xterm-style modifier setting. A bare
    // CSI G is also PuTTY's SCO Page Down, which TERM tells apart (see the exact spellings).
    {Csi, 0, 'E', KeypadCentre, unmodified},
    {Ss3, 0, 'E', KeypadCentre, unmodified},
    {Csi, 0, 'G', KeypadCentre, unmodified},
    {Csi, 0, 'Z', ShiftTab, unmodified},

    // F1-F4 as xterm, VTE, tmux and screen send them; with a modifier they become CSI 1;m P to S.
    {Ss3, 0, 'P', F1, unmodified},
    {Ss3, 0, 'Q', F2, unmodified},
    {Ss3, 0, 'R', F3, unmodified},
    {Ss3, 0, 'S', F4, unmodified},
    // The progressive keyboard protocol sends CSI P, Q and S, and CSI 1;m P with a modifier
    // as xterm does; its F3 is CSI 13~, as CSI R is also a cursor position report. A bare
    // CSI P to S is read so only once the terminal has answered the protocol's query; before
    // that, it is st's Delete or PuTTY's SCO F4 to F7 (see the exact spellings).
    {Csi, 0, 'P', F1, unmodified},
    {Csi, 0, 'Q', F2, unmodified},
    {Csi, 0, 'R', F3, unmodified},
    {Csi, 0, 'S', F4, unmodified},
    // rxvt and old xterm.
    {Csi, 11, '~', F1, unmodified},
    {Csi, 12, '~', F2, unmodified},
    {Csi, 13, '~', F3, unmodified},
    {Csi, 14, '~', F4, unmodified},
    // The Linux console: ESC [ [ A to E.
    {LinuxConsole, 0, 'A', F1, unmodified},
    {LinuxConsole, 0, 'B', F2, unmodified},
    {LinuxConsole, 0, 'C', F3, unmodified},
    {LinuxConsole, 0, 'D', F4, unmodified},
    {LinuxConsole, 0, 'E', F5, unmodified},
    {Csi, 15, '~', F5, unmodified},
    {Csi, 17, '~', F6, unmodified},
    {Csi, 18, '~', F7, unmodified},
    {Csi, 19, '~', F8, unmodified},
    {Csi, 20, '~', F9, unmodified},
    {Csi, 21, '~', F10, unmodified},
    {Csi, 23, '~', F11, unmodified},
    {Csi, 24, '~', F12, unmodified},
    // PuTTY's VT100+ keyboard mode goes on from SS3 P to S up to F12: F5 SS3 T to F10 SS3 Y,
    // F11 SS3 Z, F12 SS3 [. It sends Shift-F1 and Shift-F2 as F11 and F12, and Shift-F3 to
    // Shift-F10 as CSI 25~ to 34~, as rxvt does (below); Ctrl changes nothing there. SS3 X is
    // also xterm's keypad equals in application mode, a key the PC's keypad lacks: read as F9.
    {Ss3, 0, 'T', F5, unmodified},
    {Ss3, 0, 'U', F6, unmodified},
    {Ss3, 0, 'V', F7, unmodified},
    {Ss3, 0, 'W', F8, unmodified},
    {Ss3, 0, 'X', F9, unmodified},
    {Ss3, 0, 'Y', F10, unmodified},
    {Ss3, 0, 'Z', F11, unmodified},
    {Ss3, 0, '[', F12, unmodified},
    // rxvt and the Linux console send Shift-F1 to Shift-F10 as F11 to F20; Shift-F1 and Shift-F2
    // are then the bytes of F11 and F12 and read as those.
    {Csi, 25, '~', F3, shift},
    {Csi, 26, '~', F4, shift},
    {Csi, 28, '~', F5, shift},
    {Csi, 29, '~', F6, shift},
    {Csi, 31, '~', F7, shift},
    {Csi, 32, '~', F8, shift},
    {Csi, 33, '~', F9, shift},
    {Csi, 34, '~', F10, shift},
};
// clang-format on

// Spellings sent only exactly so: a number in them is no modifier, so only
// these exact forms are read so. None is read from a terminal that has
// answered the keyboard protocol's query, which neither st nor PuTTY does.
// clang-format off
constexpr KeySpelling exactSpellings[] = {
    // st, in its default keypad mode, sends its editing keys as the editing
    // functions themselves; its CSI L, M and P are in the variant spellings.
    {Csi, 4, 'h', Insert, unmodified},  // st: set insert mode
    {Csi, 4, 'l', Insert, shift},       // st: reset insert mode
    {Csi, 2, 'K', Delete, shift},       // st: erase line
    {Csi, 2, 'J', Home, shift},         // st: erase display
    {Csi, 0, 'K', End, shift},          // st: erase to the end of the line
    {Csi, 0, 'J', End, ctrl},           // st: erase to the end of the display

    // PuTTY's SCO keyboard mode: F1-F12 as CSI M to X, Shift-F1 to Shift-F12 as CSI Y to j,
    // Ctrl-F1 to Ctrl-F12 as CSI k to v, Ctrl-Shift-F1 to Ctrl-Shift-F12 as CSI w to {; Insert
    // CSI L, Page Up CSI I, Page Down CSI G (Home and End are CSI H and F, above, and Delete
    // is DEL, which reads as Backspace). Alt puts ESC before them; no other modifier has a
    // form of its own on these keys. Where another terminal sends the same bytes:
    // - CSI G is also the Linux console's keypad 5, which the PC does not report, and PuTTY's
    //   own in every mode: TERM tells the Linux console (the variant spellings); elsewhere it
    //   is Page Down, a key the PC reports, as SCO's keypad 5 cannot be told from it.
    // - CSI L and CSI M are st's Ctrl-Insert and Ctrl-Delete, which the PC does not report,
    //   and CSI P st's Delete: TERM tells st. The Linux console's Pause is CSI P too, which
    //   the PC does not report either; it reads as F4 there.
    // - CSI P, Q, R and S are also the keyboard protocol's F1 to F4, sent only once the
    //   terminal has answered its query, which neither st nor PuTTY does: before that they are
    //   SCO's F4 to F7, the only other terminal that sends them bare.
    // - CSI I and CSI O are also the focus-in and focus-out reports, and CSI M the start of an
    //   X10 mouse report: a terminal sends those only once asked (mode 1004, mouse reporting),
    //   which the program never does.
    // - Shift-F2 (CSI Z) is every other terminal's Shift-Tab, and Shift-F3 to Shift-F6 (CSI a
    //   to d) are rxvt's Shift with the cursor keys: they stay read as those, which the PC
    //   reports as well.
    // - Ctrl-F11 (CSI u) is the keyboard protocol's final byte, and Ctrl-Shift-F5 and F9 (CSI
    //   @ and ^) rxvt's: those always come with a number.
    // - Ctrl-Shift-F6 (CSI [) begins the Linux console's F1-F5: it is read once nothing has
    //   followed it within the Escape timeout.
    {Csi, 0, 'M', F1, unmodified},
    {Csi, 0, 'N', F2, unmodified},
    {Csi, 0, 'O', F3, unmodified},
    {Csi, 0, 'P', F4, unmodified},
    {Csi, 0, 'Q', F5, unmodified},
    {Csi, 0, 'R', F6, unmodified},
    {Csi, 0, 'S', F7, unmodified},
    {Csi, 0, 'T', F8, unmodified},
    {Csi, 0, 'U', F9, unmodified},
    {Csi, 0, 'V', F10, unmodified},
    {Csi, 0, 'W', F11, unmodified},
    {Csi, 0, 'X', F12, unmodified},
    {Csi, 0, 'Y', F1, shift},
    {Csi, 0, 'e', F7, shift},
    {Csi, 0, 'f', F8, shift},
    {Csi, 0, 'g', F9, shift},
    {Csi, 0, 'h', F10, shift},
    {Csi, 0, 'i', F11, shift},
    {Csi, 0, 'j', F12, shift},
    {Csi, 0, 'k', F1, ctrl},
    {Csi, 0, 'l', F2, ctrl},
    {Csi, 0, 'm', F3, ctrl},
    {Csi, 0, 'n', F4, ctrl},
    {Csi, 0, 'o', F5, ctrl},
    {Csi, 0, 'p', F6, ctrl},
    {Csi, 0, 'q', F7, ctrl},
    {Csi, 0, 'r', F8, ctrl},
    {Csi, 0, 's', F9, ctrl},
    {Csi, 0, 't', F10, ctrl},
    {Csi, 0, 'u', F11, ctrl},
    {Csi, 0, 'v', F12, ctrl},
    {Csi, 0, 'w', F1, ctrl | shift},
    {Csi, 0, 'x', F2, ctrl | shift},
    {Csi, 0, 'y', F3, ctrl | shift},
    {Csi, 0, 'z', F4, ctrl | shift},
    {Csi, 0, '@', F5, ctrl | shift},
    {Csi, 0, '[', F6, ctrl | shift},
    {Csi, 0, '\\', F7, ctrl | shift},
    {Csi, 0, ']', F8, ctrl | shift},
    {Csi, 0, '^', F9, ctrl | shift},
    {Csi, 0, '_', F10, ctrl | shift},
    {Csi, 0, '`', F11, ctrl | shift},
    {Csi, 0, '{', F12, ctrl | shift},
    {Csi, 0, 'L', Insert, unmodified},
    {Csi, 0, 'I', PageUp, unmodified},
    {Csi, 0, 'G', PageDown, unmodified},
};
// clang-format on

// What the terminal that TERM names sends these exact spellings for, read before the ones above.
// clang-format off
constexpr VariantSpelling variantSpellings[] = {
    {KeyTableVariant::LinuxConsole, {Csi, 0, 'G', KeypadCentre, unmodified}},  // 5 without Num Lock
    {KeyTableVariant::St, {Csi, 0, 'L', Insert, ctrl}},       // st: insert line
    {KeyTableVariant::St, {Csi, 0, 'M', Delete, ctrl}},       // st: delete line
    {KeyTableVariant::St, {Csi, 0, 'P', Delete, unmodified}},  // st: delete character
};
// clang-format on

// The terminals that TERM names for the variant spellings, each by its name alone or with a
// variant after a hyphen (linux-16color, st-256color).
struct TermFamily {
  std::string_view name;
  KeyTableVariant variant;
};
// clang-format off
constexpr TermFamily termFamilies[] = {
    {"linux", KeyTableVariant::LinuxConsole},
    {"st", KeyTableVariant::St},
    {"stterm", KeyTableVariant::St},  // st's entries under the name of Debian's package
};
// clang-format on

// The keypad in application mode (DECKPAM), as xterm, VTE, rxvt, st, foot,
// tmux, screen and the Linux console send it: the PC's keypad with Num Lock.
// Its keys the PC lacks (comma, Tab, space) stay unread; its equals, SS3 X,
// is PuTTY's VT100+ F9 (see the key spellings).
struct KeypadCharacter {
  std::uint8_t final;
  char character;
  std::uint8_t scanCode;
};
// clang-format off
constexpr KeypadCharacter keypadCharacters[] = {
    {'p', '0', 82}, {'q', '1', 79}, {'r', '2', 80}, {'s', '3', 81}, {'t', '4', 75},
    {'u', '5', 76}, {'v', '6', 77}, {'w', '7', 71}, {'x', '8', 72}, {'y', '9', 73},
    {'n', '.', 83}, {'j', '*', 55}, {'m', '-', 74}, {'k', '+', 78}, {'o', '/', 53},
    {'M', '\r', 28},
};
// clang-format on

// The progressive keyboard protocol's own numbers for the keypad's keys, in CSI number ; m u,
// which it sends for the keypad keys that type no character: all of them without Num Lock,
// Enter always, any with Ctrl or Alt. A key that types a character is read as its
// application-keypad spelling, SS3 and this final byte...
struct KeypadCode {
  std::uint32_t code;
  std::uint8_t applicationFinal;
};
// clang-format off
constexpr KeypadCode keypadCodes[] = {
    {57399, 'p'}, {57400, 'q'}, {57401, 'r'}, {57402, 's'}, {57403, 't'},
    {57404, 'u'}, {57405, 'v'}, {57406, 'w'}, {57407, 'x'}, {57408, 'y'},
    {57409, 'n'},  // decimal point
    {57410, 'o'},  // divide
    {57411, 'j'},  // multiply
    {57412, 'm'},  // subtract
    {57413, 'k'},  // add
    {57414, 'M'},  // Enter
    {57415, 'X'},  // equals, which the PC's keypad lacks: no key
    {57416, 'l'},  // separator, the comma the PC's keypad lacks
};
// clang-format on
// ...or, for its keys that move the cursor without Num Lock, as the key it then is.
struct NamedKeyCode {
  std::uint32_t code;
  NamedKey key;
};
// clang-format off
constexpr NamedKeyCode keypadNamedKeyCodes[] = {
    {57417, Left},   {57418, Right},    {57419, Up},   {57420, Down},
    {57421, PageUp}, {57422, PageDown}, {57423, Home}, {57424, End},
    {57425, Insert}, {57426, Delete},   {57427, KeypadCentre},
};
// clang-format on

// The protocol numbers its other keys the PC lacks (F13 to F35, media keys, the modifier
// and lock keys themselves, Print Screen, Pause, Menu) in the same private use area; they
// are no keystroke, as the terminal sends nothing for them outside the protocol.
constexpr std::uint32_t privateUseFirst = 0xE000;
constexpr std::uint32_t privateUseLast = 0xF8FF;

// rxvt spells the modifier of a numbered key with the final byte: Shift-Home is CSI 7 $,
// Ctrl-Home CSI 7 ^, Ctrl-Shift-Home CSI 7 @.
struct NumberedFinal {
  std::uint8_t final;
  std::uint8_t modifiers;
};
// clang-format off
constexpr NumberedFinal numberedFinals[] = {
    {'~', unmodified},
    {'$', shift},
    {'^', ctrl},
    {'@', ctrl | shift},
};
// clang-format on

// The protocol names Esc, Enter, Tab and Backspace by their character code with any
// modifier held (CSI 27;3u is Alt-Esc); each gives what its legacy bytes give: ESC, CR, HT
// and DEL, CSI Z with Shift for Tab, and ESC before them with Alt. Ctrl leaves the first
// three as they are in legacy mode too. Backspace is named outright, so the terminal's erase
// character has no part in it: with Ctrl it is the PC's Ctrl-Backspace.
struct ControlKeyCode {
  std::uint32_t code;
  Keystroke plain;
  Keystroke withShift;
  Keystroke withCtrl;
  Keystroke withAlt;
};
// clang-format off
constexpr ControlKeyCode controlKeyCodes[] = {
    {27, {27, 1}, {27, 1}, {27, 1}, {0, 1}},
    {13, {13, 28}, {13, 28}, {13, 28}, {0, 28}},
    {9, {9, 15}, {0, 15}, {9, 15}, {0, 165}},
    {127, backspace, backspace, {127, 14}, altBackspace},
};
// clang-format on

// The modifier parameter is 1 + a bit for each modifier held, in xterm's parameter and in
// the progressive keyboard protocol's alike; the two part only at 8, and xterm has no more.
// The PC reports Shift, Ctrl and Alt. Super, Hyper and the protocol's Meta are keys it lacks,
// and a PC key is the same key whatever its lock lights show, so those bits are dropped and
// the key comes as without them.
struct ModifierBit {
  unsigned bit;
  std::uint8_t xtermReading;
  std::uint8_t protocolReading;
};
// clang-format off
constexpr ModifierBit modifierBits[] = {
    {1, shift, shift},
    {2, alt, alt},
    {4, ctrl, ctrl},
    {8, alt, unmodified},  // xterm's Meta, which is the PC's Alt key; the protocol's Super
    {16, unmodified, unmodified},   // Hyper
    {32, unmodified, unmodified},   // the protocol's Meta, a key apart from its Alt
    {64, unmodified, unmodified},   // Caps Lock
    {128, unmodified, unmodified},  // Num Lock
};
// clang-format on
constexpr std::uint32_t largestModifierParameter = 256;

std::optional<std::uint8_t> modifiersOfParameter(std::uint32_t parameter, bool keyboardProtocol) {
  if (parameter > largestModifierParameter) return std::nullopt;
  const unsigned bits = parameter == 0 ? 0u : parameter - 1u;  // 0 is an empty parameter
  std::uint8_t modifiers = unmodified;
  for (const ModifierBit& held : modifierBits) {
    if ((bits & held.bit) != 0) modifiers |= keyboardProtocol ? held.protocolReading : held.xtermReading;
  }
  return modifiers;
}

constexpr bool spells(const KeySpelling& spelling, Introducer introducer, std::uint32_t number, std::uint8_t final) {
  return spelling.introducer == introducer && spelling.number == number && spelling.final == final;
}

const KeySpelling* findSpelling(std::span<const KeySpelling> table, Introducer introducer, std::uint32_t number,
                                std::uint8_t final) {
  const auto found = std::ranges::find_if(
      table, [&](const KeySpelling& spelling) { return spells(spelling, introducer, number, final); });
  return found == table.end() ? nullptr : &*found;
}

// The terminal's own reading of an exact spelling comes before the one other terminals share.
const KeySpelling* findExactSpelling(const ControlSequence& sequence) {
  if (sequence.parameters.size() > 1) return nullptr;
  const std::uint32_t number = sequence.parameters.empty() ? 0 : sequence.parameters[0];
  for (const VariantSpelling& own : variantSpellings) {
    if (own.variant != sequence.variant) continue;
    if (spells(own.spelling, sequence.introducer, number, sequence.final)) return &own.spelling;
  }
  return findSpelling(exactSpellings, sequence.introducer, number, sequence.final);
}

constexpr bool namesFamily(std::string_view term, std::string_view family) {
  return term.starts_with(family) && (term.size() == family.size() || term[family.size()] == '-');
}

const KeypadCharacter* findKeypadCharacter(std::uint8_t final) {
  const auto found = std::ranges::find(keypadCharacters, final, &KeypadCharacter::final);
  return found == std::end(keypadCharacters) ? nullptr : &*found;
}

std::optional<Keystroke> keypadKeystroke(const ControlSequence& sequence) {
  if (sequence.introducer != Ss3 || !sequence.parameters.empty()) return std::nullopt;
  const KeypadCharacter* found = findKeypadCharacter(sequence.final);
  if (found == nullptr) return std::nullopt;
  const auto character = static_cast<std::uint8_t>(found->character);
  if (sequence.altPrefix) return altKeystrokeOfCharacter(character);
  return Keystroke{character, found->scanCode};
}

// What Ctrl makes of a character in the legacy bytes that X11's terminals share, and the
// progressive keyboard protocol's terminals keep: the characters from @ to ~ keep only their
// low five bits, a few digits and the slash stand for the controls without a letter, and the
// other characters stay as they are.
struct ControlRange {
  char first;
  char last;
  std::uint8_t controlOfFirst;
};
// clang-format off
constexpr ControlRange controlRanges[] = {
    {' ', ' ', 0x00},
    {'/', '/', 0x1F},
    {'2', '2', 0x00},
    {'3', '7', 0x1B},  // Ctrl-3 is ESC, Ctrl-4 FS, ... Ctrl-7 US
    {'8', '8', 0x7F},
    {'@', '_', 0x00},
    {'`', '~', 0x00},
};
// clang-format on

std::uint8_t withControl(std::uint8_t character) {
  for (const ControlRange& range : controlRanges) {
    if (character >= range.first && character <= range.last) {
      return static_cast<std::uint8_t>(range.controlOfFirst + (character - range.first));
    }
  }
  return character;
}

Keystroke controlKeystrokeWith(const ControlKeyCode& codes, std::uint8_t modifiers) {
  if ((modifiers & alt) != 0) return codes.withAlt;
  if ((modifiers & ctrl) != 0) return codes.withCtrl;
  if ((modifiers & shift) != 0) return codes.withShift;
  return codes.plain;
}

// A keypad key that types a character, with Ctrl or Alt, is no key, as its legacy form with
// a modifier parameter (SS3 5 p) is none; Shift leaves it as it is.
std::optional<Keystroke> keypadCharacterWith(std::uint8_t applicationFinal, std::uint8_t modifiers) {
  const KeypadCharacter* found = findKeypadCharacter(applicationFinal);
  if (found == nullptr || (modifiers & (alt | ctrl)) != 0) return std::nullopt;
  return Keystroke{static_cast<std::uint8_t>(found->character), found->scanCode};
}

// An ASCII character key gives what its legacy bytes give: the character Shift and Ctrl make
// of it, after ESC with Alt. The protocol names a character key by its unshifted character.
Keystroke asciiKeystrokeWith(std::uint8_t character, std::uint8_t modifiers) {
  if ((modifiers & shift) != 0) character = shiftedCharacter(character);
  if ((modifiers & ctrl) != 0) character = withControl(character);
  return (modifiers & alt) != 0 ? altKeystrokeOfCharacter(character) : keystrokeOfCharacter(character);
}

constexpr bool isUnicodeCharacter(std::uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// A character beyond ASCII comes as itself, with Ctrl and Alt as without them, as it does in
// UTF-8 and after ESC.
std::optional<Keystroke> characterKeystrokeWith(std::uint32_t code, std::uint8_t modifiers) {
  if (code < 0x20 || code == 0x7F) return std::nullopt;  // no character key has these codes
  if (code < 0x80) return asciiKeystrokeWith(static_cast<std::uint8_t>(code), modifiers);
  if (!isUnicodeCharacter(code) || (code >= privateUseFirst && code <= privateUseLast)) {
    return std::nullopt;
  }
  return Keystroke{unicodeToCp437(static_cast<char32_t>(code)).value_or(std::uint8_t{'?'}), 0};
}

template <typename Row, std::size_t Size>
const Row* findCode(const Row (&table)[Size], std::uint32_t code) {
  const auto found = std::ranges::find(table, code, &Row::code);
  return found == std::end(table) ? nullptr : &*found;
}

// CSI number ; modifier u: the progressive keyboard protocol's form for the keys it numbers,
// a character key by its character.
std::optional<Keystroke> keystrokeOfNumberedKey(const ControlSequence& sequence) {
  const auto parameters = sequence.parameters;
  if (parameters.empty() || parameters.size() > 2) return std::nullopt;
  const auto fromParameter =
      modifiersOfParameter(parameters.size() == 2 ? parameters[1] : 1, sequence.keyboardProtocol);
  if (!fromParameter) return std::nullopt;
  const std::uint8_t modifiers = *fromParameter | (sequence.altPrefix ? alt : unmodified);
  const std::uint32_t code = parameters[0];
  if (const auto* control = findCode(controlKeyCodes, code)) {
    return controlKeystrokeWith(*control, modifiers);
  }
  if (const auto* keypad = findCode(keypadCodes, code)) {
    return keypadCharacterWith(keypad->applicationFinal, modifiers);
  }
  if (const auto* named = findCode(keypadNamedKeyCodes, code)) {
    return Keystroke{0, scanCodeWith(named->key, modifiers)};
  }
  return characterKeystrokeWith(code, modifiers);
}

}  // namespace

std::span<const KeySpelling> keySpellings() { return spellings; }
std::span<const KeySpelling> exactKeySpellings() { return exactSpellings; }
std::span<const VariantSpelling> variantKeySpellings() { return variantSpellings; }

// A numbered key (CSI n ~) takes xterm's modifier as its second parameter. A key
// spelt with a letter takes it as "1;m", or in the older form as a lone "m": CSI 2 P
// is Shift-F1 there, and macOS Terminal sends Ctrl-Left as CSI 5 D.
std::optional<Keystroke> keystrokeOfSequence(const ControlSequence& sequence) {
  const std::uint8_t withAlt = sequence.altPrefix ? alt : unmodified;
  const KeySpelling* exact = sequence.keyboardProtocol ? nullptr : findExactSpelling(sequence);
  if (exact != nullptr) return Keystroke{0, scanCodeWith(exact->key, exact->modifiers | withAlt)};
  // After the exact spellings, as a bare CSI u is PuTTY's SCO Ctrl-F11.
  if (sequence.introducer == Csi && sequence.final == 'u') return keystrokeOfNumberedKey(sequence);
  if (const auto keypad = keypadKeystroke(sequence)) return keypad;
  const auto parameters = sequence.parameters;
  if (parameters.size() > 2) return std::nullopt;
  const auto numbered = std::ranges::find(numberedFinals, sequence.final, &NumberedFinal::final);
  std::uint32_t number = 0;
  std::uint32_t modifierParameter = 1;
  std::uint8_t final = sequence.final;
  std::uint8_t modifiers = withAlt;
  if (numbered != std::end(numberedFinals)) {
    if (parameters.empty()) return std::nullopt;
    number = parameters[0];
    if (parameters.size() == 2) modifierParameter = parameters[1];
    final = '~';
    modifiers |= numbered->modifiers;
  } else if (parameters.size() == 1) {
    modifierParameter = parameters[0];
  } else if (parameters.size() == 2) {
    if (parameters[0] > 1) return std::nullopt;
    modifierParameter = parameters[1];
  }
  const auto fromParameter = modifiersOfParameter(modifierParameter, sequence.keyboardProtocol);
  const KeySpelling* spelling = findSpelling(spellings, sequence.introducer, number, final);
  if (!fromParameter || spelling == nullptr) return std::nullopt;
  modifiers |= *fromParameter | spelling->modifiers;
  return Keystroke{0, scanCodeWith(spelling->key, modifiers)};
}

}  // namespace vesk3::key_decoding

namespace vesk3 {

KeyTableVariant keyTableVariantOf(const char* term) {
  if (term == nullptr) return KeyTableVariant::Other;
  for (const key_decoding::TermFamily& family : key_decoding::termFamilies) {
    if (key_decoding::namesFamily(term, family.name)) return family.variant;
  }
  return KeyTableVariant::Other;
}

}  // namespace vesk3
