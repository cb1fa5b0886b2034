#!/usr/bin/env python3
"""The title on the Linux kernel's own console, in a QEMU guest.

Each case boots Debian's kernel in software emulation with a busybox
initramfs and runs the program on tty1 (TERM=linux, the session leader with
tty1 as its controlling terminal), on the VGA text console or on the
framebuffer console of bochs' DRM driver, in 16 colours and in 24-bit. The
guest's probe sends the console's cells (/dev/vcsa1) each time they change;
the settled pictures after the sweep must be the sweep's, then each of the
25 drawing runs in order, glyph for glyph and attribute for attribute. Once
run 25 is seen a key is pressed on the guest's keyboard, which must end the
run before the 26th tick, with status 0, the terminal's mode and the
keyboard's as they were and the cursor shown again.

usage: test_linux_console.py VT_PROBE PROGRAM
"""

import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
import guest  # noqa: E402
import harness  # noqa: E402
from harness import Case, CheckFailed, check  # noqa: E402

SKIPPED = 77

# (name, console, colours, font); the font is one of console-data's, loaded before the run.
CASES = [
    ("VGA text, 16 colours", "text", "16", None),
    ("VGA text, 24-bit", "text", "24bit", None),
    ("framebuffer, 16 colours", "framebuffer", "16", None),
    ("framebuffer, 24-bit", "framebuffer", "24bit", None),
    ("framebuffer, 24-bit, default8x16", "framebuffer", "24bit", "default8x16"),
]

COLUMNS, ROWS = 80, 25
# A picture held this long is settled; what the console shows while a frame
# is being written lasts microseconds, a drawing run's picture a second.
SETTLED_SECONDS = 0.3
# The key must end the run before the 26th tick, which comes a period after run 25's.
TICK_SECONDS = 18 * 65536 / 1193182
GUEST_TIMEOUT_SECONDS = 180
CURSOR_DUMPS = 4  # QEMU's text mode blinks the cursor every 250 ms: one of these dumps shows it
CURSOR_DUMP_PAUSE_SECONDS = 0.3
TTY1 = 4 << 8 | 1  # the device number /proc gives as a controlling terminal

# The regions each drawing run paints: (row, first column, last column), counted from 1.
CREDIT_REGION = [(row, 1, 75) for row in (19, 20, 21)]
BAR_REGION = [(row, 1, 79) for row in (1, 22)]


# ---------------------------------------------------------------------------
# Pictures: what the console's cells must hold


def code_page_437():
    """The glyph of each code, read from the program's own table."""
    with open(os.path.join(guest.TOP, "core", "cp437_table.hpp"), encoding="utf-8") as source:
        text = source.read()
    table = text[text.index("unicodeOfCode"):]
    codes = [chr(int(digits, 16)) for digits in re.findall(r"0x([0-9A-Fa-f]{4,6})", table[:table.index("};")])]
    check(len(codes) == 256, "core/cp437_table.hpp: want 256 glyphs, read %d" % len(codes))
    return codes


GLYPHS = code_page_437()
# Code 0 shows as a blank too, but the console puts a space at 0x20.
CODE_OF_GLYPH = {glyph: code for code, glyph in reversed(list(enumerate(GLYPHS))) if code != 0}


class Picture:
    """80x25 cells as a golden has them: a glyph and a colour mark each."""

    def __init__(self, name, text_rows, colour_rows):
        self.name = name
        self.text_rows = [list(row) for row in text_rows]
        self.colour_rows = [list(row) for row in colour_rows]

    @classmethod
    def from_golden(cls, golden):
        return cls(golden.name, golden.text_rows, golden.colour_rows)

    def painted(self, name, regions, colour):
        rows = [list(row) for row in self.colour_rows]
        for row, first, last in regions:
            rows[row - 1][first - 1:last] = "%x" % colour * (last - first + 1)
        return Picture(name, self.text_rows, rows)

    def colours(self):
        return ["".join(row) for row in self.colour_rows]


def attribute_of_mark(mark):
    """The PC attribute byte a colour mark stands for: foreground bits 0-3, black background."""
    return 0x07 if mark == harness.DEFAULT_COLOURS_MARK else int(mark, 16)


def run_pictures():
    """The pictures after the sweep and after each drawing run, rebuilt from the goldens:
    run n paints the credit line and both bars in TICK_COLOURS[n - 1] over run 25's picture."""
    after_sweep = Picture.from_golden(harness.screen_golden("title", "after_sweep"))
    base = Picture.from_golden(harness.screen_golden("title", "run25"))
    runs = [base.painted("run %d" % number, CREDIT_REGION, credit).painted("run %d" % number, BAR_REGION, bars)
            for number, (credit, bars) in enumerate(harness.TICK_COLOURS, 1)]
    for number in (2, 25):
        golden = harness.screen_golden("title", "run%d" % number)
        check(runs[number - 1].colours() == golden.colour_rows,
              "run %d's picture rebuilt from TICK_COLOURS is not golden %s" % (number, golden.name))
    return after_sweep, runs


