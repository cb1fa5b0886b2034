/*
 * Finds the report text for a run-time error number by searching a small table in order, with a
 * fixed text for numbers it does not hold.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk3 {

struct ErrorMessage {
  std::uint16_t number;
  std::string_view text;
};

inline constexpr ErrorMessage errorMessages[] = {
    {5, "Illegal function call"},
    {14, "Out of string space"},
};

inline constexpr std::string_view unprintableError = "Unprintable error";

constexpr std::string_view errorMessage(std::uint16_t number) {
  for (const ErrorMessage& message : errorMessages) {
    if (message.number == number) return message.text;
  }
  return unprintableError;
}

}  // namespace vesk3
