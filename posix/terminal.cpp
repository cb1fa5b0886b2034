#include "posix/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "codec/control_sequences.hpp"
#include "codec/sequence_boundary.hpp"
#include "posix/fd.hpp"
#include "posix/signals.hpp"
#include "posix/system_error.hpp"
#include "posix/terminal_modes.hpp"

namespace vesk3 {
namespace {

// Raw input: no line editing, no echo, no signals or flow control from
// keys, no translation of CR. While standard input is redirected the
// terminal's keys are not read, so its interrupt and quit keys stay signals. Output processing stays as it was: without
// it, a terminal whose output queue is full still takes a few bytes now and
// then, so a stalled one seems to have taken output lately and the end
// waits its full second for it.
termios rawModeOf(const termios& mode, bool keysRead) {
  termios raw = mode;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  if (keysRead) raw.c_lflag &= ~ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// A terminal that has room takes at least this much without holding up the
// writer, whatever its kind; POSIX promises only that some bytes fit.
constexpr std::size_t sharedWritePiece = 256;

struct Opened {
  int fd = -1;
  bool ownOpenFile = false;
  bool controlling = false;
};

// The terminal a standard stream is: opened anew by its name, so that the
// stream's own open file keeps its flags; failing that, the stream's open
// file itself, shared. None: fd -1.
Opened openTerminalOfStandardStream() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO}) {
    if (!::isatty(stream)) continue;
    if (const char* name = ::ttyname(stream)) {
      const int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) return {fd, true, false};
    }
    const int fd = ::fcntl(stream, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd >= 0) return {fd, false, false};
  }
  return {};
}

Opened openTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) return {fd, true, true};
  // Started without a controlling terminal (setsid, a supervisor), but on one.
  return openTerminalOfStandardStream();
}

// A terminal that reads slowly must not hold up the keyboard. Only an open
// file of our own is changed: it goes when the process does, however it ends.
void makeNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

Terminal::Terminal(const MonotonicClock& clock) : clock_(clock) {
  const Opened opened = openTerminal();
  if (opened.fd < 0) return;
  fd_ = moveAboveStandardStreams(opened.fd);
  ownOpenFile_ = opened.ownOpenFile;
  controlling_ = opened.controlling;
  if (fd_ >= 0 && ownOpenFile_) makeNonBlocking(fd_);
}

Terminal::~Terminal() {
  restoreMode();
  if (fd_ >= 0) ::close(fd_);
}

bool Terminal::isSameDeviceAs(int fd) const {
  if (fd_ < 0 || !::isatty(fd)) return false;
  // The descriptor of /dev/tty reports that device's own number, not the
  // terminal's; the session test asks the real question: is `fd` the
  // terminal this process has as its controlling one?
  if (controlling_) return ::tcgetsid(fd) == ::getsid(0);
  struct stat ours {};
  struct stat theirs {};
  if (::fstat(fd_, &ours) != 0 || ::fstat(fd, &theirs) != 0) return false;
  return S_ISCHR(theirs.st_mode) && ours.st_rdev == theirs.st_rdev;
}

TerminalSize Terminal::size() const {
  winsize size{};
  if (fd_ < 0 || ::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return {25, 80};
  }
  return {size.ws_row, size.ws_col};
}

std::uint8_t Terminal::eraseCharacter() const {
  termios mode{};
  if (fd_ < 0 || ::tcgetattr(fd_, &mode) != 0) return 0x7F;
  return mode.c_cc[VERASE];
}

void Terminal::send(std::string_view bytes) {
  if (fd_ < 0 || bytes.empty()) return;
  if (!outputPending() && keepingUp_) lastTakenNs_ = clock_.nowNs();
  queue_.append(bytes);
  sendPending();
}

// Our own open file is non-blocking and takes what fits; the shell's is
// written a piece at a time, and only while it says it has room.
WriteOutcome Terminal::writeWhatFits(std::string_view bytes) {
  if (ownOpenFile_) return writeAsMuchAsTaken(fd_, bytes);
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    pollfd watched{fd_, POLLOUT, 0};
    if (::poll(&watched, 1, 0) <= 0 || (watched.revents & POLLOUT) == 0) {
      outcome.error = (watched.revents & (POLLERR | POLLHUP)) != 0 ? EIO : EAGAIN;
      break;
    }
    const std::size_t piece = std::min(sharedWritePiece, bytes.size() - outcome.written);
    const WriteOutcome part = writeAsMuchAsTaken(fd_, bytes.substr(outcome.written, piece));
    outcome.written += part.written;
    outcome.error = part.error;
    if (part.error != 0) break;
  }
  return outcome;
}

void Terminal::sendPending() {
  if (!outputPending()) return;
  const WriteOutcome outcome = writeWhatFits(queue_.unsent());
  queue_.markSent(outcome.written);
  if (outcome.written > 0) lastTakenNs_ = clock_.nowNs();
  if (outcome.error == EAGAIN) {
    keepingUp_ = false;
    lastRefusedNs_ = clock_.nowNs();
    return;
  }
  // Not to be sent a second time by whatever writes next.
  queue_.clear();
  if (outcome.error != 0) throw systemFailure("write to the terminal", outcome.error);
  keepingUp_ = true;
}

