#include "posix/wakeup_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "posix/fd.hpp"
#include "posix/system_error.hpp"

namespace vesk3 {

WakeupPipe::WakeupPipe() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw systemFailure("create a wake-up pipe");
  readFd_ = moveAboveStandardStreams(fds[0]);
  writeFd_ = moveAboveStandardStreams(fds[1]);
  // A moved descriptor shares the pipe's open file, and with it O_NONBLOCK.
  if (readFd_ < 0 || writeFd_ < 0) throw systemFailure("create a wake-up pipe");
}

WakeupPipe::~WakeupPipe() {
  ::close(readFd_);
  ::close(writeFd_);
}

void WakeupPipe::wake() const {
  const char byte = 0;
  // A full pipe already holds a wake-up; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t ignored = ::write(writeFd_, &byte, 1);
}

void WakeupPipe::drain() const {
  // One read takes all there is: wake-ups come one byte at a time, far
  // apart, and a byte left over only makes one more pass of the wait loop.
  char bytes[256];
  [[maybe_unused]] const ssize_t ignored = ::read(readFd_, bytes, sizeof bytes);
}

}  // namespace vesk3
