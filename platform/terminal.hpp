#pragma once

#include <termios.h>

#include <cstdint>
#include <string_view>

#include "events/console.hpp"
#include "platform/terminal_size.hpp"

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

  // One write for the whole of `bytes`; throws PlatformFailure if refused.
  void writeAll(std::string_view bytes);

  void switchBreakCheckingOff() override;
  void restoreBreakChecking() override;
  void pauseBriefly() override;

 private:
  int fd_ = -1;
  bool controlling_ = false;
  termios saved_{};
  bool modeSaved_ = false;
};

}  // namespace vesk3
