/*
 * Holds a small push state and an answer deadline that normal code and signal handlers share
 * without locks.
 */
#include "posix/keyboard_protocol.hpp"

#include <signal.h>

#include <atomic>

namespace vesk3::keyboard_protocol {
namespace {

enum State : sig_atomic_t { NotPushed, Pushed, PoppedBySignal };
volatile sig_atomic_t state = NotPushed;

// A handler could wait for ever on a lock the interrupted code holds, so a lock-based atomic fails
// the build.
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
std::atomic<std::int64_t> answerDeadlineNs{0};

// A second popForSignal() finds PoppedBySignal, not Pushed, and returns false, so one push is
// popped once.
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

void noteAnswerAwaitedUntil(std::int64_t deadlineNs) { answerDeadlineNs.store(deadlineNs); }

void noteNoAnswerAwaited() { answerDeadlineNs.store(0); }

std::int64_t answerAwaitedUntil() { return answerDeadlineNs.load(); }

}  // namespace vesk3::keyboard_protocol
