#pragma once

#include <cstdint>
#include <string>

#include "core/standard_input.hpp"
#include "core/standard_output.hpp"
#include "events/activity_wait.hpp"
#include "events/console_mode.hpp"
#include "events/keyboard.hpp"
#include "events/outside_requests.hpp"
#include "events/timer_trap.hpp"
#include "screen/text_screen.hpp"

namespace vesk3 {

// The program's script: its variables start afresh, then it runs.
class Script {
 public:
  virtual ~Script() = default;
  virtual void resetVariables() = 0;
  virtual void run() = 0;
};

// Where a statement stands in the script, as the error report names it.
struct StatementLocation {
  std::uint16_t routine = 0;
  std::uint16_t statement = 0;
};

struct ProgramResult {
  int exitStatus = 0;
  // Empty unless the system refused a read or write; what failed, for standard error.
  std::string failure;
};

struct ProgramServices {
  TextScreen& screen;
  TimerTrap& timer;
  Keyboard& keyboard;
  ActivityWait& wait;
  StandardInput& standardInput;
  StandardOutput& standardOutput;
  ConsoleMode& console;
  OutsideRequests& requests;
};

// The program's start and its one way out. endProgram and raiseError do not
// return: they unwind to run(), which is the only place that catches the end.
class ProgramLifetime {
 public:
  explicit ProgramLifetime(const ProgramServices& services);

  ProgramResult run(Script& script);

  [[noreturn]] void endProgram();
  [[noreturn]] void raiseError(std::uint16_t number, StatementLocation where);
  // A read or write the system refused: end as endProgram does, then fail.
  [[noreturn]] void endAfterFailure(const std::string& what);

  // Every wait of the program goes through these, so that the screen is
  // shown before it: a wait for a byte of redirected input, and the sleep
  // until a key, a wake-up or an event, which never begins while a
  // keystroke waits.
  void aboutToWait() { services_.screen.aboutToWait(); }
  void waitForActivity();
  // A stop asked for from outside is served here, and an end asked for
  // ends the program as endProgram does; both wait while the program ends.
  void actOnOutsideRequests();

  bool inputIsConsole() const { return inputIsConsole_; }
  bool outputIsConsole() const { return outputIsConsole_; }
  bool enhancedKeyboard() const { return enhancedKeyboard_; }

 private:
  struct End {};  // what endProgram throws; caught only by run()

  void start();
  template <class Step>
  void carryOnAfterFailure(Step step);
  void promptForKey();
  void waitForKeystroke();

  ProgramServices services_;
  bool enhancedKeyboard_ = false;
  bool inputIsConsole_ = false;
  bool outputIsConsole_ = false;
  std::uint16_t errorCode_ = 0;
  bool ending_ = false;
  ProgramResult result_;
};

}  // namespace vesk3
