#include "posix/standard_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "posix/fd.hpp"
#include "posix/signals.hpp"
#include "posix/system_error.hpp"
#include "posix/write_fully.hpp"

namespace vesk3 {
namespace {

// A stream left non-blocking by whoever started us is waited for, not failed.
void waitFor(int fd, short events) {
  pollfd watched{fd, events, 0};
  while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
  }
}

// What a descriptor that says it has room takes without holding up the
// writer: a pipe its atomic size. A terminal that says so may have room for
// a single byte, and a blocking write of more waits in the kernel until its
// reader reads, which may be never.
constexpr std::size_t pipePiece = 4096;
constexpr std::size_t sharedTerminalPiece = 1;

// Standard output's terminal opened anew by its name, non-blocking, so that
// the shell's open file keeps its flags; -1 where it has none.
int openOwnFileOfTerminal() {
  const char* name = ::ttyname(STDOUT_FILENO);
  if (name == nullptr) return -1;
  const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd < 0 ? -1 : moveAboveStandardStreams(fd);
}

bool hasRoom(int fd) {
  pollfd watched{fd, POLLOUT, 0};
  // An error or hang-up counts as room: the write then says what it is.
  return ::poll(&watched, 1, 0) == 1 && watched.revents != 0;
}

}  // namespace

ProcessStandardOutput::ProcessStandardOutput(const Terminal& terminal, const MonotonicClock& clock)
    : clock_(clock),
      isConsole_(terminal.isSameDeviceAs(STDOUT_FILENO)),
      isTerminal_(::isatty(STDOUT_FILENO) == 1),
      fd_(STDOUT_FILENO) {
  if (isConsole_ || !isTerminal_) return;
  if (const int own = openOwnFileOfTerminal(); own >= 0) {
    fd_ = own;
    ownOpenFile_ = true;
  }
}

ProcessStandardOutput::~ProcessStandardOutput() {
  if (ownOpenFile_) ::close(fd_);
}

std::size_t ProcessStandardOutput::pieceSize() const {
  if (ownOpenFile_) return std::string_view::npos;
  return isTerminal_ ? sharedTerminalPiece : pipePiece;
}

void ProcessStandardOutput::write(std::string_view bytes) {
  if (!isConsole_) {
    if (!outputPending()) lastTakenNs_ = clock_.nowNs();
    queue_.append(bytes);
    sendPending();
    return;
  }
  for (;;) {
    const WriteOutcome outcome = writeAsMuchAsTaken(STDOUT_FILENO, bytes);
    if (outcome.error == 0) return;
    if (outcome.error != EAGAIN) throw systemFailure("write to standard output", outcome.error);
    bytes.remove_prefix(outcome.written);
    waitFor(STDOUT_FILENO, POLLOUT);
  }
}

int ProcessStandardOutput::pendingFd() const { return outputPending() ? fd_ : -1; }

void ProcessStandardOutput::sendPending() {
  const std::size_t piece = pieceSize();
  while (outputPending() && hasRoom(fd_)) {
    const WriteOutcome outcome = writeAsMuchAsTaken(fd_, queue_.unsent(piece));
    queue_.markSent(outcome.written);
    if (outcome.written > 0) lastTakenNs_ = clock_.nowNs();
    if (outcome.error == EAGAIN) return;
    if (outcome.error != 0) {
      // Not to be tried a second time by the end.
      queue_.clear();
      throw systemFailure("write to standard output", outcome.error);
    }
  }
}

// A terminal that has taken nothing for as long as the wait would last is
// not waited for at all.
void ProcessStandardOutput::finish(const WakeupPipe& wakeup) {
  const std::int64_t now = clock_.nowNs();
  const bool stalled = outputPending() && now - lastTakenNs_ >= Terminal::endWaitNs;
  const std::int64_t deadline = !isTerminal_ ? never : stalled ? now : now + Terminal::endWaitNs;
  while (outputPending()) {
    // An ending signal is not held up by a reader who never reads.
    if (signals::endingSignal() != 0) return;
    pollfd watched[2] = {{fd_, POLLOUT, 0}, {wakeup.readFd(), POLLIN, 0}};
    const int timeout = deadline == never ? -1 : pollTimeoutMs(deadline - clock_.nowNs());
    const int ready = ::poll(watched, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw systemFailure("wait for standard output");
    if (ready == 0) return;
    if (watched[1].revents != 0) wakeup.drain();
    if (watched[0].revents != 0) sendPending();
  }
}

ProcessStandardInput::ProcessStandardInput(const Terminal& terminal)
    : isConsole_(terminal.isSameDeviceAs(STDIN_FILENO)) {}

// An error, a hang-up or a closed descriptor counts too: the read says what it is.
bool ProcessStandardInput::byteWaiting() {
  pollfd watched{STDIN_FILENO, POLLIN, 0};
  const int ready = ::poll(&watched, 1, 0);
  return ready > 0 || (ready < 0 && errno != EINTR);
}

StandardInput::Read ProcessStandardInput::readByte() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count == 1) return {Status::Byte, byte};
    if (count == 0) return {Status::EndOfInput};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(STDIN_FILENO, POLLIN);
      continue;
    }
    // A closed standard input has no bytes to give: it ends like an empty one.
    if (errno == EBADF) return {Status::EndOfInput};
    return {Status::Failed, 0, systemFailure("read standard input").what()};
  }
}

}  // namespace vesk3
