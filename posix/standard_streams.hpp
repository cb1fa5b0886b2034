#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/standard_input.hpp"
#include "core/standard_output.hpp"
#include "posix/clock.hpp"
#include "posix/output_queue.hpp"
#include "posix/terminal.hpp"
#include "posix/wakeup_pipe.hpp"

namespace vesk3 {

// Standard output as the process has it. It is the console only when it is
// the controlling terminal itself, and then written at once, in order with
// the display. Otherwise what it does not take at once is kept, in order,
// and sent on by the program's one wait, so that a reader who stops reading
// does not stop the keys and ticks; the end sends the rest. No write to it
// can wait for good: another terminal is written through an open file of
// our own, non-blocking, or where it has no name a byte at a time.
class ProcessStandardOutput : public StandardOutput {
 public:
  ProcessStandardOutput(const Terminal& terminal, const MonotonicClock& clock);
  ~ProcessStandardOutput() override;
  ProcessStandardOutput(const ProcessStandardOutput&) = delete;
  ProcessStandardOutput& operator=(const ProcessStandardOutput&) = delete;
  bool isConsole() const override { return isConsole_; }
  void write(std::string_view bytes) override;

  // The descriptor the wait watches for room; -1 while nothing is kept.
  int pendingFd() const;
  // Standard output can take more: one try at what is kept.
  void sendPending();
  // At the end: waits for the rest to be taken, however long for a file or
  // a pipe, about a second for a terminal, which nobody may be reading.
  // An ending signal, which `wakeup` tells of, ends the wait.
  void finish(const WakeupPipe& wakeup);

 private:
  bool outputPending() const { return queue_.isPending(); }
  std::size_t pieceSize() const;

  const MonotonicClock& clock_;
  bool isConsole_;
  bool isTerminal_;
  // Standard output's own descriptor, or our open file of its terminal.
  int fd_;
  bool ownOpenFile_ = false;
  OutputQueue queue_;
  // When standard output last took bytes, or output began to wait for it.
  std::int64_t lastTakenNs_ = 0;
};

class ProcessStandardInput : public StandardInput {
 public:
  explicit ProcessStandardInput(const Terminal& terminal);
  bool isConsole() const override { return isConsole_; }
  bool byteWaiting() override;
  Read readByte() override;

 private:
  bool isConsole_;
};

}  // namespace vesk3
