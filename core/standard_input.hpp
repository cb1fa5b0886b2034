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
  // Waits for one byte.
  virtual Read readByte() = 0;
};

}  // namespace vesk3
