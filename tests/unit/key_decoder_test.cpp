#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/key_decoder.hpp"

namespace vesk3 {
namespace {

// (characterCode, scanCode), which gtest prints readably.
using Keys = std::vector<std::pair<int, int>>;

// Code 0 marks a key known by its scan code alone: extended(72) is the one-keystroke list {{0,
// 72}}. Letters with Alt take this form too.
Keys extended(int scanCode) { return {{0, scanCode}}; }

struct Case {
  std::string name;
  // A std::string because a case may hold a zero byte: Ctrl-2 is std::string(1, '\0'), which a
  // plain literal would turn into an empty input.
  std::string bytes;
  Keys expected;
};

Keys takeAll(KeyDecoder& decoder) {
  Keys keys;
  while (decoder.hasKeystroke()) {
    const Keystroke keystroke = decoder.takeKeystroke();
    keys.emplace_back(keystroke.characterCode, keystroke.scanCode);
  }
  return keys;
}

void feedAll(KeyDecoder& decoder, const std::string& bytes) {
  for (const char byte : bytes) decoder.feed(static_cast<std::uint8_t>(byte));
}

// All bytes in one read, then a pause long enough to end a waiting ESC.
Keys decodeAllAtOnce(const std::string& bytes, std::uint8_t eraseCharacter,
                     KeyTableVariant variant = KeyTableVariant::Other) {
  KeyDecoder decoder(eraseCharacter, variant);
  feedAll(decoder, bytes);
  decoder.timeout(KeyDecoder::escapeTimeoutMs);
  return takeAll(decoder);
}

// One byte a read, keystrokes taken as they come, each byte a little
// sooner than the timeout after the one before.
Keys decodeByteByByte(const std::string& bytes, std::uint8_t eraseCharacter,
                      KeyTableVariant variant = KeyTableVariant::Other) {
  KeyDecoder decoder(eraseCharacter, variant);
  Keys keys;
  for (const char byte : bytes) {
    decoder.feed(static_cast<std::uint8_t>(byte));
    decoder.timeout(KeyDecoder::escapeTimeoutMs - 1);
    for (const auto& key : takeAll(decoder)) keys.push_back(key);
  }
  decoder.timeout(KeyDecoder::escapeTimeoutMs);
  for (const auto& key : takeAll(decoder)) keys.push_back(key);
  return keys;
}

void expectDecodes(const std::vector<Case>& cases, std::uint8_t eraseCharacter = 0x7F,
                   KeyTableVariant variant = KeyTableVariant::Other) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeAllAtOnce(c.bytes, eraseCharacter, variant), c.expected) << "all at once";
    EXPECT_EQ(decodeByteByByte(c.bytes, eraseCharacter, variant), c.expected) << "byte by byte";
  }
}

TEST(KeyDecoder, CursorAndEditingKeysInEverySpelling) {
  // clang-format off
  expectDecodes({
      {"Up CSI", "\033[A", extended(72)},
      {"Down CSI", "\033[B", extended(80)},
      {"Right CSI", "\033[C", extended(77)},
      {"Left CSI", "\033[D", extended(75)},
      {"Up SS3", "\033OA", extended(72)},
      {"Down SS3", "\033OB", extended(80)},
      {"Right SS3", "\033OC", extended(77)},
      {"Left SS3", "\033OD", extended(75)},
      {"Home CSI H", "\033[H", extended(71)},
      {"Home SS3 H", "\033OH", extended(71)},
      {"Home CSI 1~", "\033[1~", extended(71)},
      {"Home rxvt CSI 7~", "\033[7~", extended(71)},
      {"End CSI F", "\033[F", extended(79)},
      {"End SS3 F", "\033OF", extended(79)},
      {"End CSI 4~", "\033[4~", extended(79)},
      {"End rxvt CSI 8~", "\033[8~", extended(79)},
      {"Ins", "\033[2~", extended(82)},
      {"Del", "\033[3~", extended(83)},
      {"PgUp", "\033[5~", extended(73)},
      {"PgDn", "\033[6~", extended(81)},
      {"Shift-Tab", "\033[Z", extended(15)},
      {"keypad centre CSI E", "\033[E", extended(76)},
      {"keypad centre SS3 E", "\033OE", extended(76)},
  });
  // clang-format on
}

TEST(KeyDecoder, FunctionKeysInEverySpelling) {
  // clang-format off
  expectDecodes({
      {"F1 SS3", "\033OP", extended(59)},
      {"F2 SS3", "\033OQ", extended(60)},
      {"F3 SS3", "\033OR", extended(61)},
      {"F4 SS3", "\033OS", extended(62)},
      {"F1 CSI 11~", "\033[11~", extended(59)},
      {"F2 CSI 12~", "\033[12~", extended(60)},
      {"F3 CSI 13~", "\033[13~", extended(61)},
      {"F4 CSI 14~", "\033[14~", extended(62)},
      {"F1 Linux", "\033[[A", extended(59)},
      {"F2 Linux", "\033[[B", extended(60)},
      {"F3 Linux", "\033[[C", extended(61)},
      {"F4 Linux", "\033[[D", extended(62)},
      {"F5 Linux", "\033[[E", extended(63)},
      {"F2 kitty, after its answer", "\033[?0u\033[Q", extended(60)},
      {"F4 kitty, after its answer", "\033[?0u\033[S", extended(62)},
      {"F5", "\033[15~", extended(63)},
      {"F6", "\033[17~", extended(64)},
      {"F7", "\033[18~", extended(65)},
      {"F8", "\033[19~", extended(66)},
      {"F9", "\033[20~", extended(67)},
      {"F10", "\033[21~", extended(68)},
      {"F11", "\033[23~", extended(133)},
      {"F12", "\033[24~", extended(134)},
  });
  // clang-format on
}

// The modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. In "\033[1;5P" 5
// - 1 is 4, so Ctrl-F1, 94; in "\033[1;9P" it is 8, Meta, which counts as Alt, 104. Older forms
// put the modifier in the first parameter, so "\033[5P" is the same Ctrl-F1.
TEST(KeyDecoder, ModifierParameterOfXtermVteKittyAndTmux) {
  // clang-format off
  expectDecodes({
      {"Shift-F1", "\033[1;2P", extended(84)},
      {"Alt-F1", "\033[1;3P", extended(104)},
      {"Ctrl-F1", "\033[1;5P", extended(94)},
      {"Meta-F1 is Alt-F1", "\033[1;9P", extended(104)},
      {"Shift-F3", "\033[1;2R", extended(86)},
      {"Ctrl-F5", "\033[15;5~", extended(98)},
      {"Shift-F11", "\033[23;2~", extended(135)},
      {"Ctrl-F11", "\033[23;5~", extended(137)},
      {"Alt-F11", "\033[23;3~", extended(139)},
      {"Shift-F12", "\033[24;2~", extended(136)},
      {"Ctrl-F12", "\033[24;5~", extended(138)},
      {"Alt-F12", "\033[24;3~", extended(140)},
      {"Alt-F10", "\033[21;3~", extended(113)},
      {"Ctrl-F3 kitty", "\033[13;5~", extended(96)},
      {"older form Shift-F1", "\033[2P", extended(84)},
      {"older form Ctrl-F1", "\033[5P", extended(94)},
      {"older SS3 form Shift-F1", "\033O2P", extended(84)},
      {"older SS3 form Ctrl-F1", "\033O5P", extended(94)},
      {"older form Ctrl-Left", "\033[5D", extended(115)},
      {"Ctrl-Left", "\033[1;5D", extended(115)},
      {"Ctrl-Right", "\033[1;5C", extended(116)},
      {"Ctrl-Up", "\033[1;5A", extended(141)},
      {"Ctrl-Down", "\033[1;5B", extended(145)},
      {"Ctrl-Home", "\033[1;5H", extended(119)},
      {"Ctrl-End", "\033[1;5F", extended(117)},
      {"Ctrl-PgUp", "\033[5;5~", extended(132)},
      {"Ctrl-PgDn", "\033[6;5~", extended(118)},
      {"Ctrl-Ins", "\033[2;5~", extended(146)},
      {"Ctrl-Del", "\033[3;5~", extended(147)},
      {"Alt-Home", "\033[1;3H", extended(151)},
      {"Alt-Up", "\033[1;3A", extended(152)},
      {"Alt-PgUp", "\033[5;3~", extended(153)},
      {"Alt-Left", "\033[1;3D", extended(155)},
      {"Alt-Right", "\033[1;3C", extended(157)},
      {"Alt-End", "\033[1;3F", extended(159)},
      {"Alt-Down", "\033[1;3B", extended(160)},
      {"Alt-PgDn", "\033[6;3~", extended(161)},
      {"Alt-Ins", "\033[2;3~", extended(162)},
      {"Alt-Del", "\033[3;3~", extended(163)},
      {"Shift-Up is Up", "\033[1;2A", extended(72)},
      {"Shift-Home is Home", "\033[1;2H", extended(71)},
      {"Shift-Del is Del", "\033[3;2~", extended(83)},
      {"Ctrl-keypad centre", "\033[1;5E", extended(143)},
      {"Ctrl-Shift-Tab", "\033[1;5Z", extended(148)},
      {"an empty first parameter", "\033[;5D", extended(115)},
  });
  // clang-format on
}

// A combination gives one key, that of its highest modifier. In "\033[1;8A" 8 - 1 is 7, all three
// bits, and Alt wins: 152. In "\033[1;6P" it is 5, Shift and Ctrl, and Ctrl wins: 94.
TEST(KeyDecoder, CombinationsWithoutAPcCodeTakeAltThenCtrlThenShift) {
  // clang-format off
  expectDecodes({
      {"Ctrl-Shift-F1", "\033[1;6P", extended(94)},
      {"Alt-Shift-F1", "\033[1;4P", extended(104)},
      {"Ctrl-Alt-F1", "\033[1;7P", extended(104)},
      {"Ctrl-Alt-Shift-Up", "\033[1;8A", extended(152)},
      {"Ctrl-Shift-Left", "\033[1;6D", extended(115)},
  });
  // clang-format on
}

