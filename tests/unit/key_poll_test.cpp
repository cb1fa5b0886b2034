/*
 * Polls for keys inside the script of a fake program and compares the bytes of successive polls
 * with what the fakes were given. At the console the keystrokes come out of the keyboard's queue;
 * with input.console false the bytes come from standard input and the queue stays as it was. The
 * waiting tests count sleeps and shown frames, which pins the order: the screen is shown first,
 * and a sleep follows only when nothing is pending. Each fake is set up before runScript, because
 * the script's body runs inside that call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/program.hpp"

namespace vesk3 {
namespace {

using namespace std::string_literals;

struct PollCase {
  const char* name;
  std::vector<Keystroke> waiting;
  // Its size is also the number of polls made, so a final "" demands one more poll after the last
  // key, and that poll must report nothing.
  std::vector<std::string> results;  // of successive polls
  bool enhanced = true;
};

// Found by gtest through the namespace of PollCase, so it must stay beside the type; failures then
// show the case's name.
void PrintTo(const PollCase& c, std::ostream* out) { *out << c.name; }

class KeyPollTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(KeyPollTest, ReportsWaitingKeystrokesOldestFirst) {
  const PollCase& c = GetParam();
  fakes::Program program;
  program.keyboard.enhanced = c.enhanced;
  program.keyboard.waiting.assign(c.waiting.begin(), c.waiting.end());
  std::vector<std::string> results;
  const ProgramResult result = program.runScript([&] {
    for (std::size_t i = 0; i < c.results.size(); ++i) results.emplace_back(program.keyPoll().bytes());
  });
  EXPECT_EQ(results, c.results);
  // Keys that report nothing must still leave the queue: {0, 28} gives "" and is gone, so the next
  // poll gives "a".
  EXPECT_TRUE(program.keyboard.waiting.empty());
  EXPECT_EQ(result.exitStatus, 0);
}

// An extended key reports two bytes, zero and its scan code: {0, 59} gives 0x00 0x3B. Such strings
// need the s suffix, since a plain literal would end at its leading zero. With enhanced true,
// {224, 72} gives 0x00 0x48; with it false the same keystroke gives the single byte 0xE0. The
// names become parts of test names, so they may hold only letters and digits and must differ.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPollTest,
    // clang-format off
    ::testing::Values(
        PollCase{"NothingWaiting", {}, {"", ""}},
        PollCase{"TwoWaiting", {{'a', 30}, {'B', 48}}, {"a", "B", ""}},
        PollCase{"UnreportedKeyIsConsumed", {{0, 28}, {'a', 30}}, {"", "a"}},
        PollCase{"CtrlUpAndKeypadCentreAreNotReported", {{0, 141}, {0, 76}, {0, 165}}, {"", "", ""}},
        PollCase{"BreakKeyIsSkippedWithinOnePoll", {{0, 0}, {'a', 30}}, {"a", ""}},
        PollCase{"BreakKeyAloneReportsNothing", {{0, 0}}, {""}},
        PollCase{"CtrlC", {{3, 46}}, {"\x03"}},
        PollCase{"ControlCharacters", {{13, 28}, {27, 1}, {8, 14}, {9, 15}}, {"\r", "\x1B", "\b", "\t"}},
        PollCase{"HighCharacters", {{128, 0}, {254, 0}, {255, 0}, {253, 0}}, {"\x80", "\xFE", "\xFF", "\xFD"}},
        PollCase{"ExtendedKeys",
                 {{0, 72}, {0, 59}, {0, 133}, {0, 15}, {0, 3}, {0, 140}, {0, 114}},
                 {"\0\x48"s, "\0\x3B"s, "\0\x85"s, "\0\x0F"s, "\0\x03"s, "\0\x8C"s, "\0\x72"s}},
        PollCase{"EnhancedCursorBlockIsTheKeypadKey", {{224, 72}, {240, 80}}, {"\0\x48"s, "\0\x50"s}},
        PollCase{"EnhancedPrefixWithAnUnlistedScanCodeIsConsumed", {{224, 141}, {'x', 45}}, {"", "x"}},
        PollCase{"PlainKeyboardReportsTheCharacter", {{224, 72}}, {"\xE0"}, false}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(KeyPollRedirected, ReadsStandardInputOneByteAtATimeAndNeverTheKeyboard) {
  fakes::Program program;
  program.input.console = false;
  // Two bytes, a zero and 'x': the escape ends before the x.
  program.input.bytes = "\0x"s;
  program.keyboard.waiting = {{'k', 37}};
  std::vector<std::string> results;
  const ProgramResult result = program.runScript([&] {
    // The third poll meets the end of input and leaves the script without returning, so only two
    // results are stored.
    for (int i = 0; i < 3; ++i) results.emplace_back(program.keyPoll().bytes());
    // clang-format on
    ADD_FAILURE() << "the end of input must end the program";
  });
  EXPECT_EQ(results, (std::vector<std::string>{"\0"s, "x"}));
  EXPECT_EQ(program.keyboard.waiting.size(), 1u);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(program.output.bytes.empty());
  EXPECT_TRUE(program.display.closed);
}

TEST(KeyPollRedirected, AFailedReadEndsTheProgramAndSaysSo) {
  fakes::Program program;
  program.input.console = false;
  program.input.failsAtEnd = true;
  const ProgramResult result = program.runScript([&] {
    program.keyPoll();
    ADD_FAILURE() << "a failed read must end the program";
  });
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.failure, "read standard input: Input/output error");
  EXPECT_TRUE(program.display.closed);
  // A failure must put the console back too, and exactly once.
  EXPECT_EQ(program.console.restores, 1);
}

TEST(KeyPollWait, SleepsOnlyWhileNothingIsDue) {
  fakes::Program program;
  program.runScript([&] {
    program.keyPoll.waitForKeyOrEvent();
    EXPECT_EQ(program.wait.waits, 1);
    program.timer.switchOn();
    program.timer.arm(1, [] {});
    // Eighteen ticks make the interval of 1 due.
    program.ticks.tick(18);
    program.keyPoll.waitForKeyOrEvent();  // an event is flagged: no sleep
    EXPECT_EQ(program.wait.waits, 1);
  });
}

// A keystroke read already, behind one the poll passed over, would end no
// sleep of the system's: the wait shows the screen and returns.
TEST(KeyPollWait, NeverSleepsWhileAKeystrokeWaits) {
  fakes::Program program;
  program.keyboard.waiting = {{0, 28}, {'a', 30}};
  program.runScript([&] {
    EXPECT_EQ(program.keyPoll().bytes(), "");
    program.keyPoll.waitForKeyOrEvent();
    EXPECT_EQ(program.wait.waits, 0);
    EXPECT_EQ(program.display.frames, 1);
    EXPECT_EQ(program.keyPoll().bytes(), "a");
  });
}

// The display may hold what it was shown until the program waits; every
// kind of wait must let it out first.
TEST(KeyPollWait, EveryWaitShowsTheScreenFirst) {
  fakes::Program program;
  std::vector<int> framesAtWait;
  // Taken during the sleep itself, because a count read afterwards could not tell whether the
  // frame came before or after it.
  program.wait.onWait = [&] { framesAtWait.push_back(program.display.frames); };
  program.runScript([&] {
    program.keyPoll.waitForKeyOrEvent();
    program.keyPoll.waitForKeyOrEvent();
  });
  EXPECT_EQ(framesAtWait, (std::vector<int>{1, 2}));
}

// A silent input is waited for in the one wait, with the screen shown
// before each sleep, so that a resize or a resume is repainted meanwhile.
TEST(KeyPollRedirected, ASilentInputIsWaitedForInTheOneWait) {
  fakes::Program program;
  program.input.console = false;
  program.input.bytes = "a";
  // Three looks find nothing and each leads to a sleep; the fourth finds the byte. That makes 3
  // waits but 4 frames, the last one shown before the read.
  program.input.silentLooks = 3;
  std::string result;
  program.runScript([&] { result = program.keyPoll().bytes(); });
  EXPECT_EQ(result, "a");
  EXPECT_EQ(program.input.reads, 1);
  EXPECT_EQ(program.wait.waits, 3);
  EXPECT_EQ(program.display.frames, 4);
}

TEST(KeyPollRedirected, TheScreenIsShownBeforeEachWaitingRead) {
  fakes::Program program;
  program.input.console = false;
  program.input.bytes = "ab";
  program.runScript([&] {
    program.keyPoll();
    program.keyPoll();
    // The input is ready at once here, yet each of the two polls still shows the screen.
    EXPECT_EQ(program.display.frames, 2);
  });
}

}  // namespace
}  // namespace vesk3
