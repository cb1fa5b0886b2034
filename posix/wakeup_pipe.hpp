#pragma once

namespace vesk3 {

// How the signal handlers wake a script thread that sleeps in poll(): a
// byte in a non-blocking pipe.
class WakeupPipe {
 public:
  WakeupPipe();
  ~WakeupPipe();
  WakeupPipe(const WakeupPipe&) = delete;
  WakeupPipe& operator=(const WakeupPipe&) = delete;

  int readFd() const { return readFd_; }
  int writeFd() const { return writeFd_; }
  // Async-signal-safe.
  void wake() const;
  // Only after poll() has returned: a byte drained before the sleep could
  // swallow a wake-up meant for it.
  void drain() const;

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace vesk3
