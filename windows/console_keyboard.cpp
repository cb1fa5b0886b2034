/*
 * Turns the console's input events into keystrokes, holding at most one until it is taken. Asking
 * whether a keystroke waits is what does the reading: first a key left by the control handler,
 * then queued events until one gives a keystroke or none are left. Resizes met on the way are
 * passed to the display.
 */
#include "windows/console_keyboard.hpp"

#include "codec/console_key_events.hpp"
#include "windows/control_handler.hpp"
#include "windows/system_error.hpp"

namespace vesk3 {
namespace {

constexpr Keystroke controlC{3, 46};
// What the break key leaves in the PC's keyboard buffer.
constexpr Keystroke breakKey{0, 0};

ConsoleKeyEvent keyEventOf(const KEY_EVENT_RECORD& record) {
  return {record.bKeyDown != FALSE, record.wVirtualKeyCode, record.wVirtualScanCode,
          static_cast<char16_t>(record.uChar.UnicodeChar), record.dwControlKeyState};
}

}  // namespace

ConsoleKeyboard::ConsoleKeyboard(const Console& console, ConsoleDisplay& display)
    : console_(console), display_(display) {}

bool ConsoleKeyboard::keystrokeWaiting() {
  // A keystroke already held is kept, so asking again reads nothing further.
  if (!keystroke_) readUntilAKeystroke();
  return keystroke_.has_value();
}

Keystroke ConsoleKeyboard::takeKeystroke() {
  // With none held this gives a default Keystroke instead of waiting, so keystrokeWaiting comes
  // first.
  const Keystroke taken = keystroke_.value_or(Keystroke{});
  keystroke_.reset();
  return taken;
}

void ConsoleKeyboard::readUntilAKeystroke() {
  switch (control_handler::takeEventKey()) {
    case control_handler::EventKey::ControlC:
      keystroke_ = controlC;
      return;
    case control_handler::EventKey::Break:
      keystroke_ = breakKey;
      return;
    case control_handler::EventKey::None:
      break;
  }
  while (!keystroke_ && inputWaits()) readOneEvent();
}

bool ConsoleKeyboard::inputWaits() const {
  INPUT_RECORD record{};
  DWORD count = 0;
  // Peeking returns at once with a count of 0 when nothing is queued, whereas ReadConsoleInputW
  // would block.
  if (!::PeekConsoleInputW(console_.input(), &record, 1, &count)) throw systemFailure("look at the console's input");
  return count == 1;
}

// One event a read: a read of more would take keys typed after the one
// that ends the program out of the shell's reach.
void ConsoleKeyboard::readOneEvent() {
  INPUT_RECORD record{};
  DWORD count = 0;
  if (!::ReadConsoleInputW(console_.input(), &record, 1, &count)) throw systemFailure("read the console's input");
  if (count != 1) return;
  if (record.EventType == KEY_EVENT) {
    keystroke_ = keystrokeOfConsoleKeyEvent(keyEventOf(record.Event.KeyEvent));
  } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    // Events of other kinds, such as focus changes, are consumed and dropped.
    display_.noteResized();
  }
}

}  // namespace vesk3
