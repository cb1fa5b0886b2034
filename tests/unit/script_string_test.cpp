/*
 * Checks how script strings are cut, copied and limited in length, and how a Single is rounded to
 * a 16-bit integer. Refusals are read as error numbers through errorOf.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/run_time_error.hpp"
#include "core/script_string.hpp"
#include "title/script_number.hpp"

namespace vesk3 {
namespace {

// Gives the number of the RunTimeError raised, or 0 if the operation returns normally. Other
// exceptions pass through and fail the test.
std::uint16_t errorOf(auto&& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

TEST(ScriptString, SubstringFromAPosition) {
  const ScriptString text{"ABCDE"};
  struct Case {
    std::int16_t start;
    std::int16_t count;
    std::string expected;
  };
  // A start just past the end, 6 in five letters, gives an empty result, not an error. A count
  // that reaches too far is cut: 9 from position 4 gives "DE".
  for (const Case& c : {Case{1, INT16_MAX, "ABCDE"}, Case{3, INT16_MAX, "CDE"}, Case{5, INT16_MAX, "E"},
                        Case{6, INT16_MAX, ""}, Case{2, 0, ""}, Case{2, 2, "BC"}, Case{4, 9, "DE"}}) {
    EXPECT_EQ(substringViewFrom(text, c.start, c.count), c.expected) << c.start << "," << c.count;
  }
  EXPECT_EQ(text.bytes(), "ABCDE");
  EXPECT_TRUE(substringViewFrom(ScriptString{}, 1).empty());
}

TEST(ScriptString, SubstringRefusesAStartBelowOneOrANegativeCount) {
  const ScriptString text{"ABC"};
  EXPECT_EQ(errorOf([&] { substringViewFrom(text, 0); }), 5);
  EXPECT_EQ(errorOf([&] { substringViewFrom(text, -3); }), 5);
  EXPECT_EQ(errorOf([&] { substringViewFrom(text, 1, -1); }), 5);
}

TEST(ScriptString, LengthIsASigned16BitCount) {
  EXPECT_EQ(ScriptString{std::string(32767, 'x')}.length(), 32767u);
  EXPECT_EQ(errorOf([] { ScriptString{std::string(32768, 'x')}; }), 14);
}

TEST(ScriptString, CopiesAreIndependentValues) {
  ScriptString a{"credit"};
  ScriptString b = a;
  a = ScriptString{"other"};
  EXPECT_EQ(b.bytes(), "credit");
}

TEST(ScriptNumber, RoundsToNearestWithTiesToEven) {
  struct Case {
    Single value;
    std::int16_t expected;
  };
  // 0.49999997 catches rounding by adding a half, since that sum becomes 1 in single precision.
  for (const Case& c : {Case{1.0f, 1}, Case{71.0f, 71}, Case{0.5f, 0}, Case{1.5f, 2}, Case{2.5f, 2}, Case{-0.5f, 0},
                        Case{-1.5f, -2}, Case{2.4f, 2}, Case{2.6f, 3}, Case{0.49999997f, 0}, Case{8.5f, 8},
                        Case{-3.5f, -4}, Case{32767.0f, 32767}, Case{-32768.0f, -32768}, Case{-32768.5f, -32768}}) {
    EXPECT_EQ(toInteger(c.value), c.expected) << c.value;
  }
  EXPECT_EQ(errorOf([] { toInteger(32768.0f); }), 5);
  // The range applies after rounding: 32767.5 goes to the even 32768 and is refused, while
  // -32768.5 goes to -32768 and fits.
  EXPECT_EQ(errorOf([] { toInteger(32767.5f); }), 5);
}

}  // namespace
}  // namespace vesk3
