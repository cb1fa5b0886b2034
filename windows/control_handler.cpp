#include "windows/control_handler.hpp"

#include <atomic>

namespace vesk3::control_handler {
namespace {

// What the handler, on a thread of the system's, shares with the program.
// A handler holds the lock shared while it uses them, so that the run's end
// cannot take them away under it.
SRWLOCK sharedLock = SRWLOCK_INIT;
Console* console = nullptr;
HANDLE wakeup = nullptr;
std::atomic<EventKey> eventKey{EventKey::None};

// What the system reports for a process that a control event ended.
constexpr UINT endedByControlEvent = 0xC000013A;

// After the run there is no one to take the key: the process is ending by itself.
void leaveKey(EventKey key) {
  ::AcquireSRWLockShared(&sharedLock);
  if (wakeup != nullptr) {
    eventKey.store(key);
    ::SetEvent(wakeup);
  }
  ::ReleaseSRWLockShared(&sharedLock);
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
      // The window closes, or the user logs off: the process has seconds
      // left. The lock stays held, as the process ends next.
      ::AcquireSRWLockShared(&sharedLock);
      if (console != nullptr) console->restoreForExit();
      ::ExitProcess(endedByControlEvent);
  }
}

}  // namespace

Installation::Installation(Console& found, HANDLE event) {
  ::AcquireSRWLockExclusive(&sharedLock);
  console = &found;
  wakeup = event;
  ::ReleaseSRWLockExclusive(&sharedLock);
  // Once for the process, and never removed: a Ctrl-C between the console's
  // restore and the process's end would otherwise meet the default handler.
  static const bool installed = ::SetConsoleCtrlHandler(onControlEvent, TRUE) != 0;
  static_cast<void>(installed);
}

Installation::~Installation() {
  ::AcquireSRWLockExclusive(&sharedLock);
  console = nullptr;
  wakeup = nullptr;
  ::ReleaseSRWLockExclusive(&sharedLock);
}

EventKey takeEventKey() { return eventKey.exchange(EventKey::None); }

}  // namespace vesk3::control_handler
