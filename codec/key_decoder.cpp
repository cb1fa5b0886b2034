#include "codec/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "core/cp437.hpp"

namespace vesk3 {
namespace key_decoding {
namespace {

using enum Framing;
using enum FramingAction;

// A state's rule without the state: a byte range, the action, the next state.
struct ByteRule {
  std::uint8_t first;
  std::uint8_t last;
  FramingAction action;
  Framing next;
};

template <std::size_t Size>
using ByteRules = std::array<ByteRule, Size>;

// One state's rules, joined at compile time from pieces that several states share.
template <std::size_t... Sizes>
constexpr auto inState(Framing state, const ByteRules<Sizes>&... pieces) {
  std::array<FramingRule, (Sizes + ...)> joined{};
  std::size_t at = 0;
  const auto append = [&](const auto& piece) {
    for (const ByteRule& rule : piece) joined[at++] = {state, rule.first, rule.last, rule.action, rule.next};
  };
  (append(pieces), ...);
  return joined;
}

template <std::size_t... Sizes>
constexpr auto joinStates(const std::array<FramingRule, Sizes>&... states) {
  std::array<FramingRule, (Sizes + ...)> joined{};
  std::size_t at = 0;
  const auto append = [&](const auto& state) {
    for (const FramingRule& rule : state) joined[at++] = rule;
  };
  (append(states), ...);
  return joined;
}

// Every byte beyond ASCII, on its own or after ESC: no character beyond ASCII
// has an Alt code, so it comes as itself.
constexpr ByteRules<10> beyondAscii{{
    {0x80, 0xC1, NotUtf8, Ground},  // stray continuation bytes, overlong leads C0 C1
    {0xC2, 0xDF, Utf8Lead, Utf8Tail1},
    {0xE0, 0xE0, Utf8Lead, Utf8AfterE0},
    {0xE1, 0xEC, Utf8Lead, Utf8Tail2},
    {0xED, 0xED, Utf8Lead, Utf8AfterED},
    {0xEE, 0xEF, Utf8Lead, Utf8Tail2},
    {0xF0, 0xF0, Utf8Lead, Utf8AfterF0},
    {0xF1, 0xF3, Utf8Lead, Utf8Tail3},
    {0xF4, 0xF4, Utf8Lead, Utf8AfterF4},
    {0xF5, 0xFF, NotUtf8, Ground},
}};

// A byte that no control sequence can hold: a C0 control, or DEL and beyond.
constexpr ByteRules<1> controlsCut{{{0x00, 0x1F, CutThenRedo, Ground}}};
constexpr ByteRules<1> deleteAndBeyondCut{{{0x7F, 0xFF, CutThenRedo, Ground}}};

// A UTF-8 continuation in [low, high], as Unicode's table 3-7 allows after
// the bytes so far; any other byte cuts the character short.
constexpr ByteRules<3> continuation(std::uint8_t low, std::uint8_t high, FramingAction action, Framing next) {
  return {{{0x00, static_cast<std::uint8_t>(low - 1), CutThenRedo, Ground},
           {low, high, action, next},
           {static_cast<std::uint8_t>(high + 1), 0xFF, CutThenRedo, Ground}}};
}

// The byte ranges of each state, in ECMA-48 shapes. A byte that no control
// sequence can hold (a C0 control, DEL, ESC, anything beyond ASCII) cuts the
// sequence short, as the timeout would, and starts afresh, so that every
// keystroke is one run of bytes. Keyboard input differs from a terminal's
// output in two places: ESC followed by P ] X ^ _ is Alt with that key unless
// a whole string follows, and rxvt ends a Shift-key with the intermediate '$'.
// clang-format off
constexpr auto rules = joinStates(
    inState(Ground,
            ByteRules<3>{{
                {0x00, 0x1A, Key, Ground},
                {0x1B, 0x1B, None, Escape},
                {0x1C, 0x7F, Key, Ground},
            }},
            beyondAscii),

    inState(Escape,
            ByteRules<13>{{
                {0x00, 0x1A, AltKey, Ground},
                {0x1B, 0x1B, None, AltEscape},
                {0x1C, 0x4E, AltKey, Ground},
                {'O', 'O', BeginSequence, Ss3Entry},
                {'P', 'P', BeginString, String},  // DCS
                {0x51, 0x57, AltKey, Ground},
                {'X', 'X', BeginString, String},  // SOS
                {0x59, 0x5A, AltKey, Ground},
                {'[', '[', BeginSequence, CsiEntry},
                {'\\', '\\', AltKey, Ground},
                {']', ']', BeginString, String},  // OSC
                {'^', '_', BeginString, String},  // PM, APC
                {0x60, 0x7F, AltKey, Ground},
            }},
            beyondAscii),

    // rxvt and the Linux console send Alt with a cursor key as ESC and the key's sequence.
    inState(AltEscape, ByteRules<5>{{
                           {0x00, 0x4E, CutThenRedo, Ground},
                           {'O', 'O', BeginAltSequence, Ss3Entry},
                           {0x50, 0x5A, CutThenRedo, Ground},
                           {'[', '[', BeginAltSequence, CsiEntry},
                           {0x5C, 0xFF, CutThenRedo, Ground},
                       }}),

    inState(CsiEntry, controlsCut,
            ByteRules<9>{{
                {0x20, 0x2F, None, CsiIntermediate},
                {0x30, 0x39, ParameterDigit, CsiParameter},
                // Sub-parameters: only in the keyboard protocol's reports of event types, alternate
                // keys and text, which are never asked for.
                {':', ':', None, CsiIgnore},
                {';', ';', ParameterSeparator, CsiParameter},
                {0x3C, 0x3E, None, CsiIgnore},  // private markers: in terminal reports, never in keys
                {'?', '?', BeginAnswer, CsiAnswer},
                {0x40, 0x5A, DispatchCsi, Ground},
                // The Linux console's F1-F5, or PuTTY's SCO Ctrl-Shift-F6 if nothing follows
                {'[', '[', None, LinuxFunction},
                {0x5C, 0x7E, DispatchCsi, Ground},
            }},
            deleteAndBeyondCut),

    inState(CsiParameter, controlsCut,
            ByteRules<8>{{
                {0x20, 0x23, None, CsiIntermediate},
                {'$', '$', DispatchCsi, Ground},  // rxvt: Shift-Home is ESC [ 7 $, nothing after
                {0x25, 0x2F, None, CsiIntermediate},
                {0x30, 0x39, ParameterDigit, CsiParameter},
                {':', ':', None, CsiIgnore},
                {';', ';', ParameterSeparator, CsiParameter},
                {0x3C, 0x3F, None, CsiIgnore},
                {0x40, 0x7E, DispatchCsi, Ground},
            }},
            deleteAndBeyondCut),

    inState(CsiIntermediate, controlsCut,
            ByteRules<3>{{
                {0x20, 0x2F, None, CsiIntermediate},
                {0x30, 0x3F, None, CsiIgnore},
                {0x40, 0x7E, None, Ground},
            }},
            deleteAndBeyondCut),

    // What the program asks the terminal comes back as CSI ? parameters and a final byte.
    inState(CsiAnswer, controlsCut,
            ByteRules<6>{{
                {0x20, 0x2F, None, CsiIntermediate},  // a mode report (DECRPM), not asked for
                {0x30, 0x39, ParameterDigit, CsiAnswer},
                {':', ':', None, CsiIgnore},
                {';', ';', ParameterSeparator, CsiAnswer},
                {0x3C, 0x3F, None, CsiIgnore},
                {0x40, 0x7E, DispatchAnswer, Ground},
            }},
            deleteAndBeyondCut),

    inState(CsiIgnore, controlsCut,
            ByteRules<2>{{
                {0x20, 0x3F, None, CsiIgnore},
                {0x40, 0x7E, None, Ground},
            }},
            deleteAndBeyondCut),

    // SS3 takes a single final byte; xterm's application keypad uses some
    // below 0x40 (SS3 space), so every byte that is not a parameter ends it,
    // PuTTY's VT100+ F12 (SS3 [) among them.
    inState(Ss3Entry, controlsCut,
            ByteRules<5>{{
                {0x20, 0x2F, DispatchSs3, Ground},
                {0x30, 0x39, ParameterDigit, Ss3Parameter},  // ESC O 2 P: X.Org 6.8 xterm, Konsole
                {':', ':', DispatchSs3, Ground},
                {';', ';', ParameterSeparator, Ss3Parameter},
                {0x3C, 0x7E, DispatchSs3, Ground},
            }},
            deleteAndBeyondCut),

    inState(Ss3Parameter, controlsCut,
            ByteRules<6>{{
                {0x20, 0x2F, None, CsiIgnore},
                {0x30, 0x39, ParameterDigit, Ss3Parameter},
                {':', ':', None, CsiIgnore},
                {';', ';', ParameterSeparator, Ss3Parameter},
                {0x3C, 0x3F, None, CsiIgnore},
                {0x40, 0x7E, DispatchSs3, Ground},
            }},
            deleteAndBeyondCut),

    inState(LinuxFunction, controlsCut,
            ByteRules<2>{{
                {0x20, 0x3F, None, CsiIgnore},
                {0x40, 0x7E, DispatchLinuxFunction, Ground},
            }},
            deleteAndBeyondCut),

    // A terminal ends its strings with ST (ESC backslash) or, as xterm allows, BEL.
    inState(String, ByteRules<5>{{
                        {0x00, 0x06, StringByte, String},
                        {0x07, 0x07, None, Ground},
                        {0x08, 0x1A, StringByte, String},
                        {0x1B, 0x1B, None, StringEscape},
                        {0x1C, 0xFF, StringByte, String},
                    }}),
    inState(StringEscape, ByteRules<3>{{
                              {0x00, 0x5B, CutThenRedo, Escape},
                              {'\\', '\\', None, Ground},
                              {0x5D, 0xFF, CutThenRedo, Escape},
                          }}),

    inState(Utf8Tail1, continuation(0x80, 0xBF, Utf8Last, Ground)),
    inState(Utf8Tail2, continuation(0x80, 0xBF, Utf8Continuation, Utf8Tail1)),
    inState(Utf8Tail3, continuation(0x80, 0xBF, Utf8Continuation, Utf8Tail2)),
    inState(Utf8AfterE0, continuation(0xA0, 0xBF, Utf8Continuation, Utf8Tail1)),  // not overlong
    inState(Utf8AfterED, continuation(0x80, 0x9F, Utf8Continuation, Utf8Tail1)),  // no surrogates
    inState(Utf8AfterF0, continuation(0x90, 0xBF, Utf8Continuation, Utf8Tail2)),  // not overlong
    inState(Utf8AfterF4, continuation(0x80, 0x8F, Utf8Continuation, Utf8Tail2)));  // to U+10FFFF
// clang-format on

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
// ESC [ and ESC O are also how Alt-[ and Alt-O arrive, with nothing after;
// ESC [ [ is a whole sequence, CSI with the final byte [, which is PuTTY's
// SCO Ctrl-Shift-F6 and the start of the Linux console's F1-F5.
enum class CutOffReading : std::uint8_t { Plain, WithAlt, CsiFinal };
struct CutOffKey {
  Framing state;
  CutOffReading reading;
  std::uint8_t byte;
};
// clang-format off
constexpr CutOffKey cutOffKeys[] = {
    {Escape, CutOffReading::Plain, 0x1B},
    {AltEscape, CutOffReading::WithAlt, 0x1B},
    {CsiEntry, CutOffReading::WithAlt, '['},
    {Ss3Entry, CutOffReading::WithAlt, 'O'},
    {LinuxFunction, CutOffReading::CsiFinal, '['},
};
// clang-format on

constexpr bool isUtf8Tail(Framing state) { return state >= Utf8Tail1; }
// Every answer begins ESC [ ?; an Esc typed just before it makes that ESC ESC [ ?.
constexpr bool canStillBecomeAnswer(Framing state) {
  return state == Escape || state == AltEscape || state == CsiEntry || state == CsiAnswer;
}
constexpr bool isString(Framing state) { return state == String || state == StringEscape; }

// Larger than any key's number, the largest being a Unicode code point; a longer run of
// digits saturates here.
constexpr std::uint32_t parameterCap = 0x110000;

// A byte that is no part of UTF-8, read as Latin-1, which is what a terminal
// not set to UTF-8 most likely sends.
Keystroke keystrokeOfNonUtf8Byte(std::uint8_t byte) { return {unicodeToCp437(byte).value_or(std::uint8_t{'?'}), 0}; }

constexpr Keystroke unknownCharacter{'?', 0};

}  // namespace

std::span<const FramingRule> framingRules() { return rules; }

}  // namespace key_decoding

using key_decoding::Framing;
using key_decoding::FramingAction;
using key_decoding::Introducer;

KeyDecoder::KeyDecoder(std::uint8_t eraseCharacter, KeyTableVariant variant)
    : eraseCharacter_(eraseCharacter), variant_(variant) {}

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
  if (elapsedMs < escapeTimeoutMs || holdsForAnswer()) return;
  // A string's keys, fed again, can leave a sequence of their own open.
  while (awaitingMore()) resolveCutOff(bytesFed_);
}

