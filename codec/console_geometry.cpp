// Where the 80x25 screen lies in a console's screen buffer.

#include "codec/console_geometry.hpp"

#include <algorithm>

#include "screen/screen_cell.hpp"

namespace vesk3 {
namespace {

BufferRectangle intersection(const BufferRectangle& a, const BufferRectangle& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

}  // namespace

ScreenPlacement::ScreenPlacement(const BufferLayout& layout) {
  const BufferRectangle& window = layout.window;
  const BufferRectangle screen{window.left, window.top, window.left + screenColumns - 1, window.top + screenRows - 1};
  const BufferRectangle buffer{0, 0, layout.columns - 1, layout.rows - 1};
  area_ = intersection(intersection(screen, window), buffer);
  // No console reports a window whose top left lies outside its buffer;
  // such a window would show none of the screen.
  if (area_.left != window.left || area_.top != window.top) area_ = {0, 0, -1, -1};
}

BufferRectangle ScreenPlacement::rowsArea(int firstRow, int rowCount) const {
  const int top = area_.top + firstRow;
  return intersection(area_, {area_.left, top, area_.right, top + rowCount - 1});
}

std::optional<BufferCell> ScreenPlacement::cursorCell(int row, int column) const {
  if (area_.isEmpty()) return std::nullopt;
  return BufferCell{std::clamp(area_.left + column - 1, area_.left, area_.right),
                    std::clamp(area_.top + row - 1, area_.top, area_.bottom)};
}

}  // namespace vesk3
