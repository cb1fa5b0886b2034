#include "platform/key_decoder.hpp"

#include <algorithm>
#include <bit>

#include "core/cp437.hpp"

namespace vesk3 {
namespace key_decoding {
namespace {

using enum Framing;
using enum FramingAction;

// The byte ranges of each state, in ECMA-48 shapes. Inside a sequence a C0
// control is a key of its own and the sequence goes on, while ESC abandons
// it; a UTF-8 character broken by any byte is dropped and that byte starts
// afresh. Keyboard input differs from a terminal's output in two places:
// ESC followed by P ] X ^ _ is Alt with that key, not a string, and rxvt
// ends a Shift-key with the intermediate byte '$'.
constexpr FramingRule rules[] = {
    {Ground, 0x00, 0x1A, Key, Ground},
    {Ground, 0x1B, 0x1B, None, Escape},
    {Ground, 0x1C, 0x7F, Key, Ground},
    {Ground, 0x80, 0xC1, None, Ground},  // stray continuation bytes, overlong leads C0 C1
    {Ground, 0xC2, 0xDF, Utf8Lead, Utf8Tail1},
    {Ground, 0xE0, 0xE0, Utf8Lead, Utf8AfterE0},
    {Ground, 0xE1, 0xEC, Utf8Lead, Utf8Tail2},
    {Ground, 0xED, 0xED, Utf8Lead, Utf8AfterED},
    {Ground, 0xEE, 0xEF, Utf8Lead, Utf8Tail2},
    {Ground, 0xF0, 0xF0, Utf8Lead, Utf8AfterF0},
    {Ground, 0xF1, 0xF3, Utf8Lead, Utf8Tail3},
    {Ground, 0xF4, 0xF4, Utf8Lead, Utf8AfterF4},
    {Ground, 0xF5, 0xFF, None, Ground},

    {Escape, 0x00, 0x1A, AltKey, Ground},
    {Escape, 0x1B, 0x1B, None, AltEscape},
    {Escape, 0x1C, 0x4E, AltKey, Ground},
    {Escape, 'O', 'O', BeginSequence, Ss3Entry},
    {Escape, 0x50, 0x5A, AltKey, Ground},
    {Escape, '[', '[', BeginSequence, CsiEntry},
    {Escape, 0x5C, 0x7F, AltKey, Ground},
    {Escape, 0x80, 0xC1, None, Ground},
    // No character beyond ASCII has an Alt code, so it comes as itself.
    {Escape, 0xC2, 0xDF, Utf8Lead, Utf8Tail1},
    {Escape, 0xE0, 0xE0, Utf8Lead, Utf8AfterE0},
    {Escape, 0xE1, 0xEC, Utf8Lead, Utf8Tail2},
    {Escape, 0xED, 0xED, Utf8Lead, Utf8AfterED},
    {Escape, 0xEE, 0xEF, Utf8Lead, Utf8Tail2},
    {Escape, 0xF0, 0xF0, Utf8Lead, Utf8AfterF0},
    {Escape, 0xF1, 0xF3, Utf8Lead, Utf8Tail3},
    {Escape, 0xF4, 0xF4, Utf8Lead, Utf8AfterF4},
    {Escape, 0xF5, 0xFF, None, Ground},

    // rxvt and the Linux console send Alt with a cursor key as ESC and the key's sequence.
    {AltEscape, 0x00, 0x1A, AltEscapeThenRedo, Ground},
    {AltEscape, 0x1B, 0x1B, AltKey, Escape},
    {AltEscape, 0x1C, 0x4E, AltEscapeThenRedo, Ground},
    {AltEscape, 'O', 'O', BeginAltSequence, Ss3Entry},
    {AltEscape, 0x50, 0x5A, AltEscapeThenRedo, Ground},
    {AltEscape, '[', '[', BeginAltSequence, CsiEntry},
    {AltEscape, 0x5C, 0xFF, AltEscapeThenRedo, Ground},

    {CsiEntry, 0x00, 0x1A, Key, CsiEntry},
    {CsiEntry, 0x1B, 0x1B, None, Escape},
    {CsiEntry, 0x1C, 0x1F, Key, CsiEntry},
    {CsiEntry, 0x20, 0x2F, None, CsiIntermediate},
    {CsiEntry, 0x30, 0x39, ParameterDigit, CsiParameter},
    {CsiEntry, ':', ':', None, CsiIgnore},  // sub-parameters: only in kitty's extended reports
    {CsiEntry, ';', ';', ParameterSeparator, CsiParameter},
    {CsiEntry, 0x3C, 0x3F, None, CsiIgnore},  // private markers: in terminal reports, never in keys
    {CsiEntry, 0x40, 0x5A, DispatchCsi, Ground},
    {CsiEntry, '[', '[', None, LinuxFunction},  // the Linux console's F1-F5
    {CsiEntry, 0x5C, 0x7E, DispatchCsi, Ground},
    {CsiEntry, 0x7F, 0x7F, Key, CsiEntry},
    {CsiEntry, 0x80, 0xFF, None, CsiIgnore},

    {CsiParameter, 0x00, 0x1A, Key, CsiParameter},
    {CsiParameter, 0x1B, 0x1B, None, Escape},
    {CsiParameter, 0x1C, 0x1F, Key, CsiParameter},
    {CsiParameter, 0x20, 0x23, None, CsiIntermediate},
    {CsiParameter, '$', '$', DispatchCsi, Ground},  // rxvt: Shift-Home is ESC [ 7 $, nothing after
    {CsiParameter, 0x25, 0x2F, None, CsiIntermediate},
    {CsiParameter, 0x30, 0x39, ParameterDigit, CsiParameter},
    {CsiParameter, ':', ':', None, CsiIgnore},
    {CsiParameter, ';', ';', ParameterSeparator, CsiParameter},
    {CsiParameter, 0x3C, 0x3F, None, CsiIgnore},
    {CsiParameter, 0x40, 0x7E, DispatchCsi, Ground},
    {CsiParameter, 0x7F, 0x7F, Key, CsiParameter},
    {CsiParameter, 0x80, 0xFF, None, CsiIgnore},

    {CsiIntermediate, 0x00, 0x1A, Key, CsiIntermediate},
    {CsiIntermediate, 0x1B, 0x1B, None, Escape},
    {CsiIntermediate, 0x1C, 0x1F, Key, CsiIntermediate},
    {CsiIntermediate, 0x20, 0x2F, None, CsiIntermediate},
    {CsiIntermediate, 0x30, 0x3F, None, CsiIgnore},
    {CsiIntermediate, 0x40, 0x7E, None, Ground},
    {CsiIntermediate, 0x7F, 0x7F, Key, CsiIntermediate},
    {CsiIntermediate, 0x80, 0xFF, None, CsiIgnore},

    {CsiIgnore, 0x00, 0x1A, Key, CsiIgnore},
    {CsiIgnore, 0x1B, 0x1B, None, Escape},
    {CsiIgnore, 0x1C, 0x1F, Key, CsiIgnore},
    {CsiIgnore, 0x20, 0x3F, None, CsiIgnore},
    {CsiIgnore, 0x40, 0x7E, None, Ground},
    {CsiIgnore, 0x7F, 0x7F, Key, CsiIgnore},
    {CsiIgnore, 0x80, 0xFF, None, CsiIgnore},

    // SS3 takes a single final byte; xterm's application keypad uses some
    // below 0x40 (SS3 space), so every byte that is not a parameter ends it.
    {Ss3Entry, 0x00, 0x1A, Key, Ss3Entry},
    {Ss3Entry, 0x1B, 0x1B, None, Escape},
    {Ss3Entry, 0x1C, 0x1F, Key, Ss3Entry},
    {Ss3Entry, 0x20, 0x2F, DispatchSs3, Ground},
    {Ss3Entry, 0x30, 0x39, ParameterDigit, Ss3Parameter},  // ESC O 2 P: X.Org 6.8 xterm, Konsole
    {Ss3Entry, ':', ':', DispatchSs3, Ground},
    {Ss3Entry, ';', ';', ParameterSeparator, Ss3Parameter},
    {Ss3Entry, 0x3C, 0x7E, DispatchSs3, Ground},
    {Ss3Entry, 0x7F, 0x7F, Key, Ss3Entry},
    {Ss3Entry, 0x80, 0xFF, None, Ground},

    {Ss3Parameter, 0x00, 0x1A, Key, Ss3Parameter},
    {Ss3Parameter, 0x1B, 0x1B, None, Escape},
    {Ss3Parameter, 0x1C, 0x1F, Key, Ss3Parameter},
    {Ss3Parameter, 0x20, 0x2F, None, CsiIgnore},
    {Ss3Parameter, 0x30, 0x39, ParameterDigit, Ss3Parameter},
    {Ss3Parameter, ':', ':', None, CsiIgnore},
    {Ss3Parameter, ';', ';', ParameterSeparator, Ss3Parameter},
    {Ss3Parameter, 0x3C, 0x3F, None, CsiIgnore},
    {Ss3Parameter, 0x40, 0x7E, DispatchSs3, Ground},
    {Ss3Parameter, 0x7F, 0x7F, Key, Ss3Parameter},
    {Ss3Parameter, 0x80, 0xFF, None, CsiIgnore},

    {LinuxFunction, 0x00, 0x1A, Key, LinuxFunction},
    {LinuxFunction, 0x1B, 0x1B, None, Escape},
    {LinuxFunction, 0x1C, 0x1F, Key, LinuxFunction},
    {LinuxFunction, 0x20, 0x3F, None, CsiIgnore},
    {LinuxFunction, 0x40, 0x7E, DispatchLinuxFunction, Ground},
    {LinuxFunction, 0x7F, 0x7F, Key, LinuxFunction},
    {LinuxFunction, 0x80, 0xFF, None, CsiIgnore},

    // The well-formed continuations of Unicode's table 3-7.
    {Utf8Tail1, 0x00, 0x7F, DropThenRedo, Ground},
    {Utf8Tail1, 0x80, 0xBF, Utf8Last, Ground},
    {Utf8Tail1, 0xC0, 0xFF, DropThenRedo, Ground},
    {Utf8Tail2, 0x00, 0x7F, DropThenRedo, Ground},
    {Utf8Tail2, 0x80, 0xBF, Utf8Continuation, Utf8Tail1},
    {Utf8Tail2, 0xC0, 0xFF, DropThenRedo, Ground},
    {Utf8Tail3, 0x00, 0x7F, DropThenRedo, Ground},
    {Utf8Tail3, 0x80, 0xBF, Utf8Continuation, Utf8Tail2},
    {Utf8Tail3, 0xC0, 0xFF, DropThenRedo, Ground},
    {Utf8AfterE0, 0x00, 0x9F, DropThenRedo, Ground},
    {Utf8AfterE0, 0xA0, 0xBF, Utf8Continuation, Utf8Tail1},
    {Utf8AfterE0, 0xC0, 0xFF, DropThenRedo, Ground},
    {Utf8AfterED, 0x00, 0x7F, DropThenRedo, Ground},
    {Utf8AfterED, 0x80, 0x9F, Utf8Continuation, Utf8Tail1},
    {Utf8AfterED, 0xA0, 0xFF, DropThenRedo, Ground},
    {Utf8AfterF0, 0x00, 0x8F, DropThenRedo, Ground},
    {Utf8AfterF0, 0x90, 0xBF, Utf8Continuation, Utf8Tail2},
    {Utf8AfterF0, 0xC0, 0xFF, DropThenRedo, Ground},
    {Utf8AfterF4, 0x00, 0x7F, DropThenRedo, Ground},
    {Utf8AfterF4, 0x80, 0x8F, Utf8Continuation, Utf8Tail2},
    {Utf8AfterF4, 0x90, 0xFF, DropThenRedo, Ground},
};

constexpr std::uint8_t noRule = 0xFF;
static_assert(std::size(rules) < noRule);

// The rule for every (state, byte), found once at compile time; a gap or
// an overlap in the table stops the build.
constexpr auto ruleIndex = [] {
  std::array<std::array<std::uint8_t, 256>, framingStateCount> index{};
  for (auto& row : index) row.fill(noRule);
  for (std::size_t i = 0; i < std::size(rules); ++i) {
    auto& row = index[static_cast<std::size_t>(rules[i].state)];
    for (int byte = rules[i].first; byte <= rules[i].last; ++byte) {
      if (row[byte] != noRule) throw "two framing rules for one byte";
      row[byte] = static_cast<std::uint8_t>(i);
    }
  }
  for (const auto& row : index) {
    for (std::uint8_t rule : row) {
      if (rule == noRule) throw "a byte without a framing rule";
    }
  }
  return index;
}();

const FramingRule& ruleFor(Framing state, std::uint8_t byte) {
  return rules[ruleIndex[static_cast<std::size_t>(state)][byte]];
}

// What a sequence cut off by the timeout stands for; the others are dropped.
// ESC [ and ESC O are also how Alt-[ and Alt-O arrive, with nothing after.
struct CutOffKey {
  Framing state;
  std::uint8_t asciiByte;
  bool withAlt;
};
constexpr CutOffKey cutOffKeys[] = {
    {Escape, 0x1B, false},
    {AltEscape, 0x1B, true},
    {CsiEntry, '[', true},
    {Ss3Entry, 'O', true},
};

// Larger than any key's number; a longer run of digits saturates here.
constexpr unsigned parameterCap = 9999;

}  // namespace

std::span<const FramingRule> framingRules() { return rules; }

}  // namespace key_decoding

using key_decoding::Framing;
using key_decoding::FramingAction;
using key_decoding::Introducer;

KeyDecoder::KeyDecoder(std::uint8_t eraseCharacter) : eraseCharacter_(eraseCharacter) {}

void KeyDecoder::feed(std::uint8_t byte) {
  bool again = true;
  while (again) {
    const key_decoding::FramingRule& rule = key_decoding::ruleFor(state_, byte);
    again = perform(rule.action, byte);
    state_ = rule.next;
  }
}

void KeyDecoder::timeout(int elapsedMs) {
  if (elapsedMs < escapeTimeoutMs || !awaitingMore()) return;
  for (const key_decoding::CutOffKey& cutOff : key_decoding::cutOffKeys) {
    if (cutOff.state != state_) continue;
    if (cutOff.withAlt) {
      deliverAlt(cutOff.asciiByte);
    } else {
      deliverPlain(cutOff.asciiByte);
    }
  }
  state_ = Framing::Ground;
}

bool KeyDecoder::awaitingMore() const { return state_ != Framing::Ground; }

bool KeyDecoder::hasKeystroke() const { return !keystrokes_.empty(); }

Keystroke KeyDecoder::takeKeystroke() {
  const Keystroke oldest = keystrokes_.front();
  keystrokes_.pop_front();
  return oldest;
}

// Returns whether the byte is to be looked at again in the next state.
bool KeyDecoder::perform(FramingAction action, std::uint8_t byte) {
  switch (action) {
    case FramingAction::None:
      return false;
    case FramingAction::Key:
      deliverPlain(byte);
      return false;
    case FramingAction::AltKey:
      deliverAlt(byte);
      return false;
    case FramingAction::AltEscapeThenRedo:
      deliverAlt(0x1B);
      return true;
    case FramingAction::DropThenRedo:
      return true;
    case FramingAction::BeginSequence:
      beginSequence(false);
      return false;
    case FramingAction::BeginAltSequence:
      beginSequence(true);
      return false;
    case FramingAction::ParameterDigit:
      addParameterDigit(static_cast<std::uint8_t>(byte - '0'));
      return false;
    case FramingAction::ParameterSeparator:
      startNextParameter();
      return false;
    case FramingAction::DispatchCsi:
      dispatch(Introducer::Csi, byte);
      return false;
    case FramingAction::DispatchSs3:
      dispatch(Introducer::Ss3, byte);
      return false;
    case FramingAction::DispatchLinuxFunction:
      dispatch(Introducer::LinuxConsole, byte);
      return false;
    case FramingAction::Utf8Lead:
      beginCharacter(byte);
      return false;
    case FramingAction::Utf8Continuation:
      continueCharacter(byte);
      return false;
    case FramingAction::Utf8Last:
      finishCharacter(byte);
      return false;
  }
  return false;
}

void KeyDecoder::deliverPlain(std::uint8_t byte) {
  deliver(byte == eraseCharacter_ ? key_decoding::backspace : key_decoding::plainKeystroke(byte));
}

void KeyDecoder::deliverAlt(std::uint8_t byte) {
  deliver(byte == eraseCharacter_ ? key_decoding::altBackspace : key_decoding::altKeystroke(byte));
}

void KeyDecoder::beginSequence(bool altPrefix) {
  altPrefix_ = altPrefix;
  parameters_.fill(0);
  parameterCount_ = 0;
}

void KeyDecoder::addParameterDigit(std::uint8_t digit) {
  if (parameterCount_ == 0) parameterCount_ = 1;
  if (parameterCount_ > maxParameters) return;
  std::uint16_t& parameter = parameters_[parameterCount_ - 1];
  const unsigned longer = parameter * 10u + digit;
  parameter = static_cast<std::uint16_t>(std::min(longer, key_decoding::parameterCap));
}

void KeyDecoder::startNextParameter() {
  if (parameterCount_ == 0) parameterCount_ = 1;  // the first parameter was left empty
  if (parameterCount_ <= maxParameters) ++parameterCount_;
}

void KeyDecoder::dispatch(Introducer introducer, std::uint8_t final) {
  if (parameterCount_ > maxParameters) return;  // no key has that many parameters
  const std::span<const std::uint16_t> parameters(parameters_.data(), parameterCount_);
  const key_decoding::ControlSequence sequence{introducer, parameters, final, altPrefix_};
  if (const auto keystroke = key_decoding::keystrokeOfSequence(sequence)) deliver(*keystroke);
}

void KeyDecoder::beginCharacter(std::uint8_t lead) {
  // The lead byte's leading ones count the bytes; the bits after its first
  // zero start the code point.
  codePoint_ = lead & (0x7Fu >> std::countl_one(lead));
}

void KeyDecoder::continueCharacter(std::uint8_t continuation) {
  codePoint_ = (codePoint_ << 6) | (continuation & 0x3Fu);
}

void KeyDecoder::finishCharacter(std::uint8_t continuation) {
  continueCharacter(continuation);
  deliver(Keystroke{unicodeToCp437(codePoint_).value_or(std::uint8_t{'?'}), 0});
}

}  // namespace vesk3