bool KeyDecoder::awaitingMore() const { return state_ != Framing::Ground; }

bool KeyDecoder::holdsForAnswer() const { return answerAwaited_ && key_decoding::canStillBecomeAnswer(state_); }

bool KeyDecoder::hasKeystroke() const { return !keystrokes_.empty(); }

Keystroke KeyDecoder::takeKeystroke() {
  const Keystroke oldest = keystrokes_.front().keystroke;
  keystrokes_.pop_front();
  return oldest;
}

ByteSpan KeyDecoder::nextKeystrokeBytes() const { return keystrokes_.front().bytes; }

TerminalAnswers KeyDecoder::takeTerminalAnswers() { return std::exchange(answers_, {}); }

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
    resolveCutOffString(end);
    return;
  }
  if (key_decoding::isUtf8Tail(state_)) {
    deliver(utf8BytesSeen_ == 1 ? key_decoding::keystrokeOfNonUtf8Byte(utf8Lead_) : key_decoding::unknownCharacter,
            end);
  }
  for (const key_decoding::CutOffKey& cutOff : key_decoding::cutOffKeys) {
    if (cutOff.state != state_) continue;
    switch (cutOff.reading) {
      case key_decoding::CutOffReading::Plain:
        deliverPlain(cutOff.byte, end);
        break;
      case key_decoding::CutOffReading::WithAlt:
        deliverAlt(cutOff.byte, end);
        break;
      case key_decoding::CutOffReading::CsiFinal:
        dispatch(Introducer::Csi, cutOff.byte, end);
        break;
    }
  }
  state_ = Framing::Ground;
  closeUnit(end);
}