// After a number, ~ means no modifier, $ Shift, ^ Ctrl and @ both; a small letter means Shift
// after CSI and Ctrl after SS3. "\033[23~" could be F11 or rxvt's Shift-F1 and is read as F11. In
// an ordinary control sequence $ is an intermediate byte, so the last case checks that it ends
// this one and that the a after it is not swallowed as the final byte.
TEST(KeyDecoder, RxvtSpellsModifiersInTheFinalByte) {
  // clang-format off
  expectDecodes({
      {"Shift-Up", "\033[a", extended(72)},
      {"Shift-Left", "\033[d", extended(75)},
      {"Ctrl-Up", "\033Oa", extended(141)},
      {"Ctrl-Down", "\033Ob", extended(145)},
      {"Ctrl-Right", "\033Oc", extended(116)},
      {"Ctrl-Left", "\033Od", extended(115)},
      {"Ctrl-F1", "\033[11^", extended(94)},
      {"Ctrl-F5", "\033[15^", extended(98)},
      {"Shift-F11", "\033[23$", extended(135)},
      {"Ctrl-PgUp", "\033[5^", extended(132)},
      {"Shift-Home", "\033[7$", extended(71)},
      {"Ctrl-Home", "\033[7^", extended(119)},
      {"Ctrl-Shift-Home", "\033[7@", extended(119)},
      {"Ctrl-Shift-Del", "\033[3@", extended(147)},
      {"Shift-F1 is F11", "\033[23~", extended(133)},
      {"Shift-F3", "\033[25~", extended(86)},
      {"Shift-F4", "\033[26~", extended(87)},
      {"Shift-F5", "\033[28~", extended(88)},
      {"Shift-F6", "\033[29~", extended(89)},
      {"Shift-F7", "\033[31~", extended(90)},
      {"Shift-F8", "\033[32~", extended(91)},
      {"Shift-F9", "\033[33~", extended(92)},
      {"Shift-F10", "\033[34~", extended(93)},
      {"Ctrl-Shift-F3", "\033[25^", extended(96)},
      {"Shift-Home and a letter", "\033[7$a", {{0, 71}, {'a', 30}}},
  });
  // clang-format on
}

// ESC and a character give the character's key with code 0, so Shift is lost: "\033A" and "\033a"
// are both 30. Space, Ctrl-A and é come through as themselves. A second ESC pairs with the first,
// so "\033\033a" is Alt-Esc and then a plain a, while a third ESC pairs with the a.
TEST(KeyDecoder, AltWithACharacterKey) {
  // clang-format off
  expectDecodes({
      {"Alt-Q", "\033q", extended(16)},
      {"Alt-P", "\033p", extended(25)},
      {"Alt-A", "\033a", extended(30)},
      {"Alt-Shift-A is Alt-A", "\033A", extended(30)},
      {"Alt-L", "\033l", extended(38)},
      {"Alt-Z", "\033z", extended(44)},
      {"Alt-M", "\033m", extended(50)},
      {"Alt-1", "\0331", extended(120)},
      {"Alt-! is Alt-1", "\033!", extended(120)},
      {"Alt-0", "\0330", extended(129)},
      {"Alt-minus", "\033-", extended(130)},
      {"Alt-equals", "\033=", extended(131)},
      {"Alt-]", "\033]", extended(27)},
      {"Alt-;", "\033;", extended(39)},
      {"Alt-'", "\033'", extended(40)},
      {"Alt-`", "\033`", extended(41)},
      {"Alt-backslash", "\033\\", extended(43)},
      {"Alt-,", "\033,", extended(51)},
      {"Alt-.", "\033.", extended(52)},
      {"Alt-/", "\033/", extended(53)},
      {"Alt-Backspace", "\033\x7f", extended(14)},
      {"Alt-Enter", "\033\r", extended(28)},
      {"Alt-Tab", "\033\t", extended(165)},
      {"Alt-Esc", "\033\033", extended(1)},
      {"Alt-[ alone", "\033[", extended(26)},
      {"Alt-O alone", "\033O", extended(24)},
      {"Alt-Space is a space", "\033 ", {{' ', 57}}},
      {"Alt-Ctrl-A is Ctrl-A", "\033\x01", {{1, 30}}},
      {"Alt with a character beyond ASCII is the character", "\033\xc3\xa9", {{130, 0}}},
      {"Alt-Esc then a letter", "\033\033a", {{0, 1}, {'a', 30}}},
      {"three ESC then a letter", "\033\033\033a", {{0, 1}, {0, 30}}},
  });
  // clang-format on
}

// ESC in front adds Alt to the modifiers the sequence carries, and Alt wins as before:
// "\033\033[1;5H" is 151, Alt-Home, not 119. The decoder therefore cannot report Alt-Esc at the
// second ESC but has to see what follows.
TEST(KeyDecoder, EscapeBeforeAWholeSequenceIsAlt) {
  // clang-format off
  expectDecodes({
      {"Alt-Up", "\033\033[A", extended(152)},
      {"Alt-Left SS3", "\033\033OD", extended(155)},
      {"Alt-F1", "\033\033OP", extended(104)},
      {"Alt-F1 Linux", "\033\033[[A", extended(104)},
      {"Alt-Del", "\033\033[3~", extended(163)},
      {"Alt-Shift-Tab", "\033\033[Z", extended(165)},
      {"Alt and Ctrl-Home", "\033\033[1;5H", extended(151)},
  });
  // clang-format on
}

// Characters typed with one key share its scan code, as '1' and '!' share 2. The scan code also
// keeps apart keys with one character code: Backspace is {8, 14} and Ctrl-H is {8, 35}.
TEST(KeyDecoder, PlainBytes) {
  // clang-format off
  expectDecodes({
      {"a", "a", {{'a', 30}}},
      {"A", "A", {{'A', 30}}},
      {"1", "1", {{'1', 2}}},
      {"!", "!", {{'!', 2}}},
      {"0", "0", {{'0', 11}}},
      {"=", "=", {{'=', 13}}},
      {"+", "+", {{'+', 13}}},
      {"[", "[", {{'[', 26}}},
      {"O", "O", {{'O', 24}}},
      {"~", "~", {{'~', 41}}},
      {"|", "|", {{'|', 43}}},
      {"?", "?", {{'?', 53}}},
      {"space", " ", {{' ', 57}}},
      {"Enter", "\r", {{13, 28}}},
      {"Tab", "\t", {{9, 15}}},
      {"Backspace", "\x7f", {{8, 14}}},
      {"Ctrl-H", "\x08", {{8, 35}}},
      {"Ctrl-A", "\x01", {{1, 30}}},
      {"Ctrl-C", "\x03", {{3, 46}}},
      {"Ctrl-J", "\n", {{10, 36}}},
      {"Ctrl-Z", "\x1a", {{26, 44}}},
      {"Ctrl-backslash", "\x1c", {{0x1c, 43}}},
      {"Ctrl-2", std::string(1, '\0'), {{0, 3}}},
      {"Esc", "\033", {{27, 1}}},
      {"several, oldest first", "ab\r", {{'a', 30}, {'b', 48}, {13, 28}}},
  });
  // clang-format on
}

// With 0x08 as the erase character, 0x08 is Backspace, {8, 14}, and 0x7F becomes Ctrl-Backspace,
// {127, 14}. Ctrl-H can then no longer be told from Backspace.
TEST(KeyDecoder, BackspaceIsTheTerminalsEraseCharacter) {
  expectDecodes({{"Backspace", "\x08", {{8, 14}}},
                 {"Ctrl-Backspace", "\x7f", {{127, 14}}},
                 {"Alt-Backspace", "\033\x08", extended(14)}},
                0x08);
}

// The scan code is 0, since the bytes do not tell which key was pressed. A valid character without
// a code still gives one keystroke: the three bytes of the euro sign are one '?', not three.
TEST(KeyDecoder, Utf8CharactersGiveTheirCodePage437Code) {
  // clang-format off
  expectDecodes({
      {"e acute", "\xc3\xa9", {{130, 0}}},
      {"a acute, as xterm sends Alt-a", "\xc3\xa1", {{160, 0}}},
      {"light shade", "\xe2\x96\x91", {{176, 0}}},
      {"smiling face", "\xe2\x98\xba", {{1, 0}}},
      {"no-break space", "\xc2\xa0", {{255, 0}}},
      {"euro sign is not in the code page", "\xe2\x82\xac", {{'?', 0}}},
      {"four-byte emoji is not in the code page", "\xf0\x9f\x98\x80", {{'?', 0}}},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", {{'?', 0}}},
  });
  // clang-format on
}

