#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/terminal_size.hpp"
#include "events/console_mode.hpp"
#include "posix/clock.hpp"
#include "posix/output_queue.hpp"
#include "posix/write_fully.hpp"

namespace vesk3 {

// Whatever reads the terminal's keys takes part in its mode changes: it may
// ask the terminal something with the switch to raw mode, and must take every
// answer still awaited, and undo what it asked for, before the mode goes back,
// after which an answer would be echoed and left for the shell.
class RawModeReader {
 public:
  // Raw mode is on: what goes out with its set-up.
  virtual std::string bytesWithRawMode() = 0;
  // The output has drained, or the end's wait has run out; the mode goes back next.
  virtual void beforeModeRestored() = 0;
  // Raw mode is on again after a stop: what goes out to take the keys back.
  virtual std::string bytesAtTakeOver() = 0;

 protected:
  ~RawModeReader() = default;
};

// The controlling terminal, opened as /dev/tty whatever the standard streams
// are; without one, the terminal that standard input or output is. Without
// any the terminal is absent: writes go nowhere and no key comes.
// As the console it holds the break setting, which on a terminal is raw mode.
class Terminal : public ConsoleMode {
 public:
  explicit Terminal(const MonotonicClock& clock);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool isPresent() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // True when `fd` is this very terminal device.
  bool isSameDeviceAs(int fd) const;
  TerminalSize size() const;
  // The byte the terminal sends for Backspace.
  std::uint8_t eraseCharacter() const;

  // What the terminal does not take at once is kept, in order, and goes
  // out before anything sent later; the program is never held up by it.
  // Throws PlatformFailure if the write is refused.
  void send(std::string_view bytes);
  bool outputPending() const { return queue_.isPending(); }
  // The terminal can take more: one try at what is kept.
  void sendPending();
  // Waits for the terminal to take what is kept, until `deadlineNs` at the
  // latest (never: for output that must be out before someone else writes
  // to the terminal); true if it took everything.
  bool waitUntilTaken(std::int64_t deadlineNs);
  // The end's wait: about a second in all, however many steps share it;
  // none for a terminal that has already taken nothing for that long.
  bool drainBeforeEnd() { return waitUntilTaken(endDeadlineNs()); }
  // When the end's wait runs out; the first call begins it.
  std::int64_t endDeadlineNs();
  // Gives up what the terminal has not taken, except the rest of a
  // sequence it has begun to take, which must be finished.
  void abandonPending();
  // True when the terminal has taken everything sent, as far as the system
  // can tell: nothing kept here, nothing in its output queue.
  bool hasTakenEverything() const;
  // True when the terminal has fallen behind: output is kept here, sits in
  // its output queue, or was refused within the end's wait.
  bool isBehind() const;
  // Discards everything not yet taken, here and in the system's output
  // queue; what comes next may land inside a cut sequence, so it must begin
  // with the cancel byte.
  void discardUntaken();

  static constexpr std::int64_t endWaitNs = 1'000'000'000;

  // True when a byte, or a hang-up, waits to be read.
  bool inputWaits() const;
  // Waits for input until `deadlineNs`, sending on what is kept meanwhile;
  // true if input came before it.
  bool waitForInput(std::int64_t deadlineNs);

  // Saves the mode found and switches to raw input; restoreMode puts the
  // saved one back and does nothing if none was saved.
  void enterRawMode();
  void restoreMode();
  // A stop: the terminal handed back as at the end, the mode kept to be
  // taken again at the resume, once the program is in the foreground; false
  // where an end was asked for first, and the terminal stays the shell's.
  void suspend();
  bool takeOverAgain();
  // True while the terminal is in the program's raw mode, taken by it and
  // not handed back: only then is anything of the program's on it.
  bool isTakenOver() const { return takenOver_; }
  // The keys' reader from now on (none: nullptr), who takes part in the mode changes.
  void readBy(RawModeReader* reader) { reader_ = reader; }

  // The console's words for the same.
  void switchBreakCheckingOff() override { enterRawMode(); }
  void restoreBreakChecking() override { restoreMode(); }
  void pauseBriefly() override;

 private:
  WriteOutcome writeWhatFits(std::string_view bytes);
  bool takeRawMode();
  void handBack();

  const MonotonicClock& clock_;
  int fd_ = -1;
  bool controlling_ = false;
  // False for an open file shared with a standard stream: its flags are the
  // shell's, so it stays blocking and is written only when it has room.
  bool ownOpenFile_ = false;
  termios saved_{};
  termios raw_{};
  bool modeSaved_ = false;
  bool takenOver_ = false;
  RawModeReader* reader_ = nullptr;
  // Everything sent since the terminal last took all; it starts at a sequence's start.
  OutputQueue queue_;
  // When the terminal last took bytes, or output began to wait for it.
  std::int64_t lastTakenNs_ = 0;
  // When a write last found the terminal full.
  std::int64_t lastRefusedNs_ = never;
  // False from a write the terminal refused until it has taken everything.
  bool keepingUp_ = true;
  std::int64_t endDeadlineNs_ = never;
  bool endWaitBegun_ = false;
};

}  // namespace vesk3
