#pragma once

#include "core/script_string.hpp"
#include "core/standard_input.hpp"
#include "events/event_check.hpp"
#include "events/keyboard.hpp"
#include "events/program_lifetime.hpp"

namespace vesk3 {

// The keyboard poll: the oldest waiting keystroke as one or two characters,
// or the empty string at once when there is none.
class KeyPoll {
 public:
  KeyPoll(Keyboard& keyboard, StandardInput& standardInput, EventCheck& events, ProgramLifetime& lifetime);

  ScriptString operator()();

  // Sleeps while no keystroke waits and no event is due; returns as soon as
  // either could be, so a poll after it is as prompt as a poll without pause.
  void waitForKeyOrEvent();

 private:
  ScriptString readRedirectedInput();

  Keyboard& keyboard_;
  StandardInput& standardInput_;
  EventCheck& events_;
  ProgramLifetime& lifetime_;
};

}  // namespace vesk3