// A byte that is no part of UTF-8 is read as Latin-1; a character cut off
// after its first byte is that byte, a longer one '?'.
TEST(KeyDecoder, BrokenUtf8IsAKeystrokeOfItsOwn) {
  const auto key = [](int code) { return std::pair<int, int>{code, 0}; };
  const std::pair<int, int> q = key('?');
  // clang-format off
  expectDecodes({
      {"Latin-1 e acute", "\xe9", {key(130)}},
      {"Latin-1 e acute then a letter", "\xe9" "a", {key(130), {'a', 30}}},
      {"Latin-1 pound sign, a continuation byte", "\xa3" "a", {key(156), {'a', 30}}},
      {"Latin-1 y diaeresis, never UTF-8", "\xff" "a", {key(152), {'a', 30}}},
      {"stray continuation the code page lacks", "\x80" "a", {q, {'a', 30}}},
      {"lead the code page lacks, then ASCII", "\xc3" "a", {q, {'a', 30}}},
      {"three-byte character cut short", "\xe2\x96" "a", {q, {'a', 30}}},
      {"three-byte character cut short at the end", "\xe2\x96", {q}},
      {"four-byte character cut short", "\xf0\x9f\x98" "a", {q, {'a', 30}}},
      {"overlong two-byte", "\xc0\xaf" "a", {q, q, {'a', 30}}},
      {"overlong three-byte", "\xe0\x80\xaf" "a", {key(133), q, q, {'a', 30}}},
      {"surrogate", "\xed\xa0\x80" "a", {key(161), key(255), q, {'a', 30}}},
      {"above U+10FFFF", "\xf4\x90\x80" "a", {key(147), q, q, {'a', 30}}},
      {"a new lead inside a character", "\xe2\xc3\xa9", {key(131), key(130)}},
      {"ESC inside a character", "\xc3\033[A", {q, {0, 72}}},
      {"after ESC, as itself", "\033\xe9" "a", {key(130), {'a', 30}}},
  });
  // clang-format on
}

TEST(KeyDecoder, UnknownAndBrokenSequencesYieldNothingAndLeakNoByte) {
  const std::string endless = "\033[" + std::string(100000, '9') + "~a";
  const std::string manyParameters = "\033[" + std::string(100000, ';') + "Aa";
  // clang-format off
  expectDecodes({
      {"unknown number", "\033[99~a", {{'a', 30}}},
      {"unknown final", "\033[1;5ya", {{'a', 30}}},
      {"unknown SS3 final", "\033Oza", {{'a', 30}}},
      {"unknown Linux function", "\033[[Za", {{'a', 30}}},
      {"too many parameters", "\033[1;5;3Aa", {{'a', 30}}},
      {"modifier out of range", "\033[1;257Aa", {{'a', 30}}},
      {"first parameter of a letter key not 1", "\033[2;5Aa", {{'a', 30}}},
      {"numbered key without a number", "\033[~a", {{'a', 30}}},
      {"private marker", "\033[?1;2ca", {{'a', 30}}},
      {"sub-parameter", "\033[1;5:1Aa", {{'a', 30}}},
      {"intermediate byte", "\033[1 qa", {{'a', 30}}},
      {"intermediate then parameter", "\033[ 1qa", {{'a', 30}}},
      {"byte beyond ASCII inside cuts it", "\033[1\xc3\xa9" "Aa", {{130, 0}, {'A', 30}, {'a', 30}}},
      {"SS3 with an intermediate", "\033O1 Pa", {{'a', 30}}},
      {"ESC abandons the sequence", "\033[1;\033[A", extended(72)},
      {"a control inside cuts it and is a key", "\033[1;\x01" "5A", {{1, 30}, {'5', 6}, {'A', 30}}},
      {"a control after ESC [ cuts it to Alt-[", "\033[\r", {{0, 26}, {13, 28}}},
      {"ESC after ESC O cuts it to Alt-O", "\033O\033[A", {{0, 24}, {0, 72}}},
      {"bracketed paste's start, left on by another program", "\033[200~a", {{'a', 30}}},
      {"endless parameter", endless, {{'a', 30}}},
      {"endless parameter list", manyParameters, {{'a', 30}}},
  });
  // clang-format on
}

// A lone ESC may be the Esc key or the start of a sequence, so the decoder holds it, with
// awaitingMore true, until a wait of escapeTimeoutMs is reported. After that nothing is pending,
// and a second timeout must not give a second Esc.
TEST(KeyDecoder, LoneEscapeWaitsForTheTimeout) {
  KeyDecoder decoder;
  decoder.feed(0x1B);
  EXPECT_FALSE(decoder.hasKeystroke());
  EXPECT_TRUE(decoder.awaitingMore());
  decoder.timeout(0);
  decoder.timeout(KeyDecoder::escapeTimeoutMs - 1);
  EXPECT_FALSE(decoder.hasKeystroke());
  EXPECT_TRUE(decoder.awaitingMore());
  decoder.timeout(KeyDecoder::escapeTimeoutMs);
  EXPECT_FALSE(decoder.awaitingMore());
  EXPECT_EQ(takeAll(decoder), (Keys{{27, 1}}));
  decoder.timeout(KeyDecoder::escapeTimeoutMs);
  EXPECT_FALSE(decoder.hasKeystroke());
}

// The same two bytes change meaning with the wait between them: below the limit they are Alt-X,
// {0, 45}, and past it Esc and then x, {27, 1} and {'x', 45}.
TEST(KeyDecoder, EscapeAndALetterMeetOnlyBeforeTheTimeout) {
  KeyDecoder soon;
  soon.feed(0x1B);
  soon.timeout(KeyDecoder::escapeTimeoutMs - 1);
  soon.feed('x');
  EXPECT_EQ(takeAll(soon), extended(45));

  KeyDecoder late;
  late.feed(0x1B);
  late.timeout(KeyDecoder::escapeTimeoutMs + 10);
  late.feed('x');
  EXPECT_EQ(takeAll(late), (Keys{{27, 1}, {'x', 45}}));
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedWholeAtTheTimeout) {
  for (const char* start : {"\033[1;5", "\033O2", "\033[[1", "\033[?", "\033\033[1"}) {
    SCOPED_TRACE(start);
    KeyDecoder decoder;
    feedAll(decoder, start);
    EXPECT_TRUE(decoder.awaitingMore());
    decoder.timeout(KeyDecoder::escapeTimeoutMs);
    EXPECT_FALSE(decoder.awaitingMore());
    decoder.feed('A');
    EXPECT_EQ(takeAll(decoder), (Keys{{'A', 30}}));
  }
}

// The wait applies inside a character too: \xe2\x96 stays pending until \x91 completes ░, code
// 176. The lead byte tells that three bytes are due, so the last one needs no timeout after it.
TEST(KeyDecoder, Utf8CharacterSplitAcrossFeeds) {
  KeyDecoder decoder;
  decoder.feed(0xE2);
  decoder.feed(0x96);
  EXPECT_FALSE(decoder.hasKeystroke());
  EXPECT_TRUE(decoder.awaitingMore());
  decoder.timeout(KeyDecoder::escapeTimeoutMs - 1);
  decoder.feed(0x91);
  EXPECT_FALSE(decoder.awaitingMore());
  EXPECT_EQ(takeAll(decoder), (Keys{{176, 0}}));
}

TEST(KeyDecoder, StEditingKeysInItsDefaultKeypadMode) {
  // clang-format off
  expectDecodes({
      {"Insert", "\033[4h", extended(82)},
      {"Shift-Insert", "\033[4l", extended(82)},
      {"Ctrl-Insert", "\033[L", extended(146)},
      {"Delete", "\033[P", extended(83)},
      {"Shift-Delete", "\033[2K", extended(83)},
      {"Ctrl-Delete", "\033[M", extended(147)},
      {"Shift-Home", "\033[2J", extended(71)},
      {"Shift-End", "\033[K", extended(79)},
      {"Ctrl-End", "\033[J", extended(117)},
      {"Alt-Insert, ESC first", "\033\033[4h", extended(162)},
      {"other numbers are no key", "\033[5ha\033[3Ka", {{'a', 30}, {'a', 30}}},
      {"xterm's Shift-F1 still is", "\033[1;2P", extended(84)},
  }, 0x7F, KeyTableVariant::St);
}

// PuTTY's VT100+ keyboard mode: F1-F12 as SS3 P to SS3 [, whose [ ends the sequence.
TEST(KeyDecoder, PuttyVt100PlusModeFunctionKeys) {
  expectDecodes({
      {"F5", "\033OT", extended(63)},
      {"F6", "\033OU", extended(64)},
      {"F7", "\033OV", extended(65)},
      {"F8", "\033OW", extended(66)},
      {"F9, also xterm's keypad equals", "\033OX", extended(67)},
      {"F10", "\033OY", extended(68)},
      {"F11, and Shift-F1", "\033OZ", extended(133)},
      {"F12, and Shift-F2", "\033O[", extended(134)},
      {"F12 then a letter", "\033O[a", {{0, 134}, {'a', 30}}},
      {"F12 then Up", "\033O[\033[A", {{0, 134}, {0, 72}}},
      {"Alt-F12, ESC first", "\033\033O[", extended(140)},
      {"Alt-F5, ESC first", "\033\033OT", extended(108)},
  });
  // clang-format on
}

// PuTTY's SCO keyboard mode spells each function key, plain and with Shift, Ctrl or both, with a
// final byte of its own; the PC has no code for Ctrl-Shift with one, so those are Ctrl's.
TEST(KeyDecoder, PuttyScoModeFunctionKeys) {
  struct Held {
    std::string name;
    std::string finals;  // F1 to F12
    std::array<int, 12> scanCodes;
  };
  // clang-format off
  const Held rows[] = {
      // F1 is also the start of an X10 mouse report, F3 the focus-out report: neither is asked for.
      {"", "MNOPQRSTUVWX", {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134}},
      // Shift-F2 to Shift-F6 are the bytes of Shift-Tab and of rxvt's Shift-Up, Down, Right and
      // Left, and read as those.
      {"Shift-", "YZabcdefghij", {84, 15, 72, 80, 77, 75, 90, 91, 92, 93, 135, 136}},
      {"Ctrl-", "klmnopqrstuv", {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138}},
      // Ctrl-Shift-F6 is CSI [ with nothing after, which the Escape timeout ends.
      {"Ctrl-Shift-", "wxyz@[\\]^_`{", {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138}},
  };
  // clang-format on
  std::vector<Case> cases;
  for (const Held& held : rows) {
    ASSERT_EQ(held.finals.size(), held.scanCodes.size());
    for (std::size_t key = 0; key < held.finals.size(); ++key) {
      const std::string name = held.name + "F" + std::to_string(key + 1);
      const std::string bytes = "\033[" + held.finals.substr(key, 1);
      cases.push_back({name, bytes, extended(held.scanCodes[key])});
    }
  }
  expectDecodes(cases);
}

