#include "core/script_string.hpp"

#include <algorithm>

#include "core/run_time_error.hpp"

namespace vesk3 {

ScriptString::ScriptString(std::string_view bytes) {
  if (bytes.size() > maxLength) raiseRunTimeError(ErrorNumber::OutOfStringSpace);
  text_.assign(bytes);
}

std::strong_ordering operator<=>(const ScriptString& a, const ScriptString& b) {
  // std::string compares char, which may be signed; the bytes are unsigned.
  const std::size_t common = std::min(a.length(), b.length());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a.text_[i]);
    const auto y = static_cast<unsigned char>(b.text_[i]);
    if (x != y) return x <=> y;
  }
  return a.length() <=> b.length();
}

std::string_view substringViewFrom(const ScriptString& text, std::int16_t start, std::int16_t count) {
  if (count < 0 || start < 1) raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  const auto from = static_cast<std::size_t>(start);
  if (from > text.length() || count == 0) return {};
  const std::size_t taken = std::min<std::size_t>(count, text.length() - from + 1);
  return text.bytes().substr(from - 1, taken);
}

ScriptString substringFrom(const ScriptString& text, std::int16_t start, std::int16_t count) {
  return ScriptString{substringViewFrom(text, start, count)};
}

}  // namespace vesk3
