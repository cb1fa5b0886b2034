#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "events/console.hpp"
#include "codec/terminal_size.hpp"

namespace vesk3 {

// The controlling terminal, opened as /dev/tty whatever the standard streams
// are; without one, the terminal that standard input or output is. Without
// any the terminal is absent: writes go nowhere and no key comes.
// As the console it also holds the break setting: raw input, no signals from keys.
class Terminal : public ConsoleMode {
 public:
  Terminal();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool isPresent() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // False for a terminal found on a standard stream (no controlling one).
  bool isControlling() const { return controlling_; }
  // True when `fd` is this very terminal device.
  bool isSameDeviceAs(int fd) const;
  TerminalSize size() const;
  // The byte the terminal sends for Backspace.
  std::uint8_t eraseCharacter() const;
  // True once the terminal raises signals::inputSignal for each arrival of
  // input (from the break setting on): a wait need not watch it then.
  bool signalsInput() const { return inputSignalled_; }

  // Written without blocking: what the terminal does not take at once is
  // kept, in order, and goes out before anything sent later. Throws
  // PlatformFailure if the write is refused.
  void send(std::string_view bytes);
  bool outputPending() const { return sentUpTo_ < queued_.size(); }
  // The terminal can take more: one write of what is kept.
  void sendPending();
  // Waits, until `deadline` at the latest, for the terminal to take what
  // is kept; true if it took everything.
  bool drainUntil(std::chrono::steady_clock::time_point deadline);
  // Waits for as long as it takes: for output that must be out before
  // someone else writes to the terminal.
  void drain();
  // The end's wait: about a second in all, however many steps share it;
  // none for a terminal that has already taken nothing for that long.
  bool drainBeforeEnd();
  // Gives up what the terminal has not taken, except the rest of a
  // sequence it has begun to take, which must be finished.
  void abandonPending();

  static constexpr std::chrono::milliseconds endWait{1000};

  void switchBreakCheckingOff() override;
  void restoreBreakChecking() override;
  void pauseBriefly() override;

 private:
  void makeWritesNonBlocking();
  void restoreFileFlags();
  void askForInputSignal();

  int fd_ = -1;
  bool controlling_ = false;
  termios saved_{};
  bool modeSaved_ = false;
  int savedFlags_ = -1;
  bool inputSignalled_ = false;
  int savedInputSignal_ = 0;
  // Everything sent since the terminal last took all: the first sentUpTo_
  // bytes have been written, the rest wait. It starts at a sequence's start.
  std::string queued_;
  std::size_t sentUpTo_ = 0;
  // When the terminal last took bytes, or output began to wait for it.
  std::chrono::steady_clock::time_point lastTaken_{};
  // False from a write the terminal refused until it has taken everything.
  bool keepingUp_ = true;
  std::optional<std::chrono::steady_clock::time_point> endDeadline_;
};

}  // namespace vesk3
