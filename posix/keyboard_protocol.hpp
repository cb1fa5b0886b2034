#pragma once

#include <cstdint>

namespace vesk3::keyboard_protocol {

// Whether the terminal's keyboard flags carry the program's push, which every
// way out must pop: shared with the signal handlers, which pop it at a stop or
// a terminating signal and push it again at the resume.
void notePushed();
// The normal end's question: true once, if the push is in force; the handlers pop nothing after it.
bool takePushed();

// For the handlers, async-signal-safe. True if the push is in force, and from
// then on counts as popped.
bool popForSignal();
// True if a signal popped the push, which from then on counts as in force
// again; a resume that followed no stop pushes nothing.
bool pushAgainAtResume();

// Until when, on the monotonic clock, the answer to the program's queries is
// awaited; 0 while none is. Shared with the handlers, which take an awaited
// answer from the input before they restore the terminal, and then say so.
void noteAnswerAwaitedUntil(std::int64_t deadlineNs);
void noteNoAnswerAwaited();
std::int64_t answerAwaitedUntil();

}  // namespace vesk3::keyboard_protocol
