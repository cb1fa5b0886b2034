#include "posix/terminal_keyboard.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "codec/control_sequences.hpp"
#include "posix/keyboard_protocol.hpp"
#include "posix/system_error.hpp"

namespace vesk3 {
namespace {

constexpr std::int64_t escapeTimeoutNs = std::int64_t{KeyDecoder::escapeTimeoutMs} * 1'000'000;

}  // namespace

TerminalKeyboard::TerminalKeyboard(Terminal& terminal, const MonotonicClock& clock, ActivityWait& wait,
                                   KeyTableVariant variant)
    : terminal_(terminal), clock_(clock), wait_(wait), decoder_(terminal.eraseCharacter(), variant) {}

void TerminalKeyboard::askForUnambiguousKeys() {
  // The device attributes query after the flags query: every terminal answers it, so the
  // answers end even where the first query goes unanswered.
  terminal_.sendWithRawMode(std::string{keyboardProtocolQuery} + std::string{primaryDeviceAttributesQuery});
}

bool TerminalKeyboard::keystrokeWaiting() {
  if (!decoder_.hasKeystroke()) readUntilAKeystroke();
  if (!decoder_.hasKeystroke()) resolveTimeout();
  actOnTerminalAnswers();
  return decoder_.hasKeystroke();
}

// The push is noted before it is sent: a signal between the two then pops a
// flag not yet pushed, which changes nothing, rather than leaving one pushed.
void TerminalKeyboard::actOnTerminalAnswers() {
  if (!decoder_.hasTerminalAnswers()) return;
  const TerminalAnswers answers = decoder_.takeTerminalAnswers();
  if (!answers.keyboardProtocolFlags || pushedUnambiguousKeys_) return;
  pushedUnambiguousKeys_ = true;
  keyboard_protocol::notePushed();
  terminal_.send(disambiguatedKeysPushed);
}

Keystroke TerminalKeyboard::takeKeystroke() { return decoder_.takeKeystroke(); }

// One byte a read, so that no byte after the keystroke leaves the terminal;
// each read only after a look has found input, so that a terminal whose
// open file is the shell's, and blocking, never holds the program.
void TerminalKeyboard::readUntilAKeystroke() {
  if (!terminal_.isPresent()) return;
  while (!decoder_.hasKeystroke() && inputWaits()) {
    if (!readOneByte()) return;
  }
}

// A hang-up counts as input: its read says so.
bool TerminalKeyboard::inputWaits() const {
  pollfd watched{terminal_.fd(), POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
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
  const std::int64_t elapsedMs = (clock_.nowNs() - lastByteNs_) / 1'000'000;
  decoder_.timeout(static_cast<int>(std::min<std::int64_t>(elapsedMs, std::numeric_limits<int>::max())));
}

std::int64_t TerminalKeyboard::deadlineNs() {
  return decoder_.awaitingMore() ? lastByteNs_ + escapeTimeoutNs : never;
}

void TerminalKeyboard::waitForActivity() {
  if (!decoder_.hasKeystroke()) wait_.waitForActivity();
}

}  // namespace vesk3
