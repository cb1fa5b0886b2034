#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "events/keyboard.hpp"

namespace vesk3 {

// The decoder's tables, open to its tests. The framing table lives in
// key_decoder.cpp, the key table in key_sequences.cpp.
namespace key_decoding {

// Where the decoder stands between two bytes, in the ECMA-48 shapes of
// what terminals send for keys.
enum class Framing : std::uint8_t {
  Ground,
  Escape,           // ESC seen
  AltEscape,        // ESC ESC seen: Alt-Esc, or Alt with a whole sequence
  CsiEntry,         // ESC [ seen
  CsiParameter,     // ESC [ and parameter bytes
  CsiIntermediate,  // intermediate bytes seen: no key is spelt so
  CsiIgnore,        // a malformed control sequence, consumed up to its final byte
  Ss3Entry,         // ESC O seen
  Ss3Parameter,     // ESC O and a modifier parameter
  LinuxFunction,    // ESC [ [ seen
  Utf8Tail1,        // one continuation byte still to come
  Utf8Tail2,
  Utf8Tail3,
  Utf8AfterE0,  // the next byte must be A0-BF (no overlong form)
  Utf8AfterED,  // the next byte must be 80-9F (no surrogate)
  Utf8AfterF0,  // the next byte must be 90-BF (no overlong form)
  Utf8AfterF4,  // the next byte must be 80-8F (nothing above U+10FFFF)
};
inline constexpr int framingStateCount = static_cast<int>(Framing::Utf8AfterF4) + 1;

enum class FramingAction : std::uint8_t {
  None,
  Key,                    // the byte is a key of its own, even in the middle of a sequence
  AltKey,                 // the byte after ESC: the Alt form of its key
  AltEscapeThenRedo,      // ESC ESC was Alt-Esc; the byte starts afresh
  DropThenRedo,           // the character so far is broken; the byte starts afresh
  BeginSequence,          // ESC [ or ESC O
  BeginAltSequence,       // ESC ESC [ or ESC ESC O
  ParameterDigit,
  ParameterSeparator,
  DispatchCsi,
  DispatchSs3,
  DispatchLinuxFunction,
  Utf8Lead,
  Utf8Continuation,
  Utf8Last,
};

struct FramingRule {
  Framing state;
  std::uint8_t first;  // byte range, both ends included
  std::uint8_t last;
  FramingAction action;
  Framing next;
};

std::span<const FramingRule> framingRules();

// The three ways a key's sequence begins.
enum class Introducer : std::uint8_t { Csi, Ss3, LinuxConsole };

enum class NamedKey : std::uint8_t {
  Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown,
  KeypadCentre, ShiftTab,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

namespace modifier {
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t alt = 2;
inline constexpr std::uint8_t ctrl = 4;
}  // namespace modifier

// One way a terminal spells a key: introducer, leading number (0 for the
// sequences that end in a letter), final byte; some spellings carry a
// modifier of their own.
struct KeySpelling {
  Introducer introducer;
  std::uint16_t number;
  std::uint8_t final;
  NamedKey key;
  std::uint8_t modifiers;
};

std::span<const KeySpelling> keySpellings();

// A complete control sequence as the framing collected it.
struct ControlSequence {
  Introducer introducer;
  std::span<const std::uint16_t> parameters;
  std::uint8_t final;
  bool altPrefix;  // it came after ESC ESC
};

// The keystroke a sequence stands for; none when no key is spelt so.
std::optional<Keystroke> keystrokeOfSequence(const ControlSequence& sequence);
// An ASCII byte (below 0x80) typed on its own, and after ESC.
Keystroke plainKeystroke(std::uint8_t asciiByte);
Keystroke altKeystroke(std::uint8_t asciiByte);

inline constexpr Keystroke backspace{8, 14};
inline constexpr Keystroke altBackspace{0, 14};

}  // namespace key_decoding

// Turns the bytes a terminal sends for its keys into the keystrokes a PC
// keyboard delivers. Pure: bytes and elapsed time come in as arguments.
//
// - Cursor, editing and function keys, with Shift, Ctrl and Alt, give
//   character 0 and the PC scan code of the key so held.
// - ESC and a character is Alt with that key (0 and the Alt scan code); a
//   key the PC has no Alt code for (Space, Ctrl-A, a non-ASCII character)
//   comes as itself. ESC and a whole sequence is Alt with that key. A lone
//   ESC is Esc once the timeout has run out.
// - A UTF-8 character gives its code page 437 code with scan code 0; one
//   that code page 437 lacks gives '?' (0x3F), so the key is still seen.
// - Unknown or broken sequences are consumed whole and give nothing.
class KeyDecoder {
 public:
  static constexpr int escapeTimeoutMs = 50;

  // eraseCharacter: the terminal's VERASE byte (0x7F or 0x08), which is
  // Backspace. The other of the two is then Ctrl-H (8, 35) or
  // Ctrl-Backspace (127, 14), as on the PC.
  explicit KeyDecoder(std::uint8_t eraseCharacter = 0x7F);

  void feed(std::uint8_t byte);
  // `elapsedMs` since the last byte fed (not since the last call). A
  // sequence still open once the timeout has run out resolves: a lone ESC
  // becomes Esc (27, 1), ESC ESC Alt-Esc (0, 1), ESC [ Alt-[ (0, 26), ESC O
  // Alt-O (0, 24); any other unfinished sequence is dropped whole.
  void timeout(int elapsedMs);
  // True while bytes fed so far are an unfinished sequence (the caller then
  // arranges to call timeout()).
  bool awaitingMore() const;
  bool hasKeystroke() const;
  // Oldest first; only when hasKeystroke().
  Keystroke takeKeystroke();

 private:
  // Enough for "number;modifier"; one more marks a sequence with too many.
  static constexpr std::size_t maxParameters = 2;

  bool perform(key_decoding::FramingAction action, std::uint8_t byte);
  void deliver(Keystroke keystroke) { keystrokes_.push_back(keystroke); }
  void deliverPlain(std::uint8_t byte);
  void deliverAlt(std::uint8_t byte);
  void beginSequence(bool altPrefix);
  void addParameterDigit(std::uint8_t digit);
  void startNextParameter();
  void dispatch(key_decoding::Introducer introducer, std::uint8_t final);
  void beginCharacter(std::uint8_t lead);
  void continueCharacter(std::uint8_t continuation);
  void finishCharacter(std::uint8_t continuation);

  std::uint8_t eraseCharacter_;
  key_decoding::Framing state_ = key_decoding::Framing::Ground;
  bool altPrefix_ = false;
  std::array<std::uint16_t, maxParameters> parameters_{};
  std::size_t parameterCount_ = 0;  // at most maxParameters + 1
  char32_t codePoint_ = 0;
  std::deque<Keystroke> keystrokes_;
};

}  // namespace vesk3
