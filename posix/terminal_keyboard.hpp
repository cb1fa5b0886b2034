#pragma once

#include <cstdint>
#include <string>

#include "codec/key_decoder.hpp"
#include "codec/keyboard_protocol.hpp"
#include "events/keyboard.hpp"
#include "platform/wait_deadline.hpp"
#include "posix/clock.hpp"
#include "posix/terminal.hpp"

namespace vesk3 {

// The terminal's keys: bytes read from it one at a time, only until a
// keystroke is complete, so that what is typed after the key that ends the
// program stays in the terminal's queue for the shell. Only the byte that
// shows where a keystroke ended (a Latin-1 byte then a letter) is read
// past it, and is lost if that keystroke ends the program.
class TerminalKeyboard : public Keyboard, public WaitDeadline, private RawModeReader {
 public:
  // The start-up queries' answer is awaited this long after they go out,
  // the end's own wait: longer than the round trip of any link in use.
  static constexpr std::int64_t answerWaitNs = Terminal::endWaitNs;

  // variant: the terminal that TERM names, for the keys some terminals spell alike.
  TerminalKeyboard(Terminal& terminal, const MonotonicClock& clock, KeyTableVariant variant);
  // The terminal's restore needs the keyboard's part, and the keyboard goes first.
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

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

  // While a sequence is unfinished: when the Escape timeout runs out, or
  // the wait for the answer it may be.
  std::int64_t deadlineNs() override;

 private:
  std::string bytesWithRawMode() override;
  void beforeModeRestored() override;
  std::string bytesAtTakeOver() override;

  void readUntilAKeystroke();
  bool readOneByte();
  void resolveTimeout();
  void actOnTerminalAnswers();
  void awaitAnswerUntil(std::int64_t deadlineNs);
  bool answerStillAwaited();
  void takeAwaitedAnswer();

  Terminal& terminal_;
  const MonotonicClock& clock_;
  KeyDecoder decoder_;
  std::int64_t lastByteNs_ = 0;
  KeyboardFlagsPush flags_;
  // Until when the awaited answer is waited for.
  std::int64_t answerDeadlineNs_ = 0;
};

}  // namespace vesk3
