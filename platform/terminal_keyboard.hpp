#pragma once

#include <chrono>
#include <functional>

#include "events/keyboard.hpp"
#include "platform/key_decoder.hpp"
#include "platform/terminal.hpp"
#include "platform/wakeup_pipe.hpp"

namespace vesk3 {

// The terminal's keys: bytes read from it as they come, decoded into
// keystrokes, which wait in order until taken.
class TerminalKeyboard : public Keyboard {
 public:
  // `onWakeup` runs on the script thread after a wake-up from the pipe.
  TerminalKeyboard(Terminal& terminal, const WakeupPipe& wakeup, std::function<void()> onWakeup);

  // Every terminal sends F11, F12 and a cursor block of its own.
  bool isEnhanced() const override { return true; }
  bool keystrokeWaiting() override;
  Keystroke takeKeystroke() override;
  void waitForActivity() override;

 private:
  void readWhatIsThere();
  void resolveTimeout();
  int msSinceLastByte() const;
  int msUntilTimeout() const;

  Terminal& terminal_;
  const WakeupPipe& wakeup_;
  std::function<void()> onWakeup_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastByte_{};
  // Cleared only when a wait saw the terminal with nothing to read; any
  // later byte makes the next wait return at once.
  bool mayHaveInput_ = true;
};

}  // namespace vesk3
