#include "posix/standard_streams.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
// writer: a pipe its atomic size, a terminal at least its wake-up margin.
constexpr std::size_t pipePiece = 4096;
constexpr std::size_t terminalPiece = 256;

bool hasRoom(int fd) {
  pollfd watched{fd, POLLOUT, 0};
  // An error or hang-up counts as room: the write then says what it is.
  return ::poll(&watched, 1, 0) == 1 && watched.revents != 0;
}

}  // namespace

ProcessStandardOutput::ProcessStandardOutput(const Terminal& terminal, const MonotonicClock& clock)
    : clock_(clock), isConsole_(terminal.isSameDeviceAs(STDOUT_FILENO)), isTerminal_(::isatty(STDOUT_FILENO) == 1) {}

void ProcessStandardOutput::write(std::string_view bytes) {
  if (!isConsole_) {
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

int ProcessStandardOutput::pendingFd() const { return outputPending() ? STDOUT_FILENO : -1; }

void ProcessStandardOutput::sendPending() {
  const std::size_t piece = isTerminal_ ? terminalPiece : pipePiece;
  while (outputPending() && hasRoom(STDOUT_FILENO)) {
    const WriteOutcome outcome = writeAsMuchAsTaken(STDOUT_FILENO, queue_.unsent(piece));
    queue_.markSent(outcome.written);
    if (outcome.error == EAGAIN) return;
    if (outcome.error != 0) {
      // Not to be tried a second time by the end.
      queue_.clear();
      throw systemFailure("write to standard output", outcome.error);
    }
  }
}

void ProcessStandardOutput::finish() {
  const std::int64_t deadline = isTerminal_ ? clock_.nowNs() + Terminal::endWaitNs : never;
  while (outputPending()) {
    pollfd watched{STDOUT_FILENO, POLLOUT, 0};
    const int timeout = deadline == never ? -1 : pollTimeoutMs(deadline - clock_.nowNs());
    const int ready = ::poll(&watched, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw systemFailure("wait for standard output");
    if (ready == 0) return;
    sendPending();
  }
}

ProcessStandardInput::ProcessStandardInput(const Terminal& terminal)
    : isConsole_(terminal.isSameDeviceAs(STDIN_FILENO)) {}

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
