#!/usr/bin/env python3
"""The title in real terminal emulators under Xvfb, with keys typed on an X keyboard.

Each emulator runs in an X server of its own, 80x25 with a bitmap font, its
16 colours set to the PC's. Inside it a small shell script runs the title
once for each key in the emulator's list: the key goes in through the X
server (XTEST, as a keyboard would), the title must end on it with status 0
and the terminal's mode as it was, and a screenshot of the window must show
the title as the program left it, cell for cell: every cell's pixels in the
title's colours, blanks empty and every other cell drawn (where the emulator
can draw without smoothing its glyphs). After each run the shell checks that
nothing of the program's queries' answers was left for it, asks the terminal
for its keyboard protocol flags, which must be 0 (or no answer from a
terminal that does not speak the protocol), and reads keys typed then, which
must come plain. Two more runs in each: keys typed before the title starts,
whose first ends it and whose rest the shell must read exactly, nothing of any
answer with them (nothing is asked); and in a terminal that speaks the
keyboard protocol, a burst of keys typed with the ending key, of which the
shell may read only legacy forms. An emulator that is not installed is
skipped; with none, the whole test is.
Usage: test_emulators.py path/to/vesk3
"""

import fcntl
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import Case, CheckFailed, check  # noqa: E402

SKIPPED = 77
ROWS, COLUMNS = 25, 80
BITMAP_FONT = "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso10646-1"
OUTLINE_FONT = "DejaVu Sans Mono:pixelsize=13:antialias=false:autohint=false:hinting=false"

# The PC's 16 colours, in SGR order (0-7 as 30-37, 8-15 as 90-97).
PALETTE = ["#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA", "#00AAAA", "#AAAAAA",
           "#555555", "#FF5555", "#55FF55", "#FFFF55", "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"]
RGB_OF_PC = {pc: rgb for rgb, pc in harness.PC_OF_RGB.items()}

# Keys by their X names, as xdotool types them, and which the title must end on.
KEYS = ["a", "Return", "Escape", "ctrl+c", "F1", "F5", "F12", "Up", "Home", "End", "Prior", "Insert",
        "Delete", "shift+F1", "ctrl+Right", "shift+Tab", "alt+x"]

SETTLE_SECONDS = 10.0  # what a slow machine may need; every wait polls and ends as soon as it can
# An emulator's first window, fonts loaded and all, can take longer than that while a whole test run shares the machine.
WINDOW_SECONDS = 30.0


# Typed at the shell after the title has ended, and what the shell must read for them: the
# legacy forms, not the keyboard protocol's, whatever the title asked for.
TYPED_AFTER = ["a", "Escape", "ctrl+a", "Return"]
READ_AFTER = b"a\x1b\x01"
# Typed before the title starts: the first key ends it, the rest is the shell's.
TYPED_AHEAD = ["x", "a", "b"]
LEFT_AFTER_TYPING_AHEAD = b"ab"
# Typed in one burst with the ending key: what the terminal encoded before the title's pop
# took effect is taken with the answer that marks it; the rest, in legacy forms, is the shell's.
BURST = ["z", "a", "ctrl+a", "Escape", "alt+x"]
BURST_AFTER_THE_ENDING_KEY_IN_LEGACY_FORMS = b"a\x01\x1b\x1bx"
FLAGS_ANSWER = re.compile(rb"\x1b\[\?(\d+)u")
ATTRIBUTES_ANSWER = re.compile(rb"\x1b\[\?[0-9;]*c")


class Emulator:
    """How to start one emulator on a wrapper script, and the border its window has around the cells."""

    def __init__(self, name, binary, arguments, border, speaks_keyboard_protocol=False, pictures=True,
                 environment=None):
        self.name, self.binary, self.arguments, self.border = name, binary, arguments, border
        self.speaks_keyboard_protocol = speaks_keyboard_protocol
        # False where the emulator smooths its glyphs, so that no cell is in two colours only.
        self.pictures = pictures
        self.environment = environment or {}

    def command(self, title, wrapper):
        return [self.binary] + [argument.format(title=title) for argument in self.arguments] + [wrapper]


