#pragma once

#include "events/key_poll.hpp"
#include "events/program_lifetime.hpp"
#include "events/timer_trap.hpp"
#include "screen/text_screen.hpp"
#include "title/art.hpp"
#include "title/script_variables.hpp"
#include "title/statements.hpp"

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
  // The routine numbers that locate a failing statement.
  enum Routine : std::uint16_t { Intro = 1, TickPhase = 2, Handler = 3 };

  void introScript();
  void printBannerRows(int first, int last);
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
  Statements intro_;
  Statements phase_;
  Statements handler_;
  ScriptVariables v_;
};

}  // namespace vesk3
