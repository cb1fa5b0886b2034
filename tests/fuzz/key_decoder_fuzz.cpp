// Arbitrary bytes and pauses into the key decoder. The first input byte picks
// the erase character (bit 0), whether an answer is awaited from the start
// (bit 1) and the key table's variant (the bits above); after it, 0xFE
// followed by a byte is a pause of that many milliseconds, a pause of 255
// giving the awaited answer up, and every other byte is fed.
//
// Besides not crashing, the decoder must account for every byte fed: each is
// part of one keystroke, of a sequence read whole and ignored, or of the
// sequence still pending, and a pause past the timeout resolves that one
// unless it is held for the awaited answer.
// Keystrokes come in the order of their bytes, and no byte vanishes unless
// it is part of an escape sequence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "codec/key_decoder.hpp"

namespace {

constexpr std::uint8_t pauseMarker = 0xFE;
constexpr int pauseGivingUpTheAnswer = 0xFF;
constexpr std::uint8_t escape = 0x1B;
// What the first byte picks from, as TERM would.
constexpr vesk3::KeyTableVariant variants[] = {vesk3::KeyTableVariant::Other, vesk3::KeyTableVariant::LinuxConsole,
                                               vesk3::KeyTableVariant::St};

void require(bool holds) {
  if (!holds) std::abort();
}

// Follows the decoder's keystrokes along the bytes that were fed.
class Ledger {
 public:
  explicit Ledger(const std::vector<std::uint8_t>& fed) : fed_(fed) {}

  void takeAll(vesk3::KeyDecoder& decoder) {
    while (decoder.hasKeystroke()) {
      const vesk3::ByteSpan bytes = decoder.nextKeystrokeBytes();
      const vesk3::Keystroke keystroke = decoder.takeKeystroke();
      // Both codes 0 is the break key's keystroke, which no terminal byte stands for.
      require(keystroke.characterCode != 0 || keystroke.scanCode != 0);
      require(bytes.count >= 1 && bytes.first >= covered_ && bytes.end() <= fed_.size());
      skipIgnored(bytes.first);
      inKeystrokes_ += bytes.count;
      covered_ = bytes.end();
    }
  }

  // Everything fed so far is in a keystroke taken, ignored or pending.
  void checkBalance(const vesk3::KeyDecoder& decoder) {
    require(decoder.bytesFed() == fed_.size());
    require(inKeystrokes_ + decoder.bytesIgnored() + decoder.pendingBytes().count == fed_.size());
    require(decoder.pendingBytes().end() == fed_.size());
    require(decoder.awaitingMore() == (decoder.pendingBytes().count != 0));
    const std::uint64_t settled = decoder.pendingBytes().first;
    require(settled >= covered_);
    skipIgnored(settled);
  }

 private:
  // Bytes between keystrokes were ignored: a run of them starts with ESC.
  void skipIgnored(std::uint64_t upTo) {
    if (upTo > covered_) require(fed_[covered_] == escape);
    covered_ = upTo;
  }

  const std::vector<std::uint8_t>& fed_;
  std::uint64_t covered_ = 0;
  std::uint64_t inKeystrokes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vesk3::KeyTableVariant variant = variants[(data[0] >> 2) % std::size(variants)];
  vesk3::KeyDecoder decoder((data[0] & 1) != 0 ? 0x08 : 0x7F, variant);
  std::vector<std::uint8_t> fed;
  fed.reserve(size);
  Ledger ledger(fed);
  if ((data[0] & 2) != 0) decoder.awaitAnswer();
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == pauseMarker && i + 1 < size) {
      const int elapsedMs = data[++i];
      if (elapsedMs == pauseGivingUpTheAnswer) decoder.giveUpAwaitedAnswer();
      const bool wasAwaiting = decoder.awaitingMore();
      const bool held = decoder.holdsForAnswer();
      decoder.timeout(elapsedMs);
      if (elapsedMs >= vesk3::KeyDecoder::escapeTimeoutMs && !held) {
        require(!decoder.awaitingMore());
      } else {
        require(!decoder.hasKeystroke() && decoder.awaitingMore() == wasAwaiting);
      }
    } else {
      fed.push_back(data[i]);
      decoder.feed(data[i]);
    }
    ledger.takeAll(decoder);
    ledger.checkBalance(decoder);
  }
  decoder.giveUpAwaitedAnswer();
  decoder.timeout(vesk3::KeyDecoder::escapeTimeoutMs);
  ledger.takeAll(decoder);
  ledger.checkBalance(decoder);
  require(!decoder.awaitingMore());
  return 0;
}