EMULATORS = [
    Emulator("xterm", "xterm",
             ["-T", "{title}", "-geometry", "80x25+0+0", "-b", "0", "-fn", BITMAP_FONT, "-u8", "+sb",
              "-xrm", "*allowColorOps: true", "-e", "sh"], border=0),
    Emulator("st", "st", ["-t", "{title}", "-g", "80x25+0+0", "-f", OUTLINE_FONT, "-e", "sh"], border=2),
    Emulator("rxvt-unicode", "urxvt",
             ["-title", "{title}", "-geometry", "80x25+0+0", "-b", "0", "+sb", "-fn", BITMAP_FONT, "-e", "sh"],
             border=0),
    # It draws with OpenGL, which Xvfb has through Mesa's software renderer.
    Emulator("kitty", "kitty",
             ["--config", "NONE", "--title", "{title}", "-o", "initial_window_width=80c",
              "-o", "initial_window_height=25c", "-o", "remember_window_size=no", "-o", "window_padding_width=0",
              "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=10", "-o", "enable_audio_bell=no",
              "-o", "update_check_interval=0", "sh"],
             border=0, speaks_keyboard_protocol=True, pictures=False,
             environment={"LIBGL_ALWAYS_SOFTWARE": "1"}),
]


def expected_cells():
    """(character, foreground RGB, background RGB) of every cell, from the title's golden."""
    golden = harness.screen_golden("title", "after_sweep")
    cells = []
    for text_row, colour_row in zip(golden.text_rows, golden.colour_rows):
        cells.append([(char, RGB_OF_PC[int(mark, 16)], RGB_OF_PC[0]) for char, mark in zip(text_row, colour_row)])
    return cells


