#pragma once

namespace vesk3 {

// The short pause before the prompt's wait for a key.
inline constexpr long pauseBeforePromptMs = 250;

// The console's break checking: while it is off no key interrupts the
// program, and Ctrl-C arrives as a character.
class ConsoleMode {
 public:
  virtual ~ConsoleMode() = default;
  // Remembers the setting found, then switches break checking off.
  virtual void switchBreakCheckingOff() = 0;
  // Puts back the setting remembered; does nothing if none was.
  virtual void restoreBreakChecking() = 0;
  // The short pause before the prompt's wait for a key.
  virtual void pauseBriefly() = 0;
};

}  // namespace vesk3
