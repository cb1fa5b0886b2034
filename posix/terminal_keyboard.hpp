#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "events/keyboard.hpp"
#include "codec/key_decoder.hpp"
#include "posix/terminal.hpp"
#include "posix/wakeup_pipe.hpp"

namespace vesk3 {

// The terminal's keys: bytes read from it one at a time, only until a
// keystroke is complete, so that what is typed after the key that ends the
// program stays in the terminal's queue for the shell.
class TerminalKeyboard : public Keyboard {
 public:
  // `onWakeup` runs on the script thread after a wake-up from the pipe.
  TerminalKeyboard(Terminal& terminal, const WakeupPipe& wakeup, std::function<void()> onWakeup);

  // Every terminal sends F11, F12 and a cursor block of its own.
  bool isEnhanced() const override { return true; }
  bool keystrokeWaiting() override;
  Keystroke takeKeystroke() override;
  void waitForActivity() override;
  // Bytes read past the last keystroke taken (the one that showed where a
  // keystroke ended, a string that was typed) go back into the terminal's
  // queue ahead of what is still there, where the system allows it.
  void giveBackUntakenInput() override;

 private:
  void readUntilAKeystroke();
  bool readOneByte();
  void feed(std::uint8_t byte);
  void forgetUsedBytes();
  bool mayPushBack() const;
  void resolveTimeout();
  int msSinceLastByte() const;
  int msUntilTimeout() const;

  Terminal& terminal_;
  const WakeupPipe& wakeup_;
  std::function<void()> onWakeup_;
  KeyDecoder decoder_;
  // The bytes fed from untakenFrom_ on that no keystroke taken has used; a
  // pending sequence longer than the terminal's own queue keeps only its end.
  std::string untaken_;
  std::uint64_t untakenFrom_ = 0;
  std::chrono::steady_clock::time_point lastByte_{};
  // Cleared only when a wait saw the terminal with nothing to read; any
  // later byte makes the next wait return at once.
  bool mayHaveInput_ = true;
};

}  // namespace vesk3
