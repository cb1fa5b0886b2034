// vt_probe: what the Linux console tests need inside the guest that busybox
// lacks. Built static, so that it runs in an initramfs with no library.
//
//   vt_probe record VCSA CHANNEL PROGRAM [ARGUMENT...]
//     Writes the console's cells (VCSA, e.g. /dev/vcsa1) to CHANNEL, then runs
//     PROGRAM as a child with the probe's standard streams, writing the cells
//     again each time the console says they changed (poll's POLLPRI on VCSA),
//     and once the child has ended, its end. No content is written twice in
//     a row. One line per event, times in nanoseconds of CLOCK_MONOTONIC:
//       snapshot <time> <the VCSA bytes in base64>
//       started <time>
//       session <time> pid <n> session <n> tty <n> name <name>
//                                      (the child's, from /proc, once it has drawn)
//       ended <time> status <n>        (or: signal <n>)
//   vt_probe keyboard TTY
//     The keyboard mode of the console TTY: raw, xlate, mediumraw, unicode or off.
//   vt_probe pending TTY
//     How many bytes TTY's input holds that no one has read.
//   vt_probe font TTY
//     The console's font: <width>x<height> <glyphs> <FNV-1a of the glyphs' rows, in hex>.
//
// Exit status: 0 once done, 2 for a wrong command line, 3 when a device
// refuses, 127 for a child that cannot be started.

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

volatile sig_atomic_t childEnded = 0;

void noteChildEnded(int) { childEnded = 1; }

[[noreturn]] void refused(const char *what, const char *name) {
  std::fprintf(stderr, "vt_probe: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(3);
}

std::string now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return std::to_string(static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec);
}

std::string base64(const std::string &bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::size_t left = bytes.size() - at;
    unsigned group = static_cast<unsigned char>(bytes[at]) << 16;
    group |= left > 1 ? static_cast<unsigned char>(bytes[at + 1]) << 8 : 0;
    group |= left > 2 ? static_cast<unsigned char>(bytes[at + 2]) : 0;
    text += digits[group >> 18 & 63];
    text += digits[group >> 12 & 63];
    text += left > 1 ? digits[group >> 6 & 63] : '=';
    text += left > 2 ? digits[group & 63] : '=';
  }
  return text;
}

void writeLine(int channel, const std::string &line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t written = write(channel, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      refused("cannot write", "the channel");
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The whole of the device in one read: each read forgets the changes the
// console has told of so far, so a second one could lose a change made
// after the first. The largest console's cells fit many times over.
std::string readCells(int cells) {
  static std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = pread(cells, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 || static_cast<std::size_t>(got) == buffer.size()) {
      refused("cannot read", "the console's cells");
    }
    return std::string(buffer.data(), static_cast<std::size_t>(got));
  }
}

class CellRecorder {
 public:
  CellRecorder(int cells, int channel) : cells_(cells), channel_(channel) {}

  void recordIfChanged() {
    std::string content = readCells(cells_);
    if (content != last_) {
      writeLine(channel_, "snapshot " + now() + " " + base64(content) + "\n");
      last_ = std::move(content);
    }
  }

 private:
  int cells_;
  int channel_;
  std::string last_;
};

pid_t startChild(char **program, const sigset_t &mask) {
  pid_t child = fork();
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execvp(program[0], program);
    std::fprintf(stderr, "vt_probe: cannot run %s: %s\n", program[0], std::strerror(errno));
    _exit(127);
  }
  if (child < 0) {
    refused("cannot start", program[0]);
  }
  return child;
}

// What the kernel says of a process: its session and controlling terminal
// (the device number, 0x401 for tty1), read once it runs the program.
std::string describeSession(pid_t child) {
  std::string path = "/proc/" + std::to_string(child) + "/stat";
  std::FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    return "pid " + std::to_string(child) + " gone";
  }
  char buffer[1024] = {};
  std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  std::string stat(buffer, got);
  std::size_t nameStart = stat.find('(');
  std::size_t nameEnd = stat.rfind(')');
  if (nameStart == std::string::npos || nameEnd == std::string::npos) {
    return "pid " + std::to_string(child) + " unreadable";
  }
  char state = 0;
  long parent = 0;
  long group = 0;
  long session = 0;
  long tty = 0;
  std::sscanf(stat.c_str() + nameEnd + 1, " %c %ld %ld %ld %ld", &state, &parent, &group, &session, &tty);
  return "pid " + std::to_string(child) + " session " + std::to_string(session) + " tty " + std::to_string(tty) +
         " name " + stat.substr(nameStart + 1, nameEnd - nameStart - 1);
}

std::string describeEnd(int status) {
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return "status " + std::to_string(WEXITSTATUS(status));
}