class Cells:
    """A /dev/vcsa snapshot: rows, columns, the cursor, and a glyph code and attribute per cell."""

    def __init__(self, data):
        self.rows, self.columns, self.cursor_column, self.cursor_row = data[0], data[1], data[2], data[3]
        self.cells = data[4:]

    def code(self, row, column):
        return self.cells[2 * (row * self.columns + column)]

    def attribute(self, row, column):
        return self.cells[2 * (row * self.columns + column) + 1]

    def text_row(self, row):
        return "".join(GLYPHS[self.code(row, column)] for column in range(self.columns))

    def colour_row(self, row):
        def mark(column):
            attribute = self.attribute(row, column)
            return "%x" % attribute if attribute < 16 else harness.OTHER_COLOURS_MARK
        return "".join(mark(column) for column in range(self.columns))


def cell_agrees(cells, row, column, glyph, mark):
    """Glyph code and attribute byte as the picture has them; a blank shows only its background."""
    if cells.code(row, column) != CODE_OF_GLYPH.get(glyph):
        return False
    want = attribute_of_mark(mark)
    got = cells.attribute(row, column)
    if glyph in harness.BLANK_CHARACTERS:
        return got & 0xF0 == want & 0xF0
    return got == want


def wrong_columns(cells, picture, row):
    return [column for column in range(COLUMNS)
            if not cell_agrees(cells, row, column, picture.text_rows[row][column], picture.colour_rows[row][column])]


def cells_off(cells, picture):
    """How many cells differ from the picture; every one where the console is not 80x25."""
    if (cells.rows, cells.columns) != (ROWS, COLUMNS):
        return ROWS * COLUMNS
    return sum(len(wrong_columns(cells, picture, row)) for row in range(ROWS))


def differences(cells, picture):
    """A readable account of where the cells differ from the picture, or '' when they agree."""
    if (cells.rows, cells.columns) != (ROWS, COLUMNS):
        return "the console is %dx%d, not %dx%d" % (cells.columns, cells.rows, COLUMNS, ROWS)
    lines = []
    listed = 0
    count = 0
    for row in range(ROWS):
        wrong = wrong_columns(cells, picture, row)
        if not wrong:
            continue
        count += len(wrong)
        lines += ["row %d (%d cells differ):" % (row + 1, len(wrong)),
                  "  want text    |%s|" % "".join(picture.text_rows[row]),
                  "  got  text    |%s|" % cells.text_row(row),
                  "  want colours |%s|" % "".join(picture.colour_rows[row]),
                  "  got  colours |%s|" % cells.colour_row(row),
                  "                %s" % "".join("^" if column in wrong else " " for column in range(COLUMNS))]
        for column in wrong[:max(0, harness.MAX_CELLS_LISTED - listed)]:
            listed += 1
            lines.append("  row %d column %d: want %r (code %s) attribute 0x%02x, got code 0x%02x attribute 0x%02x" % (
                row + 1, column + 1, picture.text_rows[row][column],
                "0x%02x" % CODE_OF_GLYPH[picture.text_rows[row][column]]
                if picture.text_rows[row][column] in CODE_OF_GLYPH else "none",
                attribute_of_mark(picture.colour_rows[row][column]), cells.code(row, column),
                cells.attribute(row, column)))
    if not lines:
        return ""
    return "%d cells differ from %s:\n%s" % (count, picture.name, "\n".join(lines))


# ---------------------------------------------------------------------------
# The recording: snapshots grouped into the pictures the console held


class Held:
    """One picture the console held: its cells, from when, and until when (None while it lasts)."""

    def __init__(self, cells, since):
        self.cells = cells
        self.since = since
        self.until = None

    def seconds(self):
        return None if self.until is None else self.until - self.since

    def settled(self):
        return self.until is None or self.seconds() >= SETTLED_SECONDS


class Recording:
    """What one boot sent: facts, the pictures held in order, the program's start and end."""

    def __init__(self):
        self.facts = {}
        self.held = []
        self.last = None
        self.started = None
        self.ended = None
        self.session = None

    def add_snapshot(self, time_seconds, data):
        cells = Cells(data)
        self.last = cells
        if self.held and self.held[-1].cells.cells == cells.cells:
            return None
        if self.held:
            self.held[-1].until = time_seconds
        self.held.append(Held(cells, time_seconds))
        return cells

    def settled_pictures(self):
        return [held for held in self.held if held.settled()]


