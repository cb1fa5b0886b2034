#pragma once

#include <cmath>
#include <cstdint>

#include "core/run_time_error.hpp"

namespace vesk3 {

// The script's numeric variables are single precision.
using Single = float;

inline Single nearestTiesToEven(Single value) {
  // From 2^23 up every float is whole; below it, adding 2^23 drops the
  // fraction in the processor's own ties-to-even rounding, with no call into
  // the maths library (which would otherwise be loaded for this alone).
  constexpr Single wholeFrom = 8388608.0f;
  const Single magnitude = std::fabs(value);
  if (!(magnitude < wholeFrom)) return value;
  return std::copysign((magnitude + wholeFrom) - wholeFrom, value);
}

// Where a number serves as a colour, a row or a column it is rounded to the
// nearest integer, ties to even. A value no 16-bit integer can hold is no
// valid argument for any operation, so it is refused the way they refuse one.
inline std::int16_t toInteger(Single value) {
  const Single rounded = nearestTiesToEven(value);
  if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace vesk3
