#pragma once

#include <string_view>

namespace vesk3 {

// The progressive keyboard protocol: a terminal that speaks it answers its flags query with
// CSI ? flags u. The primary device attributes query goes after it, as every terminal answers
// that one: its answer alone says the protocol is not spoken, and nothing need wait longer.
// Answered in order, it also marks where everything sent before it has taken effect.
inline constexpr std::string_view keyboardProtocolQuery = "\x1b[?u";
inline constexpr std::string_view primaryDeviceAttributesQuery = "\x1b[c";
// Pushes "disambiguate escape codes" onto the terminal's stack of keyboard flags, so that Esc,
// and Alt and Ctrl with a key, come as sequences no other key shares; the pop restores the
// flags that were in force before.
inline constexpr std::string_view disambiguatedKeysPushed = "\x1b[>1u";
inline constexpr std::string_view keyboardFlagsPopped = "\x1b[<u";

// Whether the terminal's keyboard flags carry the program's push, through
// the stops of a run: pushed once the terminal has said it speaks the
// protocol, popped whenever the terminal is handed back, pushed again when
// it is taken over after a stop. Each call gives what to send, if anything.
class KeyboardFlagsPush {
 public:
  std::string_view pushOnceSpoken() { return change(State::NotPushed, State::Pushed, disambiguatedKeysPushed); }
  std::string_view popAtHandBack() { return change(State::Pushed, State::Popped, keyboardFlagsPopped); }
  std::string_view pushAgainAtTakeOver() { return change(State::Popped, State::Pushed, disambiguatedKeysPushed); }

 private:
  enum class State { NotPushed, Pushed, Popped };

  std::string_view change(State from, State to, std::string_view bytes) {
    if (state_ != from) return {};
    state_ = to;
    return bytes;
  }

  State state_ = State::NotPushed;
};

}  // namespace vesk3
