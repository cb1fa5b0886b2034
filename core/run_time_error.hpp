#pragma once

#include <cstdint>
#include <string_view>

namespace vesk3 {

// The numbered run-time errors an operation can raise.
enum class ErrorNumber : std::uint16_t {
  IllegalFunctionCall = 5,
  OutOfStringSpace = 14,
};

// What the error report says for each error.
struct ErrorMessage {
  ErrorNumber error;
  std::string_view text;
};

inline constexpr ErrorMessage errorMessages[] = {
    {ErrorNumber::IllegalFunctionCall, "Illegal function call"},
    {ErrorNumber::OutOfStringSpace, "Out of string space"},
};

// What the report says for a number the table does not hold.
inline constexpr std::string_view unprintableError = "Unprintable error";

constexpr std::string_view errorMessage(std::uint16_t number) {
  for (const ErrorMessage& message : errorMessages) {
    if (static_cast<std::uint16_t>(message.error) == number) return message.text;
  }
  return unprintableError;
}

// Thrown by an operation that meets an argument outside its range; the
// statement that called it turns it into the program's error report.
struct RunTimeError {
  std::uint16_t number;
};

[[noreturn]] inline void raiseRunTimeError(ErrorNumber number) {
  throw RunTimeError{static_cast<std::uint16_t>(number)};
}

}  // namespace vesk3
