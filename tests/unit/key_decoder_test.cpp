#include <gtest/gtest.h>

#include <array>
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

Keys extended(int scanCode) { return {{0, scanCode}}; }

struct Case {
  const char* name;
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
Keys decodeAllAtOnce(const std::string& bytes, std::uint8_t eraseCharacter) {
  KeyDecoder decoder(eraseCharacter);
  feedAll(decoder, bytes);
  decoder.timeout(KeyDecoder::escapeTimeoutMs);
  return takeAll(decoder);
}

// One byte a read, keystrokes taken as they come, each byte a little
// sooner than the timeout after the one before.
Keys decodeByteByByte(const std::string& bytes, std::uint8_t eraseCharacter) {
  KeyDecoder decoder(eraseCharacter);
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

void expectDecodes(const std::vector<Case>& cases, std::uint8_t eraseCharacter = 0x7F) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeAllAtOnce(c.bytes, eraseCharacter), c.expected) << "all at once";
    EXPECT_EQ(decodeByteByByte(c.bytes, eraseCharacter), c.expected) << "byte by byte";
  }
}

TEST(KeyDecoder, CursorAndEditingKeysInEverySpelling) {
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
      {"keypad centre Linux CSI G", "\033[G", extended(76)},
  });
}

TEST(KeyDecoder, FunctionKeysInEverySpelling) {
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
      {"F2 kitty", "\033[Q", extended(60)},
      {"F4 kitty", "\033[S", extended(62)},
      {"F5", "\033[15~", extended(63)},
      {"F6", "\033[17~", extended(64)},
      {"F7", "\033[18~", extended(65)},
      {"F8", "\033[19~", extended(66)},
      {"F9", "\033[20~", extended(67)},
      {"F10", "\033[21~", extended(68)},
      {"F11", "\033[23~", extended(133)},
      {"F12", "\033[24~", extended(134)},
  });
}

TEST(KeyDecoder, ModifierParameterOfXtermVteKittyAndTmux) {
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
}

TEST(KeyDecoder, CombinationsWithoutAPcCodeTakeAltThenCtrlThenShift) {
  expectDecodes({
      {"Ctrl-Shift-F1", "\033[1;6P", extended(94)},
      {"Alt-Shift-F1", "\033[1;4P", extended(104)},
      {"Ctrl-Alt-F1", "\033[1;7P", extended(104)},
      {"Ctrl-Alt-Shift-Up", "\033[1;8A", extended(152)},
      {"Ctrl-Shift-Left", "\033[1;6D", extended(115)},
  });
}

TEST(KeyDecoder, RxvtSpellsModifiersInTheFinalByte) {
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
}

TEST(KeyDecoder, AltWithACharacterKey) {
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
}

TEST(KeyDecoder, EscapeBeforeAWholeSequenceIsAlt) {
  expectDecodes({
      {"Alt-Up", "\033\033[A", extended(152)},
      {"Alt-Left SS3", "\033\033OD", extended(155)},
      {"Alt-F1", "\033\033OP", extended(104)},
      {"Alt-F1 Linux", "\033\033[[A", extended(104)},
      {"Alt-Del", "\033\033[3~", extended(163)},
      {"Alt-Shift-Tab", "\033\033[Z", extended(165)},
      {"Alt and Ctrl-Home", "\033\033[1;5H", extended(151)},
  });
}

TEST(KeyDecoder, PlainBytes) {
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
}

TEST(KeyDecoder, BackspaceIsTheTerminalsEraseCharacter) {
  expectDecodes({{"Backspace", "\x08", {{8, 14}}},
                 {"Ctrl-Backspace", "\x7f", {{127, 14}}},
                 {"Alt-Backspace", "\033\x08", extended(14)}},
                0x08);
}

TEST(KeyDecoder, Utf8CharactersGiveTheirCodePage437Code) {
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
}

// A byte that is no part of UTF-8 is read as Latin-1; a character cut off
// after its first byte is that byte, a longer one '?'.
TEST(KeyDecoder, BrokenUtf8IsAKeystrokeOfItsOwn) {
  const auto key = [](int code) { return std::pair<int, int>{code, 0}; };
  const std::pair<int, int> q = key('?');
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
}

