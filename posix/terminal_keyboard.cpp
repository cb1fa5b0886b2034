#include "posix/terminal_keyboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "posix/signals.hpp"
#include "posix/system_error.hpp"
#include "posix/tick_timer.hpp"

namespace vesk3 {
namespace {

using Clock = std::chrono::steady_clock;

// The size of the terminal's own input queue: more cannot be given back anyway.
constexpr std::size_t mostBytesKept = 4096;

int bytesQueued(int fd) {
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) != 0) return 0;
  return queued;
}

// What is still in the terminal's queue, taken out so that it can go back behind
// what was read before it.
std::string takeEverythingQueued(int fd) {
  std::string bytes;
  for (int queued = bytesQueued(fd); queued > 0; queued = bytesQueued(fd)) {
    const std::size_t had = bytes.size();
    bytes.resize(had + static_cast<std::size_t>(queued));
    const ssize_t count = ::read(fd, bytes.data() + had, static_cast<std::size_t>(queued));
    bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count <= 0) break;
  }
  return bytes;
}

// The start of a small file of the system's, or "" where there is none.
std::string readSystemFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(4096, '\0');
  const ssize_t count = ::read(fd, text.data(), text.size());
  ::close(fd);
  text.resize(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
  return text;
}

// CAP_SYS_ADMIN, which lets a process put input into any terminal.
bool mayAdministerTheSystem() {
  constexpr unsigned long long sysAdmin = 1ull << 21;
  const std::string status = readSystemFile("/proc/self/status");
  const std::size_t field = status.find("CapEff:");
  if (field == std::string::npos) return ::geteuid() == 0;
  return (std::strtoull(status.c_str() + field + 7, nullptr, 16) & sysAdmin) != 0;
}

// Linux can refuse putting input back to everyone but the administrator.
bool pushBackIsRestricted() { return readSystemFile("/proc/sys/dev/tty/legacy_tiocsti").starts_with("0"); }

// Of two poll timeouts, where -1 is none, the one that runs out first.
int earlierTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(Terminal& terminal, const WakeupPipe& wakeup,
                                   std::function<void()> onWakeup)
    : terminal_(terminal),
      wakeup_(wakeup),
      onWakeup_(std::move(onWakeup)),
      decoder_(terminal.eraseCharacter()) {}

bool TerminalKeyboard::keystrokeWaiting() {
  if (terminal_.signalsInput() && signals::takeInputArrived()) mayHaveInput_ = true;
  if (!decoder_.hasKeystroke() && mayHaveInput_) readUntilAKeystroke();
  if (!decoder_.hasKeystroke()) resolveTimeout();
  return decoder_.hasKeystroke();
}

Keystroke TerminalKeyboard::takeKeystroke() {
  const Keystroke oldest = decoder_.takeKeystroke();
  forgetUsedBytes();
  return oldest;
}

// One byte a read, so that no byte after the keystroke leaves the terminal.
void TerminalKeyboard::readUntilAKeystroke() {
  if (!terminal_.isPresent()) return;
  while (!decoder_.hasKeystroke()) {
    pollfd watched{terminal_.fd(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (watched.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      // Found empty: from here on only the input signal says otherwise.
      if (ready == 0 && terminal_.signalsInput()) mayHaveInput_ = false;
      return;
    }
    // A hang-up shows no bytes queued, and its read says so.
    for (int queued = std::max(bytesQueued(terminal_.fd()), 1); queued > 0; --queued) {
      if (!readOneByte()) return;
      if (decoder_.hasKeystroke()) return;
    }
  }
}

bool TerminalKeyboard::readOneByte() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t count = ::read(terminal_.fd(), &byte, 1);
    if (count == 1) {
      feed(byte);
      lastByte_ = Clock::now();
      return true;
    }
    if (count == 0) throw PlatformFailure{"read the terminal: it hung up"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    throw systemFailure("read the terminal");
  }
}

void TerminalKeyboard::feed(std::uint8_t byte) {
  if (untaken_.empty()) untakenFrom_ = decoder_.bytesFed();
  decoder_.feed(byte);
  untaken_.push_back(static_cast<char>(byte));
  forgetUsedBytes();
}

void TerminalKeyboard::forgetUsedBytes() {
  const std::uint64_t used = std::max(decoder_.firstUntakenByte(), untakenFrom_) - untakenFrom_;
  std::size_t forgotten = static_cast<std::size_t>(std::min<std::uint64_t>(used, untaken_.size()));
  forgotten = std::max(forgotten, untaken_.size() > mostBytesKept ? untaken_.size() - mostBytesKept : 0);
  untaken_.erase(0, forgotten);
  untakenFrom_ += forgotten;
}

bool TerminalKeyboard::mayPushBack() const {
#ifdef TIOCSTI
  if ((terminal_.isControlling() && !pushBackIsRestricted()) || mayAdministerTheSystem()) return true;
#endif
  return false;
}

void TerminalKeyboard::giveBackUntakenInput() {
  forgetUsedBytes();
  // Half a sequence would reach the shell as stray characters: only whole ones go back.
  if (untaken_.empty() || decoder_.firstUntakenByte() < untakenFrom_) return;
  if (!terminal_.isPresent() || !mayPushBack()) return;
#ifdef TIOCSTI
  const std::string bytes = untaken_ + takeEverythingQueued(terminal_.fd());
  for (const char byte : bytes) {
    if (::ioctl(terminal_.fd(), TIOCSTI, &byte) != 0) break;
  }
#endif
  untaken_.clear();
  untakenFrom_ = decoder_.bytesFed();
}

int TerminalKeyboard::msSinceLastByte() const {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte_).count());
}

void TerminalKeyboard::resolveTimeout() {
  if (decoder_.awaitingMore()) decoder_.timeout(msSinceLastByte());
}

int TerminalKeyboard::msUntilTimeout() const {
  if (!decoder_.awaitingMore()) return -1;
  return std::max(0, KeyDecoder::escapeTimeoutMs - msSinceLastByte());
}

void TerminalKeyboard::waitForActivity() {
  if (decoder_.hasKeystroke()) return;
  // Output the terminal has not taken yet is sent on as it can take it,
  // while keys are still read and acted on.
  const short terminalEvents = terminal_.outputPending() ? POLLIN | POLLOUT : POLLIN;
  pollfd watched[2] = {{wakeup_.readFd(), POLLIN, 0}, {terminal_.fd(), terminalEvents, 0}};
  // A terminal that signals its input pokes the pipe instead; it is
  // watched only while output waits for it to take.
  const bool watchTerminal = terminal_.isPresent() && (!terminal_.signalsInput() || terminal_.outputPending());
  const nfds_t count = watchTerminal ? 2 : 1;
  const int ready = pollUntilTick(watched, count, earlierTimeout(msUntilTimeout(), signals::msUntilRepaintDue()));
  if (ready < 0 && errno != EINTR) throw systemFailure("wait for the terminal");
  if (watched[0].revents != 0) wakeup_.drain();
  // A signalled terminal's input is known from the look that found it
  // empty and the signal since; bytes that came before the signal was asked
  // for raise none, so a timeout says nothing about them.
  if (watchTerminal) {
    mayHaveInput_ = ready < 0 || (watched[1].revents & ~POLLOUT) != 0;
  } else if (!terminal_.isPresent()) {
    mayHaveInput_ = true;
  }
  if ((watched[1].revents & POLLOUT) != 0) terminal_.sendPending();
  onWakeup_();
}

}  // namespace vesk3
