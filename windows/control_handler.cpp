#include "windows/control_handler.hpp"

#include <atomic>

namespace vesk3::control_handler {
namespace {

// What the handler, on a thread of the system's, shares with the program.
std::atomic<Console*> console{nullptr};
std::atomic<HANDLE> wakeup{nullptr};
std::atomic<EventKey> eventKey{EventKey::None};

// What the system reports for a process that a control event ended.
constexpr UINT endedByControlEvent = 0xC000013A;

void leaveKey(EventKey key) {
  eventKey.store(key);
  if (HANDLE event = wakeup.load()) ::SetEvent(event);
}

BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      leaveKey(EventKey::ControlC);
      return TRUE;
    case CTRL_BREAK_EVENT:
      leaveKey(EventKey::Break);
      return TRUE;
    default:
      // The window closes, or the user logs off: the process has seconds left.
      if (Console* found = console.load()) found->restoreForExit();
      ::ExitProcess(endedByControlEvent);
  }
}

}  // namespace

Installation::Installation(Console& found, HANDLE event) {
  console.store(&found);
  wakeup.store(event);
  ::SetConsoleCtrlHandler(onControlEvent, TRUE);
}

Installation::~Installation() {
  ::SetConsoleCtrlHandler(onControlEvent, FALSE);
  console.store(nullptr);
  wakeup.store(nullptr);
}

EventKey takeEventKey() { return eventKey.exchange(EventKey::None); }

}  // namespace vesk3::control_handler