// A string that stops short was typed: Alt with its introducer, then the keys
// after it, fed again where they stood.
void KeyDecoder::resolveCutOffString(std::uint64_t end) {
  const bool escapeFollowed = state_ == Framing::StringEscape;
  if (stringOverlong_) {
    // Too long to have been typed: dropped, up to an ESC that begins what follows.
    stringOverlong_ = false;
    state_ = Framing::Ground;
    closeUnit(escapeFollowed ? end - 1 : end);
    if (escapeFollowed) step(0x1B, end - 1);
    return;
  }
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
      stringOverlong_ = false;
      break;
    case FramingAction::StringByte:
      addStringByte(byte);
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
    case FramingAction::BeginAnswer:
      beginAnswer();
      break;
    case FramingAction::DispatchAnswer:
      recordAnswer(byte);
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
  deliver(byte == eraseCharacter_ ? pc_keyboard::backspace : pc_keyboard::keystrokeOfCharacter(byte), end);
}

void KeyDecoder::deliverAlt(std::uint8_t byte, std::uint64_t end) {
  deliver(byte == eraseCharacter_ ? pc_keyboard::altBackspace : pc_keyboard::altKeystrokeOfCharacter(byte), end);
}

void KeyDecoder::beginSequence(bool altPrefix) {
  altPrefix_ = altPrefix;
  parameters_.fill(0);
  parameterCount_ = 0;
}

