#include "platform/terminal.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/alt_key_mode.hpp"
#include "platform/fd.hpp"
#include "platform/signals.hpp"
#include "platform/system_error.hpp"

namespace vesk3 {
namespace {

// Raw input: no line editing, no echo, no signals or flow control from
// keys, no translation of CR; output processing stays as it was.
termios rawModeOf(const termios& mode) {
  termios raw = mode;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

constexpr long pauseBeforePromptNs = 250'000'000;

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
}

Terminal::~Terminal() {
  restoreBreakChecking();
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

void Terminal::writeAll(std::string_view bytes) {
  if (fd_ < 0) return;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw systemFailure("write to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Terminal::switchBreakCheckingOff() {
  if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
  modeSaved_ = true;
  const termios raw = rawModeOf(saved_);
  signals::guardTerminal(fd_, saved_, raw);
  ::tcsetattr(fd_, TCSANOW, &raw);
  writeAll(altSendsEscapeOn);
}

void Terminal::restoreBreakChecking() {
  if (!modeSaved_) return;
  modeSaved_ = false;
  signals::releaseTerminal();
  try {
    writeAll(altSendsEscapeRestored);
  } catch (const PlatformFailure&) {
    // A terminal that refuses the write still gets its mode back below.
  }
  // Drain, not flush: keys typed after the end belong to whatever runs next.
  ::tcsetattr(fd_, TCSADRAIN, &saved_);
}

void Terminal::pauseBriefly() {
  timespec pause{0, pauseBeforePromptNs};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace vesk3
