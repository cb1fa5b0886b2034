// colour_line EVENTS [--leave-console-changed]
//
// A stand-in for a console program, to prove the wine harness: it switches
// the console to what vesk3 needs (control sequences on output, UTF-8 both
// ways, raw key input, the cursor hidden), draws one line in colours with code page 437's
// shades and blocks, and waits for a key. Every input record it reads goes
// into the file EVENTS, one a line; the first key pressed that is not a
// modifier alone ends it, and its virtual-key code is the exit status. The
// console is put back as it was found, unless told not to, so that the tests
// can see the probe catch a program that leaves it changed.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Light red, then the shades in green and a block in yellow, on black: once
// in the 16 colours, once in 24-bit colour, as vesk3 sends either. Each line
// stays short of 80 characters with its control sequences counted, since
// wine's console counts them as columns and breaks the line where they pass
// its width.
constexpr std::string_view line =
    "\x1b[91;40mcolour line \x1b[32m\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\x1b[93m\xe2\x96\x88\x1b[0m\r\n"
    "\x1b[38;2;255;85;85;40mcolour line \x1b[38;2;0;170;0m\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93"
    "\x1b[38;2;255;255;85m\xe2\x96\x88\x1b[0m\r\n";

struct ConsoleState {
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

HANDLE openConsole(const wchar_t *name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

bool isModifierAlone(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

std::string describe(const INPUT_RECORD &record) {
  char text[128];
  if (record.EventType != KEY_EVENT) {
    std::snprintf(text, sizeof text, "event=%u", static_cast<unsigned>(record.EventType));
    return text;
  }
  const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
  std::snprintf(text, sizeof text, "key down=%d vk=0x%02x scan=0x%02x char=0x%04x state=0x%lx repeat=%u",
                key.bKeyDown ? 1 : 0, key.wVirtualKeyCode, key.wVirtualScanCode,
                static_cast<unsigned>(key.uChar.UnicodeChar), static_cast<unsigned long>(key.dwControlKeyState),
                key.wRepeatCount);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--leave-console-changed")) {
    std::fputs("usage: colour_line EVENTS [--leave-console-changed]\n", stderr);
    return 2;
  }
  std::ofstream events(std::filesystem::path(argv[1]), std::ios::binary);
  HANDLE input = openConsole(L"CONIN$");
  HANDLE output = openConsole(L"CONOUT$");
  ConsoleState found;
  if (!events || !GetConsoleMode(input, &found.inputMode) || !GetConsoleMode(output, &found.outputMode)) {
    return 3;
  }
  found.inputCodePage = GetConsoleCP();
  found.outputCodePage = GetConsoleOutputCP();
  if (!GetConsoleCursorInfo(output, &found.cursor)) {
    return 3;
  }
  CONSOLE_CURSOR_INFO hidden = found.cursor;
  hidden.bVisible = FALSE;
  SetConsoleCursorInfo(output, &hidden);

  SetConsoleMode(output, found.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SetConsoleMode(input, ENABLE_EXTENDED_FLAGS);
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  DWORD written = 0;
  WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);

  WORD ending = 0;
  while (ending == 0) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read)) {
      return 4;
    }
    if (read == 0) {
      continue;  // what wine's console gives for a Ctrl-C it took as a signal
    }
    events << describe(record) << "\n" << std::flush;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !isModifierAlone(record.Event.KeyEvent.wVirtualKeyCode)) {
      ending = record.Event.KeyEvent.wVirtualKeyCode;
    }
  }

  if (argc == 2) {
    SetConsoleMode(input, found.inputMode);
    SetConsoleMode(output, found.outputMode);
    SetConsoleCP(found.inputCodePage);
    SetConsoleOutputCP(found.outputCodePage);
    SetConsoleCursorInfo(output, &found.cursor);
  }
  return ending;
}
