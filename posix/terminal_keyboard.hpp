#pragma once

#include <cstdint>

#include "codec/key_decoder.hpp"
#include "events/keyboard.hpp"
#include "posix/activity_wait.hpp"
#include "posix/clock.hpp"
#include "posix/terminal.hpp"
#include "events/wait_deadline.hpp"

namespace vesk3 {

// The terminal's keys: bytes read from it one at a time, only until a
// keystroke is complete, so that what is typed after the key that ends the
// program stays in the terminal's queue for the shell. Only the byte that
// shows where a keystroke ended (a Latin-1 byte then a letter) is read
// past it, and is lost if that keystroke ends the program.
class TerminalKeyboard : public Keyboard, public WaitDeadline {
 public:
  // variant: the terminal that TERM names, for the keys some terminals spell alike.
  TerminalKeyboard(Terminal& terminal, const MonotonicClock& clock, ActivityWait& wait,
                   KeyTableVariant variant);

  // Asks, with the switch to raw mode, whether the terminal speaks the
  // progressive keyboard protocol; where it says so, Esc and Alt and Ctrl
  // with a key are then asked for in forms no other key shares, so that Esc
  // needs no timeout. Only for a keyboard that is read: an answer left
  // unread would reach the shell.
  void askForUnambiguousKeys();

  // Every terminal sends F11, F12 and a cursor block of its own.
  bool isEnhanced() const override { return true; }
  bool keystrokeWaiting() override;
  Keystroke takeKeystroke() override;
  void waitForActivity() override;

  // While a sequence is unfinished: when the Escape timeout runs out.
  std::int64_t deadlineNs() override;

 private:
  void readUntilAKeystroke();
  bool inputWaits() const;
  bool readOneByte();
  void resolveTimeout();
  void actOnTerminalAnswers();

  Terminal& terminal_;
  const MonotonicClock& clock_;
  ActivityWait& wait_;
  KeyDecoder decoder_;
  std::int64_t lastByteNs_ = 0;
  bool pushedUnambiguousKeys_ = false;
};

}  // namespace vesk3
