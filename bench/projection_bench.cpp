/*
 * Times the projection of a title-like screen into a string of output bytes, in sixteen colours
 * and in true colour. One benchmark alternates between two screens that differ in a single row,
 * the other projects the same screen again after a forget() each time. Both build their cells
 * before the timed loop and reuse one projection and one string throughout.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "codec/screen_projection.hpp"

namespace vesk3 {
namespace {

// Roughly the finished title: shade bars, a block-letter banner in two
// colours, a box-drawn credit line and blank rows between them.
ScreenCells titleLikeCells(std::uint8_t creditColour) {
  ScreenCells cells;
  for (ScreenRow& row : cells) row.fill({blankCode, 0x07});
  for (int column = 0; column < screenColumns; ++column) {
    cells[0][column] = {0xB0, 0x05};
    cells[21][column] = {0xB0, 0x05};
    for (int row = 1; row <= 16; ++row) {
      const std::uint8_t glyph = (row + column) % 3 == 0 ? 0xDB : (row + column) % 3 == 1 ? 0xB2 : blankCode;
      // Colour changes every four rows: 1 to 4 and 9 to 12 get 0x0B, 5 to 8 and 13 to 16 get 0x09.
      cells[row][column] = {glyph, static_cast<std::uint8_t>((row - 1) % 8 < 4 ? 0x0B : 0x09)};
    }
    if (column < 75) {
      for (int row = 18; row <= 20; ++row) {
        cells[row][column] = {static_cast<std::uint8_t>(column % 2 == 0 ? 0xC4 : 0xB3), creditColour};
      }
    }
  }
  return cells;
}

// The credit line changing colour, as in every tick of the animation: one
// row of 75 cells recoloured per call.
void projectOneRowChange(benchmark::State& state, ColourMode mode) {
  const ScreenCells before = titleLikeCells(0x0A);
  ScreenCells after = before;
  // Rows 18 and 20 keep the old colour, so only row 19's 75 cells differ.
  after[19] = titleLikeCells(0x0E)[19];
  ScreenProjection projection(mode, {25, 80});
  std::string out;
  // Projected once untimed, so the first timed call already follows the other screen.
  projection.project({before, 23, 1, false, false}, out);
  bool toAfter = true;
  for (auto _ : state) {
    out.clear();
    projection.project({toAfter ? after : before, 23, 1, false, false}, out);
    benchmark::DoNotOptimize(out.data());
    // Swapping every pass keeps a difference between consecutive calls.
    toAfter = !toAfter;
  }
  // The string is cleared each pass, so this is the last call's size, not a sum.
  state.counters["bytes"] = static_cast<double>(out.size());
}

void projectFullRepaint(benchmark::State& state, ColourMode mode) {
  const ScreenCells cells = titleLikeCells(0x0A);
  ScreenProjection projection(mode, {25, 80});
  std::string out;
  for (auto _ : state) {
    projection.forget();
    out.clear();
    projection.project({cells, 23, 1, false, false}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

BENCHMARK_CAPTURE(projectOneRowChange, sixteen, ColourMode::Sixteen);
BENCHMARK_CAPTURE(projectOneRowChange, trueColour, ColourMode::TrueColour);
BENCHMARK_CAPTURE(projectFullRepaint, sixteen, ColourMode::Sixteen);
BENCHMARK_CAPTURE(projectFullRepaint, trueColour, ColourMode::TrueColour);

}  // namespace
}  // namespace vesk3
