#include "posix/signals.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "codec/control_sequences.hpp"
#include "codec/decimal.hpp"
#include "codec/keyboard_protocol.hpp"
#include "posix/terminal_modes.hpp"
#include "posix/write_fully.hpp"

namespace vesk3::signals {
namespace {

// What the handlers set, for the program to act on.
std::atomic<int> wakeupFd{-1};
volatile sig_atomic_t ending = 0;
volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;

// What the faults' handler reads. The modes are plain data, written before
// the descriptor that makes the handler use them is stored.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> terminalFd{-1};
termios originalMode{};
termios rawMode{};
volatile sig_atomic_t cursorRow = 1;
volatile sig_atomic_t cursorColumn = 1;
// Set by the first frame: before it the cursor, colours and picture are the user's own.
volatile sig_atomic_t framesSent = 0;
volatile sig_atomic_t keyboardFlagsPushed = 0;

// After these the process cannot go on, so nothing waits for the program's
// next check: their handler restores the terminal itself.
constexpr int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The signals whose default does not end the process: it ignores them,
// stops or goes on. Every other signal the system has (the real-time ones
// too) ends it, and so asks the program to end. SIGPIPE is ignored, so
// that a closed pipe comes back as a failed write.
bool defaultLetsTheProcessLive(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGKILL:
    case SIGPIPE:
#ifdef SIGWINCH
    case SIGWINCH:
#endif
#ifdef SIGINFO
    case SIGINFO:
#endif
#ifdef SIGTHR
    case SIGTHR:
#endif
#ifdef SIGLWP
    case SIGLWP:
#endif
#ifdef SIGWAITING
    case SIGWAITING:
#endif
#ifdef SIGCANCEL
    case SIGCANCEL:
#endif
      return true;
    default:
      return false;
  }
}

bool isFault(int signal) { return std::find(std::begin(faults), std::end(faults), signal) != std::end(faults); }

// The highest signal number there is: the last real-time signal where the
// system has them.
int lastSignal() {
#ifdef SIGRTMAX
  return std::max(SIGRTMAX, static_cast<int>(SIGSYS));
#elif defined(NSIG)
  return NSIG - 1;
#else
  return 31;
#endif
}

void pokeWakeup() {
  const int fd = wakeupFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  errno = savedErrno;
}

void appendText(char*& at, std::string_view text) {
  for (char c : text) *at++ = c;
}

// Only what the terminal says it has room for: a handler must not be held
// by a terminal that takes nothing.
void writeWhatFits(int fd, std::string_view bytes) {
  pollfd watched{fd, POLLOUT, 0};
  if (::poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return;
  writeAsMuchAsTaken(fd, bytes);
}

// The least a fault's end must put back, in the order of every restore:
// the keyboard flags, then the mode, then (once a frame has been drawn)
// the cursor where the program's output stands, colours reset, the cursor
// shown; each only while the terminal is still in the program's mode.
void restoreAfterFault() {
  const int fd = terminalFd.load();
  if (fd < 0 || !modeIsStill(fd, rawMode)) return;
  const int savedErrno = errno;
  char bytes[96];
  char* at = bytes;
  appendText(at, cancelSequence);
  if (keyboardFlagsPushed != 0) appendText(at, keyboardFlagsPopped);
  if (framesSent != 0) {
    appendText(at, controlSequenceIntroducer);
    at = writeDecimal(at, cursorRow);
    *at++ = ';';
    at = writeDecimal(at, cursorColumn);
    *at++ = 'H';
    appendText(at, defaultColours);
    appendText(at, showCursor);
  }
  appendText(at, altSendsEscapeRestored);
  writeWhatFits(fd, {bytes, static_cast<std::size_t>(at - bytes)});
  setModeWithoutStopping(fd, originalMode);
  errno = savedErrno;
}

extern "C" void onFault(int signal) {
  restoreAfterFault();
  // The handler was reset to the default on entry; with the signal not
  // blocked, raising it again ends the process by it.
  raise(signal);
}

// The first ending signal is the one the process ends by.
extern "C" void onEndingSignal(int signal) {
  if (ending == 0) ending = signal;
  pokeWakeup();
}

extern "C" void onStop(int) {
  stopRequested = 1;
  pokeWakeup();
}

extern "C" void onResume(int) {
  resumed = 1;
  pokeWakeup();
}

extern "C" void onResize(int) {
  resized = 1;
  pokeWakeup();
}

// No SA_RESTART for the requests: a call the program is stuck in (taking
// raw mode back from the background, which stops it again) must return,
// so that it sees what was asked.
void setHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// A stack overflow's SIGSEGV has no stack left to run its handler on.
void giveFaultsAStackOfTheirOwn() {
  static char stack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  sigaltstack(&alternate, nullptr);
}

// Read, then cleared: a signal that comes between the two is one with the
// signal just read, which the caller acts on now.
bool take(volatile sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

}  // namespace

Installation install(int wakeFd) {
  wakeupFd.store(wakeFd);
  giveFaultsAStackOfTheirOwn();
  setHandler(SIGPIPE, SIG_IGN, 0);
  for (int signal = 1; signal <= lastSignal(); ++signal) {
    if (isFault(signal)) {
      setHandler(signal, onFault, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    } else if (!defaultLetsTheProcessLive(signal)) {
      // A number the system keeps for itself is refused, and left as it is.
      setHandler(signal, onEndingSignal, 0);
    }
  }
  setHandler(SIGTSTP, onStop, 0);
  setHandler(SIGCONT, onResume, 0);
  setHandler(SIGWINCH, onResize, SA_RESTART);
  return {};
}

Installation::~Installation() {
  // The pipe is closed after this; its number could soon be someone else's.
  wakeupFd.store(-1);
}

int endingSignal() { return ending; }

void endBy(int signal) {
  setHandler(signal, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // A signal whose default this system does not make fatal after all.
  _exit(128 + signal);
}

bool takeStopRequest() { return take(stopRequested); }

void stopAsAsked() {
  setHandler(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);
  setHandler(SIGTSTP, onStop, 0);
}

bool takeResized() { return take(resized); }
bool takeResumed() { return take(resumed); }

void guardTerminal(int fd, const termios& original, const termios& raw) {
  originalMode = original;
  rawMode = raw;
  terminalFd.store(fd);
}

void releaseTerminal() { terminalFd.store(-1); }

void noteCursor(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
  framesSent = 1;
}

void noteKeyboardFlagsPushed(bool pushed) { keyboardFlagsPushed = pushed ? 1 : 0; }

}  // namespace vesk3::signals
