#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace vesk3 {

// What one try at writing a run of bytes came to.
struct WriteOutcome {
  std::size_t written = 0;
  // 0 when everything was written; EAGAIN when the descriptor would block.
  int error = 0;
};

// Writes as much of `bytes` as `fd` takes, going on after interrupted and
// partial writes, and stops at the first refusal. Nothing but write() and
// errno, so that signal handlers use it too.
inline WriteOutcome writeAsMuchAsTaken(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
    if (count > 0) {
      outcome.written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A write that takes nothing and says nothing would take nothing again.
    outcome.error = count < 0 ? errno : EIO;
    if (outcome.error == EWOULDBLOCK) outcome.error = EAGAIN;
    break;
  }
  return outcome;
}

}  // namespace vesk3
