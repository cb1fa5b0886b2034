#pragma once

#include <cstdint>
#include <string>

#include "codec/terminal_size.hpp"
#include "screen/display.hpp"
#include "screen/screen_cell.hpp"

namespace vesk3 {

// TerminalDefault draws every cell in the terminal's own colours.
enum class ColourMode { Sixteen, TrueColour, TerminalDefault };

// Turns the text screen into the bytes a terminal needs to show it, writing
// only what differs from what the terminal shows already. Pure: it keeps its
// own record of the terminal and never reads or writes a file.
class ScreenProjection {
 public:
  ScreenProjection(ColourMode mode, TerminalSize size);

  // Appends to `out` the bytes that take the terminal from what it shows now
  // (as left by the previous calls) to `view`; nothing when nothing visible
  // differs.
  void project(const ScreenView& view, std::string& out);
  // The terminal's size changed: what it shows is unknown, so the next
  // project() repaints everything.
  void resize(TerminalSize size);
  // The terminal was resumed or repainted by someone else: the same.
  void forget();
  // Standard output is about to write text at the print position: the
  // terminal's cursor goes to the view's cursor and the colours to the
  // terminal's default. From then on the cursor and the picture belong to
  // that text: no cell is painted and no cursor moved any more.
  void beginConsoleText(const ScreenView& view, std::string& out);
  // The last bytes: the cursor at the view's cursor (unless console text or
  // the user's content owns it), default colours, the cursor shown as the
  // view says.
  void close(const ScreenView& view, std::string& out);

  // The terminal's cursor as far as the projection knows it; `known` is
  // false also while a write in the last column waits to wrap, when only an
  // absolute move is safe.
  struct Cursor {
    bool known = false;
    int row = 1;
    int column = 1;
  };
  // The terminal's graphic rendition: unknown, its default (after SGR 0),
  // or the colours of an attribute byte.
  struct Pen {
    enum class Kind : std::uint8_t { Unknown, TerminalDefault, Attribute };
    Kind kind = Kind::Unknown;
    std::uint8_t attribute = 0;
  };

 private:
  enum class Visibility : std::uint8_t { Unknown, Shown, Hidden };

  int visibleRows() const;
  int visibleColumns() const;

  void paintEverything(const ScreenView& view, std::string& out);
  void paintChanges(const ScreenView& view, std::string& out);
  bool rowUnchangedSincePainted(const ScreenView& view, int row) const;
  void eraseBeyondScreen(std::string& out);
  int reachCell(int row, int column, const ScreenCells& cells, std::string& out);
  int bridgeCost(int row, int fromColumn, int toColumn, const ScreenCells& cells, int limit) const;
  template <class Belongs>
  int writeStretch(int row, int column, const ScreenCells& cells, std::string& out, Belongs belongs);

  void moveCursor(int row, int column, std::string& out);
  void setPen(std::uint8_t attribute, std::string& out);
  void resetPen(std::string& out);
  void setVisibility(bool shown, std::string& out);
  void placeCursorAtView(const ScreenView& view, std::string& out);

  ColourMode mode_;
  TerminalSize size_;
  ScreenCells front_{};
  bool frontKnown_ = false;
  // The screen's row counts when each row was last brought up to date.
  RowVersions paintedVersions_{};
  bool paintedVersionsKnown_ = false;
  Cursor cursor_;
  Pen pen_;
  Visibility visibility_ = Visibility::Shown;
  bool consoleTextOwnsTerminal_ = false;
};

}  // namespace vesk3
