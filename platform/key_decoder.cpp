#include "platform/key_decoder.hpp"

#include <algorithm>
#include <bit>

#include "core/cp437.hpp"

namespace vesk3 {
namespace key_decoding {
namespace {

using enum Framing;
using enum FramingAction;

// The byte ranges of each state, in ECMA-48 shapes. A byte that no control
// sequence can hold (a C0 control, DEL, ESC, anything beyond ASCII) cuts the
// sequence short, as the timeout would, and starts afresh, so that every
// keystroke is one run of bytes. Keyboard input differs from a terminal's
// output in two places: ESC followed by P ] X ^ _ is Alt with that key unless
// a whole string follows, and rxvt ends a Shift-key with the intermediate '$'.
constexpr FramingRule rules[] = {
    {Ground, 0x00, 0x1A, Key, Ground},
    {Ground, 0x1B, 0x1B, None, Escape},
    {Ground, 0x1C, 0x7F, Key, Ground},
    {Ground, 0x80, 0xC1, NotUtf8, Ground},  // stray continuation bytes, overlong leads C0 C1
    {Ground, 0xC2, 0xDF, Utf8Lead, Utf8Tail1},
    {Ground, 0xE0, 0xE0, Utf8Lead, Utf8AfterE0},
    {Ground, 0xE1, 0xEC, Utf8Lead, Utf8Tail2},
    {Ground, 0xED, 0xED, Utf8Lead, Utf8AfterED},
    {Ground, 0xEE, 0xEF, Utf8Lead, Utf8Tail2},
    {Ground, 0xF0, 0xF0, Utf8Lead, Utf8AfterF0},
    {Ground, 0xF1, 0xF3, Utf8Lead, Utf8Tail3},
    {Ground, 0xF4, 0xF4, Utf8Lead, Utf8AfterF4},
    {Ground, 0xF5, 0xFF, NotUtf8, Ground},

    {Escape, 0x00, 0x1A, AltKey, Ground},
    {Escape, 0x1B, 0x1B, None, AltEscape},
    {Escape, 0x1C, 0x4E, AltKey, Ground},
    {Escape, 'O', 'O', BeginSequence, Ss3Entry},
    {Escape, 'P', 'P', BeginString, String},  // DCS
    {Escape, 0x51, 0x57, AltKey, Ground},
    {Escape, 'X', 'X', BeginString, String},  // SOS
    {Escape, 0x59, 0x5A, AltKey, Ground},
    {Escape, '[', '[', BeginSequence, CsiEntry},
    {Escape, '\\', '\\', AltKey, Ground},
    {Escape, ']', ']', BeginString, String},  // OSC
    {Escape, '^', '_', BeginString, String},  // PM, APC
    {Escape, 0x60, 0x7F, AltKey, Ground},
    // No character beyond ASCII has an Alt code, so it comes as itself.
    {Escape, 0x80, 0xC1, NotUtf8, Ground},
    {Escape, 0xC2, 0xDF, Utf8Lead, Utf8Tail1},
    {Escape, 0xE0, 0xE0, Utf8Lead, Utf8AfterE0},
    {Escape, 0xE1, 0xEC, Utf8Lead, Utf8Tail2},
    {Escape, 0xED, 0xED, Utf8Lead, Utf8AfterED},
    {Escape, 0xEE, 0xEF, Utf8Lead, Utf8Tail2},
    {Escape, 0xF0, 0xF0, Utf8Lead, Utf8AfterF0},
    {Escape, 0xF1, 0xF3, Utf8Lead, Utf8Tail3},
    {Escape, 0xF4, 0xF4, Utf8Lead, Utf8AfterF4},
    {Escape, 0xF5, 0xFF, NotUtf8, Ground},

    // rxvt and the Linux console send Alt with a cursor key as ESC and the key's sequence.
    {AltEscape, 0x00, 0x4E, CutThenRedo, Ground},
    {AltEscape, 'O', 'O', BeginAltSequence, Ss3Entry},
    {AltEscape, 0x50, 0x5A, CutThenRedo, Ground},
    {AltEscape, '[', '[', BeginAltSequence, CsiEntry},
    {AltEscape, 0x5C, 0xFF, CutThenRedo, Ground},

    {CsiEntry, 0x00, 0x1F, CutThenRedo, Ground},
    {CsiEntry, 0x20, 0x2F, None, CsiIntermediate},
    {CsiEntry, 0x30, 0x39, ParameterDigit, CsiParameter},
    {CsiEntry, ':', ':', None, CsiIgnore},  // sub-parameters: only in kitty's extended reports
    {CsiEntry, ';', ';', ParameterSeparator, CsiParameter},
    {CsiEntry, 0x3C, 0x3F, None, CsiIgnore},  // private markers: in terminal reports, never in keys
    {CsiEntry, 0x40, 0x5A, DispatchCsi, Ground},
    {CsiEntry, '[', '[', None, LinuxFunction},  // the Linux console's F1-F5
    {CsiEntry, 0x5C, 0x7E, DispatchCsi, Ground},
    {CsiEntry, 0x7F, 0xFF, CutThenRedo, Ground},

    {CsiParameter, 0x00, 0x1F, CutThenRedo, Ground},
    {CsiParameter, 0x20, 0x23, None, CsiIntermediate},
    {CsiParameter, '$', '$', DispatchCsi, Ground},  // rxvt: Shift-Home is ESC [ 7 $, nothing after
    {CsiParameter, 0x25, 0x2F, None, CsiIntermediate},
    {CsiParameter, 0x30, 0x39, ParameterDigit, CsiParameter},
    {CsiParameter, ':', ':', None, CsiIgnore},
    {CsiParameter, ';', ';', ParameterSeparator, CsiParameter},
    {CsiParameter, 0x3C, 0x3F, None, CsiIgnore},
    {CsiParameter, 0x40, 0x7E, DispatchCsi, Ground},
    {CsiParameter, 0x7F, 0xFF, CutThenRedo, Ground},

    {CsiIntermediate, 0x00, 0x1F, CutThenRedo, Ground},
    {CsiIntermediate, 0x20, 0x2F, None, CsiIntermediate},
    {CsiIntermediate, 0x30, 0x3F, None, CsiIgnore},
    {CsiIntermediate, 0x40, 0x7E, None, Ground},
    {CsiIntermediate, 0x7F, 0xFF, CutThenRedo, Ground},

    {CsiIgnore, 0x00, 0x1F, CutThenRedo, Ground},
    {CsiIgnore, 0x20, 0x3F, None, CsiIgnore},
    {CsiIgnore, 0x40, 0x7E, None, Ground},
    {CsiIgnore, 0x7F, 0xFF, CutThenRedo, Ground},

    // SS3 takes a single final byte; xterm's application keypad uses some
    // below 0x40 (SS3 space), so every byte that is not a parameter ends it.
    {Ss3Entry, 0x00, 0x1F, CutThenRedo, Ground},
    {Ss3Entry, 0x20, 0x2F, DispatchSs3, Ground},
    {Ss3Entry, 0x30, 0x39, ParameterDigit, Ss3Parameter},  // ESC O 2 P: X.Org 6.8 xterm, Konsole
    {Ss3Entry, ':', ':', DispatchSs3, Ground},
    {Ss3Entry, ';', ';', ParameterSeparator, Ss3Parameter},
    {Ss3Entry, 0x3C, 0x7E, DispatchSs3, Ground},
    {Ss3Entry, 0x7F, 0xFF, CutThenRedo, Ground},

    {Ss3Parameter, 0x00, 0x1F, CutThenRedo, Ground},
    {Ss3Parameter, 0x20, 0x2F, None, CsiIgnore},
    {Ss3Parameter, 0x30, 0x39, ParameterDigit, Ss3Parameter},
    {Ss3Parameter, ':', ':', None, CsiIgnore},
    {Ss3Parameter, ';', ';', ParameterSeparator, Ss3Parameter},
    {Ss3Parameter, 0x3C, 0x3F, None, CsiIgnore},
    {Ss3Parameter, 0x40, 0x7E, DispatchSs3, Ground},
    {Ss3Parameter, 0x7F, 0xFF, CutThenRedo, Ground},

    {LinuxFunction, 0x00, 0x1F, CutThenRedo, Ground},
    {LinuxFunction, 0x20, 0x3F, None, CsiIgnore},
    {LinuxFunction, 0x40, 0x7E, DispatchLinuxFunction, Ground},
    {LinuxFunction, 0x7F, 0xFF, CutThenRedo, Ground},

    // A terminal ends its strings with ST (ESC backslash) or, as xterm allows, BEL.
    {String, 0x00, 0x06, StringByte, String},
    {String, 0x07, 0x07, None, Ground},
    {String, 0x08, 0x1A, StringByte, String},
    {String, 0x1B, 0x1B, None, StringEscape},
    {String, 0x1C, 0xFF, StringByte, String},
    {StringEscape, 0x00, 0x5B, CutThenRedo, Escape},
    {StringEscape, '\\', '\\', None, Ground},
    {StringEscape, 0x5D, 0xFF, CutThenRedo, Escape},

    // The well-formed continuations of Unicode's table 3-7.
    {Utf8Tail1, 0x00, 0x7F, CutThenRedo, Ground},
    {Utf8Tail1, 0x80, 0xBF, Utf8Last, Ground},
    {Utf8Tail1, 0xC0, 0xFF, CutThenRedo, Ground},
    {Utf8Tail2, 0x00, 0x7F, CutThenRedo, Ground},
    {Utf8Tail2, 0x80, 0xBF, Utf8Continuation, Utf8Tail1},
    {Utf8Tail2, 0xC0, 0xFF, CutThenRedo, Ground},
    {Utf8Tail3, 0x00, 0x7F, CutThenRedo, Ground},
    {Utf8Tail3, 0x80, 0xBF, Utf8Continuation, Utf8Tail2},
    {Utf8Tail3, 0xC0, 0xFF, CutThenRedo, Ground},
    {Utf8AfterE0, 0x00, 0x9F, CutThenRedo, Ground},
    {Utf8AfterE0, 0xA0, 0xBF, Utf8Continuation, Utf8Tail1},
    {Utf8AfterE0, 0xC0, 0xFF, CutThenRedo, Ground},
    {Utf8AfterED, 0x00, 0x7F, CutThenRedo, Ground},
    {Utf8AfterED, 0x80, 0x9F, Utf8Continuation, Utf8Tail1},
    {Utf8AfterED, 0xA0, 0xFF, CutThenRedo, Ground},
    {Utf8AfterF0, 0x00, 0x8F, CutThenRedo, Ground},
    {Utf8AfterF0, 0x90, 0xBF, Utf8Continuation, Utf8Tail2},
    {Utf8AfterF0, 0xC0, 0xFF, CutThenRedo, Ground},
    {Utf8AfterF4, 0x00, 0x7F, CutThenRedo, Ground},
    {Utf8AfterF4, 0x80, 0x8F, Utf8Continuation, Utf8Tail2},
    {Utf8AfterF4, 0x90, 0xFF, CutThenRedo, Ground},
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

constexpr bool isUtf8Tail(Framing state) { return state >= Utf8Tail1; }
constexpr bool isString(Framing state) { return state == String || state == StringEscape; }

// Larger than any key's number; a longer run of digits saturates here.
constexpr unsigned parameterCap = 9999;

// A byte that is no part of UTF-8, read as Latin-1, which is what a terminal
// not set to UTF-8 most likely sends.
Keystroke keystrokeOfNonUtf8Byte(std::uint8_t byte) {
  return {unicodeToCp437(byte).value_or(std::uint8_t{'?'}), 0};
}

constexpr Keystroke unknownCharacter{'?', 0};

}  // namespace

std::span<const FramingRule> framingRules() { return rules; }

}  // namespace key_decoding

using key_decoding::Framing;
using key_decoding::FramingAction;
using key_decoding::Introducer;

KeyDecoder::KeyDecoder(std::uint8_t eraseCharacter) : eraseCharacter_(eraseCharacter) {}

void KeyDecoder::feed(std::uint8_t byte) { step(byte, bytesFed_++); }

void KeyDecoder::step(std::uint8_t byte, std::uint64_t offset) {
  for (;;) {
    const key_decoding::FramingRule& rule = key_decoding::ruleFor(state_, byte);
    switch (perform(rule.action, byte, offset)) {
      case After::Redo:
        continue;  // the cut-off sequence has been resolved, and set the state afresh
      case After::Ground:
        state_ = Framing::Ground;
        break;
      case After::NextState:
        state_ = rule.next;
        break;
    }
    if (state_ == Framing::Ground) closeUnit(offset + 1);
    return;
  }
}

void KeyDecoder::timeout(int elapsedMs) {
  if (elapsedMs < escapeTimeoutMs) return;
  // A string's keys, fed again, can leave a sequence of their own open.
  while (awaitingMore()) resolveCutOff(bytesFed_);
}

bool KeyDecoder::awaitingMore() const { return state_ != Framing::Ground; }

bool KeyDecoder::hasKeystroke() const { return !keystrokes_.empty(); }

Keystroke KeyDecoder::takeKeystroke() {
  const Keystroke oldest = keystrokes_.front().keystroke;
  keystrokes_.pop_front();
  return oldest;
}

ByteSpan KeyDecoder::nextKeystrokeBytes() const { return keystrokes_.front().bytes; }

std::uint64_t KeyDecoder::firstUntakenByte() const {
  return keystrokes_.empty() ? unitStart_ : keystrokes_.front().bytes.first;
}

void KeyDecoder::deliver(Keystroke keystroke, std::uint64_t end) {
  keystrokes_.push_back({keystroke, {unitStart_, end - unitStart_}});
  unitDelivered_ = true;
}

void KeyDecoder::closeUnit(std::uint64_t end) {
  if (!unitDelivered_) bytesIgnored_ += end - unitStart_;
  unitStart_ = end;
  unitDelivered_ = false;
}

// The pending sequence, bytes up to `end`, ends here as the timeout ends it.
void KeyDecoder::resolveCutOff(std::uint64_t end) {
  if (key_decoding::isString(state_)) {
    resolveCutOffString();
    return;
  }
  if (key_decoding::isUtf8Tail(state_)) {
    deliver(utf8BytesSeen_ == 1 ? key_decoding::keystrokeOfNonUtf8Byte(utf8Lead_)
                                : key_decoding::unknownCharacter,
            end);
  }
  for (const key_decoding::CutOffKey& cutOff : key_decoding::cutOffKeys) {
    if (cutOff.state != state_) continue;
    if (cutOff.withAlt) {
      deliverAlt(cutOff.asciiByte, end);
    } else {
      deliverPlain(cutOff.asciiByte, end);
    }
  }
  state_ = Framing::Ground;
  closeUnit(end);
}

// A string that stops short was typed: Alt with its introducer, then the keys
// after it, fed again where they stood.
void KeyDecoder::resolveCutOffString() {
  const bool escapeFollowed = state_ == Framing::StringEscape;
  const std::uint64_t introducerEnd = unitStart_ + 2;
  deliverAlt(stringIntroducer_, introducerEnd);
  state_ = Framing::Ground;
  closeUnit(introducerEnd);
  const std::string body = std::move(stringBody_);
  stringBody_.clear();
  std::uint64_t offset = introducerEnd;
  for (const char byte : body) step(static_cast<std::uint8_t>(byte), offset++);
  if (escapeFollowed) step(0x1B, offset);
}

// Returns what decides the next state.
KeyDecoder::After KeyDecoder::perform(FramingAction action, std::uint8_t byte, std::uint64_t offset) {
  const std::uint64_t end = offset + 1;
  switch (action) {
    case FramingAction::None:
      break;
    case FramingAction::Key:
      deliverPlain(byte, end);
      break;
    case FramingAction::AltKey:
      deliverAlt(byte, end);
      break;
    case FramingAction::NotUtf8:
      deliver(key_decoding::keystrokeOfNonUtf8Byte(byte), end);
      break;
    case FramingAction::CutThenRedo:
      resolveCutOff(offset);
      return After::Redo;
    case FramingAction::BeginSequence:
      beginSequence(false);
      break;
    case FramingAction::BeginAltSequence:
      beginSequence(true);
      break;
    case FramingAction::BeginString:
      stringIntroducer_ = byte;
      stringBody_.clear();
      break;
    case FramingAction::StringByte:
      if (!addStringByte(byte)) return After::Ground;
      break;
    case FramingAction::ParameterDigit:
      addParameterDigit(static_cast<std::uint8_t>(byte - '0'));
      break;
    case FramingAction::ParameterSeparator:
      startNextParameter();
      break;
    case FramingAction::DispatchCsi:
      dispatch(Introducer::Csi, byte, end);
      break;
    case FramingAction::DispatchSs3:
      dispatch(Introducer::Ss3, byte, end);
      break;
    case FramingAction::DispatchLinuxFunction:
      dispatch(Introducer::LinuxConsole, byte, end);
      break;
    case FramingAction::Utf8Lead:
      beginCharacter(byte);
      break;
    case FramingAction::Utf8Continuation:
      continueCharacter(byte);
      break;
    case FramingAction::Utf8Last:
      finishCharacter(byte, end);
      break;
  }
  return After::NextState;
}

void KeyDecoder::deliverPlain(std::uint8_t byte, std::uint64_t end) {
  deliver(byte == eraseCharacter_ ? key_decoding::backspace : key_decoding::plainKeystroke(byte), end);
}

void KeyDecoder::deliverAlt(std::uint8_t byte, std::uint64_t end) {
  deliver(byte == eraseCharacter_ ? key_decoding::altBackspace : key_decoding::altKeystroke(byte), end);
}

void KeyDecoder::beginSequence(bool altPrefix) {
  altPrefix_ = altPrefix;
  parameters_.fill(0);
  parameterCount_ = 0;
}

// False once the string is longer than any a terminal sends: it ends there, ignored.
bool KeyDecoder::addStringByte(std::uint8_t byte) {
  if (stringBody_.size() == longestString) {
    stringBody_.clear();
    return false;
  }
  stringBody_.push_back(static_cast<char>(byte));
  return true;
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

void KeyDecoder::dispatch(Introducer introducer, std::uint8_t final, std::uint64_t end) {
  if (parameterCount_ > maxParameters) return;  // no key has that many parameters
  const std::span<const std::uint16_t> parameters(parameters_.data(), parameterCount_);
  const key_decoding::ControlSequence sequence{introducer, parameters, final, altPrefix_};
  if (const auto keystroke = key_decoding::keystrokeOfSequence(sequence)) deliver(*keystroke, end);
}

void KeyDecoder::beginCharacter(std::uint8_t lead) {
  // The lead byte's leading ones count the bytes; the bits after its first
  // zero start the code point.
  codePoint_ = lead & (0x7Fu >> std::countl_one(lead));
  utf8Lead_ = lead;
  utf8BytesSeen_ = 1;
}

void KeyDecoder::continueCharacter(std::uint8_t continuation) {
  codePoint_ = (codePoint_ << 6) | (continuation & 0x3Fu);
  ++utf8BytesSeen_;
}

void KeyDecoder::finishCharacter(std::uint8_t continuation, std::uint64_t end) {
  continueCharacter(continuation);
  deliver(Keystroke{unicodeToCp437(codePoint_).value_or(std::uint8_t{'?'}), 0}, end);
}

}  // namespace vesk3
