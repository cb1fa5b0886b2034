#pragma once

#include "events/key_poll.hpp"
#include "events/program_lifetime.hpp"
#include "events/timer_trap.hpp"
#include "screen/text_screen.hpp"
#include "title/art.hpp"
#include "title/routine.hpp"
#include "title/script_variables.hpp"

namespace vesk3 {

struct TitleServices {
  TextScreen& screen;
  EventCheck& events;
  TimerTrap& timer;
  KeyPoll& keyPoll;
  ProgramLifetime& lifetime;
};

// The program's script: the intro with its credit sweep, then the tick
// phase, which animates the title once a second until a key or the 26th tick.
class TitleSequence : public Script {
 public:
  explicit TitleSequence(const TitleServices& services);

  void resetVariables() override { v_ = {}; }
  void run() override;

  const ScriptVariables& variables() const { return v_; }

 private:
  // The routines' numbers, the first half of a failing statement's address.
  static constexpr std::uint16_t introScriptNumber = 1;
  static constexpr std::uint16_t tickPhaseNumber = 2;
  static constexpr std::uint16_t tickHandlerNumber = 3;

  // Out of line: the exception that ends the program unwinds through run(),
  // whose handler table is searched entry by entry, and the intro's
  // statements inlined there would make that search long at every end.
  [[gnu::noinline]] void introScript();
  void creditSweep();
  void sweepPass();
  void tickPhase();
  void keyWaitLoop();
  void tickHandler();

  TextScreen& screen_;
  TimerTrap& timer_;
  KeyPoll& keyPoll_;
  ProgramLifetime& lifetime_;
  const TitleArt& art_;
  Routine introScriptRoutine_;
  Routine tickPhaseRoutine_;  // the main flow after the sweep, its key wait loop included
  Routine tickHandlerRoutine_;
  ScriptVariables v_;
};

}  // namespace vesk3
