#include "codec/sequence_boundary.hpp"

#include <algorithm>

namespace vesk3 {
namespace {

constexpr char escape = 0x1b;

bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where the unit that starts at `at` ends: a CSI sequence with its final
// byte, an ESC pair, a UTF-8 character, or one byte.
std::size_t unitEnd(std::string_view bytes, std::size_t at) {
  const std::size_t size = bytes.size();
  if (bytes[at] == escape) {
    if (at + 1 >= size) return size;
    if (bytes[at + 1] != '[') return at + 2;
    std::size_t end = at + 2;
    while (end < size &&
           (static_cast<unsigned char>(bytes[end]) < 0x40 || static_cast<unsigned char>(bytes[end]) > 0x7E)) {
      ++end;
    }
    return std::min(end + 1, size);
  }
  std::size_t end = at + 1;
  while (end < size && isUtf8Continuation(static_cast<unsigned char>(bytes[end]))) ++end;
  return end;
}

}  // namespace

std::size_t sequenceBoundaryFrom(std::string_view bytes, std::size_t position) {
  std::size_t at = 0;
  while (at < position && at < bytes.size()) at = unitEnd(bytes, at);
  return at;
}

}  // namespace vesk3
