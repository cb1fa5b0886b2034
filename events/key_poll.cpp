#include "events/key_poll.hpp"

#include <array>

namespace vesk3 {
namespace {

struct ScanCodeRange {
  std::uint8_t first;
  std::uint8_t last;
};

// The keys reported as character 0 followed by their scan code.
constexpr ScanCodeRange extendedKeys[] = {
    {3, 3},      // Ctrl-2, the null character
    {15, 15},    // Shift-Tab
    {16, 25},    // Alt-Q to Alt-P
    {30, 38},    // Alt-A to Alt-L
    {44, 50},    // Alt-Z to Alt-M
    {59, 68},    // F1 to F10
    {71, 73},    // Home, Up, PgUp
    {75, 75},    // Left
    {77, 77},    // Right
    {79, 83},    // End, Down, PgDn, Ins, Del
    {84, 93},    // Shift-F1 to Shift-F10
    {94, 103},   // Ctrl-F1 to Ctrl-F10
    {104, 113},  // Alt-F1 to Alt-F10
    {114, 114},  // Ctrl-PrtSc
    {115, 116},  // Ctrl-Left, Ctrl-Right
    {117, 119},  // Ctrl-End, Ctrl-PgDn, Ctrl-Home
    {120, 131},  // Alt-1 to Alt-0, Alt-minus, Alt-equals
    {132, 132},  // Ctrl-PgUp
    {133, 134},  // F11, F12
    {135, 136},  // Shift-F11, Shift-F12
    {137, 138},  // Ctrl-F11, Ctrl-F12
    {139, 140},  // Alt-F11, Alt-F12
};

constexpr std::array<bool, 256> reportedScanCodes = [] {
  std::array<bool, 256> table{};
  for (const ScanCodeRange& range : extendedKeys) {
    for (int code = range.first; code <= range.last; ++code) table[code] = true;
  }
  return table;
}();

// The enhanced keyboard's own cursor block arrives with one of these
// characters; it then counts as the keypad key with the same scan code.
constexpr bool isEnhancedCursorBlockPrefix(std::uint8_t code) { return code == 224 || code == 240; }

ScriptString oneCharacter(std::uint8_t code) {
  const char text[] = {static_cast<char>(code)};
  return ScriptString{std::string_view{text, 1}};
}

}  // namespace

KeyPoll::KeyPoll(Keyboard& keyboard, StandardInput& standardInput, EventCheck& events, ProgramLifetime& lifetime)
    : keyboard_(keyboard), standardInput_(standardInput), events_(events), lifetime_(lifetime) {}

ScriptString KeyPoll::operator()() {
  if (!lifetime_.inputIsConsole()) return readRedirectedInput();
  while (keyboard_.keystrokeWaiting()) {
    const Keystroke key = keyboard_.takeKeystroke();
    // What the break key leaves behind is skipped, and the poll goes on.
    if (key.characterCode == 0 && key.scanCode == 0) continue;
    std::uint8_t character = key.characterCode;
    if (lifetime_.enhancedKeyboard() && isEnhancedCursorBlockPrefix(character)) character = 0;
    if (character != 0) return oneCharacter(character);
    if (reportedScanCodes[key.scanCode]) {
      const char text[] = {0, static_cast<char>(key.scanCode)};
      return ScriptString{std::string_view{text, 2}};
    }
    return ScriptString{};
  }
  return ScriptString{};
}

// Until the byte is there the program sleeps in its one wait, which goes on
// sending output and repainting; the byte itself is read at once.
ScriptString KeyPoll::readRedirectedInput() {
  while (!standardInput_.byteWaiting()) {
    lifetime_.waitForActivity();
    lifetime_.actOnOutsideRequests();
  }
  lifetime_.aboutToWait();
  const StandardInput::Read read = standardInput_.readByte();
  switch (read.status) {
    case StandardInput::Status::Byte:
      return oneCharacter(read.byte);
    case StandardInput::Status::EndOfInput:
      lifetime_.endProgram();
    case StandardInput::Status::Failed:
      break;
  }
  lifetime_.endAfterFailure(read.failure);
}

void KeyPoll::waitForKeyOrEvent() {
  // Redirected input is read waiting, so the poll itself is the wait.
  if (!lifetime_.inputIsConsole() || events_.somethingDue()) return;
  lifetime_.waitForActivity();
}

}  // namespace vesk3
