// A program on the POSIX platform that takes the terminal over, then
// overflows its stack: the fault's handler, on a stack of its own, must
// still put the terminal back before the process ends by SIGSEGV.

#include <cstdio>

#include "platform/platform.hpp"

namespace {

// Each frame keeps a kilobyte the compiler cannot drop, and the call is no
// tail call, so the recursion only ends when the stack does.
int deeper(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return deeper(depth + 1) + frame[0];
}

vesk3::ProgramResult overflow(const vesk3::Platform& platform) {
  platform.console.switchBreakCheckingOff();
  std::printf("%d\n", deeper(0));
  return {};
}

}  // namespace

int main() { return vesk3::os::runOnConsole(overflow).exitStatus; }
