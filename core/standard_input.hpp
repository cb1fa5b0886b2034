#pragma once

#include <cstdint>
#include <string>

namespace vesk3 {

// Standard input as the program reads it: one byte at a time, waiting.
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
  // Looks without waiting: true when a read would not wait (a byte, the end
  // of input or a failure is there). An input that cannot be looked at says
  // true, and its read then waits.
  virtual bool byteWaiting() { return true; }
  // One byte, waiting for it if none is there.
  virtual Read readByte() = 0;
};

}  // namespace vesk3
