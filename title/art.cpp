#include "title/art.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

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
constexpr std::size_t widestRow = 80;
constexpr char blank = ' ';

static_assert(2 * blockRows == titleBannerRows);
static_assert(BoxFont.rows.size() == creditLineRows);

// A row of screen cells in code page 437, column 1 first. The art is
// composed when the program is built, where only fixed sizes will do.
struct Cells {
  std::array<char, widestRow> codes{};
  std::size_t size = 0;

  constexpr void resize(std::size_t wanted) {
    if (wanted > widestRow) throw "art row wider than the screen";
    for (std::size_t column = size; column < wanted; ++column) codes[column] = blank;
    size = wanted;
  }
  constexpr std::string_view view() const { return {codes.data(), size}; }
};

// The glyph tables are written in UTF-8 so that they read as pictures.
constexpr Cells toCodePage437(std::string_view utf8) {
  Cells cells;
  const bool inCodePage = forEachCp437Code(utf8, [&](std::uint8_t code) {
    cells.resize(cells.size + 1);
    cells.codes[cells.size - 1] = static_cast<char>(code);
  });
  if (!inCodePage) throw "glyph table is not UTF-8 or uses a character code page 437 lacks";
  return cells;
}

constexpr std::size_t tallestGlyph = 8;

// A glyph's rows in code page 437, each padded to the glyph's width.
struct Glyph {
  std::size_t width = 0;
  std::array<Cells, tallestGlyph> rows{};
  std::size_t rowCount = 0;
};

template <std::size_t Letters, std::size_t Rows>
constexpr Glyph glyphOf(const FontTable<Letters, Rows>& font, char letter) {
  static_assert(Rows <= tallestGlyph);
  for (std::size_t index = 0; index < Letters; ++index) {
    if (font.letters[index] != letter) continue;
    Glyph glyph{font.widths[index], {}, Rows};
    for (std::size_t row = 0; row < Rows; ++row) {
      glyph.rows[row] = toCodePage437(font.rows[row][index]);
      if (glyph.rows[row].size > glyph.width) throw "glyph row wider than its glyph";
      glyph.rows[row].resize(glyph.width);
    }
    return glyph;
  }
  throw "no glyph for a letter of the art";
}

// Rows of screen cells, the top one first.
template <std::size_t Rows>
using Canvas = std::array<Cells, Rows>;

// Every glyph stands on the canvas's bottom row, so a tall initial rises
// above the normal letters beside it.
template <std::size_t Rows>
constexpr void drawGlyph(Canvas<Rows>& canvas, const Glyph& glyph, std::size_t column) {
  const std::size_t firstRow = Rows - glyph.rowCount;
  const std::size_t left = column - 1;
  for (std::size_t row = 0; row < glyph.rowCount; ++row) {
    Cells& cells = canvas[firstRow + row];
    if (cells.size < left + glyph.width) cells.resize(left + glyph.width);
    for (std::size_t at = 0; at < glyph.width; ++at) cells.codes[left + at] = glyph.rows[row].codes[at];
  }
}

// Letters go left to right from the start column, glyphGap blank columns
// after each glyph and wordGap at a space.
template <std::size_t Rows, typename GlyphFor>
constexpr void drawWords(Canvas<Rows>& canvas, const WordLayout& layout, GlyphFor glyphFor) {
  std::size_t column = layout.startColumn;
  for (std::size_t position = 0; position < layout.text.size(); ++position) {
    if (layout.text[position] == ' ') {
      column += wordGap - glyphGap;
      continue;
    }
    const Glyph glyph = glyphFor(position);
    drawGlyph(canvas, glyph, column);
    column += glyph.width + glyphGap;
  }
}

constexpr void dropTrailingBlanks(Cells& cells) {
  while (cells.size > 0 && cells.codes[cells.size - 1] == blank) --cells.size;
}

constexpr Canvas<blockRows> composeBlock(const WordLayout& word) {
  Canvas<blockRows> block{};
  drawWords(block, word, [&](std::size_t position) {
    return position == 0 ? glyphOf(TallGlyph, word.text[position]) : glyphOf(BlockFont, word.text[position]);
  });
  for (Cells& cells : block) dropTrailingBlanks(cells);
  return block;
}

// The credit rows keep their trailing blanks, so every row ends in the same column.
constexpr Canvas<creditLineRows> composeCredit() {
  Canvas<creditLineRows> credit{};
  for (const GlyphPlacement& placement : CreditLabel) {
    drawGlyph(credit, glyphOf(BoxFont, placement.letter), placement.column);
  }
  drawWords(credit, CreditName, [](std::size_t position) { return glyphOf(BoxFont, CreditName.text[position]); });
  for (Cells& cells : credit) {
    if (cells.size > creditLineWidth) throw "credit line wider than its row";
    cells.resize(creditLineWidth);
  }
  return credit;
}

struct ComposedArt {
  Cells shadeBar;
  Canvas<titleBannerRows> banner;
  Canvas<creditLineRows> credit;
};

// A table that breaks a rule of the art stops the build, at the throw that names it.
consteval ComposedArt composeArt() {
  ComposedArt art{};
  const char shade = toCodePage437("░").codes[0];
  for (std::size_t column = 0; column < shadeBarLength; ++column) art.shadeBar.codes[column] = shade;
  art.shadeBar.size = shadeBarLength;
  std::size_t bannerRow = 0;
  for (const WordLayout& word : {ProductBlock, MenuBlock}) {
    for (const Cells& cells : composeBlock(word)) art.banner[bannerRow++] = cells;
  }
  art.credit = composeCredit();
  return art;
}

constexpr ComposedArt composedArt = composeArt();

// Each string is built in its place rather than assigned, which also spares
// g++ 12 a false alarm about the short-string copy at whole-program optimisation.
template <std::size_t rows, class Composed>
std::array<ScriptString, rows> scriptStringsOf(const Composed& composed) {
  return [&]<std::size_t... row>(std::index_sequence<row...>) {
    return std::array<ScriptString, rows>{ScriptString{composed[row].view()}...};
  }
  (std::make_index_sequence<rows>{});
}

}  // namespace

TitleArt composeTitleArt() {
  return {ScriptString{composedArt.shadeBar.view()}, scriptStringsOf<titleBannerRows>(composedArt.banner),
          ScriptString{}, scriptStringsOf<creditLineRows>(composedArt.credit)};
}

const TitleArt& titleArt() {
  static const TitleArt art = composeTitleArt();
  return art;
}

}  // namespace vesk3
