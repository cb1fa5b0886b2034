#pragma once

// The whole core wired to fakes, as the program entry wires it to the platform.

#include <functional>

#include "events/key_poll.hpp"
#include "events/program_lifetime.hpp"
#include "events/timer_trap.hpp"
#include "fakes/fakes.hpp"
#include "screen/text_screen.hpp"

namespace vesk3::fakes {

// A script given as a function, for driving the services directly.
class ScriptOf : public Script {
 public:
  explicit ScriptOf(std::function<void()> body) : body_(std::move(body)) {}
  void resetVariables() override { ++resets; }
  void run() override { body_(); }
  int resets = 0;

 private:
  std::function<void()> body_;
};

struct Program {
  Program() { events.watch(lifetime); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  RecordingDisplay display;
  RecordingOutput output;
  ScriptedInput input;
  ScriptedKeyboard keyboard;
  CountingWait wait;
  RecordingConsole console;
  ManualTicks ticks;
  EventCheck events;
  TimerTrap timer{events, ticks};
  TextScreen screen{display, output};
  ScriptedRequests requests;
  ProgramLifetime lifetime{{screen, timer, keyboard, wait, input, output, console, requests}};
  KeyPoll keyPoll{keyboard, input, events, lifetime};

  ProgramResult runScript(std::function<void()> body) {
    ScriptOf script{std::move(body)};
    return lifetime.run(script);
  }
};

}  // namespace vesk3::fakes