def watch(machine, after_sweep, runs):
    """Reads the guest's lines to the end; presses a key once the console shows run 25's picture,
    counting the pictures after the sweep in order as they come. Returns the recording and when the
    key was pressed (host seconds) or None."""
    recording = Recording()
    expected = [after_sweep] + runs
    matched = 0
    key_pressed = None
    for event in machine.events(GUEST_TIMEOUT_SECONDS):
        if event.kind == "fact":
            recording.facts.setdefault(event.words[0], []).append(" ".join(event.words[1:]))
        elif event.kind == "snapshot":
            cells = recording.add_snapshot(event.time, guest.decode_snapshot(event.words))
            if cells is not None and matched < len(expected) and not cells_off(cells, expected[matched]):
                matched += 1
                if matched == len(expected) and key_pressed is None:
                    key_pressed = machine.press_key("a")
        elif event.kind == "started":
            recording.started = event.time
        elif event.kind == "ended":
            recording.ended = (event.time, " ".join(event.words))
        elif event.kind == "session":
            recording.session = event.words
    return recording, key_pressed


# ---------------------------------------------------------------------------
# The checks


def fact(recording, name):
    values = recording.facts.get(name)
    check(values, "the guest sent no fact %s; it sent %s" % (name, sorted(recording.facts)))
    return values[-1]


def check_console(recording, console, font):
    check("insmod_failed" not in recording.facts,
          "insmod failed for %s" % ", ".join(recording.facts.get("insmod_failed", [])))
    consoles = recording.facts.get("console", [])
    if console == "framebuffer":
        check(fact(recording, "framebuffer").startswith("bochs-drmdrmfb 640,400"),
              "want bochs' framebuffer at 640x400, got %r" % fact(recording, "framebuffer"))
        check(any("frame buffer" in name for name in consoles), "the framebuffer console is not bound: %s" % consoles)
    else:
        check(any("VGA" in name for name in consoles), "the VGA text console is not bound: %s" % consoles)
    check(fact(recording, "size") == "25 80", "stty size says %r, want '25 80'" % fact(recording, "size"))
    if font:
        check(fact(recording, "loadfont") == "0", "loadfont failed with status %s" % fact(recording, "loadfont"))
        want = guest.font_digest(guest.CONSOLE_FONT)
        check(fact(recording, "font") == want, "the console's font is %r, want %s's %r" % (
            fact(recording, "font"), font, want))


def check_session(recording):
    check(recording.session, "the probe saw the program draw nothing")
    words = dict(zip(recording.session[::2], recording.session[1::2]))
    check(words.get("name") == "vesk3" and words.get("session") == words.get("pid")
          and words.get("tty") == str(TTY1),
          "want vesk3 as its session's leader on tty1 (tty %d), got %s" % (TTY1, " ".join(recording.session)))


def check_pictures(recording, after_sweep, runs):
    """The settled pictures: the sweep's, then runs 1 to 25 in order, and nothing after."""
    settled = recording.settled_pictures()
    swept = next((index for index, held in enumerate(settled) if not cells_off(held.cells, after_sweep)), None)
    if swept is None:
        nearest = min(settled, key=lambda held: cells_off(held.cells, after_sweep), default=None)
        check(False, "the picture after the sweep never settled on the console%s" % (
            "; nearest:\n" + differences(nearest.cells, after_sweep) if nearest else ""))
    seen = settled[swept + 1:]
    for number, (held, picture) in enumerate(zip(seen, runs), 1):
        wrong = differences(held.cells, picture)
        check(not wrong, "settled picture %d after the sweep (held %s) is not run %d's: %s" % (
            number, "to the end" if held.until is None else "%.2f s" % held.seconds(), number, wrong))
    check(len(seen) >= len(runs), "only %d of %d drawing runs seen" % (len(seen), len(runs)))
    if len(seen) > len(runs):
        check(False, "after run 25 the console settled on another picture: %s" % (
            differences(seen[len(runs)].cells, runs[-1])))
    wrong = differences(recording.last, runs[-1])
    check(not wrong, "the console's last picture is not run 25's: %s" % wrong)
    return seen


def check_key_ended_it(recording, key_pressed, run_25):
    check(key_pressed is not None, "no key was pressed: run 25's picture was never seen")
    check(recording.ended is not None, "the probe did not see the program end")
    ended_at, how = recording.ended
    check(how == "status 0", "want exit status 0, got %s" % how)
    after_run_25 = ended_at - run_25.since
    check(after_run_25 < 0.9 * TICK_SECONDS,
          "the run ended %.2f s after run 25 was drawn: the 26th tick (at %.2f s) ended it, not the key" % (
              after_run_25, TICK_SECONDS))
    check(fact(recording, "pending") == "0", "%s bytes left unread on tty1" % fact(recording, "pending"))
    return after_run_25