// Its editing keys, Alt with its keys, and what follows the keys whose bytes begin or end other
// sequences elsewhere.
TEST(KeyDecoder, PuttyScoModeEditingKeysAltAndWhatFollows) {
  // clang-format off
  expectDecodes({
      {"Insert", "\033[L", extended(82)},
      {"Page Up, also the focus-in report, which is never asked for", "\033[I", extended(73)},
      {"Page Down", "\033[G", extended(81)},
      {"Home", "\033[H", extended(71)},
      {"End", "\033[F", extended(79)},
      {"Alt-Insert, ESC first", "\033\033[L", extended(162)},
      {"Alt-Page Down, ESC first", "\033\033[G", extended(161)},
      {"Ctrl-Shift-F6 then Up", "\033[[\033[A", {{0, 99}, {0, 72}}},
      {"Ctrl-Shift-F6 then a control", "\033[[\r", {{0, 99}, {13, 28}}},
      {"Ctrl-F11 then a letter", "\033[ua", {{0, 137}, {'a', 30}}},
      {"Alt-F1, ESC first", "\033\033[M", extended(104)},
      {"Alt-Shift-F12 is Alt-F12", "\033\033[j", extended(140)},
      {"Alt-Ctrl-F4 is Alt-F4", "\033\033[n", extended(107)},
      {"Alt-Ctrl-Shift-F6 is Alt-F6", "\033\033[[", extended(109)},
  });
  // clang-format on
}

// Where two terminals send the same bytes for different keys, TERM names the one that sent them:
// the Linux console's keypad 5, which the poll does not report, against SCO's Page Down; st's
// Ctrl-Insert and Ctrl-Delete, not reported either, and Delete against SCO's Insert, F1 and F4.
TEST(KeyDecoder, TermTellsWhoseKeyASharedSpellingIs) {
  struct TermCase {
    const char* term;
    std::string bytes;
    Keys expected;
  };
  // clang-format off
  const TermCase cases[] = {
      {"linux", "\033[G", extended(76)},
      {"linux-16color", "\033[G", extended(76)},
      {"xterm", "\033[G", extended(81)},
      {"xterm-256color", "\033[G", extended(81)},
      {"st-256color", "\033[G", extended(81)},
      {nullptr, "\033[G", extended(81)},
      {"", "\033[G", extended(81)},
      {"linux", "\033[L\033[M\033[P", {{0, 82}, {0, 59}, {0, 62}}},
      {"st", "\033[L\033[M\033[P", {{0, 146}, {0, 147}, {0, 83}}},
      {"st-256color", "\033[L\033[M\033[P", {{0, 146}, {0, 147}, {0, 83}}},
      {"stterm-256color", "\033[L\033[M\033[P", {{0, 146}, {0, 147}, {0, 83}}},
      {"xterm", "\033[L\033[M\033[P", {{0, 82}, {0, 59}, {0, 62}}},
      {"stv52", "\033[L\033[M\033[P", {{0, 82}, {0, 59}, {0, 62}}},  // a name that only begins so
      {"linux", "\033\033[G", extended(76)},  // Alt with the keypad's 5 is still the key
      {"st", "\033\033[L", extended(162)},     // Alt-Insert, Ctrl as well
  };
  // clang-format on
  for (const TermCase& c : cases) {
    const std::string term = c.term == nullptr ? "(unset)" : "'" + std::string(c.term) + "'";
    expectDecodes({{"TERM " + term, c.bytes, c.expected}}, 0x7F, keyTableVariantOf(c.term));
  }
}

// The character is paired with the keypad's own scan code, so 0 is {'0', 82} and not the top row's
// {'0', 11}. Enter and slash have the same scan codes as the main keys, 28 and 53.
TEST(KeyDecoder, KeypadInApplicationMode) {
  // clang-format off
  expectDecodes({
      {"0", "\033Op", {{'0', 82}}},
      {"5", "\033Ou", {{'5', 76}}},
      {"9", "\033Oy", {{'9', 73}}},
      {"point", "\033On", {{'.', 83}}},
      {"star", "\033Oj", {{'*', 55}}},
      {"minus", "\033Om", {{'-', 74}}},
      {"plus", "\033Ok", {{'+', 78}}},
      {"slash", "\033Oo", {{'/', 53}}},
      {"Enter", "\033OM", {{13, 28}}},
      {"comma, which the PC keypad lacks", "\033Ola", {{'a', 30}}},
  });
  // clang-format on
}

// What a terminal sends unasked, left over from another program.
TEST(KeyDecoder, StringsFromTheTerminalAreIgnoredWhole) {
  // clang-format off
  expectDecodes({
      {"OSC colour reply ended by BEL", "\033]11;rgb:0000/0000/0000\aa", {{'a', 30}}},
      {"OSC colour reply ended by ST", "\033]10;rgb:ffff/ffff/ffff\033\\a", {{'a', 30}}},
      {"DCS reply", "\033P>|XTerm(379)\033\\a", {{'a', 30}}},
      {"DCS status reply", "\033P1$r0m\033\\a", {{'a', 30}}},
      {"APC reply", "\033_Gi=31;OK\033\\a", {{'a', 30}}},
      {"PM", "\033^private\033\\a", {{'a', 30}}},
      {"SOS", "\033Xstring\033\\a", {{'a', 30}}},
      {"with UTF-8 and controls in it", "\033]2;\xc3\xa9\r\x01\033\\a", {{'a', 30}}},
      {"empty", "\033]\aa", {{'a', 30}}},
  });
  // clang-format on
}

// A string that stops without ST or BEL was typed: Alt with its first key,
// and the keys after it.
TEST(KeyDecoder, AStringThatStopsShortWasAltAndTheKeysTyped) {
  // clang-format off
  expectDecodes({
      {"Alt-]", "\033]", extended(27)},
      {"Alt-Shift-P", "\033P", extended(25)},
      {"Alt-Shift-X then letters", "\033Xab", {{0, 45}, {'a', 30}, {'b', 48}}},
      {"Alt-] then a digit", "\033]1", {{0, 27}, {'1', 2}}},
      {"Alt-] then Up", "\033]1\033[A", {{0, 27}, {'1', 2}, {0, 72}}},
      {"Alt-] then Esc", "\033]\033", {{0, 27}, {27, 1}}},
      {"Alt-_ then Alt-a", "\033_\033a", {{0, 130}, {0, 30}}},
      {"Alt-^ then a cut-off character", "\033^\xe2\x82", {{0, 125}, {'?', 0}}},
  });
  // clang-format on
}

// However long, a string is read to its end; cut short, one longer than
// anyone types is dropped whole, not replayed as keys.
TEST(KeyDecoder, AStringLongerThanAnyoneTypesIsReadWhole) {
  // Three times longestString takes the string well past the limit, and \r, \x01 and é after that
  // must still count as its content and not end it.
  const std::string body = std::string(KeyDecoder::longestString * 3, 'x') + "\r\x01\xc3\xa9";
  // clang-format off
  expectDecodes({
      {"OSC ended by ST", "\033]" + body + "\033\\ab", {{'a', 30}, {'b', 48}}},
      {"DCS ended by BEL", "\033P" + body + "\aab", {{'a', 30}, {'b', 48}}},
      {"APC cut short", "\033_" + body, {}},
      {"just past what is kept, cut short", "\033]" + std::string(KeyDecoder::longestString + 1, 'x'), {}},
      {"cut short by a key's ESC", "\033]" + body + "\033[A", extended(72)},
  });
  // clang-format on
}

TEST(KeyDecoder, AStringLongerThanAnyoneTypesCutShortIsDroppedThenKeysCount) {
  KeyDecoder decoder;
  feedAll(decoder, "\033]" + std::string(KeyDecoder::longestString * 2, 'y'));
  decoder.timeout(KeyDecoder::escapeTimeoutMs - 1);
  EXPECT_TRUE(decoder.awaitingMore());
  EXPECT_FALSE(decoder.hasKeystroke());
  decoder.timeout(KeyDecoder::escapeTimeoutMs);
  EXPECT_FALSE(decoder.awaitingMore());
  feedAll(decoder, "ab");
  EXPECT_EQ(takeAll(decoder), (Keys{{'a', 30}, {'b', 48}}));
  // The 2 is for ESC and ], which are ignored along with the body; a and b became keys and are not
  // counted.
  EXPECT_EQ(decoder.bytesIgnored(), 2u + KeyDecoder::longestString * 2);
}

// Every byte fed is in one keystroke, one ignored sequence, or the pending one.
TEST(KeyDecoder, AccountsForEveryByte) {
  KeyDecoder decoder;
  feedAll(decoder,
          "a\033[A\033[99~\033]11;x\a\xe9"
          "b\033[1;");
  EXPECT_EQ(decoder.bytesFed(), 22u);
  EXPECT_EQ(decoder.bytesIgnored(), 5u + 7u);
  EXPECT_EQ(decoder.pendingBytes(), (ByteSpan{18, 4}));
  std::vector<ByteSpan> spans;
  while (decoder.hasKeystroke()) {
    spans.push_back(decoder.nextKeystrokeBytes());
    decoder.takeKeystroke();
  }
  EXPECT_EQ(spans, (std::vector<ByteSpan>{{0, 1}, {1, 3}, {16, 1}, {17, 1}}));
  decoder.timeout(KeyDecoder::escapeTimeoutMs);
  EXPECT_EQ(decoder.bytesIgnored(), 5u + 7u + 4u);
  EXPECT_EQ(decoder.pendingBytes(), (ByteSpan{22, 0}));
}

