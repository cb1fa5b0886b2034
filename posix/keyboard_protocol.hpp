#pragma once

namespace vesk3::keyboard_protocol {

// Whether the terminal's keyboard flags carry the program's push, which every
// way out must pop: shared with the signal handlers, which pop it at a stop or
// a terminating signal and push it again at the resume.
void notePushed();
// The normal end's question: true once, if pushed; the handlers pop nothing after it.
bool takePushed();
// For the handlers: async-signal-safe.
bool isPushed();

}  // namespace vesk3::keyboard_protocol
