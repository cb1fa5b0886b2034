#pragma once

#include <cmath>
#include <cstdint>

#include "core/run_time_error.hpp"

namespace vesk3 {

// The script's numeric variables are single precision.
using Single = float;

// Where a number serves as a colour, a row or a column it is rounded to the
// nearest integer, ties to even. A value no 16-bit integer can hold is no
// valid argument for any operation, so it is refused the way they refuse one.
inline std::int16_t toInteger(Single value) {
  Single rounded = std::round(value);
  if (std::fabs(value - std::trunc(value)) == 0.5f) rounded = 2 * std::round(value / 2);
  if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace vesk3
