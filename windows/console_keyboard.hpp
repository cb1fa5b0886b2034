#pragma once

#include <optional>

#include "events/keyboard.hpp"
#include "windows/console.hpp"
#include "windows/console_display.hpp"

namespace vesk3 {

// The console's keys: its input events read one at a time, only until one
// is a keystroke, so that whatever follows the key that ends the program
// stays in the console's input buffer for the shell. The console reports
// the PC's own scan codes, so no key needs a timeout, Escape included.
class ConsoleKeyboard : public Keyboard {
 public:
  ConsoleKeyboard(const Console& console, ConsoleDisplay& display);

  bool isEnhanced() const override { return true; }
  bool keystrokeWaiting() override;
  Keystroke takeKeystroke() override;

 private:
  void readUntilAKeystroke();
  bool inputWaits() const;
  void readOneEvent();

  const Console& console_;
  ConsoleDisplay& display_;
  std::optional<Keystroke> keystroke_;
};

}  // namespace vesk3
