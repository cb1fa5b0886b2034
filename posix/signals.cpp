#include "posix/signals.hpp"

#include "codec/control_sequences.hpp"
#include "codec/decimal.hpp"
#include "posix/write_fully.hpp"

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
std::atomic<bool> inputSignalled{false};
std::atomic<bool> inputArrived{false};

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
void writeWhatFits(int fd, std::string_view bytes) { writeAsMuchAsTaken(fd, bytes); }

void makeNonBlocking(int fd) {
  const int flags = originalFileFlags.load();
  if (flags < 0) return;
  if (!inputSignalled.load() || !claimInputSignal(fd, flags)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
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
  appendText(at, cancelSequence);
  appendText(at, controlSequenceIntroducer);
  at = writeDecimal(at, cursorRow.load());
  *at++ = ';';
  at = writeDecimal(at, cursorColumn.load());
  *at++ = 'H';
  appendText(at, defaultColours);
  appendText(at, showCursor);
  appendText(at, altSendsEscapeRestored);
  writeWhatFits(fd, {bytes, static_cast<std::size_t>(at - bytes)});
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
    writeWhatFits(fd, altSendsEscapeOn);
    errno = savedErrno;
  }
  repaintRequested.store(true);
  inputArrived.store(true);
  pokeWakeup();
}

// Set while a stop is under way, and when the resume took raw mode back
// during it, so that the stop's own return does not do so a second time.
std::atomic<bool> stopping{false};
std::atomic<bool> resumedWhileStopping{false};

extern "C" void onStop(int) {
  restoreTerminal();
  setHandler(SIGTSTP, SIG_DFL, 0);
  resumedWhileStopping.store(false);
  stopping.store(true);
  // Unblocked, the stop takes effect inside raise(); left blocked, it would
  // come back to this handler the moment it returns, for ever.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  stopping.store(false);
  setHandler(SIGTSTP, onStop, SA_RESTART);
  // Resumed, raw mode is back already; but the kernel drops a stop sent to
  // an orphaned process group, and then no SIGCONT follows to take it back.
  if (!resumedWhileStopping.exchange(false)) takeRawModeBack();
}

extern "C" void onResume(int) {
  takeRawModeBack();
  if (stopping.load()) resumedWhileStopping.store(true);
}

extern "C" void onInput(int) {
  inputArrived.store(true);
  pokeWakeup();
}

extern "C" void onResize(int) {
  lastResizeNs.store(monotonicNs());
  repaintRequested.store(true);
  pokeWakeup();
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
  setHandler(inputSignal, onInput, SA_RESTART);
  return {};
}

void guardTerminal(int fd, const termios& original, const termios& raw, int originalFlags) {
  originalMode = original;
  rawMode = raw;
  originalFileFlags.store(originalFlags);
  terminalFd.store(fd);
}

void releaseTerminal() { terminalFd.store(-1); }

void noteInputSignalled() { inputSignalled.store(true); }

bool claimInputSignal(int fd, int flags) {
  // Turning O_ASYNC on hands the signal to the terminal's foreground group;
  // it is ours again at once, and meanwhile it is one they ignore.
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK | O_ASYNC) == 0 && fcntl(fd, F_SETOWN, getpid()) == 0;
}

// A plain load first: the common answer, nothing, needs no locked instruction.
bool takeInputArrived() { return inputArrived.load(std::memory_order_relaxed) && inputArrived.exchange(false); }

Installation::~Installation() {
  // The pipe is closed after this; its number could soon be someone else's.
  wakeupFd.store(-1);
}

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
