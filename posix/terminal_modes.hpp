#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace vesk3 {

// Terminal modes compared and set the same way by the program and by the
// faults' handler: nothing here but calls a signal handler may make.

inline bool sameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag) {
    return false;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// True while the terminal has `mode`: what the program set, not yet
// changed by a stop or by the shell.
inline bool modeIsStill(int fd, const termios& mode) {
  termios now{};
  return ::tcgetattr(fd, &now) == 0 && sameMode(now, mode);
}

// A process outside the foreground that sets the mode is stopped by
// SIGTTOU; a restore must not stop the program, so it blocks that.
inline void setModeWithoutStopping(int fd, const termios& mode) {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  ::tcsetattr(fd, TCSANOW, &mode);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Puts `original` back if the terminal is still in `raw`.
inline void restoreModeIfOurs(int fd, const termios& original, const termios& raw) {
  if (modeIsStill(fd, raw)) setModeWithoutStopping(fd, original);
}

}  // namespace vesk3
