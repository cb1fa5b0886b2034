#include "windows/console.hpp"

#include <optional>

#include "windows/system_error.hpp"

namespace vesk3 {
namespace {

HANDLE openConsoleDevice(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

// Keys and window sizes as events, nothing echoed, no line editing, and
// Ctrl-C a key; the mouse's selection (quick edit) stays as the user set it.
DWORD rawInputMode(DWORD found) {
  // The mask drops processed, line and echo input: 0x01F7 found leaves 0x00E0, and window input
  // makes it 0x00E8.
  return (found & (ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE)) | ENABLE_WINDOW_INPUT;
}

BufferRectangle rectangleOf(const SMALL_RECT& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

SMALL_RECT smallRectOf(const BufferRectangle& r) {
  return {static_cast<SHORT>(r.left), static_cast<SHORT>(r.top), static_cast<SHORT>(r.right),
          static_cast<SHORT>(r.bottom)};
}

COORD cellOf(const BufferCell& cell) { return {static_cast<SHORT>(cell.column), static_cast<SHORT>(cell.row)}; }

}  // namespace

class Console::Lock {
 public:
  explicit Lock(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
  ~Lock() { ::ReleaseSRWLockExclusive(&lock_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  SRWLOCK& lock_;
};

Console::Console() : input_(openConsoleDevice(L"CONIN$")), output_(openConsoleDevice(L"CONOUT$")) {
  if (!isPresent()) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(output_.get(), &info)) attributeFound_ = info.wAttributes;
  cursorKnown_ = ::GetConsoleCursorInfo(output_.get(), &cursorFound_) != 0;
  followWindow();
}

Console::~Console() { restoreBreakChecking(); }

void Console::followWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output_.get(), &info)) return;
  placement_ = ScreenPlacement({info.dwSize.X, info.dwSize.Y, rectangleOf(info.srWindow)});
}

void Console::write(std::string_view bytes) {
  const Lock held(outputLock_);
  const DWORD error = writeAll(output_.get(), bytes);
  if (error != ERROR_SUCCESS) throw systemFailure("write to the console", error);
}

// The region starts at the first cell of the rows, so the cells are read from their first.
void Console::writeCells(const CHAR_INFO* cells, int firstRow, int rows) {
  const BufferRectangle shown = placement_.rowsArea(firstRow, rows);
  if (shown.isEmpty()) return;
  SMALL_RECT region = smallRectOf(shown);
  const COORD size{static_cast<SHORT>(screenColumns), static_cast<SHORT>(rows)};
  const Lock held(outputLock_);
  if (!::WriteConsoleOutputW(output_.get(), cells, size, COORD{0, 0}, &region)) {
    throw systemFailure("write to the console");
  }
}

void Console::placeCursor(int row, int column, bool shown) {
  const std::optional<BufferCell> at = placement_.cursorCell(row, column);
  CONSOLE_CURSOR_INFO cursor = cursorFound_;
  cursor.bVisible = shown ? TRUE : FALSE;
  const Lock held(outputLock_);
  if (at) ::SetConsoleCursorPosition(output_.get(), cellOf(*at));
  if (cursorKnown_ && !::SetConsoleCursorInfo(output_.get(), &cursor)) throw systemFailure("show the cursor");
}

void Console::switchBreakCheckingOff() {
  // Under the lock, so that a control handler's restore cannot come between the reading and the switch.
  const Lock held(outputLock_);
  if (modeSaved_ || !isPresent()) return;
  if (!::GetConsoleMode(input_.get(), &savedInputMode_)) throw systemFailure("read the console's input mode");
  modeSaved_ = true;
  if (!::SetConsoleMode(input_.get(), rawInputMode(savedInputMode_))) {
    throw systemFailure("switch the console's input mode");
  }
}

void Console::restoreBreakChecking() { putBack(); }

void Console::putBack() noexcept {
  if (!modeSaved_.exchange(false)) return;
  ::SetConsoleMode(input_.get(), savedInputMode_);
}

void Console::pauseBriefly() { ::Sleep(static_cast<DWORD>(pauseBeforePromptMs)); }

// The lock has no timed wait of its own: it is tried each millisecond or so.
bool Console::takeLockWithin(DWORD milliseconds) noexcept {
  const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  while (!::TryAcquireSRWLockExclusive(&outputLock_)) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(1);
  }
  return true;
}

void Console::restoreForExit() noexcept {
  takeLockWithin(restoreLockWaitMs);
  if (cursorKnown_) ::SetConsoleCursorInfo(output_.get(), &cursorFound_);
  putBack();
}

}  // namespace vesk3