// The byte that showed where a keystroke ended is the start of what comes
// next, not part of the keystroke: the keyboard has read it all the same.
TEST(KeyDecoder, AKeystrokeKnownOnlyByTheNextByteLeavesThatByteToWhatFollows) {
  KeyDecoder decoder;
  // \xe9 could begin a three-byte character, so it is known as é only when ESC turns up instead of
  // a continuation byte. The keystroke covers byte 0 alone, and ESC at byte 1 starts the pending
  // span.
  feedAll(decoder, "\xe9\033");
  ASSERT_TRUE(decoder.hasKeystroke());
  EXPECT_EQ(decoder.nextKeystrokeBytes(), (ByteSpan{0, 1}));
  decoder.takeKeystroke();
  EXPECT_EQ(decoder.pendingBytes(), (ByteSpan{1, 1}));
  EXPECT_TRUE(decoder.awaitingMore());
}

// What a terminal that speaks the progressive keyboard protocol sends before any key in the
// protocol's forms: its answer to the flags query, which is no key.
const std::string flagsAnswer = "\033[?0u";

// Each case is decoded by a decoder of its own, so each needs the answer in front of it. Flags of
// 0 are enough: the decoder goes by having been answered, not by which flags are on.
std::vector<Case> fromAProtocolTerminal(std::vector<Case> cases) {
  for (Case& c : cases) c.bytes = flagsAnswer + c.bytes;
  return cases;
}

// A key the protocol spells its own way, against the bytes a terminal sends for that key
// without the protocol, decoded with that terminal's erase character.
struct AsLegacyCase {
  std::string name;
  std::string protocol;
  std::string legacy;
  // Used for the legacy bytes alone. 0x08 is needed where \x7f has to mean Ctrl-Backspace, {127,
  // 14}, and not Backspace, {8, 14}.
  std::uint8_t legacyEraseCharacter = 0x7F;
};

// The protocol's form gives what its legacy form gives, all at once and byte by byte, after
// the flags answer and whatever the terminal's erase character, as the key is named outright.
void expectAsLegacy(const std::vector<AsLegacyCase>& cases) {
  for (const AsLegacyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected keys are decoded, not written out, so a wrong code shared by both forms passes
    // here; the legacy tables above are what pin the numbers.
    const Keys expected = decodeAllAtOnce(c.legacy, c.legacyEraseCharacter);
    // Without this, a protocol form that gives no key would match a legacy form that gives none
    // either. ASSERT leaves the function, so later cases are not run.
    ASSERT_FALSE(expected.empty()) << "the legacy form gives no key";
    for (const std::uint8_t eraseCharacter : {0x7F, 0x08}) {
      EXPECT_EQ(decodeAllAtOnce(flagsAnswer + c.protocol, eraseCharacter), expected) << "all at once";
      EXPECT_EQ(decodeByteByByte(flagsAnswer + c.protocol, eraseCharacter), expected) << "byte by byte";
    }
  }
}

// A char passed here prints as its code, since the parameter is an int: number('a') is "97", the
// protocol's number for that key.
std::string number(int value) { return std::to_string(value); }

// "" for no modifier, as the terminals leave it out; ";m" otherwise.
std::string modifierSuffix(int modifierParameter) {
  return modifierParameter == 1 ? "" : ";" + number(modifierParameter);
}

// xterm's spelling of a key of the key table with a modifier parameter, built from the first
// unmodified CSI or SS3 spelling the table lists for the key: that spelling without a
// modifier, CSI 1;m and its letter or CSI number;m ~ with one.
std::string xtermSpelling(key_decoding::NamedKey key, int modifierParameter) {
  for (const key_decoding::KeySpelling& spelling : key_decoding::keySpellings()) {
    // The modifier is added below, so the spelling must not already stand for one.
    if (spelling.key != key || spelling.modifiers != 0 ||
        spelling.introducer == key_decoding::Introducer::LinuxConsole) {
      continue;
    }
    const std::string final(1, static_cast<char>(spelling.final));
    // A numbered key keeps its number and puts the modifier second: F5 with 5 is "\033[15;5~". A
    // lettered key needs a 1 to hold the first place: Up with 5 is "\033[1;5A".
    if (spelling.number != 0) return "\033[" + number(spelling.number) + modifierSuffix(modifierParameter) + final;
    if (modifierParameter != 1) return "\033[1;" + number(modifierParameter) + final;
    return (spelling.introducer == key_decoding::Introducer::Ss3 ? "\033O" : "\033[") + final;
  }
  // The empty string returned after this decodes to no key, so expectAsLegacy stops at its own
  // check as well.
  ADD_FAILURE() << "no spelling for key " << static_cast<int>(key);
  return {};
}

// How the protocol spells the keys of the key table, as its description lists them; F1 to F4
// are not xterm's.
struct ProtocolSpelling {
  key_decoding::NamedKey key;
  int number;  // 0 for the keys that end in a letter
  char final;
};
// clang-format off
constexpr ProtocolSpelling protocolSpellings[] = {
    {key_decoding::NamedKey::Up, 0, 'A'},       {key_decoding::NamedKey::Down, 0, 'B'},
    {key_decoding::NamedKey::Right, 0, 'C'},    {key_decoding::NamedKey::Left, 0, 'D'},
    {key_decoding::NamedKey::Home, 0, 'H'},     {key_decoding::NamedKey::End, 0, 'F'},
    {key_decoding::NamedKey::Insert, 2, '~'},   {key_decoding::NamedKey::Delete, 3, '~'},
    {key_decoding::NamedKey::PageUp, 5, '~'},   {key_decoding::NamedKey::PageDown, 6, '~'},
    {key_decoding::NamedKey::KeypadCentre, 0, 'E'},
    {key_decoding::NamedKey::F1, 0, 'P'},       {key_decoding::NamedKey::F2, 0, 'Q'},
    {key_decoding::NamedKey::F3, 13, '~'},      {key_decoding::NamedKey::F4, 0, 'S'},
    {key_decoding::NamedKey::F5, 15, '~'},      {key_decoding::NamedKey::F6, 17, '~'},
    {key_decoding::NamedKey::F7, 18, '~'},      {key_decoding::NamedKey::F8, 19, '~'},
    {key_decoding::NamedKey::F9, 20, '~'},      {key_decoding::NamedKey::F10, 21, '~'},
    {key_decoding::NamedKey::F11, 23, '~'},     {key_decoding::NamedKey::F12, 24, '~'},
};
// clang-format on

// The protocol's own numbers for the keypad's keys that the cursor block has too.
struct KeypadNumber {
  key_decoding::NamedKey key;
  int code;
};
// clang-format off
constexpr KeypadNumber keypadNumbers[] = {
    {key_decoding::NamedKey::Left, 57417},   {key_decoding::NamedKey::Right, 57418},
    {key_decoding::NamedKey::Up, 57419},     {key_decoding::NamedKey::Down, 57420},
    {key_decoding::NamedKey::PageUp, 57421}, {key_decoding::NamedKey::PageDown, 57422},
    {key_decoding::NamedKey::Home, 57423},   {key_decoding::NamedKey::End, 57424},
    {key_decoding::NamedKey::Insert, 57425}, {key_decoding::NamedKey::Delete, 57426},
    {key_decoding::NamedKey::KeypadCentre, 57427},
};
// clang-format on

std::string protocolSpelling(const ProtocolSpelling& spelling, int modifierParameter) {
  const std::string final(1, spelling.final);
  if (spelling.number != 0) return "\033[" + number(spelling.number) + modifierSuffix(modifierParameter) + final;
  return (modifierParameter == 1 ? "\033[" : "\033[1;" + number(modifierParameter)) + final;
}

// Bits of the modifier parameter a PC keyboard has no key for: none, Super, Hyper, Meta,
// Caps Lock, Num Lock, both locks.
constexpr int bitsThePcLacks[] = {0, 8, 16, 32, 64, 128, 192};

TEST(KeyboardProtocol, EveryKeyOfTheKeyTableWithEveryModifierAsXtermsSpellingOfIt) {
  std::vector<AsLegacyCase> cases;
  for (const ProtocolSpelling& spelling : protocolSpellings) {
    for (int pcModifiers = 0; pcModifiers <= 7; ++pcModifiers) {
      const std::string legacy = xtermSpelling(spelling.key, 1 + pcModifiers);
      for (const int lacking : bitsThePcLacks) {
        const int parameter = 1 + pcModifiers + lacking;
        const std::string name = "key " + number(static_cast<int>(spelling.key)) + ", modifier " + number(parameter);
        cases.push_back({name, protocolSpelling(spelling, parameter), legacy});
        for (const KeypadNumber& keypad : keypadNumbers) {
          if (keypad.key != spelling.key) continue;
          cases.push_back(
              {name + " on the keypad", "\033[" + number(keypad.code) + modifierSuffix(parameter) + "u", legacy});
        }
      }
    }
  }
  expectAsLegacy(cases);
}

// xterm's modifier parameter less 1 holds Shift, Alt and Ctrl in the PC keyboard's own bits.
TEST(KeyDecoder, EveryKeyOfTheKeyTableWithEveryModifierIsThePcKeyboardsKeySoHeld) {
  for (int key = 0; key <= static_cast<int>(key_decoding::NamedKey::F12); ++key) {
    for (std::uint8_t modifiers = 0; modifiers <= 7; ++modifiers) {
      const auto named = static_cast<key_decoding::NamedKey>(key);
      EXPECT_EQ(decodeAllAtOnce(xtermSpelling(named, 1 + modifiers), 0x7F),
                extended(pc_keyboard::scanCodeWith(named, modifiers)))
          << "key " << key << ", modifiers " << static_cast<int>(modifiers);
    }
  }
}

