#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk3 {

// Bytes kept, in order, for a descriptor that has not taken them all: the
// first part has been written, the rest waits. Once everything kept has
// gone, the next bytes start it afresh.
class OutputQueue {
 public:
  bool isPending() const { return sentUpTo_ < bytes_.size(); }
  void append(std::string_view bytes) {
    if (!isPending()) clear();
    bytes_.append(bytes);
  }
  // What waits, at most `most` bytes of it from the front.
  std::string_view unsent(std::size_t most = std::string_view::npos) const {
    return std::string_view{bytes_}.substr(sentUpTo_, most);
  }
  void markSent(std::size_t count) { sentUpTo_ += count; }
  // Keeps only the bytes before `end`, which is at or after what was sent.
  void keepBefore(std::size_t end) {
    bytes_.resize(end);
    if (!isPending()) clear();
  }
  void clear() {
    bytes_.clear();
    sentUpTo_ = 0;
  }
  const std::string& kept() const { return bytes_; }
  std::size_t sentUpTo() const { return sentUpTo_; }

 private:
  std::string bytes_;
  std::size_t sentUpTo_ = 0;
};

}  // namespace vesk3
