/*
 * Feeds byte strings through an AttributesAnswerScan one byte at a time and compares the offsets
 * where it reports an answer's end with a table of expected ones. The table mixes whole answers
 * with near misses that must report nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/answer_scan.hpp"

namespace vesk3 {
namespace {

// The offsets at which the scan says an answer ends.
std::vector<std::size_t> answerEnds(const std::string& bytes) {
  // A fresh scan for each string, so a sequence left unfinished by one case cannot complete in the
  // next.
  AttributesAnswerScan scan;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Offsets count from 0 and name the final c itself: in "\033[?1c\033[?2c" the answers end at 4
    // and 9.
    if (scan.endsAt(static_cast<std::uint8_t>(bytes[i]))) ends.push_back(i);
  }
  return ends;
}

TEST(AttributesAnswerScan, EndsAtTheLastByteOfEachDeviceAttributesAnswerAndNowhereElse) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> ends;
  };
  const Case cases[] = {
      {"an answer", "\033[?62;22c", {8}},
      {"many attributes", "\033[?64;1;2;6;9;15;16;17;18;21;22;28c", {34}},
      {"a multiplexer's", "\033[?1;2c", {6}},
      {"after keys and the flags answer", "ab\033[?0u\033[?6c", {11}},
      {"after an Esc typed just before", "\033\033[?62c", {6}},
      {"two of them", "\033[?1c\033[?2c", {4, 9}},
      {"begun again by ESC inside", "\033[?6\033[?1c", {8}},
      {"the flags answer alone", "\033[?1u", {}},
      {"a key ending in c", "\033[62c", {}},
      {"secondary attributes", "\033[>1;2c", {}},
      {"its parameters typed as keys", "?62;22c", {}},
      {"cut by another byte", "\033[?6x2c", {}},
      {"a lone c", "c", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answerEnds(c.bytes), c.ends);
  }
}

}  // namespace
}  // namespace vesk3
