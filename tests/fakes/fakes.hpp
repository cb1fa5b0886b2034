#pragma once

// Recording and scripted stand-ins for the platform, for driving the core
// in one process without a terminal, a clock or standard streams.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/platform_failure.hpp"
#include "core/standard_input.hpp"
#include "core/standard_output.hpp"
#include "events/activity_wait.hpp"
#include "events/console_mode.hpp"
#include "events/keyboard.hpp"
#include "events/outside_requests.hpp"
#include "events/tick_source.hpp"
#include "events/timer_trap.hpp"
#include "screen/display.hpp"

namespace vesk3::fakes {

class RecordingDisplay : public Display {
 public:
  DisplayStart startState{};
  int presents = 0;
  // How many times the program was about to wait: each one a frame.
  int frames = 0;
  int bells = 0;
  bool consoleTextBegun = false;
  bool closed = false;
  // The picture as the display last showed it.
  ScreenCells shown{};
  int cursorRow = 0;
  int cursorColumn = 0;
  bool cursorShown = true;
  std::function<void()> onPresent;
  // Sees each view as presented, before the display keeps it.
  std::function<void(const ScreenView&)> onView;
  // Rows that changed while the screen's count for them stood: a display
  // that passes over such rows would never show the change.
  int changesUncounted = 0;

  DisplayStart start() override { return startState; }
  void present(const ScreenView& view) override {
    ++presents;
    if (onView) onView(view);
    checkRowCounts(view);
    if (!view.cellsStillTheUsers) shown = view.cells;
    cursorRow = view.cursorRow;
    cursorColumn = view.cursorColumn;
    cursorShown = view.cursorShown;
    if (onPresent) onPresent();
  }
  void aboutToWait() override { ++frames; }
  void bell() override { ++bells; }
  void beginConsoleText(const ScreenView& view) override {
    checkRowCounts(view);
    consoleTextBegun = true;
  }
  void close(const ScreenView& view) override {
    present(view);
    closed = true;
  }

 private:
  void checkRowCounts(const ScreenView& view) {
    if (view.rowVersions == nullptr) return;
    for (int row = 0; row < screenRows; ++row) {
      if (view.cells[row] != counted_[row] && (*view.rowVersions)[row] == versions_[row]) ++changesUncounted;
    }
    counted_ = view.cells;
    versions_ = *view.rowVersions;
  }

  ScreenCells counted_{};
  RowVersions versions_{};
};

class RecordingOutput : public StandardOutput {
 public:
  bool console = true;
  bool failing = false;
  std::string bytes;

  bool isConsole() const override { return console; }
  void write(std::string_view text) override {
    if (failing) throw PlatformFailure{"write to standard output: No space left on device"};
    bytes.append(text);
  }
};

class ScriptedInput : public StandardInput {
 public:
  bool console = true;
  std::string bytes;
  bool failsAtEnd = false;
  int reads = 0;
  // How many looks find nothing there before each read.
  int silentLooks = 0;
  int looks = 0;

  bool isConsole() const override { return console; }
  bool byteWaiting() override {
    ++looks;
    return looks % (silentLooks + 1) == 0;
  }
  Read readByte() override {
    ++reads;
    if (static_cast<std::size_t>(reads) <= bytes.size()) {
      return {Status::Byte, static_cast<std::uint8_t>(bytes[reads - 1])};
    }
    if (failsAtEnd) return {Status::Failed, 0, "read standard input: Input/output error"};
    return {Status::EndOfInput};
  }
};

class ScriptedKeyboard : public Keyboard {
 public:
  bool enhanced = true;
  std::deque<Keystroke> waiting;

  bool isEnhanced() const override { return enhanced; }
  bool keystrokeWaiting() override { return !waiting.empty(); }
  Keystroke takeKeystroke() override {
    const Keystroke key = waiting.front();
    waiting.pop_front();
    return key;
  }
};

// The one sleep, counted.
class CountingWait : public ActivityWait {
 public:
  int waits = 0;
  // What passes while the script sleeps: a test steps the clock or types here.
  std::function<void()> onWait;

  void waitForActivity() override {
    ++waits;
    if (onWait) onWait();
  }
};

// Ends and stops asked for from outside, as a test sets them.
class ScriptedRequests : public OutsideRequests {
 public:
  bool end = false;
  int stopsAsked = 0;
  int stopsServed = 0;
  std::function<void()> onStop;

  bool endRequested() const override { return end; }
  void stopIfRequested() override {
    if (stopsServed == stopsAsked) return;
    ++stopsServed;
    if (onStop) onStop();
  }
};

class RecordingConsole : public ConsoleMode {
 public:
  bool breakOff = false;
  int restores = 0;
  int pauses = 0;

  void switchBreakCheckingOff() override { breakOff = true; }
  void restoreBreakChecking() override {
    if (breakOff) ++restores;
    breakOff = false;
  }
  void pauseBriefly() override { ++pauses; }
};

// A clock stepped by hand.
class ManualTicks : public TickSource {
 public:
  TimerTrap* trap = nullptr;
  int attaches = 0;
  int detaches = 0;

  void attach(TimerTrap& attached) override {
    trap = &attached;
    ++attaches;
  }
  void detach() override {
    trap = nullptr;
    ++detaches;
  }
  // Returns how many of the ticks ended a period.
  int tick(int count = 1) {
    int fired = 0;
    for (int i = 0; i < count && trap != nullptr; ++i) fired += trap->onClockTick() ? 1 : 0;
    return fired;
  }
};

}  // namespace vesk3::fakes
