#pragma once

#include <cstdint>

namespace vesk3 {

// Where the answer to the primary device attributes query (CSI ? parameters c) ends, in bytes
// read one at a time, kept in one state byte: for the signal handlers, which may not use the
// key decoder. The answer comes after every other answer to what was sent before its query.
class AttributesAnswerScan {
 public:
  // True at the answer's last byte.
  constexpr bool endsAt(std::uint8_t byte) {
    constexpr std::uint8_t escape = 0x1B;
    if (byte == escape) {
      seen_ = Seen::Escape;
      return false;
    }
    const Seen before = seen_;
    seen_ = Seen::Nothing;
    switch (before) {
      case Seen::Nothing:
        return false;
      case Seen::Escape:
        if (byte == '[') seen_ = Seen::Introducer;
        return false;
      case Seen::Introducer:
        if (byte == '?') seen_ = Seen::Parameters;
        return false;
      case Seen::Parameters:
        if ((byte >= '0' && byte <= '9') || byte == ';') seen_ = Seen::Parameters;
        return byte == 'c';
    }
    return false;
  }

 private:
  enum class Seen : std::uint8_t { Nothing, Escape, Introducer, Parameters };
  Seen seen_ = Seen::Nothing;
};

}  // namespace vesk3
