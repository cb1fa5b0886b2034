/*
 * Keeps the model of a character screen: operations change cells, cursor and colours, then hand a
 * view of the result to the display. printLine() is the main path: it writes to standard output or
 * to the cells, copies short plain text straight in, and sends text with control bytes or more
 * than a row through applyByte(), writeCharacter() and lineEnd(). Code that changes a cell must
 * also raise that row's count and clear cellsStillTheUsers_, or a display may pass over the
 * change. open() has to come first, since it sets the cursor, the choice of output and any owed
 * scroll.
 */
#include "screen/text_screen.hpp"

#include <algorithm>
#include <array>

#include "core/run_time_error.hpp"

namespace vesk3 {
namespace {

enum class ControlByte : std::uint8_t {
  Bell = 7,
  Tab = 9,
  LineFeed = 10,
  Home = 11,
  FormFeed = 12,
  CarriageReturn = 13,
  Right = 28,
  Left = 29,
  Up = 30,
  Down = 31,
};

// Indexed by the byte's value, so a char is cast to std::uint8_t first; a negative one would index
// outside the table. Keep it in step with ControlByte: a byte marked here without a case in
// applyByte() does nothing, and one left out is drawn as a character.
constexpr std::array<bool, 256> controlBytes = [] {
  std::array<bool, 256> table{};
  for (int b : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[b] = true;
  return table;
}();

constexpr int tabStop = 8;
constexpr std::uint8_t lineEndBytes[] = {13, 10};

// True for columns 1, 9, 17 and so on to 73, and also for 81, which ends a tab at the row's edge.
bool isTabStop(int column) { return (column - 1) % tabStop == 0; }

}  // namespace

TextScreen::TextScreen(Display& display, StandardOutput& standardOutput)
    : display_(display), standardOutput_(standardOutput) {}

void TextScreen::open() {
  const DisplayStart start = display_.start();
  cursorRow_ = start.cursorRow;
  cursorColumn_ = start.cursorColumn;
  // The cursor may not rest on row 25; the first operation scrolls once instead.
  scrollOwed_ = cursorRow_ == screenRows;
  if (scrollOwed_) cursorRow_ = scrollWindowBottom;
  colours_ = TextAttribute{};
  cursorShown_ = cursorShownAtOpen_ = start.cursorShown;
  toStream_ = !standardOutput_.isConsole();
  streamColumn_ = 1;
  cellsStillTheUsers_ = true;
}

// Every operation calls it; only the first one after open can find the scroll owed.
bool TextScreen::scrollIfOwed() {
  if (!scrollOwed_) return false;
  scrollOwed_ = false;
  const int row = cursorRow_;
  const int column = cursorColumn_;
  // The row is 24 here, so this scrolls; lineEnd() also sets column 1, hence the saved position
  // put back after it.
  lineEnd();
  cursorRow_ = row;
  cursorColumn_ = column;
  return true;
}

// For the operations that show nothing themselves: the scroll still must.
void TextScreen::scrollIfOwedAndShow() {
  if (scrollIfOwed()) present();
}

void TextScreen::present() { display_.present(view()); }

// The cells and row counts are handed over by reference, so a view changes with the screen and
// must not outlive it.
ScreenView TextScreen::view() const {
  return {cells_, cursorRow_, cursorColumn_, cursorShown_, cellsStillTheUsers_, &rowVersions_};
}

void TextScreen::setColours(std::int16_t foreground, std::int16_t background) {
  // The owed scroll happens even when the arguments turn out to be bad.
  scrollIfOwedAndShow();
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  }
  colours_ = {foreground, background};
}

void TextScreen::clear() {
  scrollIfOwed();
  hideCursor();
  for (int row = 1; row <= screenRows; ++row) blankRow(row);
  cursorRow_ = 1;
  cursorColumn_ = 1;
  present();
}

void TextScreen::placeCursor(std::int16_t row, std::int16_t column) {
  // Checked before anything changes: bad arguments leave the cursor, and an owed scroll, as they
  // were.
  if (row < 1 || row > screenRows || column < 1 || column > screenColumns) {
    raiseRunTimeError(ErrorNumber::IllegalFunctionCall);
  }
  scrollIfOwed();
  hideCursor();
  cursorRow_ = row;
  cursorColumn_ = column;
  present();
}

void TextScreen::printLine(std::string_view text) {
  if (toStream_) {
    // The display is left as it is: the text goes to standard output.
    scrollIfOwedAndShow();
    printToStream(text);
    return;
  }
  scrollIfOwed();
  hideCursor();
  // Columns left, counting the current one: 11 at column 70 and none at 81. Longer text starts on
  // a new row, unless the cursor is in column 1 already.
  const std::size_t room = pastRowEnd - cursorColumn_;
  if (text.size() > room && cursorColumn_ != 1) lineEnd();
  if (fitsWithoutControlBytes(text)) {
    ScreenRow& row = cells_[cursorRow_ - 1];
    const std::uint8_t attribute = colours_.attributeByte();
    std::transform(text.begin(), text.end(), row.begin() + (cursorColumn_ - 1), [&](char c) {
      return ScreenCell{static_cast<std::uint8_t>(c), attribute};
    });
    if (!text.empty()) {
      cellsStillTheUsers_ = false;
      rowChanged(cursorRow_);
    }
    cursorColumn_ += static_cast<int>(text.size());
  } else {
    for (char c : text) applyByte(static_cast<std::uint8_t>(c));
  }
  lineEnd();
  present();
}

bool TextScreen::fitsWithoutControlBytes(std::string_view text) const {
  if (text.size() > static_cast<std::size_t>(pastRowEnd - cursorColumn_)) return false;
  return std::none_of(text.begin(), text.end(), [](char c) { return controlBytes[static_cast<std::uint8_t>(c)]; });
}

void TextScreen::close() {
  // Set before view() is called, since the view copies the flag.
  cursorShown_ = cursorShownAtOpen_;
  display_.close(view());
}

void TextScreen::beginConsoleText() { display_.beginConsoleText(view()); }

void TextScreen::blankRow(int row) {
  cells_[row - 1].fill(ScreenCell{blankCode, colours_.attributeByte()});
  cellsStillTheUsers_ = false;
  rowChanged(row);
}

void TextScreen::lineEnd() {
  cursorColumn_ = 1;
  // Row 25 counts too: a line end there scrolls the window above it and leaves the cursor on row
  // 24.
  if (cursorRow_ >= scrollWindowBottom) {
    std::move(cells_.begin() + 1, cells_.begin() + scrollWindowBottom, cells_.begin());
    for (int row = 1; row < scrollWindowBottom; ++row) rowChanged(row);
    blankRow(scrollWindowBottom);
    cursorRow_ = scrollWindowBottom;
  } else {
    ++cursorRow_;
  }
}

void TextScreen::writeCharacter(std::uint8_t code) {
  // The wrap waits for the next character, so 80 characters followed by a line end take one row
  // and leave no empty one behind.
  if (cursorColumn_ == pastRowEnd) lineEnd();
  cells_[cursorRow_ - 1][cursorColumn_ - 1] = {code, colours_.attributeByte()};
  cellsStillTheUsers_ = false;
  rowChanged(cursorRow_);
  ++cursorColumn_;
}

void TextScreen::applyByte(std::uint8_t byte) {
  if (!controlBytes[byte]) {
    writeCharacter(byte);
    return;
  }
  const bool bottomRows = cursorRow_ >= scrollWindowBottom;
  switch (static_cast<ControlByte>(byte)) {
    case ControlByte::Bell:
      display_.bell();
      break;
    case ControlByte::Tab:
      // At least one blank is written: from column 9 the tab runs to 17, from column 80 to 81.
      do writeCharacter(blankCode);
      while (!isTabStop(cursorColumn_));
      break;
    case ControlByte::LineFeed:
    case ControlByte::CarriageReturn:
      lineEnd();
      break;
    case ControlByte::Home:
      cursorRow_ = cursorColumn_ = 1;
      break;
    case ControlByte::FormFeed:
      for (int row = 1; row <= screenRows; ++row) blankRow(row);
      cursorRow_ = cursorColumn_ = 1;
      break;
    case ControlByte::Right:
      // From the last column the cursor goes on to the next row, but on rows 24 and 25 it stays
      // put.
      if (cursorColumn_ < screenColumns) {
        ++cursorColumn_;
      } else if (!bottomRows) {
        ++cursorRow_;
        cursorColumn_ = 1;
      }
      break;
    case ControlByte::Left:
      if (cursorColumn_ > 1) {
        --cursorColumn_;
      } else if (cursorRow_ != 1 && cursorRow_ != screenRows) {
        --cursorRow_;
        cursorColumn_ = screenColumns;
      }
      break;
    case ControlByte::Up:
      if (cursorRow_ != 1 && cursorRow_ != screenRows) --cursorRow_;
      break;
    case ControlByte::Down:
      if (!bottomRows) ++cursorRow_;
      break;
  }
}

void TextScreen::printToStream(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  // The column count is 8 bits wide: a column of 0 stands for 256.
  const auto pos = static_cast<std::uint8_t>(streamColumn_ - 1);
  if (pos != 0 && (pos > screenColumns || text.size() > static_cast<std::size_t>(screenColumns - pos))) {
    out.append(std::begin(lineEndBytes), std::end(lineEndBytes));
    streamColumn_ = 1;
  }
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Standard output has no cells: only line ends are spelled out, as 13, 10.
    if (byte == 10 || byte == 13) {
      out.append(std::begin(lineEndBytes), std::end(lineEndBytes));
    } else {
      out.push_back(c);
    }
    streamColumn_ = streamColumnAfter(streamColumn_, byte);
  }
  out.append(std::begin(lineEndBytes), std::end(lineEndBytes));
  // Reset before the write, so the count is back at 1 even if write() throws.
  streamColumn_ = 1;
  standardOutput_.write(out);
}

std::uint8_t streamColumnAfter(std::uint8_t column, std::uint8_t byte) {
  switch (byte) {
    case 10:
    case 11:
    case 12:
    case 13:
      return 1;
    case 9:
      return static_cast<std::uint8_t>(((column + tabStop) & ~(tabStop - 1)) + 1);
    default:
      // The cast takes 255 to 0, which printToStream() turns into position 255.
      return static_cast<std::uint8_t>(column + 1);
  }
}

}  // namespace vesk3
