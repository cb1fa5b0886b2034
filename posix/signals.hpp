#pragma once

#include <signal.h>
#include <termios.h>

namespace vesk3 {

// What a signal handler needs to leave the terminal as it was found: a
// terminating signal restores it and then ends the process by that signal;
// a stop restores it before stopping, and the resume takes raw mode back.
namespace signals {

// Installs the handlers. The wake-up pipe's write end is poked on a resize,
// a resume or input, so that a sleeping script thread wakes; the handlers stop
// using it when the installation ends, which must be before the pipe closes.
class [[nodiscard]] Installation {
 public:
  Installation() = default;
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
};
Installation install(int wakeFd);

// The terminal the handlers restore, with its mode from before, the mode
// the program runs in and its file status flags from before (it is written
// without blocking meanwhile); -1 when there is nothing to restore.
void guardTerminal(int fd, const termios& original, const termios& raw, int originalFlags);
void releaseTerminal();

// The signal the terminal raises when input arrives, once asked to: SIGURG,
// whose default is to be ignored, so that a process it reaches by mistake
// comes to no harm. Its handler pokes the wake-up pipe, as a resize does.
inline constexpr int inputSignal = SIGURG;
// The terminal raises inputSignal for this process; a resume asks it again,
// since a stop gives the terminal its flags from before.
void noteInputSignalled();
// Turns the signal on for `fd`, its other file status flags `flags` and
// non-blocking, and makes this process its owner; false if refused. Safe in
// a handler.
bool claimInputSignal(int fd, int flags);
// True once after input arrived (or a resume, when input may have come
// unsignalled), so that a look that found the terminal empty is not trusted after it.
bool takeInputArrived();

// Where the cursor should stand if a signal ends the program now.
void noteCursor(int row, int column);

// Set by the handlers, taken by the display: the terminal must be repainted.
// A window being dragged resizes it many times a second; the request is
// given out only once the resizes have paused, so that a burst costs one
// repaint, of the last size.
bool takeRepaintRequest();
// How long until a repaint request can be taken; -1 when there is none.
int msUntilRepaintDue();

}  // namespace signals
}  // namespace vesk3
