#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk3 {

// A byte string in code page 437 whose length is a signed 16-bit count.
// Strings are values: a copy owns its own bytes. The empty string and the
// one- and two-byte strings the keyboard poll returns need no heap storage.
class ScriptString {
 public:
  static constexpr std::size_t maxLength = 32767;

  ScriptString() = default;
  // Raises error 14 "Out of string space" for more than maxLength bytes.
  explicit ScriptString(std::string_view bytes);

  std::string_view bytes() const { return text_; }
  std::size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// The characters of `text` from 1-based position `start` on, at most
// `count` of them, seen in `text` itself: no copy is made, and the view
// lasts while `text` is unchanged. Raises error 5 for a negative count or a
// start below 1.
std::string_view substringViewFrom(const ScriptString& text, std::int16_t start, std::int16_t count = INT16_MAX);

}  // namespace vesk3
