#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "events/keyboard.hpp"
#include "keyboard/pc_keyboard.hpp"

namespace vesk3 {

// A few bytes are one key on some terminals and another key on others; TERM, which names the
// terminal, says which reading of them holds.
enum class KeyTableVariant : std::uint8_t {
  Other,         // any terminal not named below
  LinuxConsole,  // TERM linux, linux-16color, ...
  St,            // TERM st, st-256color, stterm-256color, ...
};
// The variant for a TERM value; null when TERM is unset.
KeyTableVariant keyTableVariantOf(const char* term);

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
  CsiAnswer,        // ESC [ ? and parameters: a terminal's answer to a query, never a key
  Ss3Entry,         // ESC O seen
  Ss3Parameter,     // ESC O and a modifier parameter
  LinuxFunction,    // ESC [ [ seen
  String,           // ESC and one of ] P X ^ _: a string a terminal sends, or Alt with that key
  StringEscape,     // ESC inside such a string: ST if a backslash follows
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
  Key,               // the byte is a key of its own
  AltKey,            // the byte after ESC: the Alt form of its key
  NotUtf8,           // a byte no UTF-8 character has here: a key of its own
  CutThenRedo,       // the sequence so far ends as at the timeout; the byte starts afresh
  BeginSequence,     // ESC [ or ESC O
  BeginAltSequence,  // ESC ESC [ or ESC ESC O
  BeginString,       // ESC ] P X ^ _
  StringByte,
  ParameterDigit,
  ParameterSeparator,
  DispatchCsi,
  DispatchSs3,
  DispatchLinuxFunction,
  BeginAnswer,  // ESC [ ?; an ESC before it was the Esc key
  DispatchAnswer,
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

// The key table names the PC's keys and modifiers.
using pc_keyboard::NamedKey;
namespace modifier = pc_keyboard::modifier;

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

// Spellings that take xterm's modifier parameter.
std::span<const KeySpelling> keySpellings();
// Spellings sent only exactly so, the number no modifier: st's editing keys, PuTTY's SCO keys.
std::span<const KeySpelling> exactKeySpellings();

// An exact spelling that one terminal, named by TERM, sends for a key of its own; it is read so
// there before the exact spellings above.
struct VariantSpelling {
  KeyTableVariant variant;
  KeySpelling spelling;
};
std::span<const VariantSpelling> variantKeySpellings();

// A complete control sequence as the framing collected it.
struct ControlSequence {
  Introducer introducer;
  std::span<const std::uint32_t> parameters;
  std::uint8_t final;
  bool altPrefix;  // it came after ESC ESC
  // The terminal has answered the progressive keyboard protocol's query, so it speaks that
  // protocol: a few spellings then mean what the protocol makes of them.
  bool keyboardProtocol = false;
  KeyTableVariant variant = KeyTableVariant::Other;
};

// The keystroke a sequence stands for; none when no key is spelt so.
std::optional<Keystroke> keystrokeOfSequence(const ControlSequence& sequence);

}  // namespace key_decoding

// What a terminal has answered to the queries the program sends. Answers are never keys.
struct TerminalAnswers {
  // CSI ? flags u: the terminal speaks the progressive keyboard protocol, with these flags on.
  std::optional<std::uint32_t> keyboardProtocolFlags;
  // CSI ? ... c: the primary device attributes, which every terminal answers; after the
  // keyboard protocol's query, an answer to this one alone says the protocol is not spoken.
  bool deviceAttributes = false;

  bool empty() const { return !keyboardProtocolFlags && !deviceAttributes; }
  friend bool operator==(const TerminalAnswers&, const TerminalAnswers&) = default;
};

// Where bytes lie among all the bytes fed to a decoder, counted from 0.
struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t count = 0;

  std::uint64_t end() const { return first + count; }
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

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
// - A byte that is not UTF-8 is a key of its own: the Latin-1 character it
//   is in code page 437, or '?'; so is a cut-off character, as '?'.
// - Strings a terminal sends (OSC, DCS, APC, PM, SOS) are read up to ST or
//   BEL and ignored, however long; one that stops short was Alt and the keys
//   typed after it, unless it was too long to be typed: then it is dropped.
// - The progressive keyboard protocol's forms (CSI number ; modifier u for Esc, Enter, Tab,
//   Backspace, the keypad and Ctrl or Alt with a character; the cursor, editing and function
//   keys as above, with lock and other modifier bits a PC does not have) give the keystrokes
//   their legacy forms give.
// - A terminal's answers to the keyboard protocol's query (CSI ? flags u) and to the primary
//   device attributes query (CSI ? ... c) give no keystroke; takeTerminalAnswers() tells them.
// - Unknown or broken sequences are consumed whole and give nothing.
//
// Every byte fed ends up in exactly one place: a keystroke (whose bytes
// nextKeystrokeBytes() tells), an ignored sequence, or the pending one.
class KeyDecoder {
 public:
  static constexpr int escapeTimeoutMs = 50;
  // Longer than anyone types within the Escape timeout: a longer string is
  // read on to its end all the same, but is no longer kept to be replayed
  // as keys if it stops short.
  static constexpr std::size_t longestString = 1024;

