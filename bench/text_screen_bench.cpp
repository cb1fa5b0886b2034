// One print of the text screen, on its own and presented on a terminal:
// what every statement of the sweep and the tick handler costs.

#include <benchmark/benchmark.h>

#include <string>

#include "codec/screen_projection.hpp"
#include "screen/text_screen.hpp"

namespace {

class NoOutput : public vesk3::StandardOutput {
 public:
  bool isConsole() const override { return true; }
  void write(std::string_view) override {}
};

class NoDisplay : public vesk3::Display {
 public:
  vesk3::DisplayStart start() override { return {}; }
  void present(const vesk3::ScreenView&) override {}
  void aboutToWait() override {}
  void bell() override {}
  void beginConsoleText(const vesk3::ScreenView&) override {}
  void close(const vesk3::ScreenView&) override {}
};

// Presents through the projection, keeping the bytes it would write.
class ProjectedDisplay : public NoDisplay {
 public:
  void present(const vesk3::ScreenView& view) override {
    bytes.clear();
    projection.project(view, bytes);
  }
  vesk3::ScreenProjection projection{vesk3::ColourMode::Sixteen, {25, 80}};
  std::string bytes;
};

const std::string creditRow(75, '\xC4');

template <class Display>
void printCreditRow(benchmark::State& state, bool recolour) {
  Display display;
  NoOutput output;
  vesk3::TextScreen screen{display, output};
  screen.open();
  screen.clear();
  std::int16_t colour = 9;
  for (auto _ : state) {
    if (recolour) colour = colour == 9 ? 10 : 9;
    screen.setColours(colour, 0);
    screen.placeCursor(19, 1);
    screen.printLine(creditRow);
  }
}

void PrintLine(benchmark::State& state) { printCreditRow<NoDisplay>(state, false); }
BENCHMARK(PrintLine);

void PrintLinePresentedUnchanged(benchmark::State& state) { printCreditRow<ProjectedDisplay>(state, false); }
BENCHMARK(PrintLinePresentedUnchanged);

void PrintLinePresentedInANewColour(benchmark::State& state) { printCreditRow<ProjectedDisplay>(state, true); }
BENCHMARK(PrintLinePresentedInANewColour);

}  // namespace

BENCHMARK_MAIN();
