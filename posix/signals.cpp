#include "posix/signals.hpp"

#include "codec/answer_scan.hpp"
#include "codec/control_sequences.hpp"
#include "codec/decimal.hpp"
#include "posix/clock.hpp"
#include "posix/keyboard_protocol.hpp"
#include "posix/write_fully.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace vesk3::signals {
namespace {

// What the handlers read. The modes are plain data, written before the
// descriptor that makes the handlers use them is stored.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> terminalFd{-1};
termios originalMode{};
termios rawMode{};
std::atomic<int> wakeupFd{-1};
volatile sig_atomic_t cursorRow = 1;
volatile sig_atomic_t cursorColumn = 1;
// Set by the first frame: before it the cursor, colours and picture are the user's own.
volatile sig_atomic_t framesSent = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
// Set while a stop is under way, and when the resume took raw mode back
// during it, so that the stop's own return does not do so a second time.
volatile sig_atomic_t stopping = 0;
volatile sig_atomic_t resumedWhileStopping = 0;

// Every signal whose default action ends the process: each restores the
// terminal, then ends the process by that same signal.
constexpr int terminatingSignals[] = {
    SIGTERM, SIGHUP, SIGQUIT, SIGINT,
#ifdef SIGABRT
    SIGABRT,
#endif
#ifdef SIGALRM
    SIGALRM,
#endif
#ifdef SIGBUS
    SIGBUS,
#endif
#ifdef SIGFPE
    SIGFPE,
#endif
#ifdef SIGILL
    SIGILL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSEGV
    SIGSEGV,
#endif
#ifdef SIGSYS
    SIGSYS,
#endif
#ifdef SIGTRAP
    SIGTRAP,
#endif
#ifdef SIGUSR1
    SIGUSR1,
#endif
#ifdef SIGUSR2
    SIGUSR2,
#endif
#ifdef SIGVTALRM
    SIGVTALRM,
#endif
#ifdef SIGPROF
    SIGPROF,
#endif
#ifdef SIGXCPU
    SIGXCPU,
#endif
#ifdef SIGXFSZ
    SIGXFSZ,
#endif
};

// Only what the terminal says it has room for: a handler must not be held
// by a terminal that takes nothing, and the shell's open file, when that
// is what the program writes to, is not made non-blocking.
bool writeWhatFits(int fd, std::string_view bytes) {
  pollfd watched{fd, POLLOUT, 0};
  if (::poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return false;
  return writeAsMuchAsTaken(fd, bytes).error == 0;
}

void appendText(char*& at, std::string_view text) {
  for (char c : text) *at++ = c;
}

// The keyboard flags the program pushed go before the mode, after a cancel
// of any sequence an interrupted write left open; a resume pushes them again.
void popKeyboardFlags(int fd) {
  if (!keyboard_protocol::popForSignal()) return;
  char bytes[16];
  char* at = bytes;
  appendText(at, cancelSequence);
  appendText(at, keyboardFlagsPopped);
  writeWhatFits(fd, {bytes, static_cast<std::size_t>(at - bytes)});
}

// An awaited answer is taken from the input before the mode goes back, in
// which it would be echoed and left for the shell, with whatever came before
// it; the wait ends at its deadline. Async-signal-safe: poll, read, the clock.
void takeAwaitedAnswer(int fd) {
  const std::int64_t awaitedUntil = keyboard_protocol::answerAwaitedUntil();
  const MonotonicClock clock;
  AttributesAnswerScan scan;
  for (;;) {
    const std::int64_t leftNs = awaitedUntil - clock.nowNs();
    if (leftNs <= 0) return;
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, pollTimeoutMs(leftNs));
    if (ready < 0 && errno == EINTR) continue;
    // The deadline, or a terminal that hung up or failed: nothing more comes.
    if (ready <= 0 || (watched.revents & POLLIN) == 0) return;
    unsigned char byte = 0;
    const ssize_t count = read(fd, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (count != 1) return;
    if (scan.endsAt(byte)) break;
  }
  keyboard_protocol::noteNoAnswerAwaited();
}

bool sameMode(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag) {
    return false;
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// A process outside the foreground that sets the mode is stopped by
// SIGTTOU; a restore must end the process, not stop it, so it blocks that.
void setModeWithoutStopping(int fd, const termios& mode) {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  tcsetattr(fd, TCSANOW, &mode);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The mode first, which needs no output to drain, and only if it is still
// ours: a program stopped before its raw mode took, or in the background
// while the shell has the terminal, leaves it alone. Then, once a frame
// has been drawn and as far as the terminal takes them, the cursor back
// where the program's output stands, colours reset, cursor shown.
void restoreTerminal() {
  const int fd = terminalFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  termios now{};
  const bool modeIsOurs = tcgetattr(fd, &now) == 0 && sameMode(now, rawMode);
  if (modeIsOurs) takeAwaitedAnswer(fd);
  // The keyboard flags before the mode, so that keys typed after it come in their legacy forms.
  if (modeIsOurs) popKeyboardFlags(fd);
  if (modeIsOurs) setModeWithoutStopping(fd, originalMode);
  char bytes[64];
  char* at = bytes;
  if (framesSent != 0) {
    appendText(at, cancelSequence);
    appendText(at, controlSequenceIntroducer);
    at = writeDecimal(at, cursorRow);
    *at++ = ';';
    at = writeDecimal(at, cursorColumn);
    *at++ = 'H';
    appendText(at, defaultColours);
    appendText(at, showCursor);
  }
  if (modeIsOurs) appendText(at, altSendsEscapeRestored);
  const std::string_view restore{bytes, static_cast<std::size_t>(at - bytes)};
  // A terminal too far behind to take the restore loses its old frames
  // instead; the restore begins with the cancel byte, for a sequence cut.
  if (!restore.empty() && !writeWhatFits(fd, restore) && modeIsOurs && framesSent != 0) {
    tcflush(fd, TCOFLUSH);
    writeWhatFits(fd, restore);
  }
  errno = savedErrno;
}

void pokeWakeup() {
  const int fd = wakeupFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  errno = savedErrno;
}

void setHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

extern "C" void onTerminatingSignal(int signal) {
  restoreTerminal();
  // The handler was reset to the default on entry; with the signal not
  // blocked, raising it again ends the process by it, as the sender meant.
  raise(signal);
}

// Only in the foreground: from the background, setting the mode would stop
// the program again, and the terminal is the shell's until the program is
// brought back to the front, whose resume takes raw mode back then.
void takeRawModeBack() {
  const int fd = terminalFd.load();
  if (fd >= 0 && tcgetpgrp(fd) == getpgrp()) {
    const int savedErrno = errno;
    tcsetattr(fd, TCSANOW, &rawMode);
    writeWhatFits(fd, altSendsEscapeOn);
    if (keyboard_protocol::pushAgainAtResume()) writeWhatFits(fd, disambiguatedKeysPushed);
    errno = savedErrno;
  }
  resumed = 1;
  pokeWakeup();
}

extern "C" void onStop(int) {
  restoreTerminal();
  setHandler(SIGTSTP, SIG_DFL, 0);
  resumedWhileStopping = 0;
  stopping = 1;
  // Unblocked, the stop takes effect inside raise(); left blocked, it would
  // come back to this handler the moment it returns, for ever.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  stopping = 0;
  setHandler(SIGTSTP, onStop, SA_RESTART);
  // Resumed, raw mode is back already; but the kernel drops a stop sent to
  // an orphaned process group, and then no SIGCONT follows to take it back.
  const bool resumedAlready = resumedWhileStopping != 0;
  resumedWhileStopping = 0;
  if (!resumedAlready) takeRawModeBack();
}

extern "C" void onResume(int) {
  takeRawModeBack();
  if (stopping != 0) resumedWhileStopping = 1;
}

extern "C" void onResize(int) {
  resized = 1;
  pokeWakeup();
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
  // A closed pipe on standard output must come back as a failed write.
  setHandler(SIGPIPE, SIG_IGN, 0);
  for (int signal : terminatingSignals) setHandler(signal, onTerminatingSignal, SA_RESETHAND | SA_NODEFER);
  setHandler(SIGTSTP, onStop, SA_RESTART);
  setHandler(SIGCONT, onResume, SA_RESTART);
  setHandler(SIGWINCH, onResize, SA_RESTART);
  return {};
}

void guardTerminal(int fd, const termios& original, const termios& raw) {
  originalMode = original;
  rawMode = raw;
  terminalFd.store(fd);
}

void releaseTerminal() { terminalFd.store(-1); }

Installation::~Installation() {
  // The pipe is closed after this; its number could soon be someone else's.
  wakeupFd.store(-1);
}

void noteCursor(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
  framesSent = 1;
}

bool modeIsStill(int fd, const termios& mode) {
  termios now{};
  return ::tcgetattr(fd, &now) == 0 && sameMode(now, mode);
}

void restoreModeIfOurs(int fd, const termios& original, const termios& raw) {
  if (modeIsStill(fd, raw)) setModeWithoutStopping(fd, original);
}

bool takeResized() { return take(resized); }
bool takeResumed() { return take(resumed); }

}  // namespace vesk3::signals
