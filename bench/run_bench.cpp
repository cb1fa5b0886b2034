// The whole program in a pseudo-terminal, measured from outside: processor
// time and peak memory of the 26-tick run, when each drawing run reached the
// terminal against its ideal time, the bytes and writes sent, the processor
// time against the floor program's, the program on a slow and on a stalled
// terminal, how soon the title is on the terminal and how soon a key ends it,
// on a terminal that answers the program's queries and on one that never does.
// Usage: run_bench [--only-cpu | --only-keys] path/to/vesk3 [path/to/floor] [key runs]
//   (floor defaults to the one beside run_bench, key runs to 20; --only-cpu
//   measures the whole run and the processor time against the floor only,
//   in about two minutes; --only-keys the whole run and how soon a letter and
//   Escape end it, for a program such as the Windows one under wine)

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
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
  termios before{};
  Clock::time_point started{};
};

// The terminal's output queue filled to the brim before the program starts,
// by nobody reading it: a link that has stalled.
void fillOutputQueue(int slave) {
  const int flags = fcntl(slave, F_GETFL);
  fcntl(slave, F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, '.');
  while (write(slave, filler.data(), filler.size()) > 0) {
  }
  fcntl(slave, F_SETFL, flags);
}

Child start(const std::vector<std::string>& command, bool stalled = false) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  Child child;
  int slave = -1;
  if (openpty(&child.master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  tcgetattr(slave, &child.before);
  if (stalled) fillOutputQueue(slave);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  child.started = Clock::now();
  child.pid = fork();
  if (child.pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    closefrom(3);
    unsetenv("COLORTERM");
    setenv("TERM", "xterm-256color", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child.pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  // Only the child holds the terminal now: its end shows as the end of input.
  close(slave);
  return child;
}

Child start(const char* program) { return start(std::vector<std::string>{program}); }

bool modeAsBefore(const Child& child) {
  termios now{};
  if (tcgetattr(child.master, &now) != 0) return false;
  return now.c_iflag == child.before.c_iflag && now.c_oflag == child.before.c_oflag &&
         now.c_lflag == child.before.c_lflag && now.c_cflag == child.before.c_cflag &&
         std::memcmp(now.c_cc, child.before.c_cc, sizeof now.c_cc) == 0;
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

// A run read to its end: its bursts of output, how it ended, and its
// processor time from wait4 and by the scheduler's count up to its last
// burst (sampled after each burst, so it misses only the end itself).
struct FinishedRun {
  std::vector<Burst> bursts;
  rusage usage{};
  int status = 0;
  double scheduled = 0;
};

FinishedRun runToEnd(const Child& child) {
  FinishedRun run;
  std::size_t sampledBursts = 0;
  run.bursts = readBursts(child, [&](const std::vector<Burst>& sofar) {
    if (!sofar.empty() && sofar.size() != sampledBursts &&
        Clock::now() - sofar.back().end > std::chrono::milliseconds(burstGapMs / 2)) {
      sampledBursts = sofar.size();
      run.scheduled = std::max(run.scheduled, schedulerSeconds(child.pid));
    }
    return false;
  });
  run.usage = finish(child, &run.status);
  return run;
}

struct ProcessorTime {
  double rusage = 0;
  double scheduled = 0;
};

ProcessorTime processorTimeOf(const FinishedRun& run) {
  return {seconds(run.usage.ru_utime) + seconds(run.usage.ru_stime), run.scheduled};
}

struct RunFigures {
  std::size_t titleBytes = 0;
  std::size_t tickBytes = 0;
};

RunFigures measureWholeRun(const char* program) {
  const Child child = start(program);
  const FinishedRun run = runToEnd(child);
  const std::vector<Burst>& bursts = run.bursts;
  const rusage& usage = run.usage;
  const int status = run.status;
  const double scheduled = run.scheduled;

  std::size_t total = 0;
  for (const Burst& burst : bursts) total += burst.bytes;
  std::printf("whole run (16 colours, 80x25): exit status %d, %zu bursts\n", WEXITSTATUS(status), bursts.size());
  std::printf("  processor time: user %.4f s, system %.4f s, total %.4f s\n", seconds(usage.ru_utime),
              seconds(usage.ru_stime), seconds(usage.ru_utime) + seconds(usage.ru_stime));
  std::printf("  processor time by the scheduler's count, up to the last drawing run: %.4f s\n", scheduled);
  std::printf("  peak memory: %ld KiB\n", usage.ru_maxrss);
  std::printf("  bytes to the terminal: %zu in all, %zu for the title and sweep\n", total,
              bursts.empty() ? 0 : bursts[0].bytes);
  // The last burst is the end: the cursor shown again, colours reset.
  const std::size_t drawingRuns = bursts.size() >= 2 ? bursts.size() - 2 : 0;
  std::printf("  bytes at the end: %zu\n", bursts.empty() ? 0 : bursts.back().bytes);
  // The title and its sweep are one frame: the first burst's end is the title on the screen.
  if (!bursts.empty()) {
    std::printf("  the title on the terminal %.2f ms after the start (its first output %.2f ms)\n",
                Ms(bursts[0].end - child.started).count(), Ms(bursts[0].start - child.started).count());
  }
  if (drawingRuns == 0) return {};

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
  std::printf("  drawing runs: %zu, largest deviation from the ideal time %.3f ms, at run %zu %.3f ms\n", drawingRuns,
              worst, drawingRuns, drift);
  std::printf(
      "  against run 1's schedule (what the start of the clock adds taken out): "
      "largest %.3f ms\n",
      spread);
  std::printf("  bytes per tick: %.1f\n", static_cast<double>(tickBytes) / static_cast<double>(drawingRuns));
  std::printf("  run length: %.3f s from the sweep to the end\n", Ms(bursts.back().start - armed).count() / 1000.0);
  return {bursts[0].bytes, tickBytes / drawingRuns};
}

// Lines of a report made on another thread, printed in order afterwards.
class Report {
 public:
  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    text_ += text;
    text_ += '\n';
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

double msSince(Clock::time_point start) { return Ms(Clock::now() - start).count(); }

void sleepMs(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000))); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct SideBySide {
  std::vector<double> programRusage, programScheduled, floorRusage, floorScheduled;

  void add(const SideBySide& other) {
    const auto append = [](std::vector<double>& to, const std::vector<double>& from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    append(programRusage, other.programRusage);
    append(programScheduled, other.programScheduled);
    append(floorRusage, other.floorRusage);
    append(floorScheduled, other.floorScheduled);
  }
};

// The program and the floor program, `runs` of each, all at once.
void runSideBySide(const char* program, const std::vector<std::string>& floorCommand, int runs, SideBySide& into) {
  std::vector<std::future<ProcessorTime>> programRuns;
  std::vector<std::future<ProcessorTime>> floorRuns;
  for (int i = 0; i < runs; ++i) {
    programRuns.push_back(std::async(std::launch::async, [&] { return processorTimeOf(runToEnd(start(program))); }));
    floorRuns.push_back(std::async(std::launch::async, [&] { return processorTimeOf(runToEnd(start(floorCommand))); }));
  }
  for (auto& run : programRuns) {
    const ProcessorTime time = run.get();
    into.programRusage.push_back(time.rusage);
    into.programScheduled.push_back(time.scheduled);
  }
  for (auto& run : floorRuns) {
    const ProcessorTime time = run.get();
    into.floorRusage.push_back(time.rusage);
    into.floorScheduled.push_back(time.scheduled);
  }
}

// Three rounds of seven runs of each, each round all at once: on a shared
// machine single runs and single rounds scatter widely, so the figures are
// the medians of all 21, with each round's ratio shown for the spread.
std::string compareWithFloor(const char* program, const std::string& floor, const RunFigures& figures) {
  const std::vector<std::string> floorCommand = {floor, std::to_string(figures.titleBytes),
                                                 std::to_string(figures.tickBytes)};
  constexpr int rounds = 3;
  constexpr int runs = 7;
  SideBySide all;
  std::string roundRatios;
  for (int round = 0; round < rounds; ++round) {
    SideBySide one;
    runSideBySide(program, floorCommand, runs, one);
    char ratio[16];
    std::snprintf(ratio, sizeof ratio, "%s%.2f", round == 0 ? "" : ", ",
                  median(one.programRusage) / median(one.floorRusage));
    roundRatios += ratio;
    all.add(one);
  }
  Report report;
  report.line(
      "processor time against the floor program (one %zu-byte write, 25 of %zu bytes on the same "
      "deadlines), medians of %d runs, %d rounds of %d side by side:",
      figures.titleBytes, figures.tickBytes, rounds * runs, rounds, runs);
  report.line("  by rusage: program %.2f ms, floor %.2f ms, ratio %.2f (by round: %s)", median(all.programRusage) * 1e3,
              median(all.floorRusage) * 1e3, median(all.programRusage) / median(all.floorRusage), roundRatios.c_str());
  report.line("  by the scheduler's count up to the last output: program %.2f ms, floor %.2f ms, ratio %.2f",
              median(all.programScheduled) * 1e3, median(all.floorScheduled) * 1e3,
              median(all.programScheduled) / median(all.floorScheduled));
  return report.text();
}

// The writes to the terminal, as strace sees them: the terminal is the
// descriptor /dev/tty was opened on.
std::string countWrites(const char* program) {
  if (access("/usr/bin/strace", X_OK) != 0) return "writes to the terminal: strace not installed, not counted\n";
  char traceName[] = "/tmp/run_bench_trace_XXXXXX";
  const int traceFd = mkstemp(traceName);
  if (traceFd < 0) return "writes to the terminal: no trace file\n";
  close(traceFd);
  const Child child =
      start({"/usr/bin/strace", "-f", "-qq", "-ttt", "-e", "trace=openat,write", "-o", traceName, program});
  runToEnd(child);
  std::ifstream trace(traceName);
  std::string line;
  std::string terminalFd;
  struct Write {
    double time;
    long bytes;
  };
  std::vector<Write> writes;
  while (std::getline(trace, line)) {
    std::istringstream words(line);
    std::string pid, time, call;
    words >> pid >> time;
    std::getline(words, call);
    call.erase(0, call.find_first_not_of(' '));
    const std::size_t result = call.rfind("= ");
    if (call.starts_with("openat(") && call.find("\"/dev/tty\"") != std::string::npos && result != std::string::npos) {
      terminalFd = call.substr(result + 2);
      terminalFd = terminalFd.substr(0, terminalFd.find(' '));
    } else if (!terminalFd.empty() && call.starts_with("write(" + terminalFd + ",")) {
      const bool unfinished = call.find("<unfinished") != std::string::npos;
      writes.push_back(
          {std::stod(time), unfinished || result == std::string::npos ? 0 : std::atol(call.c_str() + result + 2)});
    }
  }
  unlink(traceName);
  Report report;
  if (writes.empty()) {
    report.line("writes to the terminal: none seen");
    return report.text();
  }
  // Bursts of writes, split where the output pauses: the title and sweep,
  // the drawing runs, the end.
  std::vector<std::vector<Write>> bursts;
  for (const Write& write : writes) {
    if (bursts.empty() || write.time - bursts.back().back().time > burstGapMs / 1000.0) bursts.emplace_back();
    bursts.back().push_back(write);
  }
  const auto bytesOf = [](const std::vector<Write>& burst) {
    long total = 0;
    for (const Write& write : burst) total += write.bytes;
    return total;
  };
  report.line("writes to the terminal (strace): %zu in all", writes.size());
  const std::vector<Write>& title = bursts.front();
  std::string sizes;
  for (const Write& write : title) sizes += (sizes.empty() ? "" : ", ") + std::to_string(write.bytes);
  report.line("  title and sweep: %zu writes (%s bytes; the first is the mode set-up)", title.size(), sizes.c_str());
  if (bursts.size() >= 2) {
    std::size_t fewest = SIZE_MAX, most = 0;
    for (std::size_t run = 1; run + 1 < bursts.size(); ++run) {
      fewest = std::min(fewest, bursts[run].size());
      most = std::max(most, bursts[run].size());
    }
    report.line("  drawing runs: %zu, each in %zu to %zu writes", bursts.size() - 2, fewest, most);
    report.line("  the end: %zu writes, %ld bytes", bursts.back().size(), bytesOf(bursts.back()));
  }
  return report.text();
}

// Reads the terminal at a fixed rate, by default as a 9600-baud line would
// (960 bytes a second), until `until` says stop or the terminal closes;
// returns false once it has closed. What it reads goes to `seen` if given.
template <class Until>
bool readSlowly(const Child& child, Clock::time_point since, double& budget, std::size_t& taken,
                Clock::time_point& lastByte, Until until, double bytesPerSecond = 960, std::string* seen = nullptr) {
  const double bytesPerMs = bytesPerSecond / 1000;
  auto last = Clock::now();
  char buffer[4096];
  while (!until()) {
    sleepMs(1);
    const auto now = Clock::now();
    budget = std::min(budget + Ms(now - last).count() * bytesPerMs, static_cast<double>(sizeof buffer));
    last = now;
    if (budget < 1) continue;
    pollfd watched{child.master, POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0) continue;
    const ssize_t count = read(child.master, buffer, static_cast<std::size_t>(budget));
    if (count <= 0) return false;
    budget -= static_cast<double>(count);
    taken += static_cast<std::size_t>(count);
    if (seen != nullptr) seen->append(buffer, static_cast<std::size_t>(count));
    lastByte = now;
  }
  (void)since;
  return true;
}

bool exited(const Child& child, int* status) { return waitpid(child.pid, status, WNOHANG) == child.pid; }

void dragWindow(const Child& child) {
  for (int i = 0; i < 30; ++i) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(25 + i % 10);
    size.ws_col = static_cast<unsigned short>(80 + i);
    ioctl(child.master, TIOCSWINSZ, &size);
    sleepMs(10);
  }
}

const char* modeText(bool asBefore) { return asBefore ? "as before" : "NOT as before"; }

// A key 3 s in on a 9600-baud terminal, after a window drag if asked.
std::string slowLinkKey(const char* program, bool drag) {
  const Child child = start(program);
  const auto started = Clock::now();
  double budget = 0;
  std::size_t taken = 0;
  Clock::time_point lastByte{};
  readSlowly(child, started, budget, taken, lastByte, [&] { return msSince(started) >= (drag ? 2700 : 3000); });
  if (drag) {
    std::thread dragging([&] { dragWindow(child); });
    readSlowly(child, started, budget, taken, lastByte, [&] { return msSince(started) >= 3000; });
    dragging.join();
  }
  const auto typed = Clock::now();
  [[maybe_unused]] const ssize_t sent = write(child.master, "x", 1);
  int status = 0;
  readSlowly(child, started, budget, taken, lastByte, [&] { return exited(child, &status); });
  const double keyToExit = msSince(typed);
  const bool asBefore = modeAsBefore(child);
  close(child.master);
  Report report;
  report.line("slow link (read at 960 bytes/s), %s a key at 3 s: exit %.1f ms after the key, status %d, mode %s",
              drag ? "30 size changes in 0.3 s, then" : "", keyToExit, WEXITSTATUS(status), modeText(asBefore));
  return report.text();
}

// A link slower than one frame a second: a key at `keyAtMs`, then how much
// still reaches the reader after the exit, and when the cursor comes back.
// A pseudo-terminal's own buffer holds what the program wrote before the
// key, and no call tells how much that is, so this is what the end cannot
// give up.
std::string verySlowLinkKey(const char* program, double bytesPerSecond, int keyAtMs) {
  const Child child = start(program);
  const auto started = Clock::now();
  double budget = 0;
  std::size_t taken = 0;
  Clock::time_point lastByte{};
  std::string seen;
  readSlowly(
      child, started, budget, taken, lastByte, [&] { return msSince(started) >= keyAtMs; }, bytesPerSecond, &seen);
  const auto typed = Clock::now();
  [[maybe_unused]] const ssize_t sent = write(child.master, "x", 1);
  int status = 0;
  readSlowly(
      child, started, budget, taken, lastByte, [&] { return exited(child, &status); }, bytesPerSecond, &seen);
  const auto ended = Clock::now();
  const std::size_t takenAtExit = taken;
  const std::size_t seenAtExit = seen.size();
  const bool asBefore = modeAsBefore(child);
  Clock::time_point cursorBack{};
  readSlowly(
      child, started, budget, taken, lastByte,
      [&] {
        if (seen.find("\x1b[?25h", seenAtExit > 6 ? seenAtExit - 6 : 0) != std::string::npos) {
          if (cursorBack == Clock::time_point{}) cursorBack = Clock::now();
          return true;
        }
        return Ms(Clock::now() - ended).count() > 240'000;
      },
      bytesPerSecond, &seen);
  // What is left after the cursor came back, at full speed.
  readSlowly(
      child, started, budget, taken, lastByte, [&] { return Ms(Clock::now() - ended).count() > 250'000; }, 1e9, &seen);
  close(child.master);
  Report report;
  report.line("slow link (read at %.0f bytes/s), a key at %.0f s: exit %.1f ms after the key, status %d, mode %s",
              bytesPerSecond, keyAtMs / 1000.0, Ms(ended - typed).count(), WEXITSTATUS(status), modeText(asBefore));
  report.line("  bytes read after the exit %zu; the cursor shown again %.1f s after the exit", taken - takenAtExit,
              cursorBack == Clock::time_point{} ? -1.0 : Ms(cursorBack - ended).count() / 1000);
  return report.text();
}

// The whole run on a 9600-baud terminal: how far behind the reader is when the program ends.
std::string slowLinkWholeRun(const char* program) {
  const Child child = start(program);
  const auto started = Clock::now();
  double budget = 0;
  std::size_t taken = 0;
  Clock::time_point lastByte{};
  int status = 0;
  readSlowly(child, started, budget, taken, lastByte, [&] { return exited(child, &status); });
  const auto ended = Clock::now();
  const std::size_t takenAtEnd = taken;
  const bool asBefore = modeAsBefore(child);
  readSlowly(child, started, budget, taken, lastByte, [] { return false; });
  close(child.master);
  Report report;
  report.line("slow link (read at 960 bytes/s), no key: ended after %.2f s, status %d, mode %s",
              Ms(ended - started).count() / 1000, WEXITSTATUS(status), modeText(asBefore));
  report.line(
      "  bytes read by the end %zu, after it %zu; the output lagged real time by %.0f ms at the end "
      "(one period is %.0f ms)",
      takenAtEnd, taken - takenAtEnd, std::max(0.0, Ms(lastByte - ended).count()), ticksPerPeriod * tickMs);
  return report.text();
}

enum class StallEnd { Itself, Key, Terminate, DragThenKey };

// A terminal that takes nothing: its output queue full from the start, never read.
std::string stalledLink(const char* program, StallEnd end) {
  const Child child = start({program}, true);
  const auto started = Clock::now();
  int status = 0;
  Clock::time_point acted = started;
  if (end != StallEnd::Itself) {
    sleepMs(end == StallEnd::DragThenKey ? 2700 : 3000);
    if (end == StallEnd::DragThenKey) dragWindow(child);
    acted = Clock::now();
    if (end == StallEnd::Terminate) {
      kill(child.pid, SIGTERM);
    } else {
      [[maybe_unused]] const ssize_t sent = write(child.master, "x", 1);
    }
  }
  while (!exited(child, &status)) sleepMs(0.2);
  const double took = msSince(acted);
  const bool asBefore = modeAsBefore(child);
  close(child.master);
  const char* how = WIFSIGNALED(status) ? "by signal" : "status";
  const int code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
  Report report;
  switch (end) {
    case StallEnd::Itself:
      report.line("stalled link, no key: ended after %.3f s (%s %d), mode %s", took / 1000, how, code,
                  modeText(asBefore));
      break;
    case StallEnd::Key:
      report.line("stalled link, a key at 3 s: exit %.1f ms after the key (%s %d), mode %s", took, how, code,
                  modeText(asBefore));
      break;
    case StallEnd::Terminate:
      report.line("stalled link, SIGTERM at 3 s: exit %.1f ms after it (%s %d), mode %s", took, how, code,
                  modeText(asBefore));
      break;
    case StallEnd::DragThenKey:
      report.line("stalled link, 30 size changes in 0.3 s, then a key: exit %.1f ms after the key (%s %d), mode %s",
                  took, how, code, modeText(asBefore));
      break;
  }
  return report.text();
}

constexpr std::string_view flagsAnswer = "\x1b[?0u";
constexpr std::string_view attributesAnswer = "\x1b[?62;22c";

// Answers each device attributes query as soon as it is read, once `bytes` ends in it.
void answerAttributesQueryAtTheEnd(const Child& child, const std::string& bytes) {
  if (bytes.size() < 3 || bytes.compare(bytes.size() - 3, 3, "\x1b[c") != 0) return;
  [[maybe_unused]] const ssize_t sent = write(child.master, attributesAnswer.data(), attributesAnswer.size());
}

// `answers`: what the terminal says to the program's first output, its queries among it;
// `answersAtTheEnd`: whether it answers the device attributes query that follows the end's pop.
void measureKeyLatency(const char* program, const char* name, const std::string& key, int runs,
                       std::string_view answers = "", bool answersAtTheEnd = false) {
  std::vector<double> latencies;
  std::vector<double> titleTimes;
  for (int i = 0; i < runs; ++i) {
    const Child child = start(program);
    // Answer the queries, wait for the sweep to finish, then type.
    bool answered = answers.empty();
    const std::vector<Burst> bursts = readBursts(child, [&, start = Clock::now()](const std::vector<Burst>& sofar) {
      if (!sofar.empty() && !answered) {
        answered = write(child.master, answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
      }
      return !sofar.empty() && Clock::now() - start > std::chrono::milliseconds(150);
    });
    // The title and its sweep are one frame, the first burst.
    if (!bursts.empty()) titleTimes.push_back(Ms(bursts[0].end - child.started).count());
    const auto typed = Clock::now();
    if (write(child.master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
    // Until it closes the terminal.
    char buffer[4096];
    std::string end;
    for (;;) {
      const ssize_t count = read(child.master, buffer, sizeof buffer);
      if (count <= 0) break;
      end.append(buffer, static_cast<std::size_t>(count));
      if (answersAtTheEnd) answerAttributesQueryAtTheEnd(child, end);
    }
    int status = 0;
    finish(child, &status);
    latencies.push_back(Ms(Clock::now() - typed).count());
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return;
  std::sort(titleTimes.begin(), titleTimes.end());
  std::printf(
      "key %s to exit over %zu runs: median %.3f ms, largest %.3f ms; the title on the terminal "
      "a median %.2f ms after the start\n",
      name, latencies.size(), latencies[latencies.size() / 2], latencies.back(),
      titleTimes.empty() ? 0.0 : titleTimes[titleTimes.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const bool onlyProcessorTime = only == "--only-cpu";
  const bool onlyKeys = only == "--only-keys";
  const bool onlySlowLinks = only == "--only-slow-links";
  if (onlyProcessorTime || onlyKeys || onlySlowLinks) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s [--only-cpu | --only-keys | --only-slow-links] path/to/vesk3 [path/to/floor] [key runs]\n",
                 argv[0]);
    return 2;
  }
  const char* program = argv[1];
  std::string floor = argc > 2 ? argv[2] : "";
  if (floor.empty()) {
    const std::string self = argv[0];
    floor = (self.find('/') == std::string::npos ? std::string{"."} : self.substr(0, self.rfind('/'))) + "/floor";
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
  signal(SIGPIPE, SIG_IGN);
  if (onlySlowLinks) {
    auto at240 = std::async(std::launch::async, [&] { return verySlowLinkKey(program, 240, 9000); });
    auto at120 = std::async(std::launch::async, [&] { return verySlowLinkKey(program, 120, 15000); });
    std::fputs(at240.get().c_str(), stdout);
    std::fputs(at120.get().c_str(), stdout);
    return 0;
  }
  const RunFigures figures = measureWholeRun(program);
  std::fflush(stdout);
  if (onlyProcessorTime) {
    std::fputs(compareWithFloor(program, floor, figures).c_str(), stdout);
    return 0;
  }
  if (onlyKeys) {
    // Wine's console asks the terminal nothing that a program could be waiting for.
    measureKeyLatency(program, "'x'", "x", runs);
    measureKeyLatency(program, "Escape", "\x1b", runs);
    return 0;
  }

  // Everything else that takes a whole run's time, side by side.
  std::vector<std::future<std::string>> reports;
  const auto later = [&](auto measure) { reports.push_back(std::async(std::launch::async, measure)); };
  later([&] { return compareWithFloor(program, floor, figures); });
  later([&] { return countWrites(program); });
  later([&] { return slowLinkKey(program, false); });
  later([&] { return slowLinkKey(program, true); });
  later([&] { return slowLinkWholeRun(program); });
  later([&] { return verySlowLinkKey(program, 240, 9000); });
  later([&] { return verySlowLinkKey(program, 120, 15000); });
  later([&] { return stalledLink(program, StallEnd::Itself); });
  later([&] { return stalledLink(program, StallEnd::Key); });
  later([&] { return stalledLink(program, StallEnd::Terminate); });
  later([&] { return stalledLink(program, StallEnd::DragThenKey); });
  for (auto& report : reports) std::fputs(report.get().c_str(), stdout);

  measureKeyLatency(program, "'x'", "x", runs, attributesAnswer);
  measureKeyLatency(program, "Escape", "\x1b", std::max(1, runs / 4), attributesAnswer);
  // A terminal that speaks the progressive keyboard protocol, with no flags on, sends Esc
  // unambiguously once the program has pushed its flag; the end pops it and waits for the
  // answer to the device attributes query sent after the pop.
  measureKeyLatency(program, "Escape (keyboard protocol)", "\x1b[27u", runs,
                    std::string{flagsAnswer} + std::string{attributesAnswer}, true);
  // A terminal that never answers: the end waits for the answer until a second after the queries.
  measureKeyLatency(program, "'x' (a terminal that never answers)", "x", std::max(1, runs / 4));
  return 0;
}
