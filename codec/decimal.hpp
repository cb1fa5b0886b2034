#pragma once

namespace vesk3 {

// Writes `value` (0 or more) in decimal at `at` and returns the end. No
// library call, so signal handlers may use it too.
inline char* writeDecimal(char* at, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// How many bytes writeDecimal writes for `value`.
inline int decimalDigits(int value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace vesk3