  // eraseCharacter: the terminal's VERASE byte (0x7F or 0x08), which is
  // Backspace. The other of the two is then Ctrl-H (8, 35) or
  // Ctrl-Backspace (127, 14), as on the PC.
  // variant: the terminal as TERM names it, for the bytes that terminals send for different keys.
  explicit KeyDecoder(std::uint8_t eraseCharacter = 0x7F, KeyTableVariant variant = KeyTableVariant::Other);

  void feed(std::uint8_t byte);
  // `elapsedMs` since the last byte fed (not since the last call). A
  // sequence still open once the timeout has run out, and not held for an
  // awaited answer (below), resolves: a lone ESC
  // becomes Esc (27, 1), ESC ESC Alt-Esc (0, 1), ESC [ Alt-[ (0, 26), ESC O
  // Alt-O (0, 24), ESC [ [ the whole sequence CSI [ (PuTTY's SCO Ctrl-Shift-F6),
  // a cut-off character a keystroke, a string the keys it held; any other
  // unfinished sequence is dropped whole.
  void timeout(int elapsedMs);
  // True while bytes fed so far are an unfinished sequence (the caller then
  // arranges to call timeout()).
  bool awaitingMore() const;
  bool hasKeystroke() const;
  // Oldest first; only when hasKeystroke().
  Keystroke takeKeystroke();
  // The bytes of the keystroke takeKeystroke() gives next; only when hasKeystroke().
  ByteSpan nextKeystrokeBytes() const;

  // The answers read since the last take; taking them clears them.
  bool hasTerminalAnswers() const { return !answers_.empty(); }
  TerminalAnswers takeTerminalAnswers();
  // Once the terminal has answered the keyboard protocol's query; never cleared.
  bool terminalSpeaksKeyboardProtocol() const { return speaksKeyboardProtocol_; }

  // A query has gone out whose answer ends with the device attributes. Until that answer
  // comes, or the caller gives it up, the timeout leaves alone a sequence that can still
  // become an answer (ESC, ESC ESC, ESC [, ESC [ ? and parameters), so that an answer a
  // pause cuts on its way is read whole and never as keys.
  void awaitAnswer() { answerAwaited_ = true; }
  void giveUpAwaitedAnswer() { answerAwaited_ = false; }
  bool answerAwaited() const { return answerAwaited_; }
  // True while the unfinished sequence waits for the awaited answer, past the timeout.
  bool holdsForAnswer() const;

  std::uint64_t bytesFed() const { return bytesFed_; }
  // Bytes of sequences read whole and ignored, or dropped unfinished.
  std::uint64_t bytesIgnored() const { return bytesIgnored_; }
  // The unfinished sequence's bytes: the last ones fed.
  ByteSpan pendingBytes() const { return {unitStart_, bytesFed_ - unitStart_}; }

 private:
  // Enough for "number;modifier"; one more marks a sequence with too many.
  static constexpr std::size_t maxParameters = 2;

  struct DecodedKeystroke {
    Keystroke keystroke;
    ByteSpan bytes;
  };
  enum class After : std::uint8_t { NextState, Redo, Ground };

  void step(std::uint8_t byte, std::uint64_t offset);
  After perform(key_decoding::FramingAction action, std::uint8_t byte, std::uint64_t offset);
  void deliver(Keystroke keystroke, std::uint64_t end);
  void closeUnit(std::uint64_t end);
  void resolveCutOff(std::uint64_t end);
  void resolveCutOffString(std::uint64_t end);
  void deliverPlain(std::uint8_t byte, std::uint64_t end);
  void deliverAlt(std::uint8_t byte, std::uint64_t end);
  void beginSequence(bool altPrefix);
  void addStringByte(std::uint8_t byte);
  void addParameterDigit(std::uint8_t digit);
  void startNextParameter();
  void dispatch(key_decoding::Introducer introducer, std::uint8_t final, std::uint64_t end);
  void beginAnswer();
  void recordAnswer(std::uint8_t final);
  void beginCharacter(std::uint8_t lead);
  void continueCharacter(std::uint8_t continuation);
  void finishCharacter(std::uint8_t continuation, std::uint64_t end);

  std::uint8_t eraseCharacter_;
  KeyTableVariant variant_;
  key_decoding::Framing state_ = key_decoding::Framing::Ground;
  bool altPrefix_ = false;
  std::array<std::uint32_t, maxParameters> parameters_{};
  std::size_t parameterCount_ = 0;  // at most maxParameters + 1
  char32_t codePoint_ = 0;
  std::uint8_t utf8Lead_ = 0;
  int utf8BytesSeen_ = 0;
  std::uint8_t stringIntroducer_ = 0;
  std::string stringBody_;
  // The string has outgrown stringBody_: it is read on, and dropped if cut off.
  bool stringOverlong_ = false;
  std::deque<DecodedKeystroke> keystrokes_;
  TerminalAnswers answers_;
  bool speaksKeyboardProtocol_ = false;
  bool answerAwaited_ = false;

  std::uint64_t bytesFed_ = 0;
  std::uint64_t bytesIgnored_ = 0;
  // Where the bytes that make the next keystroke or ignored sequence begin.
  std::uint64_t unitStart_ = 0;
  bool unitDelivered_ = false;
};

}  // namespace vesk3