// Locks are dropped here as well: 65 is 1 + 64, Esc with Caps Lock, and 130 is 1 + 1 + 128,
// Shift-Tab with Num Lock. Shift-Tab is compared with CSI Z, since the byte \t carries no Shift.
TEST(KeyboardProtocol, EscEnterTabAndBackspaceAsTheirLegacyBytes) {
  // clang-format off
  expectAsLegacy({
      {"Esc", "\033[27u", "\033"},
      {"Shift-Esc", "\033[27;2u", "\033"},
      {"Alt-Esc", "\033[27;3u", "\033\033"},
      {"Ctrl-Esc", "\033[27;5u", "\033"},
      {"Ctrl-Alt-Esc", "\033[27;7u", "\033\033"},
      {"Esc with Caps Lock", "\033[27;65u", "\033"},
      {"Enter", "\033[13u", "\r"},
      {"Shift-Enter", "\033[13;2u", "\r"},
      {"Alt-Enter", "\033[13;3u", "\033\r"},
      {"Ctrl-Enter", "\033[13;5u", "\r"},
      {"Tab", "\033[9u", "\t"},
      {"Shift-Tab", "\033[9;2u", "\033[Z"},
      {"Alt-Tab", "\033[9;3u", "\033\t"},
      {"Alt-Shift-Tab", "\033[9;4u", "\033\033[Z"},
      {"Ctrl-Tab", "\033[9;5u", "\t"},
      {"Shift-Tab with Num Lock", "\033[9;130u", "\033[Z"},
      {"Backspace", "\033[127u", "\x7f"},
      {"Shift-Backspace", "\033[127;2u", "\x7f"},
      {"Alt-Backspace", "\033[127;3u", "\033\x7f"},
      {"Ctrl-Backspace, DEL where the erase character is BS", "\033[127;5u", "\x7f", 0x08},
      {"Ctrl-Alt-Backspace", "\033[127;7u", "\033\x7f"},
  });
  // clang-format on
}

// The protocol sends the unshifted key's number and puts Shift in the parameter, so "\033[97;2u"
// must give A. Ctrl-I and Ctrl-M are compared with \t and \r, so they come out as Tab, {9, 15},
// and Enter, {13, 28}.
TEST(KeyboardProtocol, LettersAndDigitsWithCtrlAltAndShiftAsTheirLegacyBytes) {
  std::vector<AsLegacyCase> cases;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string code = "\033[" + number(letter);
    // Ctrl keeps the low five bits of the letter: 'a' is 0x61, so Ctrl-A is 0x01, and 'z', 0x7A,
    // gives 0x1A.
    const std::string control(1, static_cast<char>(letter & 0x1F));
    const std::string upper(1, static_cast<char>(letter - 'a' + 'A'));
    const std::string name(1, letter);
    cases.push_back({"Shift-" + name, code + ";2u", upper});
    cases.push_back({"Alt-" + name, code + ";3u", "\033" + name});
    cases.push_back({"Alt-Shift-" + name, code + ";4u", "\033" + upper});
    cases.push_back({"Ctrl-" + name, code + ";5u", control});
    cases.push_back({"Ctrl-Shift-" + name, code + ";6u", control});
    cases.push_back({"Ctrl-Alt-" + name, code + ";7u", "\033" + control});
    cases.push_back({"Ctrl-" + name + " with Caps Lock", code + ";69u", control});
  }
  // The US layout's digits and the characters Shift gives them.
  const std::string digits = "0123456789";
  // Both strings must keep the same order, as index i pairs them: 0 with ), 1 with ! and 9 with (.
  const std::string shiftedDigits = ")!@#$%^&*(";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::string code = "\033[" + number(digits[i]);
    const std::string name(1, digits[i]);
    cases.push_back({"Alt-" + name, code + ";3u", "\033" + name});
    cases.push_back({"Alt-Shift-" + name, code + ";4u", "\033" + shiftedDigits.substr(i, 1)});
  }
  // A std::string, because a loop over the literal itself would also take its closing zero byte.
  // Alt-[ is compared with a bare "\033[", which becomes a key only through the timeout in the
  // decoding helpers.
  for (const char punctuation : std::string("-=[]\\;',./` ")) {
    const std::string name(1, punctuation);
    cases.push_back({"Alt-" + name, "\033[" + number(punctuation) + ";3u", "\033" + name});
  }
  expectAsLegacy(cases);
}

// Ctrl with a key that is not a letter gives what X11's terminals send for it: a control
// for @ [ \ ] ^ _ `, space, 2 to 8 and the slash; the character itself for the others.
TEST(KeyboardProtocol, CtrlWithOtherCharactersAsX11TerminalsSendThem) {
  // clang-format off
  expectAsLegacy({
      {"Ctrl-Space", "\033[32;5u", std::string(1, '\0')},
      {"Ctrl-2", "\033[50;5u", std::string(1, '\0')},
      {"Ctrl-Shift-2 is Ctrl-@", "\033[50;6u", std::string(1, '\0')},
      {"Ctrl-3", "\033[51;5u", "\033"},
      {"Ctrl-4", "\033[52;5u", "\x1c"},
      {"Ctrl-5", "\033[53;5u", "\x1d"},
      {"Ctrl-6", "\033[54;5u", "\x1e"},
      {"Ctrl-7", "\033[55;5u", "\x1f"},
      {"Ctrl-8, DEL where the erase character is BS", "\033[56;5u", "\x7f", 0x08},
      {"Ctrl-1", "\033[49;5u", "1"},
      {"Ctrl-9", "\033[57;5u", "9"},
      {"Ctrl-0", "\033[48;5u", "0"},
      {"Ctrl-Shift-1", "\033[49;6u", "!"},
      {"Ctrl-slash", "\033[47;5u", "\x1f"},
      {"Ctrl-[", "\033[91;5u", "\033"},
      {"Ctrl-backslash", "\033[92;5u", "\x1c"},
      {"Ctrl-]", "\033[93;5u", "\x1d"},
      {"Ctrl-minus", "\033[45;5u", "-"},
      {"Ctrl-Shift-minus is Ctrl-_", "\033[45;6u", "\x1f"},
      {"Ctrl-`", "\033[96;5u", std::string(1, '\0')},
      {"Ctrl-;", "\033[59;5u", ";"},
      {"Ctrl-Alt-3", "\033[51;7u", "\033\033"},
      {"Alt-Space", "\033[32;3u", "\033 "},
      {"Alt-[", "\033[91;3u", "\033["},
      {"Alt-O", "\033[111;3u", "\033O"},
      {"Alt-P", "\033[112;3u", "\033p"},
      {"a as the report of all keys sends it", "\033[97u", "a"},
      {"Alt-e acute", "\033[233;3u", "\033\xc3\xa9"},
      {"Ctrl-e acute", "\033[233;5u", "\xc3\xa9"},
      {"Ctrl-euro sign, not in the code page", "\033[8364;5u", "\xe2\x82\xac"},
      {"Alt with a four-byte character", "\033[128512;3u", "\xf0\x9f\x98\x80"},
  });
  // clang-format on
}

// Without Num Lock, or with Ctrl or Alt, the keypad's keys that type a character come under
// numbers of their own: read as the application keypad's SS3 spellings.
TEST(KeyboardProtocol, KeypadNumbersAsTheApplicationKeypad) {
  // clang-format off
  const std::pair<int, const char*> keypad[] = {
      {57399, "\033Op"}, {57400, "\033Oq"}, {57401, "\033Or"}, {57402, "\033Os"},
      {57403, "\033Ot"}, {57404, "\033Ou"}, {57405, "\033Ov"}, {57406, "\033Ow"},
      {57407, "\033Ox"}, {57408, "\033Oy"}, {57409, "\033On"}, {57410, "\033Oo"},
      {57411, "\033Oj"}, {57412, "\033Om"}, {57413, "\033Ok"}, {57414, "\033OM"},
  };
  // clang-format on
  std::vector<AsLegacyCase> cases;
  for (const auto& [code, legacy] : keypad) {
    const std::string name = "keypad " + number(code);
    cases.push_back({name, "\033[" + number(code) + "u", legacy});
    // 129 is 1 + 128, Num Lock, and the 2 below is 1 + 1, Shift. Neither changes the key: 57404 is
    // {'5', 76} in all three cases.
    cases.push_back({name + " with Num Lock", "\033[" + number(code) + ";129u", legacy});
    cases.push_back({name + " with Shift", "\033[" + number(code) + ";2u", legacy});
  }
  expectAsLegacy(cases);
  // With Ctrl or Alt they are no key, as SS3 with a modifier parameter is none; nor are the
  // keys the PC's keypad lacks.
  // clang-format off
  expectDecodes({
      {"Ctrl-keypad 5", flagsAnswer + "\033[57404;5ua", {{'a', 30}}},
      {"Alt-keypad Enter with Num Lock", flagsAnswer + "\033[57414;131ua", {{'a', 30}}},
      {"keypad equals", flagsAnswer + "\033[57415ua", {{'a', 30}}},
      {"keypad separator", flagsAnswer + "\033[57416ua", {{'a', 30}}},
  });
  // clang-format on
}

