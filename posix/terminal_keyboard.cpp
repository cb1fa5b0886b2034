#include "posix/terminal_keyboard.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "posix/signals.hpp"
#include "posix/system_error.hpp"

namespace vesk3 {
namespace {

constexpr std::int64_t escapeTimeoutNs = std::int64_t{KeyDecoder::escapeTimeoutMs} * 1'000'000;

}  // namespace

TerminalKeyboard::TerminalKeyboard(Terminal& terminal, const MonotonicClock& clock, KeyTableVariant variant)
    : terminal_(terminal), clock_(clock), decoder_(terminal.eraseCharacter(), variant) {}

TerminalKeyboard::~TerminalKeyboard() {
  try {
    terminal_.restoreMode();
  } catch (...) {
    // The terminal's own destructor tries once more.
  }
  terminal_.readBy(nullptr);
}

void TerminalKeyboard::askForUnambiguousKeys() { terminal_.readBy(this); }

// A key typed ahead ends the title as soon as it is drawn, before an answer
// could be of use: asked then, the terminal would only answer the shell.
// The device attributes query goes after the flags query: every terminal
// answers it, so its answer ends the answers even where the first goes unanswered.
std::string TerminalKeyboard::bytesWithRawMode() {
  if (terminal_.inputWaits()) return {};
  awaitAnswerUntil(clock_.nowNs() + answerWaitNs);
  return std::string{keyboardProtocolQuery} + std::string{primaryDeviceAttributesQuery};
}

// The answer still awaited is taken first. Where the flag was pushed, the pop
// is followed by a device attributes query, answered in order: everything
// before its answer may be in the protocol's forms, and is taken with it.
void TerminalKeyboard::beforeModeRestored() {
  takeAwaitedAnswer();
  const std::string_view pop = flags_.popAtHandBack();
  if (pop.empty()) return;
  signals::noteKeyboardFlagsPushed(false);
  awaitAnswerUntil(terminal_.endDeadlineNs());
  terminal_.send(std::string{pop} + std::string{primaryDeviceAttributesQuery});
  takeAwaitedAnswer();
}

// After a stop the flags pushed before it are pushed again; nothing is asked anew.
std::string TerminalKeyboard::bytesAtTakeOver() {
  const std::string_view push = flags_.pushAgainAtTakeOver();
  if (!push.empty()) signals::noteKeyboardFlagsPushed(true);
  return std::string{push};
}

void TerminalKeyboard::awaitAnswerUntil(std::int64_t deadlineNs) {
  decoder_.awaitAnswer();
  answerDeadlineNs_ = deadlineNs;
}

bool TerminalKeyboard::answerStillAwaited() {
  if (decoder_.answerAwaited() && clock_.nowNs() >= answerDeadlineNs_) decoder_.giveUpAwaitedAnswer();
  return decoder_.answerAwaited();
}

// The title has ended: whatever comes before the answer goes with it, since
// nothing read is ever put back, and the answer may not reach the shell. The
// wait ends with the end's own, or earlier where the answer was given up.
void TerminalKeyboard::takeAwaitedAnswer() {
  const std::int64_t deadline = std::min(terminal_.endDeadlineNs(), answerDeadlineNs_);
  while (answerStillAwaited() && terminal_.waitForInput(deadline)) readOneByte();
  decoder_.giveUpAwaitedAnswer();
}

bool TerminalKeyboard::keystrokeWaiting() {
  if (!decoder_.hasKeystroke()) readUntilAKeystroke();
  if (!decoder_.hasKeystroke()) resolveTimeout();
  actOnTerminalAnswers();
  return decoder_.hasKeystroke();
}

// The push is noted for the faults' handler before it is sent: a fault
// between the two then pops a flag not yet pushed, which changes nothing,
// rather than leaving one pushed.
void TerminalKeyboard::actOnTerminalAnswers() {
  if (!decoder_.hasTerminalAnswers()) return;
  const TerminalAnswers answers = decoder_.takeTerminalAnswers();
  if (!answers.keyboardProtocolFlags) return;
  const std::string_view push = flags_.pushOnceSpoken();
  if (push.empty()) return;
  signals::noteKeyboardFlagsPushed(true);
  terminal_.send(push);
}

Keystroke TerminalKeyboard::takeKeystroke() { return decoder_.takeKeystroke(); }

// One byte a read, so that no byte after the keystroke leaves the terminal;
// each read only after a look has found input, so that a terminal whose
// open file is the shell's, and blocking, never holds the program.
void TerminalKeyboard::readUntilAKeystroke() {
  if (!terminal_.isPresent()) return;
  while (!decoder_.hasKeystroke() && terminal_.inputWaits()) {
    if (!readOneByte()) return;
  }
}

bool TerminalKeyboard::readOneByte() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t count = ::read(terminal_.fd(), &byte, 1);
    if (count == 1) {
      decoder_.feed(byte);
      lastByteNs_ = clock_.nowNs();
      return true;
    }
    if (count == 0) throw PlatformFailure{"read the terminal: it hung up"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    throw systemFailure("read the terminal");
  }
}

void TerminalKeyboard::resolveTimeout() {
  if (!decoder_.awaitingMore()) return;
  // At its deadline the awaited answer is given up, and with it the hold on what it may be.
  answerStillAwaited();
  const std::int64_t elapsedMs = (clock_.nowNs() - lastByteNs_) / 1'000'000;
  decoder_.timeout(static_cast<int>(std::min<std::int64_t>(elapsedMs, std::numeric_limits<int>::max())));
}

std::int64_t TerminalKeyboard::deadlineNs() {
  if (!decoder_.awaitingMore()) return never;
  const std::int64_t escapeTimeoutEnds = lastByteNs_ + escapeTimeoutNs;
  return decoder_.holdsForAnswer() ? std::max(escapeTimeoutEnds, answerDeadlineNs_) : escapeTimeoutEnds;
}

}  // namespace vesk3