// Past what anyone types, the string's bytes are only read, not kept.
void KeyDecoder::addStringByte(std::uint8_t byte) {
  if (stringOverlong_) return;
  if (stringBody_.size() == longestString) {
    stringBody_.clear();
    stringOverlong_ = true;
    return;
  }
  stringBody_.push_back(static_cast<char>(byte));
}

void KeyDecoder::addParameterDigit(std::uint8_t digit) {
  if (parameterCount_ == 0) parameterCount_ = 1;
  if (parameterCount_ > maxParameters) return;
  std::uint32_t& parameter = parameters_[parameterCount_ - 1];
  parameter = std::min(parameter * 10u + digit, key_decoding::parameterCap);
}

void KeyDecoder::startNextParameter() {
  if (parameterCount_ == 0) parameterCount_ = 1;  // the first parameter was left empty
  if (parameterCount_ <= maxParameters) ++parameterCount_;
}

void KeyDecoder::dispatch(Introducer introducer, std::uint8_t final, std::uint64_t end) {
  if (parameterCount_ > maxParameters) return;  // no key has that many parameters
  const std::span<const std::uint32_t> parameters(parameters_.data(), parameterCount_);
  const key_decoding::ControlSequence sequence{introducer, parameters, final, altPrefix_, speaksKeyboardProtocol_,
                                               variant_};
  if (const auto keystroke = key_decoding::keystrokeOfSequence(sequence)) deliver(*keystroke, end);
}

// No key is spelt ESC [ ?, so ESC ESC [ ? is the Esc key pressed just before an answer came:
// that ESC is a keystroke of its own at once, and the answer starts at the second.
void KeyDecoder::beginAnswer() {
  if (!altPrefix_) return;
  const std::uint64_t escapeEnd = unitStart_ + 1;
  deliverPlain(0x1B, escapeEnd);
  closeUnit(escapeEnd);
  altPrefix_ = false;
}

void KeyDecoder::recordAnswer(std::uint8_t final) {
  switch (final) {
    case 'u':  // the flags, one number; the query's answer has no other shape
      if (parameterCount_ > 1) return;
      answers_.keyboardProtocolFlags = parameterCount_ == 0 ? 0 : parameters_[0];
      speaksKeyboardProtocol_ = true;
      return;
    case 'c':  // the attributes, as many as the terminal has; answered last, so nothing more is awaited
      answers_.deviceAttributes = true;
      answerAwaited_ = false;
      return;
    default:
      return;
  }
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
