#pragma once

namespace vesk3 {

// The self-pipe: how a signal handler ends the program's wait, with a byte
// in a non-blocking pipe that the wait watches.
class WakeupPipe {
 public:
  WakeupPipe();
  ~WakeupPipe();
  WakeupPipe(const WakeupPipe&) = delete;
  WakeupPipe& operator=(const WakeupPipe&) = delete;

  int readFd() const { return readFd_; }
  int writeFd() const { return writeFd_; }
  // Only after poll() has returned: a byte drained before the wait could
  // swallow a wake-up meant for it.
  void drain() const;

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace vesk3
