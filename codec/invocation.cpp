/*
 * Turns the arguments into one Request, and that request into a text, a choice of output stream
 * and an exit status. readArguments yields the Invocation that answerTo takes, complaint included.
 * Nothing is written here: the caller gets plain values to act on.
 */
#include "codec/invocation.hpp"

#include <algorithm>
#include <array>

namespace vesk3 {
namespace {

constexpr std::string_view usageLine = "usage: vesk3 [-h | --help | --version]\n";

constexpr std::string_view helpBody =
    "Shows an animated title screen on the terminal. It ends at the first key,\n"
    "or by itself 25.7 seconds after the colour sweep.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

struct Option {
  std::string_view spelling;
  Request request;
};

constexpr std::array options = {
    Option{"-h", Request::ShowHelp},
    Option{"--help", Request::ShowHelp},
    Option{"--version", Request::ShowVersion},
};

constexpr std::string_view endOfOptions = "--";

// What is wrong with an argument, said before the argument itself.
constexpr std::string_view unknownOption = "unknown option";
constexpr std::string_view unexpectedArgument = "unexpected argument";

Invocation misuse(std::string_view what, std::string_view argument) {
  return {Request::Misuse, std::string(what) + " '" + std::string(argument) + "'"};
}

// A lone "-" and an empty argument are too short to be options, so both end up as unexpected
// arguments.
bool looksLikeOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

}  // namespace

// Every argument is checked before any is obeyed, so that `--help --bogus`
// is a mistake, not a help; help wins over the version, as is usual.
Invocation readArguments(std::span<const char* const> arguments) {
  Invocation invocation;
  bool optionsEnded = false;
  for (const char* raw : arguments) {
    const std::string_view argument{raw};
    // Only the first "--" is skipped; after it even "-h" is an unexpected argument, and so is a
    // second "--".
    if (!optionsEnded && argument == endOfOptions) {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !looksLikeOption(argument)) return misuse(unexpectedArgument, argument);
    const auto option = std::find_if(options.begin(), options.end(),
                                     [argument](const Option& known) { return known.spelling == argument; });
    if (option == options.end()) return misuse(unknownOption, argument);
    // ShowHelp sticks once set: "--version --help" moves from version to help, and "--help
    // --version" stays at help.
    if (invocation.request != Request::ShowHelp) invocation.request = option->request;
  }
  return invocation;
}

Answer answerTo(const Invocation& invocation, std::string_view version) {
  switch (invocation.request) {
    case Request::ShowHelp:
      return {std::string(usageLine) + std::string(helpBody), false, 0};
    case Request::ShowVersion:
      return {"vesk3 " + std::string(version) + "\n", false, 0};
    case Request::Misuse:
      return {"vesk3: " + invocation.complaint + "\n" + std::string(usageLine), true, exitStatusMisuse};
    // The title has no answer to print, so this falls through to an empty text with status 0.
    case Request::RunTitle:
      break;
  }
  return {};
}

// The null test must come first, since a string_view cannot be built from a null pointer; an unset
// TERM counts as able.
bool canPlaceCursor(const char* term) { return term == nullptr || std::string_view{term} != "dumb"; }

}  // namespace vesk3
