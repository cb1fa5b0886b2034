// The least a program can do to show the title: one write of a title-sized
// buffer, then 25 writes of a tick-sized buffer on the drawing runs' absolute
// deadlines (every 18 ticks of the PC clock), then the end. Nothing else, so
// that the whole program's processor time can be set against it.
// Usage: floor title-bytes tick-bytes   (writes to standard output)

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::int64_t tickNs(std::int64_t tick) { return tick * 65536 * 1'000'000'000 / 1'193'182; }
constexpr int drawingRuns = 25;
constexpr int ticksPerPeriod = 18;

void writeAll(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
    if (written <= 0) return;
    at += static_cast<std::size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string title(static_cast<std::size_t>(std::atol(argv[1])), 'x');
  const std::string tick(static_cast<std::size_t>(std::atol(argv[2])), 'x');
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  writeAll(title);
  for (int run = 1; run <= drawingRuns; ++run) {
    const std::int64_t at = start.tv_sec * 1'000'000'000 + start.tv_nsec + tickNs(run * ticksPerPeriod);
    const timespec deadline{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
    writeAll(tick);
  }
  return 0;
}