def check_console_restored(recording):
    check(fact(recording, "stty_after") == fact(recording, "stty_before"),
          "terminal mode not restored:\n  before %s\n  after  %s" % (
              fact(recording, "stty_before"), fact(recording, "stty_after")))
    check(fact(recording, "keyboard_after") == fact(recording, "keyboard_before"),
          "keyboard mode not restored: before %s, after %s" % (
              fact(recording, "keyboard_before"), fact(recording, "keyboard_after")))


def check_cursor_shown(machine, recording):
    """At row 2, column 1, where the last drawing run leaves it, and lit in a dump of the display."""
    cells = recording.last
    column, row = cells.cursor_column, cells.cursor_row
    check((column, row) == (0, 1), "want the cursor at row 2 column 1, got row %d column %d" % (row + 1, column + 1))
    check(GLYPHS[cells.code(row, column)] in harness.BLANK_CHARACTERS and cells.attribute(row, column) & 0xF0 == 0,
          "the cursor's cell is not a blank on black, so a dump cannot show the cursor")
    for dump in range(CURSOR_DUMPS):
        if dump:
            time.sleep(CURSOR_DUMP_PAUSE_SECONDS)
        width, height, pixels = machine.screen_dump("cursor%d.ppm" % dump)
        cell_width, cell_height = width // COLUMNS, height // ROWS
        lit = sum(1 for y in range(row * cell_height, (row + 1) * cell_height)
                  for x in range(column * cell_width, (column + 1) * cell_width)
                  if pixels[3 * (y * width + x):3 * (y * width + x) + 3] != b"\0\0\0")
        if lit:
            return "%d pixels lit in %dx%d" % (lit, width, height)
    check(False, "the cursor is not shown: its cell is black in %d dumps %.1f s apart" % (
        CURSOR_DUMPS, CURSOR_DUMP_PAUSE_SECONDS))


def run_case(work, kernel_files, initrd, console, colours, font, after_sweep, runs):
    directory = tempfile.mkdtemp(prefix="%s-%s-" % (console, colours), dir=work)
    try:
        machine = guest.Guest(directory, kernel_files, initrd, console, colours, font).start()
    except RuntimeError as failure:
        raise CheckFailed(str(failure))
    with machine:
        try:
            recording, key_pressed = watch(machine, after_sweep, runs)
            check_console(recording, console, font)
            check_session(recording)
            seen = check_pictures(recording, after_sweep, runs)
            after_run_25 = check_key_ended_it(recording, key_pressed, seen[-1])
            check_console_restored(recording)
            cursor = check_cursor_shown(machine, recording)
        except (CheckFailed, TimeoutError, RuntimeError) as failure:
            log = machine.kernel_log_tail()
            raise CheckFailed("%s%s" % (failure, "\n-- the kernel's log ends:\n" + log if log else ""))
        wall = time.monotonic() - machine.started_at
    ticks = [held.since for held in seen]
    return ("%d of %d drawing runs, %.3f s apart; a key ended it %.2f s after run 25; cursor shown (%s); "
            "booted in %.1f s (guest), %.0f s in all" % (
                len(seen), len(runs), (ticks[-1] - ticks[0]) / (len(ticks) - 1), after_run_25, cursor,
                recording.started, wall))


def main():
    if len(sys.argv) != 3 or not all(os.access(path, os.X_OK) for path in sys.argv[1:]):
        sys.exit("usage: %s VT_PROBE PROGRAM" % sys.argv[0])
    probe, program = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="vesk3-linux-console-")
    try:
        try:
            if shutil.which("qemu-system-x86_64") is None:
                raise guest.Unavailable("qemu-system-x86_64 is not installed: install qemu-system-x86")
            started = time.monotonic()
            kernel_files = guest.kernel(lambda line: print("-- " + line, flush=True))
            initrd = os.path.join(work, "initrd.cpio")
            size = guest.initramfs(initrd, program, probe, kernel_files)
        except guest.Unavailable as missing:
            print("skipped: %s" % missing, flush=True)
            return SKIPPED
        print("-- kernel %s %s; initramfs %.1f MB with %s (%s), ready in %.1f s" % (
            kernel_files.package, kernel_files.version, size / 1e6, program,
            "static" if guest.elf_interpreter(program) is None else "with the libraries ldd names",
            time.monotonic() - started), flush=True)
        after_sweep, runs = run_pictures()
        cases = [Case(name, lambda c=console, k=colours, f=font: run_case(work, kernel_files, initrd, c, k, f,
                                                                        after_sweep, runs))
                 for name, console, colours, font in CASES]
        return harness.run_cases("the Linux console in QEMU", cases, parallel=True)
    finally:
        if os.environ.get("VESK3_LINUX_CONSOLE_KEEP"):
            print("-- the guests' folders are kept in %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
