#include "posix/standard_streams.hpp"

#include <poll.h>
#include <unistd.h>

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

}  // namespace

ProcessStandardOutput::ProcessStandardOutput(const Terminal& terminal)
    : isConsole_(terminal.isSameDeviceAs(STDOUT_FILENO)) {}

void ProcessStandardOutput::write(std::string_view bytes) {
  for (;;) {
    const WriteOutcome outcome = writeAsMuchAsTaken(STDOUT_FILENO, bytes);
    if (outcome.error == 0) return;
    if (outcome.error != EAGAIN) throw systemFailure("write to standard output", outcome.error);
    bytes.remove_prefix(outcome.written);
    waitFor(STDOUT_FILENO, POLLOUT);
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
