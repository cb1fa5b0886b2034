#pragma once

#include <termios.h>

namespace vesk3 {

// What a signal handler needs to leave the terminal as it was found: a
// terminating signal restores it and then ends the process by that signal;
// a stop restores it before stopping, and the resume takes raw mode back.
namespace signals {

// Installs the handlers. The self-pipe's write end gets a byte on a
// resize or a resume, so that the program's wait ends; the handlers stop
// using it when the installation ends, which must be before the pipe closes.
class [[nodiscard]] Installation {
 public:
  Installation() = default;
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
};
Installation install(int wakeFd);

// The terminal the handlers restore, with its mode from before and the
// mode the program runs in; released when there is nothing to restore.
void guardTerminal(int fd, const termios& original, const termios& raw);
void releaseTerminal();

// Where the cursor should stand if a signal ends the program now; the
// first call also says a frame has been drawn, so the end has one to close.
void noteCursor(int row, int column);

// True while the terminal has `mode`: what the program set, not yet
// changed by a stop or by the shell.
bool modeIsStill(int fd, const termios& mode);
// Puts `original` back if the terminal is still in `raw`, without being
// stopped for it from the background.
void restoreModeIfOurs(int fd, const termios& original, const termios& raw);

// True once after the terminal was resized, and after a resume (its
// picture may be gone): each asks for a repaint.
bool takeResized();
bool takeResumed();

}  // namespace signals
}  // namespace vesk3
