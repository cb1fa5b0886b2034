// Arbitrary bytes and pauses into the key decoder. The first input byte picks
// the erase character; after it, 0xFE followed by a byte is a pause of that
// many milliseconds, and every other byte is fed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.hpp"

namespace {

constexpr std::uint8_t pauseMarker = 0xFE;
// ESC ESC then a byte that starts afresh yields Alt-Esc and that byte's key.
constexpr int mostKeystrokesPerByte = 2;

void require(bool holds) {
  if (!holds) std::abort();
}

// Takes every waiting keystroke, checking the queue says what it holds.
int takeAll(vesk3::KeyDecoder& decoder) {
  int taken = 0;
  while (decoder.hasKeystroke()) {
    const vesk3::Keystroke keystroke = decoder.takeKeystroke();
    // Both codes 0 is the break key's keystroke, which no terminal byte stands for.
    require(keystroke.characterCode != 0 || keystroke.scanCode != 0);
    ++taken;
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  vesk3::KeyDecoder decoder((data[0] & 1) != 0 ? 0x08 : 0x7F);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == pauseMarker && i + 1 < size) {
      const int elapsedMs = data[++i];
      const bool wasAwaiting = decoder.awaitingMore();
      decoder.timeout(elapsedMs);
      const int taken = takeAll(decoder);
      require(taken <= (wasAwaiting ? 1 : 0));
      if (elapsedMs >= vesk3::KeyDecoder::escapeTimeoutMs) {
        require(!decoder.awaitingMore());
      } else {
        require(taken == 0 && decoder.awaitingMore() == wasAwaiting);
      }
      continue;
    }
    decoder.feed(data[i]);
    require(takeAll(decoder) <= mostKeystrokesPerByte);
  }
  decoder.timeout(vesk3::KeyDecoder::escapeTimeoutMs);
  require(takeAll(decoder) <= 1);
  require(!decoder.awaitingMore());
  return 0;
}
