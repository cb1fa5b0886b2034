#pragma once

#include <cstdint>

namespace vesk3 {

// The numbered run-time errors an operation can raise; their messages live
// with the error report in events/.
enum class ErrorNumber : std::uint16_t {
  IllegalFunctionCall = 5,
  OutOfStringSpace = 14,
};

// Thrown by an operation that meets an argument outside its range; the
// statement that called it turns it into the program's error report.
struct RunTimeError {
  std::uint16_t number;
};

[[noreturn]] inline void raise(ErrorNumber number) {
  throw RunTimeError{static_cast<std::uint16_t>(number)};
}

}  // namespace vesk3
