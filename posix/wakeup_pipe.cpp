#include "posix/wakeup_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "posix/fd.hpp"
#include "posix/system_error.hpp"

namespace vesk3 {
namespace {

// Neither end may hold anyone up: a full pipe already holds a wake-up, and
// an empty one has nothing to drain. Neither goes to a program run later.
bool makeNonBlockingAndPrivate(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  const int descriptor = ::fcntl(fd, F_GETFD);
  return status >= 0 && descriptor >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

}  // namespace

WakeupPipe::WakeupPipe() {
  int fds[2];
  if (::pipe(fds) != 0) throw systemFailure("create a wake-up pipe");
  readFd_ = moveAboveStandardStreams(fds[0]);
  writeFd_ = moveAboveStandardStreams(fds[1]);
  if (readFd_ < 0 || writeFd_ < 0 || !makeNonBlockingAndPrivate(readFd_) || !makeNonBlockingAndPrivate(writeFd_)) {
    const int error = errno;
    if (readFd_ >= 0) ::close(readFd_);
    if (writeFd_ >= 0) ::close(writeFd_);
    throw systemFailure("create a wake-up pipe", error);
  }
}

WakeupPipe::~WakeupPipe() {
  ::close(readFd_);
  ::close(writeFd_);
}

void WakeupPipe::drain() const {
  // One read takes all there is: wake-ups come one byte at a time, far
  // apart, and a byte left over only makes one more pass of the wait.
  char bytes[256];
  [[maybe_unused]] const ssize_t ignored = ::read(readFd_, bytes, sizeof bytes);
}

}  // namespace vesk3
