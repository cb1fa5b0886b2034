#include "platform/terminal_keyboard.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals.hpp"
#include "platform/system_error.hpp"

namespace vesk3 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t readChunk = 256;

// Of two poll timeouts, where -1 is none, the one that runs out first.
int earlierTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(Terminal& terminal, const WakeupPipe& wakeup,
                                   std::function<void()> onWakeup)
    : terminal_(terminal),
      wakeup_(wakeup),
      onWakeup_(std::move(onWakeup)),
      decoder_(terminal.eraseCharacter()) {}

bool TerminalKeyboard::keystrokeWaiting() {
  if (!decoder_.hasKeystroke() && mayHaveInput_) readWhatIsThere();
  if (!decoder_.hasKeystroke()) resolveTimeout();
  return decoder_.hasKeystroke();
}

Keystroke TerminalKeyboard::takeKeystroke() { return decoder_.takeKeystroke(); }

// Reads only what has arrived, and only until a keystroke is complete, so
// that keys typed ahead stay in the terminal's own buffer, in order.
void TerminalKeyboard::readWhatIsThere() {
  if (!terminal_.isPresent()) return;
  pollfd watched{terminal_.fd(), POLLIN, 0};
  while (!decoder_.hasKeystroke() && ::poll(&watched, 1, 0) > 0) {
    if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    unsigned char bytes[readChunk];
    const ssize_t count = ::read(terminal_.fd(), bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking for the writes' sake.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count < 0) throw systemFailure("read the terminal");
    if (count == 0) throw PlatformFailure{"read the terminal: it hung up"};
    for (ssize_t i = 0; i < count; ++i) decoder_.feed(bytes[i]);
    lastByte_ = Clock::now();
  }
}

int TerminalKeyboard::msSinceLastByte() const {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte_).count());
}

void TerminalKeyboard::resolveTimeout() {
  if (decoder_.awaitingMore()) decoder_.timeout(msSinceLastByte());
}

int TerminalKeyboard::msUntilTimeout() const {
  if (!decoder_.awaitingMore()) return -1;
  return std::max(0, KeyDecoder::escapeTimeoutMs - msSinceLastByte());
}

void TerminalKeyboard::waitForActivity() {
  if (decoder_.hasKeystroke()) return;
  // Output the terminal has not taken yet is sent on as it can take it,
  // while keys are still read and acted on.
  const short terminalEvents = terminal_.outputPending() ? POLLIN | POLLOUT : POLLIN;
  pollfd watched[2] = {{wakeup_.readFd(), POLLIN, 0}, {terminal_.fd(), terminalEvents, 0}};
  const nfds_t count = terminal_.isPresent() ? 2 : 1;
  const int ready = ::poll(watched, count, earlierTimeout(msUntilTimeout(), signals::msUntilRepaintDue()));
  if (ready < 0 && errno != EINTR) throw systemFailure("wait for the terminal");
  if (watched[0].revents != 0) wakeup_.drain();
  mayHaveInput_ = ready < 0 || count == 1 || (watched[1].revents & ~POLLOUT) != 0;
  if ((watched[1].revents & POLLOUT) != 0) terminal_.sendPending();
  onWakeup_();
}

}  // namespace vesk3
