#include "codec/screen_projection.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "codec/control_sequences.hpp"
#include "codec/decimal.hpp"
#include "core/cp437.hpp"

namespace vesk3 {
namespace {

// The codes whose glyph is empty: 0 and the space show U+0020, 255 U+00A0.
// Compared rather than looked up, so that a whole row is asked without a branch.
constexpr bool isBlankGlyph(std::uint8_t code) { return (code == 0) | (code == 32) | (code == 255); }

static_assert(sizeof(ScreenCell) == 2 && std::is_trivially_copyable_v<ScreenCell>, "rows are compared with memcmp");
static_assert(sizeof(Utf8Glyph) == 4 && std::is_trivially_copyable_v<Utf8Glyph>, "glyphs are copied whole");

// Each PC colour as the 16-colour terminal names it and as exact RGB. The
// SGR numbers look shuffled because the PC puts blue in bit 0 and red in
// bit 2, the terminal the other way round; the bright ones are 90-97.
struct PaletteColour {
  int sgrForeground;
  int sgrBackground;
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// clang-format off
constexpr std::array<PaletteColour, 16> palette = {{
    {30, 40, 0x00, 0x00, 0x00},   // 0 black
    {34, 44, 0x00, 0x00, 0xAA},   // 1 blue
    {32, 42, 0x00, 0xAA, 0x00},   // 2 green
    {36, 46, 0x00, 0xAA, 0xAA},   // 3 cyan
    {31, 41, 0xAA, 0x00, 0x00},   // 4 red
    {35, 45, 0xAA, 0x00, 0xAA},   // 5 magenta
    {33, 43, 0xAA, 0x55, 0x00},   // 6 brown
    {37, 47, 0xAA, 0xAA, 0xAA},   // 7 light grey
    {90, 100, 0x55, 0x55, 0x55},  // 8 dark grey
    {94, 104, 0x55, 0x55, 0xFF},  // 9 light blue
    {92, 102, 0x55, 0xFF, 0x55},  // 10 light green
    {96, 106, 0x55, 0xFF, 0xFF},  // 11 light cyan
    {91, 101, 0xFF, 0x55, 0x55},  // 12 light red
    {95, 105, 0xFF, 0x55, 0xFF},  // 13 light magenta
    {93, 103, 0xFF, 0xFF, 0x55},  // 14 yellow
    {97, 107, 0xFF, 0xFF, 0xFF},  // 15 white
}};
// clang-format on

int foregroundOf(std::uint8_t attribute) { return attribute & 0x0F; }
int backgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
bool blinksIn(std::uint8_t attribute) { return (attribute & 0x80) != 0; }

// A short control sequence built without touching the heap, so that the
// candidates for a move or a colour change can be measured before one is
// chosen.
class Sequence {
 public:
  void add(char c) { bytes_[size_++] = c; }
  // A byte at a time: the pieces are a few bytes long, too short for a copy call to pay.
  void add(std::string_view text) {
    for (const char c : text) bytes_[size_++] = c;
  }
  void addNumber(int value) { size_ = static_cast<int>(writeDecimal(bytes_.data() + size_, value) - bytes_.data()); }
  // CSI n final, with n left out when it is 1, the default of every motion.
  void addMotion(int count, char final) {
    add(controlSequenceIntroducer);
    if (count != 1) addNumber(count);
    add(final);
  }
  int size() const { return size_; }
  std::string_view text() const { return {bytes_.data(), static_cast<std::size_t>(size_)}; }