// The bit worth 8 depends on what came before: until the terminal answers the flags query it is
// xterm's Meta, and so Alt; after that it is Super and is dropped. "\033[1;9P" is thus 104 without
// the answer and 59 with it. The largest parameter is 256, 1 plus all eight bits; 257 makes the
// sequence no key instead of wrapping round to no modifier.
TEST(KeyboardProtocol, ModifiersThePcLacksAreDroppedAndXtermsMetaIsAltBeforeTheAnswer) {
  // clang-format off
  expectDecodes({
      {"Super-F1 is F1", flagsAnswer + "\033[1;9P", extended(59)},
      {"Super-a is a", flagsAnswer + "\033[97;9u", {{'a', 30}}},
      {"Ctrl-Super-Up is Ctrl-Up", flagsAnswer + "\033[1;13A", extended(141)},
      {"Hyper-Up is Up", flagsAnswer + "\033[1;17A", extended(72)},
      {"Meta-Up is Up", flagsAnswer + "\033[1;33A", extended(72)},
      {"Alt and Meta together are Alt", flagsAnswer + "\033[120;35u", extended(45)},
      {"every bit at once: Alt", flagsAnswer + "\033[1;256A", extended(152)},
      {"xterm's Meta-F1 is Alt-F1", "\033[1;9P", extended(104)},
      {"Meta-a the same way", "\033[97;9u", extended(30)},
      {"Hyper-Up is Up there too", "\033[1;17A", extended(72)},
      {"Num Lock with Ctrl-A", "\033[97;133u", {{1, 30}}},
      {"a modifier beyond every bit", flagsAnswer + "\033[97;257ua\033[1;257Aa", {{'a', 30}, {'a', 30}}},
      {"an empty modifier", flagsAnswer + "\033[120;u", {{'x', 45}}},
  });
  // clang-format on
}

// st sends Delete as CSI P and PuTTY's SCO mode F4; a terminal that speaks the protocol sends
// F1 so, and neither of them answers the flags query.
TEST(KeyboardProtocol, ABareCsiPIsF1OnceTheTerminalHasAnswered) {
  // clang-format off
  expectDecodes({
      {"F1 after the answer", flagsAnswer + "\033[P", extended(59)},
      {"F1 after an answer with flags", "\033[?1u\033[P", extended(59)},
      {"st's Delete before it", "\033[P", extended(83)},
      {"st's Delete after only the attributes", "\033[?62;22c\033[P", extended(83)},
      {"st's other editing keys not after the answer", flagsAnswer + "\033[4ha\033[La", {{'a', 30}, {'a', 30}}},
  }, 0x7F, KeyTableVariant::St);
  expectDecodes({
      {"F1 after the answer", flagsAnswer + "\033[P", extended(59)},
      {"SCO's F4 before it", "\033[P", extended(62)},
      {"SCO's F5 to F7 before it", "\033[Q\033[R\033[S", {{0, 63}, {0, 64}, {0, 65}}},
      {"the protocol's F2 to F4 after it", flagsAnswer + "\033[Q\033[R\033[S", {{0, 60}, {0, 61}, {0, 62}}},
  });
  // clang-format on
}

TEST(KeyboardProtocol, EscComesAtOnceWithoutTheTimeout) {
  KeyDecoder decoder;
  feedAll(decoder, flagsAnswer + "\033[27u");
  // The sequence is complete at its final byte, so no timeout is called here; a legacy ESC would
  // still be pending at this point.
  EXPECT_FALSE(decoder.awaitingMore());
  EXPECT_EQ(takeAll(decoder), (Keys{{27, 1}}));
}

// A timeout between whole sequences cuts nothing: each key is there as its last byte comes.
TEST(KeyboardProtocol, AnEscapeTimeoutBetweenWholeSequencesChangesNothing) {
  // clang-format off
  const std::vector<std::pair<std::string, Keys>> chunks = {
      {"\033[?1u", {}},
      {"\033[27u", {{27, 1}}},
      {"\033[97;5u", {{1, 30}}},
      {"\033[120;3u", extended(45)},
      {"\033[1;129A", extended(72)},
      {"\033[57414;129u", {{13, 28}}},
      {"\033[?62;22c", {}},
      {"\033[1;2P", extended(84)},
      {"\033[P", extended(59)},
  };
  // clang-format on
  KeyDecoder decoder;
  for (const auto& [bytes, keys] : chunks) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    feedAll(decoder, bytes);
    EXPECT_FALSE(decoder.awaitingMore());
    EXPECT_EQ(takeAll(decoder), keys);
    decoder.timeout(2 * KeyDecoder::escapeTimeoutMs);
    EXPECT_FALSE(decoder.hasKeystroke());
  }
}

// Feeds the bytes one at a time as decodeByteByByte does, gathering the answers as they come.
TerminalAnswers answersByteByByte(const std::string& bytes) {
  KeyDecoder decoder;
  TerminalAnswers answers;
  for (const char byte : bytes) {
    decoder.feed(static_cast<std::uint8_t>(byte));
    decoder.timeout(KeyDecoder::escapeTimeoutMs - 1);
    const TerminalAnswers taken = decoder.takeTerminalAnswers();
    // Taking clears the decoder's answers, so what each byte brings has to be merged. An empty
    // optional must not wipe out flags found earlier, while a later answer replaces them.
    if (taken.keyboardProtocolFlags) answers.keyboardProtocolFlags = taken.keyboardProtocolFlags;
    answers.deviceAttributes = answers.deviceAttributes || taken.deviceAttributes;
  }
  return answers;
}

// No flags answer is std::nullopt, which differs from an answer of 0. An ESC before an answer is
// the Esc key on its own, {27, 1}, where before "\033[A" it would have been Alt. Lookalikes with
// two numbers, a sub-parameter or another marker are consumed and report nothing.
TEST(KeyboardProtocol, TheAnswersToTheQueriesAreNoKeysAndAreReported) {
  struct AnswerCase {
    const char* name;
    std::string bytes;
    Keys keys;
    TerminalAnswers answers;
  };
  // clang-format off
  const AnswerCase cases[] = {
      {"flags", "\033[?1u", {}, {1, false}},
      {"no flags on", "\033[?0u", {}, {0, false}},
      {"flags left empty", "\033[?u", {}, {0, false}},
      {"flags then attributes", "\033[?0u\033[?62;22c", {}, {0, true}},
      {"attributes alone", "\033[?62;22c", {}, {std::nullopt, true}},
      {"attributes with many parameters", "\033[?64;1;2;6;9;15;16;17;18;21;22;28c", {}, {std::nullopt, true}},
      {"amid keys", "a\033[?1ub\033[?65;1c\r", {{'a', 30}, {'b', 48}, {13, 28}}, {1, true}},
      {"after Esc pressed just before", "\033\033[?0u", {{27, 1}}, {0, false}},
      {"after Esc, the attributes", "\033\033[?62c", {{27, 1}}, {std::nullopt, true}},
      {"the later of two flags", "\033[?1u\033[?0u", {}, {0, false}},
      {"two numbers are no flags", "\033[?1;2ua", {{'a', 30}}, {}},
      {"secondary attributes are not asked for", "\033[>1;4000;29ca", {{'a', 30}}, {}},
      {"a mode report is no answer", "\033[?1036;2$ya", {{'a', 30}}, {}},
      {"a sub-parameter is no answer", "\033[?1:2ua", {{'a', 30}}, {}},
      {"another final", "\033[?1ya", {{'a', 30}}, {}},
  };
  // clang-format on
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    feedAll(decoder, c.bytes);
    EXPECT_FALSE(decoder.awaitingMore());
    EXPECT_EQ(takeAll(decoder), c.keys);
    EXPECT_EQ(decoder.hasTerminalAnswers(), !c.answers.empty());
    EXPECT_EQ(decoder.takeTerminalAnswers(), c.answers);
    EXPECT_FALSE(decoder.hasTerminalAnswers()) << "taking clears them";
    EXPECT_EQ(decoder.takeTerminalAnswers(), TerminalAnswers{});
    // Unlike the answers, this is not cleared by taking, since it goes on deciding how later bytes
    // such as CSI P are read.
    EXPECT_EQ(decoder.terminalSpeaksKeyboardProtocol(), c.answers.keyboardProtocolFlags.has_value())
        << "and that stays";
    EXPECT_EQ(decodeByteByByte(c.bytes, 0x7F), c.keys) << "byte by byte";
    EXPECT_EQ(answersByteByByte(c.bytes), c.answers) << "byte by byte";
  }
}

// An answer the timeout cuts off is no answer: that terminal is one to leave in legacy mode.
TEST(KeyboardProtocol, AnAnswerCutOffByTheTimeoutIsNotReported) {
  // Even with digits already read, nothing counts before the final byte: "\033[?1" could still
  // have gone on as device attributes.
  for (const char* start : {"\033[?", "\033[?1", "\033[?62;2"}) {
    SCOPED_TRACE(start);
    KeyDecoder decoder;
    feedAll(decoder, start);
    EXPECT_TRUE(decoder.awaitingMore());
    decoder.timeout(KeyDecoder::escapeTimeoutMs);
    EXPECT_FALSE(decoder.awaitingMore());
    EXPECT_FALSE(decoder.hasKeystroke());
    EXPECT_FALSE(decoder.hasTerminalAnswers());
    EXPECT_FALSE(decoder.terminalSpeaksKeyboardProtocol());
  }
}

