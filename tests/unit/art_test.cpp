#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "fixtures/title_picture.hpp"
#include "title/art.hpp"

namespace vesk3 {
namespace {

// Code page 437 back to UTF-8, for the characters the art may use only.
std::string toUtf8(std::string_view cells) {
  static const std::map<unsigned char, std::string_view> shown{
      {0x20, " "}, {0xB0, "░"}, {0xB1, "▒"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"}, {0xB3, "│"}, {0xB4, "┤"},
      {0xBF, "┐"}, {0xC0, "└"}, {0xC1, "┴"}, {0xC2, "┬"}, {0xC3, "├"}, {0xC4, "─"}, {0xD9, "┘"}, {0xDA, "┌"},
  };
  std::string text;
  for (const char cell : cells) {
    const auto found = shown.find(static_cast<unsigned char>(cell));
    if (found == shown.end()) {
      ADD_FAILURE() << "byte outside the art's characters: " << static_cast<int>(static_cast<unsigned char>(cell));
      text += '?';
    } else {
      text += found->second;
    }
  }
  return text;
}

// Columns first to last (counted from 1) of a row, as UTF-8.
std::string columns(const ScriptString& row, std::size_t first, std::size_t last) {
  return toUtf8(row.bytes().substr(first - 1, last - first + 1));
}

// Each row runs to column 75, blanks included.
const std::array<std::string_view, creditLineRows> expectedCredit{
    " ┬─┐  ┬  ┬      ┌──┐ ┌─┐ ┬ ┌─── ─┬─  ┬──┐   ┬─┐  ┌──┐ ┌─┐ ┬ ┬──┐           ",
    " ├─┴┐ └──┤ ▀    ├──┤ │ │ │ │ ┌┐  │   ├─     ├─┴┐ │  │ │ │ │ ├─             ",
    " ┴──┘ └──┘ ▀    ┴  ┴ ┴ └─┘ └──┘ ─┴─  ┴──┘   ┴──┘ └──┘ ┴ └─┘ ┴──┘           ",
};

TEST(TitleArt, RowLengths) {
  const TitleArt& art = titleArt();
  constexpr std::array<std::size_t, titleBannerRows> bannerLengths{18, 18, 77, 77, 77, 77, 77, 77,
                                                                   33, 33, 60, 60, 60, 60, 60, 60};
  for (std::size_t row = 0; row < titleBannerRows; ++row) {
    EXPECT_EQ(art.TitleBanner[row].length(), bannerLengths[row]) << "banner row " << row + 1;
  }
  for (const ScriptString& row : art.CreditLine) EXPECT_EQ(row.length(), 75u);
  EXPECT_EQ(art.ShadeBar.bytes(), std::string(79, '\xB0'));
  EXPECT_TRUE(art.EmptyLine.empty());
}

// Every string of `art` as the picture above draws it.
void expectThePicture(const TitleArt& art) {
  for (std::size_t row = 0; row < titleBannerRows; ++row) {
    EXPECT_EQ(toUtf8(art.TitleBanner[row].bytes()), fixtures::titlePicture[1 + row]) << "banner row " << row + 1;
  }
  for (std::size_t row = 0; row < creditLineRows; ++row) {
    EXPECT_EQ(toUtf8(art.CreditLine[row].bytes()), expectedCredit[row]) << "credit row " << row + 1;
  }
  EXPECT_EQ(toUtf8(art.ShadeBar.bytes()), fixtures::titlePicture[0]);
  EXPECT_TRUE(art.EmptyLine.empty());
}

TEST(TitleArt, MatchesThePicture) { expectThePicture(titleArt()); }

TEST(TitleArt, BannerEdges) {
  const auto& banner = titleArt().TitleBanner;
  // The tall initial's blank first column adds to the leading blanks.
  EXPECT_EQ(columns(banner[0], 1, 8), "       ▒");
  EXPECT_EQ(columns(banner[0], 18, 18), "▄");
  // Its left foot sticks out one column further left than its top.
  EXPECT_EQ(columns(banner[14], 1, 26), std::string(21, ' ') + "▒▒▒▒█");
  // Rows only the tall initial reaches end before its cell does.
  EXPECT_EQ(columns(banner[8], 33, 33), "▄");
  EXPECT_EQ(columns(banner[9], 33, 33), "█");
}

TEST(TitleArt, CreditLineKeepsByAndNameApart) {
  const auto& credit = titleArt().CreditLine;
  EXPECT_EQ(columns(credit[0], 12, 12), " ");
  EXPECT_EQ(columns(credit[1], 12, 12), "▀");
  EXPECT_EQ(columns(credit[2], 12, 12), "▀");
  for (std::size_t row = 0; row < creditLineRows; ++row) {
    // The sweep colours columns 1 to 13 apart from 14 to 75.
    EXPECT_EQ(columns(credit[row], 13, 16), "    ") << "credit row " << row + 1;
    EXPECT_NE(columns(credit[row], 17, 17), " ") << "credit row " << row + 1;
    EXPECT_EQ(columns(credit[row], 65, 75), std::string(11, ' ')) << "credit row " << row + 1;
  }
}

// Composing the tables again, after the kept art was made, still gives the
// picture: nothing the first composition leaves behind changes the next.
TEST(TitleArt, EveryCompositionMatchesThePicture) {
  (void)titleArt();
  for (int composition = 1; composition <= 2; ++composition) {
    SCOPED_TRACE(testing::Message() << "composition " << composition);
    expectThePicture(composeTitleArt());
  }
}

}  // namespace
}  // namespace vesk3