int record(const char *cellsName, const char *channelName, char **program) {
  int cells = open(cellsName, O_RDONLY | O_CLOEXEC);
  if (cells < 0) {
    refused("cannot open", cellsName);
  }
  int channel = open(channelName, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (channel < 0) {
    refused("cannot open", channelName);
  }
  // SIGCHLD only inside ppoll, so that an end between two waits is not missed.
  sigset_t withoutChild;
  sigset_t unchanged;
  sigemptyset(&withoutChild);
  sigaddset(&withoutChild, SIGCHLD);
  sigprocmask(SIG_BLOCK, &withoutChild, &unchanged);
  struct sigaction action {};
  action.sa_handler = noteChildEnded;
  sigaction(SIGCHLD, &action, nullptr);

  // The console tells a reader of changes only after its first poll.
  pollfd change{cells, POLLPRI, 0};
  timespec immediately{};
  ppoll(&change, 1, &immediately, nullptr);
  CellRecorder recorder(cells, channel);
  recorder.recordIfChanged();
  writeLine(channel, "started " + now() + "\n");
  pid_t child = startChild(program, unchanged);

  sigset_t waiting = unchanged;
  sigdelset(&waiting, SIGCHLD);
  bool sessionTold = false;
  while (!childEnded) {
    change.revents = 0;
    int ready = ppoll(&change, 1, nullptr, &waiting);
    if (ready < 0 && errno != EINTR) {
      refused("cannot wait on", cellsName);
    }
    if (ready > 0 && (change.revents & POLLPRI)) {
      // The first change is the child's own drawing: by then it runs the program.
      if (!sessionTold) {
        writeLine(channel, "session " + now() + " " + describeSession(child) + "\n");
        sessionTold = true;
      }
      recorder.recordIfChanged();
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::string ended = now();
  recorder.recordIfChanged();
  writeLine(channel, "ended " + ended + " " + describeEnd(status) + "\n");
  return 0;
}

int openConsole(const char *name) {
  int tty = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) {
    refused("cannot open", name);
  }
  return tty;
}

int keyboardMode(const char *name) {
  static constexpr std::pair<int, const char *> modes[] = {
      {K_RAW, "raw"}, {K_XLATE, "xlate"}, {K_MEDIUMRAW, "mediumraw"}, {K_UNICODE, "unicode"}, {K_OFF, "off"},
  };
  int mode = 0;
  if (ioctl(openConsole(name), KDGKBMODE, &mode) < 0) {
    refused("no keyboard mode for", name);
  }
  for (const auto &[number, word] : modes) {
    if (number == mode) {
      std::printf("%s\n", word);
      return 0;
    }
  }
  std::printf("mode%d\n", mode);
  return 0;
}

int pendingInput(const char *name) {
  int count = 0;
  if (ioctl(openConsole(name), FIONREAD, &count) < 0) {
    refused("no input count for", name);
  }
  std::printf("%d\n", count);
  return 0;
}

// Each glyph comes in 32 rows of (width + 7) / 8 bytes, whatever the font's height.
int fontDigest(const char *name) {
  constexpr unsigned rowsPerGlyph = 32;
  constexpr unsigned mostGlyphs = 512;
  std::vector<unsigned char> glyphs(mostGlyphs * rowsPerGlyph * 4);
  console_font_op font{};
  font.op = KD_FONT_OP_GET;
  font.width = 32;
  font.height = rowsPerGlyph;
  font.charcount = mostGlyphs;
  font.data = glyphs.data();
  if (ioctl(openConsole(name), KDFONTOP, &font) < 0) {
    refused("no font for", name);
  }
  unsigned rowBytes = (font.width + 7) / 8;
  std::uint32_t digest = 0x811C9DC5;
  for (unsigned glyph = 0; glyph < font.charcount; ++glyph) {
    for (unsigned byte = 0; byte < font.height * rowBytes; ++byte) {
      digest = (digest ^ glyphs[glyph * rowsPerGlyph * rowBytes + byte]) * 0x01000193;
    }
  }
  std::printf("%ux%u %u %08x\n", font.width, font.height, font.charcount, static_cast<unsigned>(digest));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "record" && argc >= 5) {
    return record(argv[2], argv[3], argv + 4);
  }
  if (command == "keyboard" && argc == 3) {
    return keyboardMode(argv[2]);
  }
  if (command == "pending" && argc == 3) {
    return pendingInput(argv[2]);
  }
  if (command == "font" && argc == 3) {
    return fontDigest(argv[2]);
  }
  std::fputs(
      "usage: vt_probe record VCSA CHANNEL PROGRAM [ARGUMENT...]\n"
      "       vt_probe keyboard TTY\n"
      "       vt_probe pending TTY\n"
      "       vt_probe font TTY\n",
      stderr);
  return 2;
}