 private:
  // Left unfilled: only the first size_ bytes are ever read, and a
  // candidate is built for nearly every cell the projection writes.
  std::array<char, 64> bytes_;
  int size_ = 0;
};

const Sequence& shorter(const Sequence& a, const Sequence& b) { return b.size() < a.size() ? b : a; }

Sequence absoluteMove(int row, int column) {
  Sequence move;
  move.add(controlSequenceIntroducer);
  if (row != 1 || column != 1) move.addNumber(row);
  if (column != 1) {
    move.add(';');
    move.addNumber(column);
  }
  move.add('H');
  return move;
}

// The size of CSI n final, n left out when it is 1.
int motionSize(int count) { return 3 + (count == 1 ? 0 : decimalDigits(count)); }

// The size of the move horizontalMove() builds, worked out without building it.
int horizontalMoveSize(int from, int to) {
  if (from == to) return 0;
  if (to == 1) return 1;
  return std::min(motionSize(to), motionSize(to > from ? to - from : from - to));
}

// A carriage return, or whichever of a relative move and CHA is shorter
// (the relative one when they tie); only the one chosen is built.
Sequence horizontalMove(int from, int to) {
  Sequence move;
  if (from == to) return move;
  if (to == 1) {
    move.add('\r');
    return move;
  }
  const int distance = to > from ? to - from : from - to;
  if (motionSize(to) < motionSize(distance)) {
    move.addMotion(to, 'G');
  } else {
    move.addMotion(distance, to > from ? 'C' : 'D');
  }
  return move;
}

Sequence verticalMove(int from, int to) {
  Sequence move;
  if (from != to) move.addMotion(to > from ? to - from : from - to, to > from ? 'B' : 'A');
  return move;
}

// A parameter follows another unless the sequence has just begun (ends in CSI).
bool startsParameters(const Sequence& sgr) {
  const std::string_view text = sgr.text();
  return text.size() >= 2 && text.substr(text.size() - 2) == controlSequenceIntroducer;
}

void addColour(Sequence& sgr, ColourMode mode, int colour, bool background) {
  if (!startsParameters(sgr)) sgr.add(';');
  const PaletteColour& entry = palette[colour];
  if (mode == ColourMode::Sixteen) {
    sgr.addNumber(background ? entry.sgrBackground : entry.sgrForeground);
    return;
  }
  sgr.add(background ? "48;2;" : "38;2;");
  sgr.addNumber(entry.red);
  sgr.add(';');
  sgr.addNumber(entry.green);
  sgr.add(';');
  sgr.addNumber(entry.blue);
}

void addBlink(Sequence& sgr, bool blinks) {
  if (!startsParameters(sgr)) sgr.add(';');
  sgr.add(blinks ? "5" : "25");
}

// The shortest way from the terminal's cursor to a cell: nothing, an
// absolute move, or relative moves while the position is known.
Sequence cursorMotion(const ScreenProjection::Cursor& from, int row, int column) {
  if (from.known && from.row == row && from.column == column) return {};
  // Along its own row a relative move or CHA is always shorter than CUP,
  // which names the row as well, so that one is not even built.
  if (from.known && from.row == row) return horizontalMove(from.column, column);
  const Sequence absolute = absoluteMove(row, column);
  if (!from.known) return absolute;
  Sequence relative = verticalMove(from.row, row);
  relative.add(horizontalMove(from.column, column).text());
  return shorter(absolute, relative);
}

// Where bright is an intensity (the Linux console: SGR 90-97 set it with the
// colour, 30-37 leave it), a normal foreground after a bright one must clear it.
bool dimsForeground(std::uint8_t from, std::uint8_t to, ColourMode mode) {
  return mode == ColourMode::Sixteen && foregroundOf(from) >= 8 && foregroundOf(to) < 8;
}

// How an SGR begins: with a reset, with the intensity cleared, or straight
// with the colours; after a reset or from the terminal's default, every
// colour is restated.
enum class SgrStart : std::uint8_t { Reset, ClearIntensity, Colours };

// The SGR that takes the terminal from `from` to `to`, beginning as `start` says.
Sequence renditionChange(const ScreenProjection::Pen& from, std::uint8_t to, ColourMode mode, SgrStart start) {
  Sequence sgr;
  sgr.add(controlSequenceIntroducer);
  if (start == SgrStart::Reset) sgr.add('0');
  if (start == SgrStart::ClearIntensity) sgr.add("22");
  const bool knownColours = start != SgrStart::Reset && from.kind == ScreenProjection::Pen::Kind::Attribute;
  const bool newForeground = !knownColours || foregroundOf(from.attribute) != foregroundOf(to);
  if (newForeground) addColour(sgr, mode, foregroundOf(to), false);
  if (!knownColours || backgroundOf(from.attribute) != backgroundOf(to)) {
    // Some terminals drop a 24-bit SGR that carries both colours (more than
    // 8 parameters): the background gets one of its own.
    if (mode == ColourMode::TrueColour && newForeground) {
      sgr.add('m');
      sgr.add(controlSequenceIntroducer);
    }
    addColour(sgr, mode, backgroundOf(to), true);
  }
  if (knownColours ? blinksIn(from.attribute) != blinksIn(to) : blinksIn(to)) {
    addBlink(sgr, blinksIn(to));
  }
  sgr.add('m');
  return sgr;
}

// Only the parameters that change, which is never longer than a reset
// followed by all of them; after someone else's output the reset comes
// first, since other renditions may be on. Where the intensity must go,
// SGR 22 or a reset restating the colours, whichever is shorter.
Sequence colourChange(const ScreenProjection::Pen& from, std::uint8_t to, ColourMode mode) {
  using Kind = ScreenProjection::Pen::Kind;
  // Without colours every attribute is the terminal's default, which only
  // someone else's renditions can have changed.
  if (mode == ColourMode::TerminalDefault) {
    Sequence sgr;
    if (from.kind == Kind::Unknown) sgr.add(defaultColours);
    return sgr;
  }
  if (from.kind == Kind::Unknown) return renditionChange(from, to, mode, SgrStart::Reset);
  if (from.kind == Kind::Attribute && from.attribute == to) return {};
  if (from.kind == Kind::TerminalDefault || !dimsForeground(from.attribute, to, mode)) {
    return renditionChange(from, to, mode, SgrStart::Colours);
  }
  return shorter(renditionChange(from, to, mode, SgrStart::ClearIntensity),
                 renditionChange(from, to, mode, SgrStart::Reset));
}

// The most common case, the colours already right, is answered without building the sequence.
int colourChangeSize(const ScreenProjection::Pen& from, std::uint8_t to, ColourMode mode) {
  if (from.kind == ScreenProjection::Pen::Kind::Attribute && from.attribute == to) return 0;
  return colourChange(from, to, mode).size();
}

// Which cells of a row differ from what the terminal shows in a way anyone
// can see: a blank shows nothing but its background, so a new foreground or
// blink on it costs no bytes. Byte flags over the whole row and no branch,
// so that the compiler answers many cells at a time.
using RowChanges = std::array<std::uint8_t, screenColumns>;

void findVisibleChanges(const ScreenRow& shown, const ScreenRow& wanted, ColourMode mode, RowChanges& changed) {
  if (mode == ColourMode::TerminalDefault) {
    for (int i = 0; i < screenColumns; ++i) changed[i] = shown[i].code != wanted[i].code;
    return;
  }
  constexpr std::uint8_t backgroundBits = 0x70;
  // Member by member: a copy of a whole cell would keep the loop from being vectorised.
  for (int i = 0; i < screenColumns; ++i) {
    const std::uint8_t shownCode = shown[i].code;
    const std::uint8_t wantedCode = wanted[i].code;
    const std::uint8_t shownAttribute = shown[i].attribute;
    const std::uint8_t wantedAttribute = wanted[i].attribute;
    const std::uint8_t same = (shownCode == wantedCode) & (shownAttribute == wantedAttribute);
    const std::uint8_t sameBackground = ((shownAttribute ^ wantedAttribute) & backgroundBits) == 0;
    const std::uint8_t shownBlank = isBlankGlyph(shownCode);
    const std::uint8_t wantedBlank = isBlankGlyph(wantedCode);
    const std::uint8_t blanksAlike = shownBlank & wantedBlank & sameBackground;
    changed[i] = 1 ^ (same | blanksAlike);
  }
}

int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// A stretch that meets unchanged cells in its own colours at `from`: the
// column of the next changed cell when rewriting the cells before it takes
// fewer bytes than moving the cursor past them, else 0. It is reachCell()'s
// bridge rule with the pen already in the gap's colours, where the colour
// terms on both sides cancel and need not be sized; the gap cases in the
// tests hold the two rules to the same answers.
template <class Differs>
int cheaperGapEnd(const ScreenRow& wanted, int from, int columns, Differs differs) {
  // No move along a row takes more bytes than this.
  constexpr int longestMove = 5;
  const std::uint8_t attribute = wanted[from - 1].attribute;
  int rewriteCost = 0;
  for (int column = from; column <= columns && rewriteCost < longestMove; ++column) {
    if (differs(column)) return rewriteCost < horizontalMoveSize(from, column) ? column : 0;
    if (wanted[column - 1].attribute != attribute) return 0;
    rewriteCost += utf8GlyphOf(wanted[column - 1].code).size;
  }
  return 0;
}

}  // namespace

ScreenProjection::ScreenProjection(ColourMode mode, TerminalSize size) : mode_(mode), size_{} {
  resize(size);
  // A terminal handed over to a program shows its cursor.
  visibility_ = Visibility::Shown;
}

void ScreenProjection::resize(TerminalSize size) {
  // A terminal that reports no size still has a cell to put the cursor in.
  size_ = {std::max(size.rows, 1), std::max(size.columns, 1)};
  forget();
}

void ScreenProjection::forget() {
  frontKnown_ = false;
  cursor_.known = false;
  pen_ = {};
  visibility_ = Visibility::Unknown;
}

void ScreenProjection::project(const ScreenView& view, std::string& out) {
  if (view.cellsStillTheUsers || consoleTextOwnsTerminal_) {
    setVisibility(view.cursorShown, out);
    return;
  }
  // Hidden before painting, so that the cursor is not seen travelling.
  if (!view.cursorShown) setVisibility(false, out);
  if (frontKnown_) {
    paintChanges(view, out);
  } else {
    paintEverything(view, out);
  }
  if (view.cursorShown) {
    placeCursorAtView(view, out);
    setVisibility(true, out);
  }
}

void ScreenProjection::beginConsoleText(const ScreenView& view, std::string& out) {
  // A second call finds the cursor where the earlier text left it.
  if (!consoleTextOwnsTerminal_) placeCursorAtView(view, out);
  resetPen(out);
  consoleTextOwnsTerminal_ = true;
  cursor_.known = false;
}

void ScreenProjection::close(const ScreenView& view, std::string& out) {
  if (!consoleTextOwnsTerminal_ && !view.cellsStillTheUsers) placeCursorAtView(view, out);
  resetPen(out);
  setVisibility(view.cursorShown, out);
}

int ScreenProjection::visibleRows() const { return std::min(size_.rows, screenRows); }

int ScreenProjection::visibleColumns() const { return std::min(size_.columns, screenColumns); }

void ScreenProjection::paintEverything(const ScreenView& view, std::string& out) {
  const ScreenCells& cells = view.cells;
  eraseBeyondScreen(out);
  for (int row = 1; row <= visibleRows(); ++row) {
    for (int column = 1; column <= visibleColumns();) {
      moveCursor(row, column, out);
      column = writeStretch(row, column, cells, out, [](int) { return true; });
    }
  }
  front_ = cells;
  frontKnown_ = true;
  paintedVersionsKnown_ = view.rowVersions != nullptr;
  if (paintedVersionsKnown_) paintedVersions_ = *view.rowVersions;
}

// A row whose count stands was brought up to date when it last changed, so
// its cells need not even be read: the terminal shows them already.
bool ScreenProjection::rowUnchangedSincePainted(const ScreenView& view, int row) const {
  return paintedVersionsKnown_ && (*view.rowVersions)[row - 1] == paintedVersions_[row - 1];
}

void ScreenProjection::paintChanges(const ScreenView& view, std::string& out) {
  const ScreenCells& cells = view.cells;
  if (view.rowVersions == nullptr) paintedVersionsKnown_ = false;
  // Copies, since a cell is made of bytes and every store to one could change any member as far as the compiler knows.
  const int columns = visibleColumns();
  const ColourMode mode = mode_;
  const std::size_t visibleBytes = static_cast<std::size_t>(columns) * sizeof(ScreenCell);
  for (int row = 1; row <= visibleRows(); ++row) {
    if (rowUnchangedSincePainted(view, row)) continue;
    if (paintedVersionsKnown_) paintedVersions_[row - 1] = (*view.rowVersions)[row - 1];
    ScreenRow& shown = front_[row - 1];
    const ScreenRow& wanted = cells[row - 1];
    if (std::memcmp(shown.data(), wanted.data(), visibleBytes) == 0) continue;
    RowChanges changed;
    findVisibleChanges(shown, wanted, mode, changed);
    const auto differs = [&](int column) { return changed[column - 1] != 0; };
    for (int column = 1; column <= columns; ++column) {
      if (!differs(column)) continue;
      // The cells of a bridged gap and the changed ones after it go out as
      // one stretch where their colours allow; so do the unchanged cells
      // ahead that are fewer bytes to rewrite than to move past.
      int bridgedUpTo = 0;
      const auto bridgedOrChanged = [&](int next) {
        if (differs(next) || next < column || next < bridgedUpTo) return true;
        bridgedUpTo = cheaperGapEnd(wanted, next, columns, differs);
        return bridgedUpTo != 0;
      };
      int next = reachCell(row, column, cells, out);
      do next = writeStretch(row, next, cells, out, bridgedOrChanged);
      while (next <= column);
      column = next - 1;
    }
    // The cells left alone looked the same, so the whole row is now as the
    // terminal shows it, and its next comparison is one memcmp again.
    std::memcpy(shown.data(), wanted.data(), visibleBytes);
  }
}

// The cell at `column` and those after it on the row that `belongs` takes
// and that share its colours: their glyphs are gathered and appended at
// once, a row's worth at most. Returns the column after the last written;
// the callers take the rows as shown once they are done with them.
template <class Belongs>
int ScreenProjection::writeStretch(int row, int column, const ScreenCells& cells, std::string& out, Belongs belongs) {
  const ScreenRow& wanted = cells[row - 1];
  const int columns = visibleColumns();
  const std::uint8_t attribute = wanted[column - 1].attribute;
  setPen(attribute, out);
  // Room for the size byte after the last glyph, which the copy below brings along.
  std::array<char, 3 * screenColumns + 1> glyphs;
  std::size_t size = 0;
  int next = column;
  do {
    // The whole four-byte entry is copied in one go; only its size counts,
    // and the next glyph overwrites what lands past it.
    const Utf8Glyph& glyph = utf8GlyphOf(wanted[next - 1].code);
    std::memcpy(glyphs.data() + size, &glyph, sizeof glyph);
    size += glyph.size;
    ++next;
  } while (next <= columns && wanted[next - 1].attribute == attribute && belongs(next));
  out.append(glyphs.data(), size);
  // After the last column the terminal waits to wrap; where its cursor then
  // counts as standing differs between terminals, so only an absolute move
  // is safe.
  if (next > size_.columns) {
    cursor_.known = false;
  } else {
    cursor_ = {true, row, next};
  }
  return next;
}

// Erased in the terminal's default colours, since the area beyond the
// screen is the terminal's own; the screen's blanks are always written as
// cells, because some terminals (tmux among them) do not fill erased cells
// with the background colour.
void ScreenProjection::eraseBeyondScreen(std::string& out) {
  const bool wider = size_.columns > screenColumns;
  const bool taller = size_.rows > screenRows;
  if (!wider && !taller) return;
  resetPen(out);
  if (wider) {
    for (int row = 1; row <= visibleRows(); ++row) {
      moveCursor(row, screenColumns + 1, out);
      out += eraseToLineEnd;
    }
  }
  if (taller) {
    moveCursor(screenRows + 1, 1, out);
    out += eraseToScreenEnd;
  }
}

// Gets the write position to a changed cell: moves the cursor there, or
// leaves it where it stands when rewriting the unchanged cells in between
// takes fewer bytes. Returns the column where writing is to begin.
int ScreenProjection::reachCell(int row, int column, const ScreenCells& cells, std::string& out) {
  // Changed cells mostly come in runs, the cursor already standing at the next.
  if (cursor_.known && cursor_.row == row && cursor_.column == column) return column;
  // Short gaps are mostly bridged, so the move is only sized here and built if it wins.
  if (cursor_.known && cursor_.row == row && cursor_.column < column) {
    const std::uint8_t target = cells[row - 1][column - 1].attribute;
    const int moveCost = horizontalMoveSize(cursor_.column, column) + colourChangeSize(pen_, target, mode_);
    if (bridgeCost(row, cursor_.column, column, cells, moveCost) < moveCost) return cursor_.column;
  }
  moveCursor(row, column, out);
  return column;
}

// The bytes of rewriting the cells from `fromColumn` up to `toColumn` and
// then setting the colours of the cell at `toColumn`; stops counting once
// `limit` is reached.
int ScreenProjection::bridgeCost(int row, int fromColumn, int toColumn, const ScreenCells& cells, int limit) const {
  Pen pen = pen_;
  int cost = 0;
  for (int column = fromColumn; column < toColumn && cost < limit; ++column) {
    const ScreenCell cell = cells[row - 1][column - 1];
    cost += colourChangeSize(pen, cell.attribute, mode_);
    cost += utf8GlyphOf(cell.code).size;
    pen = {Pen::Kind::Attribute, cell.attribute};
  }
  return cost + colourChangeSize(pen, cells[row - 1][toColumn - 1].attribute, mode_);
}

void ScreenProjection::moveCursor(int row, int column, std::string& out) {
  if (cursor_.known && cursor_.row == row && cursor_.column == column) return;
  out += cursorMotion(cursor_, row, column).text();
  cursor_ = {true, row, column};
}

void ScreenProjection::setPen(std::uint8_t attribute, std::string& out) {
  if (pen_.kind == Pen::Kind::Attribute && pen_.attribute == attribute) return;
  out += colourChange(pen_, attribute, mode_).text();
  pen_ = {Pen::Kind::Attribute, attribute};
}

void ScreenProjection::resetPen(std::string& out) {
  if (pen_.kind == Pen::Kind::TerminalDefault) return;
  out += defaultColours;
  pen_ = {Pen::Kind::TerminalDefault, 0};
}

void ScreenProjection::setVisibility(bool shown, std::string& out) {
  const Visibility wanted = shown ? Visibility::Shown : Visibility::Hidden;
  if (visibility_ == wanted) return;
  out += shown ? showCursor : hideCursor;
  visibility_ = wanted;
}

// Column 81, past the end of the row, shows at column 80; a terminal too
// small for the screen shows the cursor at its nearest cell.
void ScreenProjection::placeCursorAtView(const ScreenView& view, std::string& out) {
  const int row = clampTo(view.cursorRow, 1, size_.rows);
  const int column = clampTo(view.cursorColumn, 1, std::min(screenColumns, size_.columns));
  moveCursor(row, column, out);
}

}  // namespace vesk3
