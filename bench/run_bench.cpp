// The whole program in a pseudo-terminal, measured from outside: processor
// time and peak memory of the 26-tick run, when each drawing run reached the
// terminal against its ideal time, the bytes written, and how soon a key
// ends the program.
// Usage: run_bench path/to/vesk3 [key runs]   (default 20)

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// One tick of the PC clock, and the 18 of them in each one-second period.
constexpr double tickMs = 65536.0 * 1000.0 / 1193182.0;
constexpr int ticksPerPeriod = 18;
// Output that pauses this long has finished a burst: the sweep, or a tick.
constexpr int burstGapMs = 100;

struct Burst {
  Clock::time_point start;
  Clock::time_point end;
  std::size_t bytes = 0;
};

struct Child {
  pid_t pid = -1;
  int master = -1;
};

Child start(const char* program) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  Child child;
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid == 0) {
    unsetenv("COLORTERM");
    setenv("TERM", "xterm-256color", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child.pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  return child;
}

// Reads what the child writes, split into bursts, until it closes the terminal
// or `until` returns true.
template <class Until>
std::vector<Burst> readBursts(const Child& child, Until until) {
  std::vector<Burst> bursts;
  Clock::time_point last{};
  char buffer[65536];
  for (;;) {
    if (until(bursts)) return bursts;
    pollfd watched{child.master, POLLIN, 0};
    if (poll(&watched, 1, 20) <= 0) continue;
    const ssize_t count = read(child.master, buffer, sizeof buffer);
    if (count <= 0) return bursts;
    const auto now = Clock::now();
    if (bursts.empty() || now - last > std::chrono::milliseconds(burstGapMs)) bursts.push_back({now, now});
    bursts.back().bytes += static_cast<std::size_t>(count);
    bursts.back().end = now;
    last = now;
  }
}

// The processor time of all the child's threads so far, to the nanosecond,
// from the scheduler's own count; rusage only counts in whole clock ticks.
double schedulerSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) return 0;
  double total = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double runNs = 0;
    if (stat >> runNs) total += runNs / 1e9;
  }
  closedir(directory);
  return total;
}

rusage finish(const Child& child, int* status) {
  rusage usage{};
  wait4(child.pid, status, 0, &usage);
  close(child.master);
  return usage;
}

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

void measureWholeRun(const char* program) {
  const Child child = start(program);
  // Sampled after each burst: the last sample, after the 25th drawing run,
  // misses only the end itself.
  double scheduled = 0;
  std::size_t sampledBursts = 0;
  const std::vector<Burst> bursts = readBursts(child, [&](const std::vector<Burst>& sofar) {
    if (sofar.size() != sampledBursts &&
        Clock::now() - sofar.back().end > std::chrono::milliseconds(burstGapMs / 2)) {
      sampledBursts = sofar.size();
      scheduled = std::max(scheduled, schedulerSeconds(child.pid));
    }
    return false;
  });
  int status = 0;
  const rusage usage = finish(child, &status);

  std::size_t total = 0;
  for (const Burst& burst : bursts) total += burst.bytes;
  std::printf("whole run (16 colours, 80x25): exit status %d, %zu bursts\n", WEXITSTATUS(status),
              bursts.size());
  std::printf("  processor time: user %.4f s, system %.4f s, total %.4f s\n", seconds(usage.ru_utime),
              seconds(usage.ru_stime), seconds(usage.ru_utime) + seconds(usage.ru_stime));
  std::printf("  processor time by the scheduler's count, up to the last drawing run: %.4f s\n", scheduled);
  std::printf("  peak memory: %ld KiB\n", usage.ru_maxrss);
  std::printf("  bytes to the terminal: %zu in all, %zu for the title and sweep\n", total,
              bursts.empty() ? 0 : bursts[0].bytes);
  // The last burst is the end: the cursor shown again, colours reset.
  const std::size_t drawingRuns = bursts.size() >= 2 ? bursts.size() - 2 : 0;
  std::printf("  bytes at the end: %zu\n", bursts.empty() ? 0 : bursts.back().bytes);
  if (drawingRuns == 0) return;

  // The sweep's last write comes right before the timer is armed.
  const Clock::time_point armed = bursts[0].end;
  double worst = 0;
  double drift = 0;
  double first = 0;
  double spread = 0;
  std::size_t tickBytes = 0;
  for (std::size_t run = 1; run <= drawingRuns; ++run) {
    const double ideal = static_cast<double>(run) * ticksPerPeriod * tickMs;
    const double deviation = Ms(bursts[run].start - armed).count() - ideal;
    if (run == 1) first = deviation;
    worst = std::max(worst, std::abs(deviation));
    spread = std::max(spread, std::abs(deviation - first));
    if (std::getenv("RUN_BENCH_VERBOSE")) std::printf("    run %zu: %+.3f ms\n", run, deviation);
    drift = deviation;
    tickBytes += bursts[run].bytes;
  }
  std::printf("  drawing runs: %zu, largest deviation from the ideal time %.3f ms, at run %zu %.3f ms\n",
              drawingRuns, worst, drawingRuns, drift);
  std::printf("  against run 1's schedule (what the start of the tick thread adds taken out): "
              "largest %.3f ms\n", spread);
  std::printf("  bytes per tick: %.1f\n", static_cast<double>(tickBytes) / static_cast<double>(drawingRuns));
  std::printf("  run length: %.3f s from the sweep to the end\n",
              Ms(bursts.back().start - armed).count() / 1000.0);
}

void measureKeyLatency(const char* program, const char* name, const std::string& key, int runs) {
  std::vector<double> latencies;
  for (int i = 0; i < runs; ++i) {
    const Child child = start(program);
    // Wait for the sweep to finish, then type.
    readBursts(child, [start = Clock::now()](const std::vector<Burst>& bursts) {
      return !bursts.empty() && Clock::now() - start > std::chrono::milliseconds(150);
    });
    const auto typed = Clock::now();
    if (write(child.master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
    readBursts(child, [](const auto&) { return false; });  // until it closes the terminal
    int status = 0;
    finish(child, &status);
    latencies.push_back(Ms(Clock::now() - typed).count());
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return;
  std::printf("key %s to exit over %zu runs: median %.3f ms, largest %.3f ms\n", name, latencies.size(),
              latencies[latencies.size() / 2], latencies.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/vesk3 [key runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  signal(SIGPIPE, SIG_IGN);
  measureWholeRun(argv[1]);
  measureKeyLatency(argv[1], "'x'", "x", runs);
  measureKeyLatency(argv[1], "Escape", "\x1b", std::max(1, runs / 4));
  return 0;
}
