#include "posix/keyboard_protocol.hpp"

#include <signal.h>

namespace vesk3::keyboard_protocol {
namespace {

volatile sig_atomic_t pushed = 0;

}  // namespace

void notePushed() { pushed = 1; }

bool takePushed() {
  if (pushed == 0) return false;
  pushed = 0;
  return true;
}

bool isPushed() { return pushed != 0; }

}  // namespace vesk3::keyboard_protocol
