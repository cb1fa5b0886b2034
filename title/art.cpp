#include "title/art.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cp437.hpp"

namespace vesk3 {
namespace {

// One font as a table of rows by letters; rows leave out trailing blanks.
template <std::size_t Letters, std::size_t Rows>
struct FontTable {
  std::array<char, Letters> letters;
  std::array<std::size_t, Letters> widths;
  std::array<std::array<std::string_view, Letters>, Rows> rows;
};

// clang-format off
constexpr FontTable<7, 6> BlockFont{
    .letters = {'A',       'E',       'I',     'L',       'M',         'N',         'U'},
    .widths =  {7,         7,         5,       7,         9,           9,           7},
    .rows = {{
               {"▒▒▒▒▒▒▄", "▒▒▒▒▒▒▄", "▒▒▒▒▄", "▒▒▄",     "▒▒▒▒▒▒▒▒▄", "▒▒▒▒▒▄▒▒▄", "▒▒▄ ▒▒▄"},
               {"▒▒█▀▒▒█", "▒▒█▀▀▀▀", " ▒▒█▀", "▒▒█",     "▒▒█▒▒█▒▒█", "▒▒█▒▒█▒▒█", "▒▒█ ▒▒█"},
               {"▒▒▒▒▒▒█", "▒▒▒▒▄",   " ▒▒█",  "▒▒█",     "▒▒█▒▒█▒▒█", "▒▒█▒▒█▒▒█", "▒▒█ ▒▒█"},
               {"▒▒█▀▒▒█", "▒▒█▀▀",   " ▒▒█",  "▒▒█",     "▒▒█ ▀▀▒▒█", "▒▒█▒▒█▒▒█", "▒▒█▄▒▒█"},
               {"▒▒█ ▒▒█", "▒▒▒▒▒▒▄", "▒▒▒▒█", "▒▒▒▒▒▒▄", "▒▒█   ▒▒█", "▒▒█▒▒▒▒▒█", "▒▒▒▒▒▒█"},
               {" ▀▀  ▀▀", " ▀▀▀▀▀▀", " ▀▀▀▀", " ▀▀▀▀▀▀", " ▀▀    ▀▀", " ▀▀ ▀▀▀▀▀", " ▀▀▀▀▀▀"},
    }},
};

// The initial letter of a banner word, two rows taller than the others.
constexpr FontTable<1, 8> TallGlyph{
    .letters = {'M'},
    .widths =  {13},
    .rows = {{
               {" ▒▒▒▒▒▒▒▒▒▒▄"},
               {" ▒▒█▀▒▒█▀▒▒█"},
               {" ▒▒█ ▒▒█ ▒▒█"},
               {" ▒▒█ ▒▒█ ▒▒█"},
               {" ▒▒█ ▒▒█ ▒▒█"},
               {" ▒▒█  ▀▀ ▒▒█"},
               {"▒▒▒▒█   ▒▒▒▒█"},
               {" ▀▀▀▀    ▀▀▀▀"},
    }},
};

constexpr FontTable<9, 3> BoxFont{
    .letters = {'A',    'B',    'E',    'G',    'I',    'N',     'O',    'y',    ':'},
    .widths =  {4,      4,      4,      4,      4,      5,       4,      4,      1},
    .rows = {{
               {"┌──┐", "┬─┐",  "┬──┐", "┌───", "─┬─",  "┌─┐ ┬", "┌──┐", "┬  ┬", ""},
               {"├──┤", "├─┴┐", "├─",   "│ ┌┐", " │",   "│ │ │", "│  │", "└──┤", "▀"},
               {"┴  ┴", "┴──┘", "┴──┘", "└──┘", "─┴─",  "┴ └─┘", "└──┘", "└──┘", "▀"},
    }},
};
// clang-format on

struct WordLayout {
  std::string_view text;
  std::size_t startColumn;
};

constexpr WordLayout ProductBlock{"MELANIUM", 7};
constexpr WordLayout MenuBlock{"MENU", 22};
constexpr WordLayout CreditName{"ANGIE BONE", 17};

struct GlyphPlacement {
  char letter;
  std::size_t column;
};

// The By: glyphs keep to columns 1 to 13, which the sweep colours apart from the name.
constexpr GlyphPlacement CreditLabel[] = {{'B', 2}, {'y', 7}, {':', 12}};

constexpr std::size_t blockRows = 8;
constexpr std::size_t glyphGap = 1;  // blank columns between the letters of a word
constexpr std::size_t wordGap = 3;   // blank columns between the words of the name
constexpr std::size_t creditLineWidth = 75;
constexpr std::size_t shadeBarLength = 79;
constexpr char blank = ' ';

static_assert(2 * blockRows == titleBannerRows);
static_assert(BoxFont.rows.size() == creditLineRows);

// A glyph's rows in code page 437, each padded to the glyph's width.
struct Glyph {
  std::size_t width;
  std::vector<std::string> rows;
};

using Font = std::map<char, Glyph>;

struct Fonts {
  Font tall;
  Font block;
  Font box;
};

// Rows of screen cells, column 1 first.
using Canvas = std::vector<std::string>;

// The glyph tables are written in UTF-8 so that they read as pictures.
std::string toCodePage437(std::string_view utf8) {
  std::optional<std::string> codes = cp437OfUtf8(utf8);
  if (!codes) throw std::logic_error("glyph table uses a character code page 437 lacks: " + std::string(utf8));
  return *std::move(codes);
}

template <std::size_t Letters, std::size_t Rows>
Font loadFont(const FontTable<Letters, Rows>& table) {
  Font font;
  for (std::size_t letter = 0; letter < Letters; ++letter) {
    Glyph glyph{table.widths[letter], {}};
    for (const auto& row : table.rows) {
      std::string cells = toCodePage437(row[letter]);
      if (cells.size() > glyph.width) {
        throw std::logic_error(std::string("glyph row wider than its glyph: ") + table.letters[letter]);
      }
      cells.resize(glyph.width, blank);
      glyph.rows.push_back(std::move(cells));
    }
    font.emplace(table.letters[letter], std::move(glyph));
  }
  return font;
}

const Glyph& glyphOf(const Font& font, char letter) {
  const auto found = font.find(letter);
  if (found == font.end()) throw std::logic_error(std::string("no glyph for letter ") + letter);
  return found->second;
}

// Every glyph stands on the canvas's bottom row, so a tall initial rises
// above the normal letters beside it.
void drawGlyph(Canvas& canvas, const Glyph& glyph, std::size_t column) {
  const std::size_t firstRow = canvas.size() - glyph.rows.size();
  const std::size_t left = column - 1;
  for (std::size_t row = 0; row < glyph.rows.size(); ++row) {
    std::string& cells = canvas[firstRow + row];
    if (cells.size() < left + glyph.width) cells.resize(left + glyph.width, blank);
    cells.replace(left, glyph.width, glyph.rows[row]);
  }
}

// Letters go left to right from the start column, glyphGap blank columns
// after each glyph and wordGap at a space.
template <typename GlyphFor>
void drawWords(Canvas& canvas, const WordLayout& layout, GlyphFor glyphFor) {
  std::size_t column = layout.startColumn;
  for (std::size_t position = 0; position < layout.text.size(); ++position) {
    if (layout.text[position] == ' ') {
      column += wordGap - glyphGap;
      continue;
    }
    const Glyph& glyph = glyphFor(position);
    drawGlyph(canvas, glyph, column);
    column += glyph.width + glyphGap;
  }
}

void dropTrailingBlanks(std::string& cells) {
  cells.erase(cells.find_last_not_of(blank) + 1);
}

Canvas composeBlock(const WordLayout& word, const Fonts& fonts) {
  Canvas block(blockRows);
  drawWords(block, word, [&](std::size_t position) -> const Glyph& {
    return glyphOf(position == 0 ? fonts.tall : fonts.block, word.text[position]);
  });
  for (std::string& cells : block) dropTrailingBlanks(cells);
  return block;
}

// The credit rows keep their trailing blanks, so every row ends in the same column.
Canvas composeCredit(const Fonts& fonts) {
  Canvas credit(creditLineRows);
  for (const GlyphPlacement& placement : CreditLabel) {
    drawGlyph(credit, glyphOf(fonts.box, placement.letter), placement.column);
  }
  drawWords(credit, CreditName,
            [&](std::size_t position) -> const Glyph& { return glyphOf(fonts.box, CreditName.text[position]); });
  for (std::string& cells : credit) {
    if (cells.size() > creditLineWidth) throw std::logic_error("credit line wider than its row");
    cells.resize(creditLineWidth, blank);
  }
  return credit;
}

}  // namespace

TitleArt composeTitleArt() {
  const Fonts fonts{loadFont(TallGlyph), loadFont(BlockFont), loadFont(BoxFont)};
  TitleArt art;
  art.ShadeBar = ScriptString{std::string(shadeBarLength, toCodePage437("░").front())};
  auto bannerRow = art.TitleBanner.begin();
  for (const WordLayout& word : {ProductBlock, MenuBlock}) {
    for (const std::string& cells : composeBlock(word, fonts)) *bannerRow++ = ScriptString{cells};
  }
  auto creditRow = art.CreditLine.begin();
  for (const std::string& cells : composeCredit(fonts)) *creditRow++ = ScriptString{cells};
  return art;
}

const TitleArt& titleArt() {
  static const TitleArt art = composeTitleArt();
  return art;
}

}  // namespace vesk3
