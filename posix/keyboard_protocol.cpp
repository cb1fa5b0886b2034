/*
 * Tracks the keyboard push in one state; popping it or pushing it again succeeds only from the
 * state each expects.
 */
#include "posix/keyboard_protocol.hpp"

#include <signal.h>

namespace vesk3::keyboard_protocol {
namespace {

enum State : sig_atomic_t { NotPushed, Pushed, PoppedBySignal };
// A handler can interrupt normal code mid-access, so reads and writes must be indivisible.
volatile sig_atomic_t state = NotPushed;

bool change(State from, State to) {
  if (state != from) return false;
  state = to;
  return true;
}

}  // namespace

void notePushed() { state = Pushed; }

bool takePushed() { return change(Pushed, NotPushed); }

bool popForSignal() { return change(Pushed, PoppedBySignal); }

bool pushAgainAtResume() { return change(PoppedBySignal, Pushed); }

}  // namespace vesk3::keyboard_protocol