class XServer:
    """Xvfb on a display number it picks itself, so that test runs side by side do not meet."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-ac"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            number = reported.readline().strip()
        check(number != "", "Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def poll(condition, what, step=0.02, timeout=SETTLE_SECONDS):
    return harness.wait_until(condition, what, timeout, step)


def read_xwd(data):
    """A window dump as (width, height, pixel(x, y) -> (r, g, b))."""
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line = fields[:13]
    red_mask, green_mask, blue_mask = fields[14:17]
    colours = fields[19]
    check(bits_per_pixel == 32, "the window dump has %d bits per pixel" % bits_per_pixel)
    pixels = data[header_size + colours * 12:]
    order = "<" if byte_order == 0 else ">"
    shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]

    def pixel(x, y):
        (value,) = struct.unpack_from(order + "I", pixels, y * bytes_per_line + x * 4)
        return tuple((value & mask) >> shift for mask, shift in shifts)

    return width, height, pixel


class Window:
    """One emulator running the wrapper, which runs the title once per key when told to."""

    def __init__(self, emulator, binary, display, directory):
        self.emulator, self.display, self.directory = emulator, display, directory
        self.title = "vesk3-compat-%s-%d" % (emulator.name, os.getpid())
        self.environment = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm",
                                **emulator.environment)
        self.environment.pop("COLORTERM", None)
        wrapper = self._write_wrapper(binary)
        self.process = subprocess.Popen(emulator.command(self.title, wrapper), env=self.environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(self.path("emulator.stderr"), "wb"), start_new_session=True)
        try:
            self.window_id = poll(self._find_window, "the %s window" % emulator.name, timeout=WINDOW_SECONDS)
        except CheckFailed as failure:
            raise CheckFailed("%s (the emulator %s; its standard error: %r)" % (
                failure, "still runs" if self.process.poll() is None else "has exited",
                self._emulator_errors()))

    def path(self, name):
        return os.path.join(self.directory, name)

    def _write_wrapper(self, binary):
        def at(name):
            return shlex.quote(self.path(name))

        palette = "".join("\\033]4;%d;%s\\007" % (index, colour) for index, colour in enumerate(PALETTE))
        lines = [
            "printf '%s'" % palette,
            "tty >%s.tmp && mv %s.tmp %s" % (at("tty"), at("tty"), at("tty")),
            "i=0",
            "while :; do",
            "  while [ ! -e %s.$i ]; do sleep 0.02; done" % at("go"),
            "  stty -g >%s.$i" % at("shell"),
            # Keys typed ahead wait in the terminal's queue, counted there once the line is not edited.
            "  if [ -e %s.$i ]; then" % at("ahead"),
            "    stty -icanon -echo min 1 time 0",
            "    touch %s.$i" % at("ready"),
            "    while [ ! -e %s.$i ]; do sleep 0.02; done" % at("typed-ahead"),
            "  fi",
            "  stty -g >%s.$i" % at("before"),
            "  %s 2>%s.$i" % (shlex.quote(os.path.abspath(binary)), at("stderr")),
            "  echo $? >%s.$i" % at("status"),
            "  stty -g >%s.$i" % at("after"),
            # Whatever the title left unread, then the answers to the keyboard flags and device
            # attributes queries, each read until the terminal has been silent for a while.
            "  stty -icanon -echo min 0 time 5",
            "  cat >%s.$i" % at("left"),
            "  printf '\\033[?u\\033[c'",
            "  cat >%s.$i" % at("answers"),
            "  stty -icanon -echo min 1 time 0",
            "  touch %s.$i" % at("typing"),
            "  IFS= read -r line",
            "  printf '%%s' \"$line\" >%s.$i" % at("typed"),
            "  stty \"$(cat %s.$i)\"" % at("shell"),
            # The shell's cursor is no part of the title.
            "  printf '\\033[?25l'",
            "  touch %s.$i" % at("done"),
            "  i=$((i + 1))",
            "done",
            "",
        ]
        wrapper = self.path("wrapper.sh")
        with open(wrapper, "w") as script:
            script.write("\n".join(lines))
        return wrapper

    def _emulator_errors(self):
        with open(self.path("emulator.stderr"), "rb") as errors:
            return errors.read(500).decode(errors="replace")

    def _find_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % self.title],
                               env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        ids = found.stdout.split()
        return ids[0].decode() if ids else None

    def _read(self, name):
        with open(self.path(name)) as facts:
            return facts.read().strip()

    def _in_raw_mode(self):
        if not os.path.exists(self.path("tty")):
            return False
        fd = os.open(self._read("tty"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)[3] & (termios.ICANON | termios.ECHO) == 0
        finally:
            os.close(fd)

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool"] + list(arguments), env=self.environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)
        check(result.returncode == 0, "xdotool %s: %s" % (" ".join(arguments), result.stdout.decode(errors="replace")))

    def _input_waiting(self):
        fd = os.open(self._read("tty"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
        finally:
            os.close(fd)

    def run_title_and_press(self, number, *keys, burst=False, left_for_the_shell=lambda left: left == b""):
        """The title, then the keys typed on it (at once, for a burst), then the shell's turn."""
        open(self.path("go.%d" % number), "w").close()
        done = self.path("done.%d" % number)
        poll(lambda: self._in_raw_mode() or os.path.exists(done), "the title to take the terminal")
        if os.path.exists(done):
            raise CheckFailed("the title ended before the key: %s" % self._read("stderr.%d" % number))
        self.xdotool("windowfocus", "--sync", self.window_id)
        self.xdotool("key", "--clearmodifiers", *(["--delay", "0"] if burst else []), *keys)
        self._check_the_end(number, " ".join(keys), left_for_the_shell)

    def run_title_after_typing_ahead(self, number):
        """Keys typed while the shell has the terminal: the title starts with them waiting."""
        open(self.path("ahead.%d" % number), "w").close()
        open(self.path("go.%d" % number), "w").close()
        poll(lambda: os.path.exists(self.path("ready.%d" % number)), "the shell to wait for the keys")
        self.xdotool("windowfocus", "--sync", self.window_id)
        self.xdotool("key", "--clearmodifiers", *TYPED_AHEAD)
        poll(lambda: self._input_waiting() >= len(TYPED_AHEAD), "the keys typed ahead in the terminal's queue")
        open(self.path("typed-ahead.%d" % number), "w").close()
        self._check_the_end(number, "keys typed ahead", lambda left: left == LEFT_AFTER_TYPING_AHEAD)

    def _check_the_end(self, number, ended_by, left_for_the_shell):
        poll(lambda: os.path.exists(self.path("typing.%d" % number)), "the title to end on %s" % ended_by)
        status = self._read("status.%d" % number)
        check(status == "0", "exit status %s, standard error: %r" % (status, self._read("stderr.%d" % number)))
        check(self._read("after.%d" % number) == self._read("before.%d" % number), "the terminal's mode differs")
        self._check_the_shells_turn(number, left_for_the_shell)
        poll(lambda: os.path.exists(self.path("done.%d" % number)), "the shell to read the keys typed after the title")

    def _read_bytes(self, name):
        with open(self.path(name), "rb") as facts:
            return facts.read()

    def _check_the_shells_turn(self, number, left_for_the_shell):
        """What was left unread as it should be, the keyboard flags as they were, and keys typed
        afterwards in their legacy forms."""
        left = self._read_bytes("left.%d" % number)
        check(left_for_the_shell(left), "the title left %r unread for the shell" % left)
        answers = self._read_bytes("answers.%d" % number)
        check(ATTRIBUTES_ANSWER.search(answers), "no device attributes in the terminal's answers %r" % answers)
        flags = FLAGS_ANSWER.search(answers)
        if self.emulator.speaks_keyboard_protocol:
            check(flags and flags.group(1) == b"0", "the keyboard flags after the end: %r" % answers)
        else:
            check(flags is None, "a terminal said to speak no keyboard protocol answered %r" % answers)
        for typed in TYPED_AFTER:
            self.xdotool("key", "--clearmodifiers", typed)
        poll(lambda: os.path.exists(self.path("done.%d" % number)), "the shell to read the keys typed after the title")
        typed = self._read_bytes("typed.%d" % number)
        check(typed == READ_AFTER, "the shell read %r for %s, not %r" % (typed, " ".join(TYPED_AFTER), READ_AFTER))

    def screenshot(self):
        dump = subprocess.run(["xwd", "-silent", "-nobdrs", "-id", self.window_id], env=self.environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        check(dump.returncode == 0, "xwd failed: %s" % dump.stderr.decode(errors="replace"))
        return read_xwd(dump.stdout)

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def cell_differences(picture, border, expected):
    """What differs between the window's cells and the expected ones; [] when nothing does."""
    width, height, pixel = picture
    cell_width, cell_height = (width - 2 * border) / COLUMNS, (height - 2 * border) / ROWS
    if cell_width != int(cell_width) or cell_height != int(cell_height):
        return ["the window is %dx%d pixels: no 80x25 grid of whole cells with a border of %d" % (
            width, height, border)]
    cell_width, cell_height = int(cell_width), int(cell_height)
    wrong = []
    for row in range(ROWS):
        for column in range(COLUMNS):
            char, foreground, background = expected[row][column]
            left, top = border + column * cell_width, border + row * cell_height
            seen = {pixel(x, y) for y in range(top, top + cell_height) for x in range(left, left + cell_width)}
            problem = None
            if seen - {foreground, background}:
                problem = "colours %s" % sorted("%02X%02X%02X" % rgb for rgb in seen - {foreground, background})
            elif char in harness.BLANK_CHARACTERS and seen != {background}:
                problem = "a blank with something drawn"
            elif char not in harness.BLANK_CHARACTERS and foreground not in seen:
                problem = "nothing drawn"
            if problem:
                wrong.append("row %d column %d (%r): %s" % (row + 1, column + 1, char, problem))
    return wrong


def legacy_forms_of_the_burst(left):
    """The keys after the ending key that the terminal encoded after the pop: the burst's last ones, as ever."""
    return BURST_AFTER_THE_ENDING_KEY_IN_LEGACY_FORMS.endswith(left)


def emulator_case(emulator, binary, expected):
    def run_case():
        server = XServer()
        directory = tempfile.mkdtemp(prefix="vesk3-compat-%s-" % emulator.name)
        window = None
        runs = [(key, lambda number, key=key: window.run_title_and_press(number, key)) for key in KEYS]
        runs.append(("typed ahead", lambda number: window.run_title_after_typing_ahead(number)))
        if emulator.speaks_keyboard_protocol:
            runs.append(("a burst", lambda number: window.run_title_and_press(
                number, *BURST, burst=True, left_for_the_shell=legacy_forms_of_the_burst)))
        try:
            window = Window(emulator, binary, server.display, directory)
            for number, (key, run) in enumerate(runs):
                try:
                    run(number)
                    if not emulator.pictures:
                        continue
                    wrong = []

                    def title_shown():
                        wrong[:] = cell_differences(window.screenshot(), emulator.border, expected)
                        return not wrong

                    try:
                        poll(title_shown, "the title on the screen", step=0.1)
                    except CheckFailed:
                        raise CheckFailed("%d cells differ, the first of them: %s" % (
                            len(wrong), "; ".join(wrong[:harness.MAX_CELLS_LISTED])))
                except CheckFailed as failure:
                    raise CheckFailed("key %s: %s" % (key, failure))
            return "runs: %s" % ", ".join(name for name, _ in runs)
        finally:
            if window is not None:
                window.close()
            server.close()
            shutil.rmtree(directory, ignore_errors=True)

    return run_case


def main():
    binary = harness.binary_from_arguments()
    missing = [tool for tool in ("Xvfb", "xdotool", "xwd") if shutil.which(tool) is None]
    installed = [emulator for emulator in EMULATORS if shutil.which(emulator.binary)]
    if missing or not installed:
        print("skipped: %s not installed" % ", ".join(missing or [emulator.binary for emulator in EMULATORS]))
        return SKIPPED
    expected = expected_cells()
    cases = [Case(emulator.name, emulator_case(emulator, binary, expected)) for emulator in installed]
    return harness.run_cases("terminal emulators", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
