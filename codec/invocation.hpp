#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vesk3 {

// What the command line asks for. Read before anything touches the
// terminal, so that a mistyped option leaves it alone.
enum class Request { RunTitle, ShowHelp, ShowVersion, Misuse };

struct Invocation {
  Request request = Request::RunTitle;
  std::string complaint;  // what was wrong, for Misuse
};

// The arguments after the program's name.
Invocation readArguments(std::span<const char* const> arguments);

// The text a request other than RunTitle writes, where, and the exit status.
struct Answer {
  std::string text;
  bool toStandardError = false;
  int exitStatus = 0;
};
Answer answerTo(const Invocation& invocation, std::string_view version);

// A terminal that cannot place its cursor (TERM=dumb, as in an editor's
// shell buffer) would show the escape sequences as text.
bool canPlaceCursor(const char* term);
inline constexpr std::string_view dumbTerminalComplaint =
    "the terminal (TERM=dumb) cannot place the cursor, which the title needs";

// Exit statuses a shell's user expects of a small program.
inline constexpr int exitStatusRefused = 1;
inline constexpr int exitStatusMisuse = 2;
// A broken invariant: the program's own fault (EX_SOFTWARE of sysexits.h).
inline constexpr int exitStatusBroken = 70;

}  // namespace vesk3
