#include "platform/signals.hpp"

#include "platform/alt_key_mode.hpp"
#include "platform/decimal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vesk3::signals {
namespace {

// Everything here is read by signal handlers, so it is plain data and
// lock-free atomics, written before the handlers can need it.
std::atomic<int> terminalFd{-1};
termios originalMode{};
termios rawMode{};
std::atomic<int> originalFileFlags{-1};
std::atomic<int> wakeupFd{-1};
std::atomic<int> cursorRow{1};
std::atomic<int> cursorColumn{1};
std::atomic<bool> repaintRequested{false};
std::atomic<long long> lastResizeNs{0};

// Longer than the pause between the resizes of a window drag.
constexpr long long resizeSettleNs = 50'000'000;

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

constexpr int terminatingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// The terminal's descriptor is non-blocking, so a terminal that takes
// nothing makes this give up at once instead of holding the handler.
void writeWhatFits(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void makeNonBlocking(int fd) {
  const int flags = originalFileFlags.load();
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void restoreFileFlags(int fd) {
  const int flags = originalFileFlags.load();
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

void appendText(char*& at, std::string_view text) {
  for (char c : text) *at++ = c;
}

// The mode first, which needs no output to drain; then, as far as the
// terminal takes them, the cursor back where the program's output stands,
// colours reset, cursor shown.
void restoreTerminal() {
  const int fd = terminalFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  tcsetattr(fd, TCSANOW, &originalMode);
  char bytes[64];
  char* at = bytes;
  // CAN first: it abandons an escape sequence the interrupted write left open.
  appendText(at, "\x18\x1b[");
  at = writeDecimal(at, cursorRow.load());
  *at++ = ';';
  at = writeDecimal(at, cursorColumn.load());
  appendText(at, "H\x1b[0m\x1b[?25h");
  appendText(at, altSendsEscapeRestored);
  writeWhatFits(fd, bytes, static_cast<std::size_t>(at - bytes));
  restoreFileFlags(fd);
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

void takeRawModeBack() {
  const int fd = terminalFd.load();
  if (fd >= 0) {
    const int savedErrno = errno;
    tcsetattr(fd, TCSANOW, &rawMode);
    makeNonBlocking(fd);
    writeWhatFits(fd, altSendsEscapeOn.data(), altSendsEscapeOn.size());
    errno = savedErrno;
  }
  repaintRequested.store(true);
  pokeWakeup();
}

extern "C" void onStop(int) {
  restoreTerminal();
  setHandler(SIGTSTP, SIG_DFL, 0);
  // Unblocked, the stop takes effect inside raise(); left blocked, it would
  // come back to this handler the moment it returns, for ever.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Resumed, or never stopped: the kernel drops a stop sent to an orphaned
  // process group, and then no SIGCONT follows to take raw mode back.
  setHandler(SIGTSTP, onStop, SA_RESTART);
  takeRawModeBack();
}

extern "C" void onResume(int) { takeRawModeBack(); }

extern "C" void onResize(int) {
  lastResizeNs.store(monotonicNs());
  repaintRequested.store(true);
  pokeWakeup();
}

}  // namespace

void install(int wakeFd) {
  wakeupFd.store(wakeFd);
  // A closed pipe on standard output must come back as a failed write.
  setHandler(SIGPIPE, SIG_IGN, 0);
  for (int signal : terminatingSignals) setHandler(signal, onTerminatingSignal, SA_RESETHAND | SA_NODEFER);
  setHandler(SIGTSTP, onStop, SA_RESTART);
  setHandler(SIGCONT, onResume, SA_RESTART);
  setHandler(SIGWINCH, onResize, SA_RESTART);
}

void guardTerminal(int fd, const termios& original, const termios& raw, int originalFlags) {
  originalMode = original;
  rawMode = raw;
  originalFileFlags.store(originalFlags);
  terminalFd.store(fd);
}

void releaseTerminal() { terminalFd.store(-1); }

void noteCursor(int row, int column) {
  cursorRow.store(row, std::memory_order_relaxed);
  cursorColumn.store(column, std::memory_order_relaxed);
}

bool takeRepaintRequest() {
  if (!repaintRequested.load()) return false;
  if (monotonicNs() - lastResizeNs.load() < resizeSettleNs) return false;
  return repaintRequested.exchange(false);
}

int msUntilRepaintDue() {
  if (!repaintRequested.load()) return -1;
  const long long left = resizeSettleNs - (monotonicNs() - lastResizeNs.load());
  return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}

}  // namespace vesk3::signals
