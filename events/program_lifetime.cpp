/*
 * Runs a script between taking the console over and giving it back, and brings a normal end, a
 * run-time error and a platform failure to the same shutdown. Errors and failures first record a
 * code or a result; endProgram then shuts down and throws End, which unwinds to run. The ending_
 * flag keeps the shutdown from being done twice, and result_ keeps the first failure for the
 * caller.
 */
#include "events/program_lifetime.hpp"

#include <cstdio>
#include <string_view>

#include "core/platform_failure.hpp"
#include "core/run_time_error.hpp"

namespace vesk3 {
namespace {

constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view moduleName = "VESK3";
constexpr std::size_t moduleNameWidth = 8;
constexpr std::string_view prompt = "Hit any key to return to system";

std::string reportText(std::uint16_t number, StatementLocation where) {
  std::string module{moduleName};
  module.resize(moduleNameWidth, ' ');
  // Four hex digits, a colon, four more and the closing null fill the ten bytes exactly; routine
  // 1, statement 26 gives 0001:001A.
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", where.routine, where.statement);
  std::string text{lineEnd};
  text += errorMessage(number);
  text += " in module ";
  text += module;
  text += " at address ";
  text += address;
  text += lineEnd;
  return text;
}

}  // namespace

ProgramLifetime::ProgramLifetime(const ProgramServices& services) : services_(services) {}

ProgramResult ProgramLifetime::run(Script& script) {
  // Two levels are needed: endAfterFailure throws End from inside the inner handler, where only an
  // enclosing try can catch it.
  try {
    try {
      start();
      script.resetVariables();
      script.run();
      endProgram();
    } catch (const PlatformFailure& failure) {
      endAfterFailure(failure.what());
    }
  } catch (const End&) {
  }
  return result_;
}

void ProgramLifetime::start() {
  enhancedKeyboard_ = services_.keyboard.isEnhanced();
  services_.screen.open();
  inputIsConsole_ = services_.standardInput.isConsole();
  outputIsConsole_ = services_.standardOutput.isConsole();
  services_.console.switchBreakCheckingOff();
  errorCode_ = 0;
}

void ProgramLifetime::endProgram() {
  if (ending_) throw End{};
  ending_ = true;
  // First, so that no handler run can begin while the program ends.
  services_.timer.shutdown();
  if (errorCode_ != 0 && inputIsConsole_ && outputIsConsole_) {
    carryOnAfterFailure([&] { promptForKey(); });
  }
  // A PlatformFailure here is recorded, not passed on, so break checking is still restored.
  carryOnAfterFailure([&] { services_.screen.close(); });
  services_.console.restoreBreakChecking();
  throw End{};
}

void ProgramLifetime::endAfterFailure(const std::string& what) {
  // The first failure is the one worth reporting.
  if (result_.failure.empty()) result_ = {1, what};
  endProgram();
}

template <class Step>
void ProgramLifetime::carryOnAfterFailure(Step step) {
  try {
    step();
  } catch (const PlatformFailure& failure) {
    if (result_.failure.empty()) result_ = {1, failure.what()};
  }
}

void ProgramLifetime::raiseError(std::uint16_t number, StatementLocation where) {
  // Set before the report is written, so that endProgram knows of the error even when the write
  // fails. The exit status stays 0 unless a platform failure occurs.
  errorCode_ = number;
  try {
    if (outputIsConsole_) services_.screen.beginConsoleText();
    services_.standardOutput.write(reportText(number, where));
  } catch (const PlatformFailure& failure) {
    endAfterFailure(failure.what());
  }
  endProgram();
}

void ProgramLifetime::promptForKey() {
  services_.standardOutput.write(std::string{lineEnd} + std::string{prompt});
  services_.console.pauseBriefly();
  // Keys typed before the pause is over are dropped, so that only a later one answers the prompt.
  Keyboard& keyboard = services_.keyboard;
  while (keyboard.keystrokeWaiting()) keyboard.takeKeystroke();
  waitForKeystroke();
  services_.standardOutput.write(lineEnd);
}

// An end asked for while the prompt waits ends the wait: the end is under way.
void ProgramLifetime::waitForKeystroke() {
  Keyboard& keyboard = services_.keyboard;
  while (!keyboard.keystrokeWaiting()) {
    if (services_.requests.endRequested()) return;
    waitForActivity();
  }
  keyboard.takeKeystroke();
}

void ProgramLifetime::actOnOutsideRequests() {
  // Once the end has begun a stop is not served here, and the prompt's own loop looks for an end
  // request.
  if (ending_) return;
  services_.requests.stopIfRequested();
  if (services_.requests.endRequested()) endProgram();
}

// A keystroke the keyboard has read already would end no sleep of the
// system's, so none begins while one waits; redirected input leaves the
// keyboard unread.
void ProgramLifetime::waitForActivity() {
  aboutToWait();
  if (inputIsConsole_ && services_.keyboard.keystrokeWaiting()) return;
  services_.wait.waitForActivity();
}

}  // namespace vesk3
