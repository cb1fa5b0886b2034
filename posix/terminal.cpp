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
#include "posix/write_fully.hpp"

namespace vesk3 {
namespace {

// Raw input: no line editing, no echo, no signals or flow control from
// keys, no translation of CR. Output processing stays as it was: without
// it, a terminal whose output queue is full still takes a few bytes now and
// then, so a stalled one seems to have taken output lately and the end
// waits its full second for it.
termios rawModeOf(const termios& mode) {
  termios raw = mode;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

constexpr long pauseBeforePromptNs = 250'000'000;

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// A descriptor of our own for the terminal a standard stream is (opened anew,
// so that the stream's own open mode and flags stay its own), or -1.
int openTerminalOfStandardStream() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO}) {
    if (!::isatty(stream)) continue;
    if (const char* name = ::ttyname(stream)) {
      const int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) return fd;
    }
    const int fd = ::fcntl(stream, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

Terminal::Terminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  controlling_ = fd >= 0;
  // Started without a controlling terminal (setsid, a supervisor), but on one.
  if (fd < 0) fd = openTerminalOfStandardStream();
  if (fd >= 0) fd_ = moveAboveStandardStreams(fd);
  makeWritesNonBlocking();
}

Terminal::~Terminal() {
  restoreBreakChecking();
  restoreFileFlags();
  if (fd_ >= 0) ::close(fd_);
}

// A terminal that reads slowly must not hold up the keyboard; the flag is
// put back at the end in case the description is shared with someone else.
void Terminal::makeWritesNonBlocking() {
  if (fd_ < 0) return;
  savedFlags_ = ::fcntl(fd_, F_GETFL);
  if (savedFlags_ >= 0) ::fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
}

void Terminal::restoreFileFlags() {
  if (fd_ < 0 || savedFlags_ < 0) return;
  ::fcntl(fd_, F_SETFL, savedFlags_);
#ifdef F_SETSIG
  if (inputSignalled_) ::fcntl(fd_, F_SETSIG, savedInputSignal_);
#endif
  inputSignalled_ = false;
}

// A terminal watched in every wait makes each wait cost more than the whole
// sleep does; a signal on input costs nothing while no key comes. Where the
// system cannot name the signal, the waits watch the terminal as before.
void Terminal::askForInputSignal() {
#ifdef F_SETSIG
  if (savedFlags_ < 0) return;
  savedInputSignal_ = ::fcntl(fd_, F_GETSIG);
  if (savedInputSignal_ < 0 || ::fcntl(fd_, F_SETSIG, signals::inputSignal) != 0) return;
  if (!signals::claimInputSignal(fd_, savedFlags_)) {
    ::fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
    ::fcntl(fd_, F_SETSIG, savedInputSignal_);
    return;
  }
  inputSignalled_ = true;
  signals::noteInputSignalled();
#endif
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
  if (!outputPending()) {
    queued_.clear();
    sentUpTo_ = 0;
    if (keepingUp_) lastTaken_ = Clock::now();
  }
  queued_.append(bytes);
  sendPending();
}

void Terminal::sendPending() {
  if (!outputPending()) return;
  const WriteOutcome outcome =
      writeAsMuchAsTaken(fd_, std::string_view{queued_}.substr(sentUpTo_));
  sentUpTo_ += outcome.written;
  if (outcome.written > 0) lastTaken_ = Clock::now();
  if (outcome.error == EAGAIN) {
    keepingUp_ = false;
    return;
  }
  // Not to be sent a second time by whatever writes next.
  queued_.clear();
  sentUpTo_ = 0;
  if (outcome.error != 0) throw systemFailure("write to the terminal", outcome.error);
  keepingUp_ = true;
}

bool Terminal::drainUntil(Clock::time_point deadline) {
  while (outputPending()) {
    pollfd watched{fd_, POLLOUT, 0};
    const int ready = ::poll(&watched, 1, msUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if ((watched.revents & (POLLERR | POLLHUP)) != 0) throw PlatformFailure{"write to the terminal: it hung up"};
    sendPending();
  }
  return true;
}

void Terminal::drain() {
  while (outputPending()) {
    pollfd watched{fd_, POLLOUT, 0};
    if (::poll(&watched, 1, -1) < 0 && errno != EINTR) throw systemFailure("wait for the terminal");
    if ((watched.revents & (POLLERR | POLLHUP)) != 0) throw PlatformFailure{"write to the terminal: it hung up"};
    sendPending();
  }
}

bool Terminal::drainBeforeEnd() {
  if (!endDeadline_) {
    const Clock::time_point now = Clock::now();
    const bool stalled = outputPending() && now - lastTaken_ >= endWait;
    endDeadline_ = stalled ? now : now + endWait;
  }
  return drainUntil(*endDeadline_);
}

void Terminal::abandonPending() {
  if (!outputPending()) return;
  queued_.resize(sequenceBoundaryFrom(queued_, sentUpTo_));
  if (!outputPending()) {
    queued_.clear();
    sentUpTo_ = 0;
  }
}

void Terminal::switchBreakCheckingOff() {
  if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
  modeSaved_ = true;
  const termios raw = rawModeOf(saved_);
  signals::guardTerminal(fd_, saved_, raw, savedFlags_);
  ::tcsetattr(fd_, TCSANOW, &raw);
  askForInputSignal();
  send(altSendsEscapeOn);
}

void Terminal::restoreBreakChecking() {
  if (!modeSaved_) return;
  modeSaved_ = false;
  signals::releaseTerminal();
  try {
    // Past the end's wait, a sequence left unfinished is finished and the rest given up.
    if (!drainBeforeEnd()) abandonPending();
    send(altSendsEscapeRestored);
    drainBeforeEnd();
  } catch (const PlatformFailure&) {
    // A terminal that refuses the write still gets its mode back below.
  }
  // At once, not after a drain that a stalled terminal never finishes; and
  // not flushed: keys typed after the end belong to whatever runs next.
  ::tcsetattr(fd_, TCSANOW, &saved_);
  restoreFileFlags();
}

void Terminal::pauseBriefly() {
  timespec pause{0, pauseBeforePromptNs};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace vesk3