bool Terminal::waitUntilTaken(std::int64_t deadlineNs) {
  while (outputPending()) {
    pollfd watched{fd_, POLLOUT, 0};
    const int timeout = deadlineNs == never ? -1 : pollTimeoutMs(deadlineNs - clock_.nowNs());
    const int ready = ::poll(&watched, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw systemFailure("wait for the terminal");
    if (ready == 0) return false;
    if ((watched.revents & (POLLERR | POLLHUP)) != 0) throw PlatformFailure{"write to the terminal: it hung up"};
    sendPending();
  }
  return true;
}

std::int64_t Terminal::endDeadlineNs() {
  if (!endWaitBegun_) {
    endWaitBegun_ = true;
    const std::int64_t now = clock_.nowNs();
    const bool stalled = outputPending() && now - lastTakenNs_ >= endWaitNs;
    endDeadlineNs_ = stalled ? now : now + endWaitNs;
  }
  return endDeadlineNs_;
}

bool Terminal::inputWaits() const {
  pollfd watched{fd_, POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool Terminal::waitForInput(std::int64_t deadlineNs) {
  for (;;) {
    if (clock_.nowNs() >= deadlineNs) return false;
    pollfd watched{fd_, static_cast<short>(outputPending() ? POLLIN | POLLOUT : POLLIN), 0};
    const int ready = ::poll(&watched, 1, pollTimeoutTowards(deadlineNs - clock_.nowNs()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw systemFailure("wait for the terminal");
    if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) return true;
    // Output that has gone on, or a wait that ended a little early: it goes on for what is left.
    if ((watched.revents & POLLOUT) != 0) sendPending();
  }
}

void Terminal::abandonPending() {
  if (!outputPending()) return;
  queue_.keepBefore(sequenceBoundaryFrom(queue_.kept(), queue_.sentUpTo()));
}

// What the system still holds for the terminal; none where it cannot say,
// and on a pseudo-terminal, whose queue is the reader's, it says none.
std::size_t systemOutputQueued(int fd) {
#ifdef TIOCOUTQ
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) return static_cast<std::size_t>(queued);
#else
  (void)fd;
#endif
  return 0;
}

bool Terminal::hasTakenEverything() const { return fd_ < 0 || (!outputPending() && systemOutputQueued(fd_) == 0); }

bool Terminal::isBehind() const {
  if (fd_ < 0) return false;
  const bool refusedLately = lastRefusedNs_ != never && clock_.nowNs() - lastRefusedNs_ < endWaitNs;
  return !hasTakenEverything() || refusedLately;
}

void Terminal::discardUntaken() {
  if (fd_ < 0) return;
  queue_.clear();
  // Only while the terminal is ours: from the background this would stop the program.
  if (::tcgetpgrp(fd_) == ::getpgrp()) ::tcflush(fd_, TCOFLUSH);
  lastRefusedNs_ = never;
  keepingUp_ = true;
}

// Started or resumed in the background, setting the mode stops the program
// until it is brought to the foreground, as job control means it to; an end
// asked for meanwhile interrupts the wait, and the mode stays the shell's.
bool Terminal::takeRawMode() {
  while (::tcsetattr(fd_, TCSANOW, &raw_) != 0) {
    if (errno != EINTR || signals::endingSignal() != 0) return false;
  }
  // The restore recognises its mode as the terminal reports it back.
  termios taken{};
  if (::tcgetattr(fd_, &taken) == 0 && !modeIsStill(fd_, raw_)) raw_ = taken;
  signals::guardTerminal(fd_, saved_, raw_);
  takenOver_ = true;
  return true;
}

void Terminal::enterRawMode() {
  if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
  modeSaved_ = true;
  raw_ = rawModeOf(saved_, isSameDeviceAs(STDIN_FILENO));
  if (!takeRawMode()) return;
  send(std::string{altSendsEscapeOn} + (reader_ != nullptr ? reader_->bytesWithRawMode() : std::string{}));
}

void Terminal::restoreMode() {
  if (!modeSaved_) return;
  modeSaved_ = false;
  handBack();
}

void Terminal::suspend() {
  if (!modeSaved_) return;
  handBack();
  // The end after the resume gets a wait of its own.
  endWaitBegun_ = false;
}

bool Terminal::takeOverAgain() {
  if (!modeSaved_) return true;
  if (!takeRawMode()) return false;
  send(std::string{altSendsEscapeOn} + (reader_ != nullptr ? reader_->bytesAtTakeOver() : std::string{}));
  return true;
}

// Every way out hands the terminal back in this order: what was drawn, the
// answers still awaited and the keyboard flags, the Alt key's mode, and last
// the terminal's mode, at once, not after a drain that a stalled terminal
// never finishes. Stopped and resumed in the background, the terminal is
// the shell's, in its mode, and nothing of ours is sent to it.
void Terminal::handBack() {
  const bool modeIsOurs = modeIsStill(fd_, raw_);
  try {
    // Past the end's wait, a sequence left unfinished is finished and the rest given up.
    if (!drainBeforeEnd()) abandonPending();
    if (modeIsOurs) {
      if (reader_ != nullptr) reader_->beforeModeRestored();
      send(altSendsEscapeRestored);
    }
    drainBeforeEnd();
  } catch (const PlatformFailure&) {
    // A terminal that refuses the write still gets its mode back below.
  }
  signals::releaseTerminal();
  takenOver_ = false;
  // Not flushed: keys typed after the end belong to whatever runs next.
  if (modeIsOurs) restoreModeIfOurs(fd_, saved_, raw_);
}

void Terminal::pauseBriefly() {
  timespec pause{0, pauseBeforePromptMs * 1'000'000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace vesk3