// While the answer to the queries is awaited, a pause on the way (a slow link, a multiplexer
// passing it on in pieces) cuts nothing that can still become that answer.
TEST(AwaitedAnswer, AnAnswerCutByAPauseIsReadWholeAndEndsTheWait) {
  struct SplitCase {
    const char* name;
    std::string beforePause;
    std::string afterPause;
    Keys keys;
    TerminalAnswers answers;
  };
  // clang-format off
  const SplitCase cases[] = {
      {"in its parameters", "\033[?6", ";22c", {}, {std::nullopt, true}},
      {"after ESC", "\033", "[?62;22c", {}, {std::nullopt, true}},
      {"after ESC [", "\033[", "?62;22c", {}, {std::nullopt, true}},
      {"after ESC [ ?", "\033[?", "1;2c", {}, {std::nullopt, true}},
      {"the attributes after the flags", "\033[?0u\033[?6", "2c", {}, {0, true}},
      {"after an Esc typed just before it", "\033\033", "[?62c", {{27, 1}}, {std::nullopt, true}},
      {"after a key typed before it", "x\033[?6", "4;1c", {{'x', 45}}, {std::nullopt, true}},
  };
  // clang-format on
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.awaitAnswer();
    feedAll(decoder, c.beforePause);
    decoder.timeout(1000 * KeyDecoder::escapeTimeoutMs);
    EXPECT_TRUE(decoder.holdsForAnswer());
    EXPECT_TRUE(decoder.answerAwaited());
    feedAll(decoder, c.afterPause);
    EXPECT_FALSE(decoder.awaitingMore());
    EXPECT_EQ(takeAll(decoder), c.keys);
    EXPECT_EQ(decoder.takeTerminalAnswers(), c.answers);
    EXPECT_FALSE(decoder.answerAwaited()) << "the device attributes come last: nothing more is due";
  }
}

// Once nothing is awaited, or for a sequence no answer begins with, the timeout cuts as ever.
TEST(AwaitedAnswer, TheTimeoutCutsWhatNoAwaitedAnswerCanBecome) {
  enum class Wait { None, Awaited, Answered, GivenUp };
  struct CutCase {
    const char* name;
    Wait wait;
    std::string beforePause;
    Keys keys;
  };
  // clang-format off
  const CutCase cases[] = {
      {"Esc, nothing awaited", Wait::None, "\033", {{27, 1}}},
      {"Esc after the answer came", Wait::Answered, "\033", {{27, 1}}},
      {"an answer cut after it was given up", Wait::GivenUp, "\033[?6", {}},
      {"Alt-[ after it was given up", Wait::GivenUp, "\033[", {{0, 26}}},
      {"a key's sequence, which no answer begins with", Wait::Awaited, "\033[1;5", {}},
      {"a cut-off character", Wait::Awaited, "\xe2\x82", {{'?', 0}}},
      {"a Latin-1 byte", Wait::Awaited, "\xe9", {{130, 0}}},
  };
  // clang-format on
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    if (c.wait != Wait::None) decoder.awaitAnswer();
    if (c.wait == Wait::Answered) feedAll(decoder, "\033[?62;22c");
    if (c.wait == Wait::GivenUp) decoder.giveUpAwaitedAnswer();
    feedAll(decoder, c.beforePause);
    EXPECT_FALSE(decoder.holdsForAnswer());
    decoder.timeout(KeyDecoder::escapeTimeoutMs);
    EXPECT_FALSE(decoder.awaitingMore());
    EXPECT_EQ(takeAll(decoder), c.keys);
    EXPECT_EQ(decoder.answerAwaited(), c.wait == Wait::Awaited);
    EXPECT_FALSE(decoder.hasTerminalAnswers() && c.wait == Wait::GivenUp) << "a cut answer is no answer";
  }
}

// The flags answer is no end of the wait: the device attributes' answer follows it.
TEST(AwaitedAnswer, OnlyTheDeviceAttributesEndTheWait) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.answerAwaited());
  decoder.awaitAnswer();
  feedAll(decoder, "a\033[?1u\033[?1;2$y");
  EXPECT_TRUE(decoder.answerAwaited());
  feedAll(decoder, "\033[?1;2c");
  EXPECT_FALSE(decoder.answerAwaited());
  decoder.awaitAnswer();
  EXPECT_TRUE(decoder.answerAwaited()) << "a second query, a second answer awaited";
  decoder.giveUpAwaitedAnswer();
  EXPECT_FALSE(decoder.answerAwaited());
}

// The number must be a Unicode character: 55296 is 0xD800, the first surrogate, and 1114112 is
// 0x110000, one past the last character. A sub-parameter makes the form no key, even in "5:1", a
// plain press. A control byte cuts the form, and what follows is read as typed: "\033[97;\r5u"
// gives Enter, 5 and u.
TEST(KeyboardProtocol, MalformedAndUnknownFormsAreConsumedWholeAndLeakNoByte) {
  const std::string endlessCode = "\033[" + std::string(100000, '9') + ";5ua";
  const std::string endlessAnswer = "\033[?" + std::string(100000, '1') + "ua";
  const std::string endlessAttributes = "\033[?" + std::string(100000, ';') + "ca";
  // clang-format off
  expectDecodes(fromAProtocolTerminal({
      {"a release, which only the report of event types sends", "\033[97;5:3ua", {{'a', 30}}},
      {"a repeat", "\033[97;5:2ua", {{'a', 30}}},
      {"a press spelt out", "\033[97;5:1ua", {{'a', 30}}},
      {"alternate keys", "\033[97:65;6ua", {{'a', 30}}},
      {"a functional key's release", "\033[1;1:3Aa", {{'a', 30}}},
      {"associated text", "\033[97;;97ua", {{'a', 30}}},
      {"no number", "\033[ua", {{'a', 30}}},
      {"number 0", "\033[0;5ua", {{'a', 30}}},
      {"a control code no key has", "\033[1;5ua", {{'a', 30}}},
      {"a surrogate", "\033[55296;5ua", {{'a', 30}}},
      {"beyond Unicode", "\033[1114112;3ua", {{'a', 30}}},
      {"F13", "\033[57376ua", {{'a', 30}}},
      {"Print Screen", "\033[57361;5ua", {{'a', 30}}},
      {"left Shift on its own", "\033[57441;2ua", {{'a', 30}}},
      {"a media key", "\033[57428ua", {{'a', 30}}},
      {"a key number endless", endlessCode, {{'a', 30}}},
      {"an answer endless", endlessAnswer, {{'a', 30}}},
      {"attributes endless", endlessAttributes, {{'a', 30}}},
      {"a control inside cuts it and is a key", "\033[97;\r5u", {{13, 28}, {'5', 6}, {'u', 22}}},
      {"ESC inside abandons it", "\033[97;5\033[27u", {{27, 1}}},
      {"ESC inside an answer abandons it", "\033[?1\033[27u", {{27, 1}}},
      {"beyond ASCII inside an answer cuts it", "\033[?1\xc3\xa9u", {{130, 0}, {'u', 22}}},
  }));
}

// The build already proves every state covers every byte once; what it does
// not prove is that the states form one machine: each is reached from the
// ground state, and none is a trap the decoder could not leave again.
TEST(KeyDecoderFraming, EveryStateIsReachedFromGroundAndLeadsBackToIt) {
  constexpr int states = key_decoding::framingStateCount;
  // The braces set each entry to false, so a step exists only where a rule adds it.
  std::array<std::array<bool, states>, states> step{};
  for (const key_decoding::FramingRule& rule : key_decoding::framingRules()) {
    step[static_cast<int>(rule.state)][static_cast<int>(rule.next)] = true;
  }
  // clang-format on
  // Transitive closure: reaches[a][b] when some bytes lead from a to b.
  auto reaches = step;
  // via has to be the outermost loop: each round adds the paths that pass through one more state
  // and builds on the rounds before. With from outermost, a path over several states could be
  // missed.
  for (int via = 0; via < states; ++via) {
    for (int from = 0; from < states; ++from) {
      for (int to = 0; to < states; ++to) {
        reaches[from][to] = reaches[from][to] || (reaches[from][via] && reaches[via][to]);
      }
    }
  }
  const int ground = static_cast<int>(key_decoding::Framing::Ground);
  for (int state = 0; state < states; ++state) {
    // The ground state needs no path to itself. For the others both directions are checked, since
    // a state that can be entered may still have no way back.
    if (state == ground) continue;
    EXPECT_TRUE(reaches[ground][state]) << "state " << state << " is never entered";
    EXPECT_TRUE(reaches[state][ground]) << "state " << state << " never returns to the ground state";
  }
}

using SpellingBytes = std::tuple<key_decoding::Introducer, int, int>;

SpellingBytes bytesOf(const key_decoding::KeySpelling& spelling) {
  return {spelling.introducer, spelling.number, spelling.final};
}

TEST(KeyDecoderKeyTable, NoSpellingIsListedTwice) {
  for (const auto& table : {key_decoding::keySpellings(), key_decoding::exactKeySpellings()}) {
    std::set<SpellingBytes> seen;
    for (const key_decoding::KeySpelling& spelling : table) {
      EXPECT_TRUE(seen.emplace(bytesOf(spelling)).second)
          << "number " << spelling.number << ", final " << static_cast<char>(spelling.final);
    }
  }
  std::set<std::pair<KeyTableVariant, SpellingBytes>> seen;
  for (const key_decoding::VariantSpelling& own : key_decoding::variantKeySpellings()) {
    EXPECT_TRUE(seen.emplace(own.variant, bytesOf(own.spelling)).second)
        << "final " << static_cast<char>(own.spelling.final);
  }
}

// A terminal's own reading is for bytes another terminal sends for another key.
TEST(KeyDecoderKeyTable, EveryVariantSpellingRereadsAnExactOne) {
  std::set<SpellingBytes> exact;
  for (const key_decoding::KeySpelling& spelling : key_decoding::exactKeySpellings()) {
    exact.insert(bytesOf(spelling));
  }
  for (const key_decoding::VariantSpelling& own : key_decoding::variantKeySpellings()) {
    EXPECT_TRUE(exact.contains(bytesOf(own.spelling))) << "final " << static_cast<char>(own.spelling.final);
    EXPECT_NE(own.variant, KeyTableVariant::Other);
  }
}

}  // namespace
}  // namespace vesk3