TEST(KeyDecoder, UnknownAndBrokenSequencesYieldNothingAndLeakNoByte) {
  const std::string endless = "\033[" + std::string(100000, '9') + "~a";
  const std::string manyParameters = "\033[" + std::string(100000, ';') + "Aa";
  expectDecodes({
      {"unknown number", "\033[99~a", {{'a', 30}}},
      {"unknown final", "\033[1;5ya", {{'a', 30}}},
      {"unknown SS3 final", "\033OXa", {{'a', 30}}},
      {"unknown Linux function", "\033[[Za", {{'a', 30}}},
      {"too many parameters", "\033[1;5;3Aa", {{'a', 30}}},
      {"modifier out of range", "\033[1;17Aa", {{'a', 30}}},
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
      {"focus in and out, left on by another program", "\033[I\033[Oa", {{'a', 30}}},
      {"bracketed paste's start, left on by another program", "\033[200~a", {{'a', 30}}},
      {"endless parameter", endless, {{'a', 30}}},
      {"endless parameter list", manyParameters, {{'a', 30}}},
  });
}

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
  for (const char* start : {"\033[1;5", "\033O2", "\033[[", "\033[?", "\033\033[1"}) {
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
  });
}

TEST(KeyDecoder, KeypadInApplicationMode) {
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
}

// What a terminal sends unasked, left over from another program.
TEST(KeyDecoder, StringsFromTheTerminalAreIgnoredWhole) {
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
}

// A string that stops without ST or BEL was typed: Alt with its first key,
// and the keys after it.
TEST(KeyDecoder, AStringThatStopsShortWasAltAndTheKeysTyped) {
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
}

// However long, a string is read to its end; cut short, one longer than
// anyone types is dropped whole, not replayed as keys.
TEST(KeyDecoder, AStringLongerThanAnyoneTypesIsReadWhole) {
  const std::string body = std::string(KeyDecoder::longestString * 3, 'x') + "\r\x01\xc3\xa9";
  expectDecodes({
      {"OSC ended by ST", "\033]" + body + "\033\\ab", {{'a', 30}, {'b', 48}}},
      {"DCS ended by BEL", "\033P" + body + "\aab", {{'a', 30}, {'b', 48}}},
      {"APC cut short", "\033_" + body, {}},
      {"just past what is kept, cut short", "\033]" + std::string(KeyDecoder::longestString + 1, 'x'), {}},
      {"cut short by a key's ESC", "\033]" + body + "\033[A", extended(72)},
  });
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
  EXPECT_EQ(decoder.bytesIgnored(), 2u + KeyDecoder::longestString * 2);
}

// Every byte fed is in one keystroke, one ignored sequence, or the pending one.
TEST(KeyDecoder, AccountsForEveryByte) {
  KeyDecoder decoder;
  feedAll(decoder, "a\033[A\033[99~\033]11;x\a\xe9" "b\033[1;");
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
  feedAll(decoder, "\xe9\033");
  ASSERT_TRUE(decoder.hasKeystroke());
  EXPECT_EQ(decoder.nextKeystrokeBytes(), (ByteSpan{0, 1}));
  decoder.takeKeystroke();
  EXPECT_EQ(decoder.pendingBytes(), (ByteSpan{1, 1}));
  EXPECT_TRUE(decoder.awaitingMore());
}

// The build already proves every state covers every byte once; what it does
// not prove is that the states form one machine: each is reached from the
// ground state, and none is a trap the decoder could not leave again.
TEST(KeyDecoderFraming, EveryStateIsReachedFromGroundAndLeadsBackToIt) {
  constexpr int states = key_decoding::framingStateCount;
  std::array<std::array<bool, states>, states> step{};
  for (const key_decoding::FramingRule& rule : key_decoding::framingRules()) {
    step[static_cast<int>(rule.state)][static_cast<int>(rule.next)] = true;
  }
  // Transitive closure: reaches[a][b] when some bytes lead from a to b.
  auto reaches = step;
  for (int via = 0; via < states; ++via) {
    for (int from = 0; from < states; ++from) {
      for (int to = 0; to < states; ++to) {
        reaches[from][to] = reaches[from][to] || (reaches[from][via] && reaches[via][to]);
      }
    }
  }
  const int ground = static_cast<int>(key_decoding::Framing::Ground);
  for (int state = 0; state < states; ++state) {
    if (state == ground) continue;
    EXPECT_TRUE(reaches[ground][state]) << "state " << state << " is never entered";
    EXPECT_TRUE(reaches[state][ground]) << "state " << state << " never returns to the ground state";
  }
}

TEST(KeyDecoderKeyTable, NoSpellingIsListedTwice) {
  for (const auto& table : {key_decoding::keySpellings(), key_decoding::exactKeySpellings()}) {
    std::set<std::tuple<key_decoding::Introducer, int, int>> seen;
    for (const key_decoding::KeySpelling& spelling : table) {
      EXPECT_TRUE(seen.emplace(spelling.introducer, spelling.number, spelling.final).second)
          << "number " << spelling.number << ", final " << static_cast<char>(spelling.final);
    }
  }
}

}  // namespace
}  // namespace vesk3
