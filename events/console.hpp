#pragma once

#include <cstdint>
#include <string>

namespace vesk3 {

class StandardInput {
 public:
  enum class Status { Byte, EndOfInput, Failed };
  struct Read {
    Status status;
    std::uint8_t byte = 0;
    std::string failure = {};  // what went wrong, for Failed
  };

  virtual ~StandardInput() = default;
  // True only when standard input is the console keyboard itself.
  virtual bool isConsole() const = 0;
  // Waits for one byte.
  virtual Read readByte() = 0;
};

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
