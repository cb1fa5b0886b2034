/*
 * Checks the two steps from a command line to what the program says about it: the arguments become
 * a request with a complaint where there is one, and the request becomes text, an output stream
 * and an exit status. The middle tests run both steps in that order, with a fixed version string.
 * The last test stands apart and asks which values of TERM rule out placing the cursor.
 */
#include "codec/invocation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk3 {
namespace {

// The vector lets a test write its arguments as a braced list, as in read({"--help"}).
Invocation read(const std::vector<const char*>& arguments) { return readArguments(arguments); }

TEST(Invocation, ArgumentsToRequests) {
  struct Case {
    std::vector<const char*> arguments;
    Request request;
    std::string complaint;
  };
  // Misuse outranks help and help outranks version, whatever their order. A lone "--" is accepted
  // and ends the options, so "--help" after it is an unexpected argument; "-hv" is one unknown
  // option, not two short ones.
  const Case cases[] = {
      {{}, Request::RunTitle, ""},
      {{"--"}, Request::RunTitle, ""},
      {{"--help"}, Request::ShowHelp, ""},
      {{"-h"}, Request::ShowHelp, ""},
      {{"--version"}, Request::ShowVersion, ""},
      {{"--version", "--help"}, Request::ShowHelp, ""},
      {{"--help", "--version"}, Request::ShowHelp, ""},
      {{"--colour"}, Request::Misuse, "unknown option '--colour'"},
      {{"-x"}, Request::Misuse, "unknown option '-x'"},
      {{"-hv"}, Request::Misuse, "unknown option '-hv'"},
      {{"--help", "--bogus"}, Request::Misuse, "unknown option '--bogus'"},
      {{"title.txt"}, Request::Misuse, "unexpected argument 'title.txt'"},
      {{"-"}, Request::Misuse, "unexpected argument '-'"},
      {{""}, Request::Misuse, "unexpected argument ''"},
      {{"--", "--help"}, Request::Misuse, "unexpected argument '--help'"},
  };
  for (const Case& c : cases) {
    const Invocation invocation = read(c.arguments);
    std::string line;
    for (const char* argument : c.arguments) line += std::string(argument) + " ";
    EXPECT_EQ(invocation.request, c.request) << line;
    EXPECT_EQ(invocation.complaint, c.complaint) << line;
  }
}

TEST(Invocation, HelpGoesToStandardOutputAndNamesEveryOption) {
  const Answer answer = answerTo(read({"--help"}), "1.2.3");
  EXPECT_FALSE(answer.toStandardError);
  EXPECT_EQ(answer.exitStatus, 0);
  EXPECT_TRUE(answer.text.starts_with("usage: vesk3 "));
  for (const char* option : {"-h", "--help", "--version"}) {
    EXPECT_NE(answer.text.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(answer.text.back(), '\n');
}

TEST(Invocation, VersionIsTheNameAndTheBuildsVersion) {
  const Answer answer = answerTo(read({"--version"}), "1.2.3");
  EXPECT_EQ(answer.text, "vesk3 1.2.3\n");
  EXPECT_FALSE(answer.toStandardError);
  EXPECT_EQ(answer.exitStatus, 0);
}

TEST(Invocation, MisuseIsOneLineAndTheUsageOnStandardError) {
  const Answer answer = answerTo(read({"--colour"}), "1.2.3");
  EXPECT_TRUE(answer.toStandardError);
  EXPECT_EQ(answer.exitStatus, 2);
  EXPECT_EQ(answer.text, "vesk3: unknown option '--colour'\nusage: vesk3 [-h | --help | --version]\n");
}

TEST(Invocation, OnlyADumbTerminalCannotPlaceTheCursor) {
  EXPECT_FALSE(canPlaceCursor("dumb"));
  // Only the exact word counts: "dumber" and the empty string both pass.
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux", "vt100", "", "dumber"}) {
    EXPECT_TRUE(canPlaceCursor(term)) << term;
  }
  EXPECT_TRUE(canPlaceCursor(nullptr)) << "no TERM at all says nothing against the terminal";
}

}  // namespace
}  // namespace vesk3
