/*
 * Checks lengths and 1-based positions before a string is built or viewed, raising a numbered
 * error otherwise.
 */
#include "core/script_string.hpp"

#include <algorithm>

#include "core/run_time_error.hpp"

namespace vesk3 {

ScriptString::ScriptString(std::string_view bytes) {
  if (bytes.size() > maxLength) raiseRunTimeError(ErrorNumber::OutOfStringSpace);
  text_.assign(bytes);
}

std::string_view substringViewFrom(const ScriptString& text, std::int16_t start, std::int16_t count) {
  if (count < 0 || start < 1) raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  const auto from = static_cast<std::size_t>(start);
  if (from > text.length() || count == 0) return {};
  // Start 4 in a 5-byte text leaves 5 - 4 + 1 = 2 bytes, whatever larger count was asked.
  const std::size_t taken = std::min<std::size_t>(count, text.length() - from + 1);
  return text.bytes().substr(from - 1, taken);
}

}  // namespace vesk3
