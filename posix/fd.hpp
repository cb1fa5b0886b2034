#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace vesk3 {

// A descriptor opened while one of the standard streams is closed would take
// its number and pass for it; keep ours above them.
inline int moveAboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

}  // namespace vesk3
