// console_probe [--hide-cursor] FACTS [PROGRAM [ARGUMENT...]]
//
// Writes to the file FACTS the console's state (input mode, output mode,
// input and output code pages, the cursor's visibility, size and place), runs
// PROGRAM as a child in the same console with the same standard handles,
// waits for it, and writes the state again and the child's exit status. The
// screen stays the child's: nothing is written to the console. With no
// PROGRAM the state is read twice. --hide-cursor hides the console's cursor
// first, so that the state before finds it hidden.
//
// FACTS holds one line per fact, name=value:
//   before=input_mode:0x1f7 output_mode:0x3 input_code_page:437 output_code_page:437
//          cursor_visible:1 cursor_size:25 cursor_at:0,24   (on the same line)
//   child_started=1766337600.123456   (the Unix time, in seconds, just before the child is made)
//   child_ended=1766337625.876543     (just after it ended)
//   child_exit_status=0    (or none without a child, or child_error=<GetLastError> when it did not start)
//   after=...
// Exit status: 0 once the facts are written, 2 for a wrong command line,
// 3 when FACTS cannot be written, 4 when the cursor cannot be hidden.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ConsoleHandles {
  HANDLE input;
  HANDLE output;
};

// The console itself, whatever the standard handles were redirected to.
ConsoleHandles openConsole() {
  auto open = [](const wchar_t *name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
  };
  return {open(L"CONIN$"), open(L"CONOUT$")};
}

std::string hexadecimal(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

std::string consoleMode(HANDLE handle) {
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return "none";
  }
  return hexadecimal(mode);
}

// Visibility, size and place (column and row in the buffer, from 0), or
// none for each where the console does not say.
std::string cursorState(HANDLE output) {
  CONSOLE_CURSOR_INFO cursor{};
  std::string state = "cursor_visible:none cursor_size:none";
  if (output != INVALID_HANDLE_VALUE && GetConsoleCursorInfo(output, &cursor)) {
    state =
        "cursor_visible:" + std::to_string(cursor.bVisible ? 1 : 0) + " cursor_size:" + std::to_string(cursor.dwSize);
  }
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  if (output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &buffer)) {
    return state + " cursor_at:none";
  }
  return state + " cursor_at:" + std::to_string(buffer.dwCursorPosition.X) + "," +
         std::to_string(buffer.dwCursorPosition.Y);
}

std::string consoleState(const ConsoleHandles &console) {
  return "input_mode:" + consoleMode(console.input) + " output_mode:" + consoleMode(console.output) +
         " input_code_page:" + std::to_string(GetConsoleCP()) +
         " output_code_page:" + std::to_string(GetConsoleOutputCP()) + " " + cursorState(console.output);
}

bool hideCursor(HANDLE output) {
  CONSOLE_CURSOR_INFO cursor{};
  if (!GetConsoleCursorInfo(output, &cursor)) {
    return false;
  }
  cursor.bVisible = FALSE;
  return SetConsoleCursorInfo(output, &cursor) != 0;
}

// One argument as the C runtime of the child splits it again: quoted where
// it holds blanks or quotes, backslashes doubled before a quote.
std::wstring quoted(const std::wstring &argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    text += character;
  }
  text.append(2 * backslashes, L'\\');
  return text + L"\"";
}

std::wstring commandLine(const std::vector<std::wstring> &arguments) {
  std::wstring line;
  for (const auto &argument : arguments) {
    line += (line.empty() ? L"" : L" ") + quoted(argument);
  }
  return line;
}

// The system time as Unix seconds, which wine takes from the machine's own
// clock, so that the tests can set it beside theirs.
std::string unixTime() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  constexpr unsigned long long ticksPerSecond = 10'000'000;
  constexpr unsigned long long unixEpoch = 11'644'473'600ULL * ticksPerSecond;  // from 1601
  unsigned long long sinceEpoch = ticks.QuadPart - unixEpoch;
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%06llu", sinceEpoch / ticksPerSecond, sinceEpoch % ticksPerSecond / 10);
  return text;
}

// The child's facts, one a line: when it started and ended, and its exit status.
std::string runChild(const std::vector<std::wstring> &child) {
  if (child.empty()) {
    return "child_exit_status=none\n";
  }
  std::wstring line = commandLine(child);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string started = "child_started=" + unixTime() + "\n";
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return "child_error=" + std::to_string(GetLastError()) + "\n";
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  std::string ended = "child_ended=" + unixTime() + "\n";
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return started + ended + "child_exit_status=" + std::to_string(status) + "\n";
}

// A Ctrl-C or Ctrl-Break meant for the child must not end the probe before
// it has written the state after; a handler, unlike ignoring them, is not
// inherited by the child.
BOOL WINAPI outlastTheChild(DWORD) { return TRUE; }

std::vector<std::wstring> arguments() {
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> list(words, words + count);
  LocalFree(words);
  return list;
}

}  // namespace

int main() {
  std::vector<std::wstring> words = arguments();
  const bool hidingCursor = words.size() > 1 && words[1] == L"--hide-cursor";
  if (hidingCursor) {
    words.erase(words.begin() + 1);
  }
  if (words.size() < 2) {
    std::fputs("usage: console_probe [--hide-cursor] FACTS [PROGRAM [ARGUMENT...]]\n", stderr);
    return 2;
  }
  std::ofstream facts(std::filesystem::path(words[1]), std::ios::binary);
  if (!facts) {
    return 3;
  }
  SetConsoleCtrlHandler(outlastTheChild, TRUE);
  ConsoleHandles console = openConsole();
  if (hidingCursor && !hideCursor(console.output)) {
    return 4;
  }
  facts << "before=" << consoleState(console) << "\n" << std::flush;
  std::vector<std::wstring> child(words.begin() + 2, words.end());
  facts << runChild(child);
  facts << "after=" << consoleState(console) << "\n" << std::flush;
  return facts ? 0 : 3;
}
