#pragma once

#include <cstdint>

namespace vesk3 {

// One key as the PC keyboard delivers it: its character in code page 437
// (0 for keys without one) and the number of the key.
struct Keystroke {
  std::uint8_t characterCode = 0;
  std::uint8_t scanCode = 0;

  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// Keystrokes wait here, oldest first, until they are taken.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // An enhanced keyboard has F11, F12 and a cursor block of its own.
  virtual bool isEnhanced() const = 0;
  // Looks without waiting.
  virtual bool keystrokeWaiting() = 0;
  // Only after keystrokeWaiting() said yes.
  virtual Keystroke takeKeystroke() = 0;
};

}  // namespace vesk3
