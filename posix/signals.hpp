#pragma once

#include <termios.h>

namespace vesk3 {

// The signals, as the program hears them. Every signal whose default is to
// end the process, a stop, a resume and a resize only set a flag and wake
// the program's one wait through the self-pipe; the program acts on them in
// normal code, through the same end and restore as a key. Only the faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), after which no normal code can
// be trusted to run, restore the terminal from their handler, with the
// least they must write, on a stack of their own.
namespace signals {

// Installs the handlers. The self-pipe's write end gets a byte for every
// signal the program acts on; the handlers stop using it when the
// installation ends, which must be before the pipe closes.
class [[nodiscard]] Installation {
 public:
  Installation() = default;
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
};
Installation install(int wakeFd);

// The first signal that asked the program to end; 0 while none has. It is
// never cleared: the program ends by it once the terminal is restored.
int endingSignal();
// Ends the process by `signal`'s default action, as its sender meant.
[[noreturn]] void endBy(int signal);

// True once after a stop was asked for (SIGTSTP).
bool takeStopRequest();
// Stops the process as SIGTSTP's default would; returns once it is resumed.
// A stop sent to an orphaned process group is dropped by the system, and
// this then returns at once.
void stopAsAsked();

// True once after the terminal was resized, and after a resume (its
// picture may be gone): each asks for a repaint.
bool takeResized();
bool takeResumed();

// What the faults' handler restores: the terminal with its mode from
// before and the mode the program runs in; released when there is nothing
// to restore.
void guardTerminal(int fd, const termios& original, const termios& raw);
void releaseTerminal();
// Where the cursor should stand if a fault ends the program now; the first
// call also says a frame has been drawn, so the end has one to close.
void noteCursor(int row, int column);
// Whether the terminal's keyboard flags carry the program's push, for the
// faults' handler to pop.
void noteKeyboardFlagsPushed(bool pushed);

}  // namespace signals
}  // namespace vesk3
