"""Runs the real vesk3 binary in tmux panes and reads back what the panes show.

Every test script owns one tmux server on its own socket, so that scripts can
run side by side; the server is killed when the script ends, however it ends.
Each run of the program gets its own pane and working directory, where a
small wrapper script leaves the facts a test checks: the terminal mode before
and after, the program's pid, its exit status, and start and end times.
"""

import atexit
import collections
import concurrent.futures
import errno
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
import traceback

GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")

# Every pane sleeps when its program is done, so that it keeps exactly what
# the program left; a server orphaned by a killed test still goes away once
# these sleeps end and its last session closes.
PANE_LINGER_SECONDS = 600

# The PC colour of each 16-colour SGR foreground and background: the PC keeps
# blue in bit 0 and red in bit 2, the terminal the other way round.
PC_OF_SGR_FOREGROUND = {
    30: 0, 34: 1, 32: 2, 36: 3, 31: 4, 35: 5, 33: 6, 37: 7,
    90: 8, 94: 9, 92: 10, 96: 11, 91: 12, 95: 13, 93: 14, 97: 15,
}
PC_OF_SGR_BACKGROUND = {sgr + 10: pc for sgr, pc in PC_OF_SGR_FOREGROUND.items()}

# The 256-colour indexes 0-15 are the 16 colours: 0-7 as SGR 30-37, 8-15 as SGR 90-97.
PC_OF_COLOUR_INDEX = {index: PC_OF_SGR_FOREGROUND[30 + index if index < 8 else 82 + index] for index in range(16)}

# The PC colour of each exact RGB value, for the 24-bit colour mode.
PC_OF_RGB = {
    (0x00, 0x00, 0x00): 0, (0x00, 0x00, 0xAA): 1, (0x00, 0xAA, 0x00): 2, (0x00, 0xAA, 0xAA): 3,
    (0xAA, 0x00, 0x00): 4, (0xAA, 0x00, 0xAA): 5, (0xAA, 0x55, 0x00): 6, (0xAA, 0xAA, 0xAA): 7,
    (0x55, 0x55, 0x55): 8, (0x55, 0x55, 0xFF): 9, (0x55, 0xFF, 0x55): 10, (0x55, 0xFF, 0xFF): 11,
    (0xFF, 0x55, 0x55): 12, (0xFF, 0x55, 0xFF): 13, (0xFF, 0xFF, 0x55): 14, (0xFF, 0xFF, 0xFF): 15,
}

# The colour layer of a golden: one character per cell.
DEFAULT_COLOURS_MARK = "."  # the terminal's own colours, as beyond the 80x25 area
OTHER_COLOURS_MARK = "?"  # anything else: a background other than black, blink, an odd colour

# Each colour mode: the COLORTERM the program gets, and how its colours must reach the pane.
COLOUR_MODES = {
    "16": (None, "sgr16"),  # COLORTERM unset: SGR 30-37, 90-97, 40-47
    "24bit": ("truecolor", "rgb"),
}

# With VESK3_E2E_PICTURES set to a folder, a failed case leaves there what each of its panes shows, as a PNG.
PICTURES_DIRECTORY = os.environ.get("VESK3_E2E_PICTURES")
TOOLS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tools")
RECORDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pane_recorder.py")
_this_case = threading.local()  # .runs: the runs the case on this thread has started


class CheckFailed(Exception):
    """A check of a test case did not hold; the message says what was seen."""


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_until(condition, what, timeout, step=0.01):
    """The first true value of `condition`, tried every `step` seconds; a
    failure naming `what` once `timeout` has passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise CheckFailed("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(step)


# ---------------------------------------------------------------------------
# Cells and screens


Cell = collections.namedtuple("Cell", "char foreground background blink renditions")
# foreground and background: None for the terminal's default, 0-15 for a PC
# colour, or the SGR text of a colour outside the palette; renditions: the
# other SGR attributes in force (bold, reverse ...), which the program never sets.

BLANK = Cell(" ", None, None, False, frozenset())

# The SGR codes that switch other renditions off, and the ones they switch off.
RENDITIONS_OFF = {22: {1, 2}, 23: {3}, 24: {4, 21}, 27: {7}, 28: {8}, 29: {9}}


def colour_mark(cell):
    if cell.blink or cell.renditions:
        return OTHER_COLOURS_MARK
    if cell.foreground is None and cell.background is None:
        return DEFAULT_COLOURS_MARK
    if isinstance(cell.foreground, int) and cell.background == 0:
        return "%x" % cell.foreground
    return OTHER_COLOURS_MARK


def describe_cell(cell):
    def colour(value):
        return "default" if value is None else str(value)

    return "%r fg %s bg %s%s%s" % (
        cell.char, colour(cell.foreground), colour(cell.background), " blink" if cell.blink else "",
        "".join(" sgr%d" % code for code in sorted(cell.renditions)))


class Screen:
    """A grid of cells, rows and columns counted from 0."""

    def __init__(self, rows, colour_forms=frozenset()):
        self.rows = rows
        # How the colours were sent: "sgr16", "rgb", "index" (256-colour).
        self.colour_forms = colour_forms
        self.height = len(rows)
        self.width = len(rows[0]) if rows else 0

    def cell(self, row, column):
        return self.rows[row][column]

    def text_layer(self):
        return ["".join(cell.char for cell in row) for row in self.rows]

    def colour_layer(self):
        return ["".join(colour_mark(cell) for cell in row) for row in self.rows]


def _sgr_colour(params, index, table, extended_code):
    """Reads the colour of an SGR at params[index]; returns (colour, how it was sent, next index)."""
    code = params[index]
    if code != extended_code:
        return table[code], "sgr16", index + 1
    kind = params[index + 1] if index + 1 < len(params) else None
    if kind == 2 and index + 4 < len(params):
        rgb = tuple(params[index + 2:index + 5])
        return PC_OF_RGB.get(rgb, "rgb%02x%02x%02x" % rgb), "rgb", index + 5
    if kind == 5 and index + 2 < len(params):
        number = params[index + 2]
        return PC_OF_COLOUR_INDEX.get(number, "index%d" % number), "index", index + 3
    return "sgr%d" % code, "broken", len(params)


SGR_PATTERN = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE_PATTERN = re.compile(r"\x1b(\[[0-9;:?]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|.)")


class Pen:
    """The rendition that SGR sequences build up and printed cells take; `forms` notes how colours were sent."""

    def __init__(self):
        self.forms = set()
        self.reset()

    def reset(self):
        self.foreground = None
        self.background = None
        self.blink = False
        self.renditions = frozenset()

    def cell(self, char):
        return Cell(char, self.foreground, self.background, self.blink, self.renditions)

    def apply_sgr(self, parameter_text):
        params = [int(p) if p else 0 for p in re.split("[;:]", parameter_text)] if parameter_text else [0]
        i = 0
        while i < len(params):
            code = params[i]
            if code == 0:
                self.reset()
                i += 1
            elif code == 5 or code == 6:
                self.blink = True
                i += 1
            elif code == 25:
                self.blink = False
                i += 1
            elif code in PC_OF_SGR_FOREGROUND or code == 38:
                self.foreground, form, i = _sgr_colour(params, i, PC_OF_SGR_FOREGROUND, 38)
                self.forms.add(form)
            elif code in PC_OF_SGR_BACKGROUND or code == 48:
                self.background, form, i = _sgr_colour(params, i, PC_OF_SGR_BACKGROUND, 48)
                self.forms.add(form)
            elif code == 39:
                self.foreground = None
                i += 1
            elif code == 49:
                self.background = None
                i += 1
            elif code in RENDITIONS_OFF:
                self.renditions = self.renditions - RENDITIONS_OFF[code]
                i += 1
            else:
                self.renditions = self.renditions | {code}
                i += 1


def parse_capture(text, width, height):
    """Turns `capture-pane -p -e` output into a width x height Screen.

    tmux carries the rendition from one line to the next and leaves out the
    untouched cells at a line's end, which are blanks in default colours.
    """
    pen = Pen()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    rows = []
    for line in lines[:height]:
        row = []
        position = 0
        while position < len(line):
            if line[position] == "\x1b":
                sgr = SGR_PATTERN.match(line, position)
                if sgr:
                    pen.apply_sgr(sgr.group(1))
                    position = sgr.end()
                    continue
                other = OTHER_ESCAPE_PATTERN.match(line, position)
                position = other.end() if other else position + 1
                continue
            row.append(pen.cell(line[position]))
            position += 1
        rows.append((row + [BLANK] * width)[:width])
    while len(rows) < height:
        rows.append([BLANK] * width)
    return Screen(rows, frozenset(pen.forms))


# ---------------------------------------------------------------------------
# A terminal model, for replaying a recorded byte stream


class TerminalModel:
    """The cells, cursor and modes that a VT-style terminal of width x height builds from the bytes fed to it.

    It knows what the program writes: CUP, CHA, VPA and the relative moves,
    CR, LF, BS, HT, SGR, erases (K, J, X), the cursor's visibility and
    private modes with their save and restore (?h, ?l, ?s, ?r), and UTF-8
    text, with the deferred wrap at the right edge and a scroll at the
    bottom, like xterm. Queries and keyboard protocol requests (CSI c,
    CSI ?u, CSI >1u, CSI <u) change nothing on the screen, and strings
    (OSC, DCS, APC, PM, SOS) are skipped; anything else is counted in
    `unknown`, so that a replay can say it understood the whole stream.
    Bytes may come in pieces cut anywhere: feed() goes on where it stopped.
    """

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pen = Pen()
        self.rows = [[BLANK] * width for _ in range(height)]
        self.column = 0
        self.row = 0
        self.wrap_pending = False
        self.cursor_shown = True
        self.private_modes = {}  # mode number -> set (True) or reset (False), as the stream left them
        self.saved_private_modes = {}
        self.saved_cursor = (0, 0)
        self.scrolled = 0  # lines scrolled off the top
        self.unknown = collections.Counter()  # sequences the model does not know, as bytes
        self._state = "ground"
        self._sequence = bytearray()
        self._utf8 = bytearray()
        self._utf8_left = 0

    # -- reading

    def screen(self):
        return Screen([list(row) for row in self.rows], frozenset(self.pen.forms))

    def cursor(self):
        """(column, row, shown), counted from 0, as tmux reports them."""
        return min(self.column, self.width - 1), self.row, self.cursor_shown

    # -- feeding

    def feed(self, data):
        for byte in data:
            self._STATES[self._state](self, byte)
        return self

    def _ground(self, byte):
        if self._utf8_left:
            if 0x80 <= byte < 0xC0:
                self._utf8.append(byte)
                self._utf8_left -= 1
                if not self._utf8_left:
                    self._print(self._utf8.decode("utf-8", errors="replace"))
                return
            self._utf8_left = 0
            self._print("\ufffd")  # a character cut short by what follows
        if byte == 0x1B:
            self._state = "escape"
            self._sequence = bytearray(b"\x1b")
        elif byte < 0x20 or byte == 0x7F:
            self._control(byte)
        elif byte < 0x80:
            self._print(chr(byte))
        elif 0xC2 <= byte <= 0xF4:
            self._utf8 = bytearray([byte])
            self._utf8_left = 1 if byte < 0xE0 else 2 if byte < 0xF0 else 3
        else:
            self._print("\ufffd")

    def _escape(self, byte):
        self._sequence.append(byte)
        if byte == ord("["):
            self._state = "csi"
        elif byte in b"]PX^_":
            self._state = "string"
        elif 0x20 <= byte <= 0x2F:
            self._state = "escape_intermediate"
        else:
            self._state = "ground"
            self._escape_final(byte)

    def _escape_intermediate(self, byte):
        # A character set's designation and the like: nothing on the screen.
        self._sequence.append(byte)
        if not 0x20 <= byte <= 0x2F:
            self._state = "ground"

    def _string(self, byte):
        # Ends at ST (ESC \) or BEL; an ESC followed by anything else ends it too and starts anew.
        if self._sequence.endswith(b"\x1b"):
            self._state = "ground"
            if byte != ord("\\"):
                self._ground(0x1B)
                self._STATES[self._state](self, byte)
            return
        if byte == 0x07:
            self._state = "ground"
            return
        self._sequence.append(byte)

    def _csi(self, byte):
        self._sequence.append(byte)
        if 0x40 <= byte <= 0x7E:
            self._state = "ground"
            self._csi_final(bytes(self._sequence))
        elif byte == 0x1B or len(self._sequence) > 256:
            self.unknown[bytes(self._sequence)] += 1
            self._state = "ground"
            if byte == 0x1B:
                self._ground(byte)

    _STATES = {"ground": _ground, "escape": _escape, "escape_intermediate": _escape_intermediate,
               "string": _string, "csi": _csi}

    # -- acting

    def _print(self, char):
        if self.wrap_pending:
            self.column = 0
            self._line_feed()
        self.rows[self.row][self.column] = self.pen.cell(char)
        if self.column == self.width - 1:
            self.wrap_pending = True
        else:
            self.column += 1

    def _line_feed(self):
        self.wrap_pending = False
        if self.row < self.height - 1:
            self.row += 1
            return
        self.rows = self.rows[1:] + [[self._erased()] * self.width]
        self.scrolled += 1

    def _control(self, byte):
        if byte == 0x0D:
            self.column = 0
            self.wrap_pending = False
        elif byte in (0x0A, 0x0B, 0x0C):
            self._line_feed()
        elif byte == 0x08:
            self.column = max(0, min(self.column, self.width - 1) - 1)
            self.wrap_pending = False
        elif byte == 0x09:
            self.column = min(self.width - 1, (self.column // 8 + 1) * 8)
            self.wrap_pending = False
        elif byte not in (0x07, 0x00):
            self.unknown[bytes([byte])] += 1

    def _escape_final(self, byte):
        if byte == ord("7"):
            self.saved_cursor = (self.column, self.row)
        elif byte == ord("8"):
            self._place(*self.saved_cursor)
        elif byte == ord("D"):
            self._line_feed()
        elif byte == ord("E"):
            self.column = 0
            self._line_feed()
        elif byte == ord("M"):
            if self.row > 0:
                self.row -= 1
            else:
                self.rows = [[self._erased()] * self.width] + self.rows[:-1]
            self.wrap_pending = False
        elif byte in b"=>":
            pass  # the keypad's modes: nothing on the screen
        else:
            self.unknown[bytes(self._sequence)] += 1

    def _csi_final(self, sequence):
        body = sequence[2:-1].decode("latin-1")
        final = chr(sequence[-1])
        prefix = body[0] if body and body[0] in "?<=>" else ""
        parameter_text = body[len(prefix):]
        if prefix == "" and final == "m":
            self.pen.apply_sgr(parameter_text)
            return
        if not all(char.isdigit() or char in ";:" for char in parameter_text):
            self.unknown[sequence] += 1
            return
        params = [int(p) if p.isdigit() else 0 for p in parameter_text.replace(":", ";").split(";")]
        first = params[0] if params else 0
        count = max(1, first)
        action = self._CSI_ACTIONS.get((prefix, final))
        if action is None:
            self.unknown[sequence] += 1
        else:
            action(self, params, first, count)

    def _place(self, column, row):
        self.column = max(0, min(column, self.width - 1))
        self.row = max(0, min(row, self.height - 1))
        self.wrap_pending = False

    def _erased(self):
        # As xterm and tmux erase: blanks in the current background colour.
        return Cell(" ", None, self.pen.background, False, frozenset())

    def _erase(self, row, start, end):
        for column in range(max(0, start), min(self.width, end)):
            self.rows[row][column] = self._erased()

    def _erase_in_line(self, params, first, count):
        column = min(self.column, self.width - 1)
        start, end = {0: (column, self.width), 1: (0, column + 1), 2: (0, self.width)}.get(first, (0, 0))
        self._erase(self.row, start, end)

    def _erase_in_display(self, params, first, count):
        column = min(self.column, self.width - 1)
        if first == 0:
            self._erase(self.row, column, self.width)
            rows = range(self.row + 1, self.height)
        elif first == 1:
            self._erase(self.row, 0, column + 1)
            rows = range(self.row)
        else:
            rows = range(self.height)
        for row in rows:
            self._erase(row, 0, self.width)

    def _set_private_modes(self, params, value):
        for mode in params:
            self.private_modes[mode] = value
            if mode == 25:
                self.cursor_shown = value

    def _save_private_modes(self, params):
        for mode in params:
            if mode in self.private_modes:
                self.saved_private_modes[mode] = self.private_modes[mode]

    def _restore_private_modes(self, params):
        self._set_private_modes([mode for mode in params if mode in self.saved_private_modes], True)
        for mode in params:
            if mode in self.saved_private_modes:
                self._set_private_modes([mode], self.saved_private_modes.pop(mode))
            else:
                self.private_modes.pop(mode, None)

    def _ignored(self, params, first, count):
        """A query, or a request of the keyboard protocol: the terminal's answer or keys change, not its cells."""

    _CSI_ACTIONS = {
        ("", "A"): lambda self, p, first, n: self._place(self.column, self.row - n),
        ("", "B"): lambda self, p, first, n: self._place(self.column, self.row + n),
        ("", "C"): lambda self, p, first, n: self._place(min(self.column, self.width - 1) + n, self.row),
        ("", "D"): lambda self, p, first, n: self._place(min(self.column, self.width - 1) - n, self.row),
        ("", "E"): lambda self, p, first, n: self._place(0, self.row + n),
        ("", "F"): lambda self, p, first, n: self._place(0, self.row - n),
        ("", "G"): lambda self, p, first, n: self._place(n - 1, self.row),
        ("", "`"): lambda self, p, first, n: self._place(n - 1, self.row),
        ("", "d"): lambda self, p, first, n: self._place(self.column, n - 1),
        ("", "H"): lambda self, p, first, n: self._place(max(1, p[1] if len(p) > 1 else 1) - 1, n - 1),
        ("", "f"): lambda self, p, first, n: self._place(max(1, p[1] if len(p) > 1 else 1) - 1, n - 1),
        ("", "K"): _erase_in_line,
        ("", "J"): _erase_in_display,
        ("", "X"): lambda self, p, first, n: self._erase(self.row, min(self.column, self.width - 1),
                                                         min(self.column, self.width - 1) + n),
        ("", "s"): lambda self, p, first, n: setattr(self, "saved_cursor", (self.column, self.row)),
        ("", "u"): lambda self, p, first, n: self._place(*self.saved_cursor),
        ("?", "h"): lambda self, p, first, n: self._set_private_modes(p, True),
        ("?", "l"): lambda self, p, first, n: self._set_private_modes(p, False),
        ("?", "s"): lambda self, p, first, n: self._save_private_modes(p),
        ("?", "r"): lambda self, p, first, n: self._restore_private_modes(p),
        ("", "c"): _ignored,  # primary device attributes
        (">", "c"): _ignored,  # secondary device attributes
        ("", "n"): _ignored,  # status reports
        ("?", "u"): _ignored,  # the keyboard protocol's flags asked for
        (">", "u"): _ignored,  # its flags pushed
        ("<", "u"): _ignored,  # and popped
        ("=", "u"): _ignored,  # or set
    }


def replay(data, width, height):
    """The TerminalModel that `data`, all of it, leaves on a fresh width x height terminal."""
    return TerminalModel(width, height).feed(data)


def replay_states(chunks, width, height):
    """Replays recorded (seconds, bytes) chunks through a TerminalModel, yielding (seconds, model) at the
    end of each chunk and before each escape sequence in it: the states its writes can leave the screen in,
    whichever way a busy machine cut or joined them on their way, with the time their chunk came."""
    model = TerminalModel(width, height)
    for came, data in chunks:
        start = 0
        while start < len(data):
            end = data.find(b"\x1b", start + 1)
            end = len(data) if end < 0 else end
            model.feed(data[start:end])
            start = end
            yield came, model


def describe_unknown(model):
    return ", ".join("%r x %d" % (sequence, count) for sequence, count in sorted(model.unknown.items()))


# ---------------------------------------------------------------------------
# Goldens


class ScreenGolden:
    """A screen golden: a text layer and a colour layer, one line per row."""

    def __init__(self, text_rows, colour_rows, name):
        check(len(text_rows) == len(colour_rows), "golden %s: layers differ in height" % name)
        for number, (text, colours) in enumerate(zip(text_rows, colour_rows), 1):
            check(len(text) == len(colours), "golden %s: row %d layers differ in width" % (name, number))
        self.text_rows = text_rows
        self.colour_rows = colour_rows
        self.name = name

    @classmethod
    def load(cls, text_file, colour_file):
        return cls(_read_rows(text_file), _read_rows(colour_file), "%s + %s" % (text_file, colour_file))

    def clipped(self, height, width):
        """The top-left height x width of the picture."""
        return ScreenGolden([row[:width] for row in self.text_rows[:height]],
                            [row[:width] for row in self.colour_rows[:height]],
                            "%s, top-left %dx%d" % (self.name, width, height))

    def extended(self, height, width):
        """The picture at the top-left of a larger terminal, the rest blank in default colours."""
        text = [row.ljust(width) for row in self.text_rows] + [" " * width] * (height - len(self.text_rows))
        colours = ([row.ljust(width, DEFAULT_COLOURS_MARK) for row in self.colour_rows]
                   + [DEFAULT_COLOURS_MARK * width] * (height - len(self.colour_rows)))
        return ScreenGolden(text, colours, "%s in %dx%d" % (self.name, width, height))

    def with_cell(self, row, column, char, mark):
        """The same golden with one cell changed; row and column count from 1."""
        def replaced(rows, value):
            rows = list(rows)
            rows[row - 1] = rows[row - 1][:column - 1] + value + rows[row - 1][column:]
            return rows

        return ScreenGolden(replaced(self.text_rows, char), replaced(self.colour_rows, mark),
                            "%s with %r at row %d column %d" % (self.name, char, row, column))


def _read_rows(file_name):
    with open(os.path.join(GOLDEN_DIR, file_name), encoding="utf-8") as golden:
        return golden.read().split("\n")[:-1]


def screen_golden(text_layer, colour_layer):
    """The golden made of golden/<text_layer>.text and golden/<colour_layer>.colours."""
    return ScreenGolden.load(text_layer + ".text", colour_layer + ".colours")


def read_golden_bytes(file_name):
    with open(os.path.join(GOLDEN_DIR, file_name), "rb") as golden:
        return golden.read()


MAX_CELLS_LISTED = 12


BLANK_CHARACTERS = " \u00a0"
PC_COLOUR_MARKS = "0123456789abcdef"


def colours_agree(char, got, want):
    """A blank on black shows only the black: its foreground colour cannot be seen."""
    if got == want:
        return True
    return char in BLANK_CHARACTERS and got in PC_COLOUR_MARKS and want in PC_COLOUR_MARKS


def screen_differences(screen, golden):
    """A readable diff of a screen against a golden, or '' when they agree cell for cell."""
    height = len(golden.text_rows)
    width = len(golden.text_rows[0]) if height else 0
    if (screen.height, screen.width) != (height, width):
        return "screen is %dx%d, golden %s is %dx%d" % (screen.width, screen.height, golden.name, width, height)
    text = screen.text_layer()
    colours = screen.colour_layer()
    lines = []
    listed = 0
    differing_cells = 0
    for row in range(height):
        wrong = [column for column in range(width)
                 if text[row][column] != golden.text_rows[row][column]
                 or not colours_agree(text[row][column], colours[row][column], golden.colour_rows[row][column])]
        if not wrong:
            continue
        differing_cells += len(wrong)
        marks = "".join("^" if column in wrong else " " for column in range(width))
        lines.append("row %d (%d cells differ):" % (row + 1, len(wrong)))
        lines.append("  want text    |%s|" % golden.text_rows[row])
        lines.append("  got  text    |%s|" % text[row])
        lines.append("  want colours |%s|" % golden.colour_rows[row])
        lines.append("  got  colours |%s|" % colours[row])
        lines.append("                %s" % marks)
        for column in wrong:
            if listed == MAX_CELLS_LISTED:
                break
            listed += 1
            lines.append("  row %d column %d: want %r colour %s, got %s" % (
                row + 1, column + 1, golden.text_rows[row][column], golden.colour_rows[row][column],
                describe_cell(screen.cell(row, column))))
    if not lines:
        return ""
    return "screen differs from golden %s in %d cells:\n%s" % (golden.name, differing_cells, "\n".join(lines))


def check_screen(screen, golden):
    differences = screen_differences(screen, golden)
    check(not differences, differences)


def byte_stream_differences(actual, expected, name):
    if actual == expected:
        return ""
    first = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b), min(len(actual), len(expected)))
    start = max(0, first - 16)
    return ("byte stream differs from golden %s: %d bytes, want %d; first difference at offset %d\n"
            "  want %s\n  got  %s" % (name, len(actual), len(expected), first,
                                      expected[start:first + 24].hex(" "), actual[start:first + 24].hex(" ")))


# ---------------------------------------------------------------------------
# The title's animation

# What each drawing run of the tick handler paints, runs 1 to 25: the colour
# of the credit line (rows 19-21, columns 1-75) and of both shade bars.
TICK_COLOURS = [
    (9, 5), (10, 13), (11, 5), (12, 5), (13, 13), (14, 5), (15, 5), (1, 13), (9, 5),
    (10, 5), (11, 13), (12, 5), (13, 5), (14, 13), (15, 5), (1, 5), (9, 13),
    (10, 5), (11, 5), (12, 13), (13, 5), (14, 5), (15, 13), (1, 5), (9, 5),
]


def tick_colours(screen):
    """(credit colour, bar colour) when each is painted in one colour, else None."""
    colours = screen.colour_layer()
    text = screen.text_layer()

    def seen(row, width):
        # A blank's foreground cannot be seen; only its black matters.
        return {mark for char, mark in zip(text[row][:width], colours[row][:width])
                if char not in BLANK_CHARACTERS or mark not in PC_COLOUR_MARKS}

    credit = seen(18, 75) | seen(19, 75) | seen(20, 75)
    bars = seen(0, 79) | seen(21, 79)
    if len(credit) != 1 or len(bars) != 1 or not (credit | bars) <= set("0123456789abcdef"):
        return None
    return int(credit.pop(), 16), int(bars.pop(), 16)


def shows_finished_sweep(screen):
    """The credit line as the sweep leaves it: By: in colour 10, the name in 14."""
    colours = screen.colour_layer()
    text = screen.text_layer()
    seen = {(column < 13, mark) for row in range(18, 21) for column in range(75)
            for char, mark in [(text[row][column], colours[row][column])] if char not in BLANK_CHARACTERS}
    return seen == {(True, "a"), (False, "e")}


def shows_run(screen, run_number):
    return tick_colours(screen) == TICK_COLOURS[run_number - 1]


def check_stream_after_run_1(run, timeout):
    """With standard output redirected: once run 1's rows are in the file (waited for up to `timeout` s), a key
    ends the run, and the file holds the sweep's bytes then those of 1 or 2 ticks, as the key may come after the
    second; returns (ticks, bytes written)."""
    sweep = read_golden_bytes("redirected_stdout.bin")
    tick = read_golden_bytes("tick_stdout.bin")
    output = run.path(run.stdout)
    after_run_1 = len(sweep) + len(tick)
    run.wait_for(lambda: os.path.exists(output) and os.path.getsize(output) >= after_run_1, timeout,
                 "run 1's rows in the output")
    run.send_keys("a")
    run.wait_done()
    written = run.output_bytes()
    ticks = (len(written) - len(sweep)) // len(tick)
    check(ticks in (1, 2), "want the rows of 1 or 2 ticks after the sweep, got %d bytes" % len(written))
    differences = byte_stream_differences(written, sweep + tick * ticks,
                                          "redirected_stdout.bin + %d x tick_stdout.bin" % ticks)
    check(not differences, differences)
    return ticks, len(written)


# ---------------------------------------------------------------------------
# tmux


def _tmux_environment():
    environment = dict(os.environ)
    # Run from inside tmux, the tests must still talk to their own server.
    environment.pop("TMUX", None)
    environment.pop("TMUX_PANE", None)
    return environment


class TmuxServer:
    """One tmux server on a socket of its own, killed when the script ends."""

    CONFIG = "\n".join([
        "set -g status off",  # the whole window is the pane: 80x25 means 80x25
        "set -g history-limit 2000",
        "set -g remain-on-exit off",
        "",
    ])

    def __init__(self, label):
        if shutil.which("tmux") is None:
            raise CheckFailed("tmux is not installed")
        self.directory = tempfile.mkdtemp(prefix="vesk3-e2e-%s-" % label)
        self.socket = os.path.join(self.directory, "tmux.sock")
        self.config = os.path.join(self.directory, "tmux.conf")
        with open(self.config, "w") as config:
            config.write(self.CONFIG)
        self.environment = _tmux_environment()
        self._sessions = 0
        self._killed = False
        atexit.register(self.kill)
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(number, self._killed_by_signal)

    def _killed_by_signal(self, number, _frame):
        self.kill()
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)

    def tmux(self, *arguments, check_status=True):
        result = subprocess.run(["tmux", "-u", "-S", self.socket, "-f", self.config] + list(arguments),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.environment, timeout=30)
        if check_status and result.returncode != 0:
            raise CheckFailed("tmux %s failed: %s" % (" ".join(arguments), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def new_session_name(self):
        self._sessions += 1
        return "run%d" % self._sessions

    def kill(self):
        if self._killed:
            return
        self._killed = True
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.environment)
        shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.kill()


Outcome = collections.namedtuple("Outcome", "exit_status signal")

CLOSED = object()  # as stdin: the program starts with standard input closed


class ProgramRun:
    """The program running in a pane of its own, started by a wrapper script.

    stdin: None for the pane's terminal, CLOSED, or the name of a file in
    the run's directory; stdout: None for the terminal or a file name there;
    environment: more variables for the program.
    typed_ahead: keys by tmux's names, typed into the pane before the
    program starts, so that they wait in the terminal's input for it.
    record: keep every byte the pane gets (recorded_chunks()), from before
    the program's first.
    After the program the wrapper sets the pane's title to a marker of its
    own, so that wait_done() knows when tmux has taken in all that came before.
    """

    def __init__(self, server, binary, width=80, height=25, colours="16", stdin=None, stdout=None,
                 text_after=None, environment=None, typed_ahead=(), record=False):
        self.server = server
        self.name = server.new_session_name()
        self.directory = os.path.join(server.directory, self.name)
        os.mkdir(self.directory)
        self.width = width
        self.height = height
        self.binary = os.path.abspath(binary)
        self.stdin = stdin
        self.stdout = stdout
        self.colours = colours
        self.text_after = text_after
        self.environment = dict(environment or {})
        self.typed_ahead = tuple(typed_ahead)
        self.record = record
        self.end_marker = "vesk3-e2e-%s-ended" % self.name
        self.pane_tty = None

    def held(self):
        """The wrapper waits for a go-ahead before the program: for the keys typed ahead, or the recorder."""
        return bool(self.typed_ahead) or self.record

    def path(self, file_name):
        return os.path.join(self.directory, file_name)

    def write_file(self, file_name, content):
        with open(self.path(file_name), "wb") as out:
            out.write(content)

    def _wrapper_script(self):
        def at(file_name):
            return shlex.quote(self.path(file_name))

        colorterm = COLOUR_MODES[self.colours][0]
        redirections = []
        if self.stdin is CLOSED:
            redirections.append("<&-")
        elif self.stdin is not None:
            redirections.append("<" + at(self.stdin))
        if self.stdout is not None:
            redirections.append(">" + at(self.stdout))
        lines = [
            "#!/bin/sh",
            "stty -g >%s" % at("stty.before"),
        ]
        if self.held():
            # Keys typed ahead wait in a raw terminal as the bytes the program reads: not echoed,
            # not signals, not held for a line; the mode found is put back before the program.
            raw = bool(self.typed_ahead)
            lines += ["stty raw -echo"] if raw else []
            lines += ["touch %s" % at("holding"), ": <%s" % at("go")]
            lines += ['stty "$(cat %s)"' % at("stty.before")] if raw else []
        lines += [
            "export COLORTERM=%s" % colorterm if colorterm else "unset COLORTERM",
            "unset NO_COLOR",  # the caller's own wish for no colours is not the test's
        ] + ["export %s=%s" % (name, shlex.quote(value)) for name, value in self.environment.items()] + [
            "date +%%s.%%N >%s" % at("started"),
            # The child shell writes its pid and becomes the program, so the pid is the program's.
            # The wrapper's own report of a death by signal goes to a file, not onto the screen;
            # the program keeps the terminal as its standard error.
            "{ sh -c 'echo $$ >\"$1.tmp\" && mv \"$1.tmp\" \"$1\" && shift && exec \"$@\" 2>&3 3>&-' "
            "pid %s %s %s; } 3>&2 2>%s" % (
                at("pid"), shlex.quote(self.binary), " ".join(redirections), at("shell.messages")),
            "echo $? >%s" % at("status"),
            "date +%%s.%%N >%s" % at("ended"),
            "stty -g >%s" % at("stty.after"),
        ]
        if self.text_after is not None:
            lines.append("printf '%%s' %s" % shlex.quote(self.text_after))
        lines += [
            # Invisible: it sets the pane's title.
            "printf '\\033]2;%%s\\033\\\\' %s" % shlex.quote(self.end_marker),
            "touch %s" % at("done"),
            "exec sleep %d" % PANE_LINGER_SECONDS,
            "",
        ]
        return "\n".join(lines)

    def start(self):
        wrapper = self.path("wrapper.sh")
        with open(wrapper, "w") as script:
            script.write(self._wrapper_script())
        os.chmod(wrapper, 0o755)
        if self.held():
            os.mkfifo(self.path("go"))
        self.server.tmux("new-session", "-d", "-s", self.name, "-x", str(self.width), "-y", str(self.height),
                         wrapper)
        self.pane_tty = self.server.tmux("display", "-p", "-t", self.name, "#{pane_tty}").strip()
        getattr(_this_case, "runs", []).append(self)
        if self.record:
            self.server.tmux("pipe-pane", "-o", "-t", self.name, " ".join(shlex.quote(word) for word in [
                "exec", sys.executable, "-B", RECORDER, self.directory, self.end_marker]))
            # Started late, it would read the first bursts as one.
            self.wait_for(lambda: self.exists("pane.recording"), 10.0, "the pane's recorder to start")
        if self.typed_ahead:
            self.wait_for(lambda: self.exists("holding"), 10.0, "the wrapper to hold the terminal")
            self.send_keys(*self.typed_ahead)
            # tmux writes the keys of one send-keys at once: once any are there, all are.
            self.wait_for(lambda: self.input_waiting() > 0, 10.0, "the keys typed ahead in the terminal")
        if self.held():
            self._go_ahead()
        return self

    def _go_ahead(self):
        """Lets the wrapper start the program: it waits to open the FIFO `go`, which an open for writing ends."""
        def opened():
            try:
                os.close(os.open(self.path("go"), os.O_WRONLY | os.O_NONBLOCK))
                return True
            except OSError as failure:
                if failure.errno != errno.ENXIO:  # no reader yet
                    raise
                return False

        self.wait_for(opened, 10.0, "the wrapper to wait for its go-ahead")

    def input_waiting(self):
        """How many bytes wait in the pane's terminal for a reader."""
        fd = os.open(self.pane_tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, struct.pack("i", 0)))[0]
        finally:
            os.close(fd)

    # -- waiting

    def wait_for(self, condition, timeout, what):
        return wait_until(condition, what, timeout)

    def exists(self, file_name):
        return os.path.exists(self.path(file_name))

    def is_done(self):
        return self.exists("done")

    def wait_done(self, timeout=5.0):
        """Until the wrapper is done and tmux has taken in everything the pane got, the recorder too."""
        try:
            self.wait_for(self.is_done, timeout, "the program to end")
        except CheckFailed as failure:
            raise CheckFailed("%s; the pane shows:\n%s" % (failure, "\n".join(self.screen().text_layer())))
        self.wait_for(lambda: self.pane_title() == self.end_marker, timeout, "tmux to take in the pane's last bytes")
        if self.record:
            self.wait_for(lambda: self.exists("pane.complete"), timeout, "the recorder to keep the pane's last bytes")

    def pane_title(self):
        return self.server.tmux("display", "-p", "-t", self.name, "#{pane_title}").strip()

    def pane_local_flags(self):
        """The local mode flags (termios lflag) the pane's terminal has now."""
        fd = os.open(self.pane_tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)

    def in_raw_mode(self):
        """True once the program has switched the pane's terminal to raw input."""
        return self.pane_local_flags() & (termios.ICANON | termios.ECHO | termios.ISIG) == 0

    def wait_raw_mode(self, timeout=5.0):
        """Until the program takes keys: typed earlier, a key would be echoed or raise a signal."""
        self.wait_for(lambda: self.in_raw_mode() or self.is_done(), timeout, "the terminal's raw mode")
        check(not self.is_done(), "the program ended before it took the terminal")

    def wait_for_screen(self, condition, timeout, what):
        return self.wait_for(lambda: condition(self.screen()), timeout, what)

    # -- acting

    def send_keys(self, *keys):
        """Keys by tmux's names (F1, C-Right, M-x, Escape, a); returns the time just before sending."""
        sending = time.time()
        self.server.tmux("send-keys", "-t", self.name, *keys)
        return sending

    def pid(self):
        self.wait_for(lambda: self.exists("pid"), 5.0, "the program's pid")
        with open(self.path("pid")) as pid_file:
            return int(pid_file.read())

    def send_signal(self, number):
        pid = self.pid()
        sending = time.time()
        os.kill(pid, number)
        return sending

    def alive(self):
        try:
            os.kill(self.pid(), 0)
        except ProcessLookupError:
            return False
        return not self.is_done()

    # -- reading

    def _read(self, file_name):
        with open(self.path(file_name)) as facts:
            return facts.read().strip()

    def outcome(self):
        status = int(self._read("status"))
        # The shell reports a death by signal n as 128 + n.
        if status > 128:
            return Outcome(None, status - 128)
        return Outcome(status, None)

    def stty_before(self):
        return self._read("stty.before")

    def stty_after(self):
        return self._read("stty.after")

    def started_at(self):
        return float(self._read("started"))

    def ended_at(self):
        return float(self._read("ended"))

    def duration(self):
        return self.ended_at() - self.started_at()

    def output_bytes(self):
        with open(self.path(self.stdout), "rb") as output:
            return output.read()

    def recorded_chunks(self):
        """What the pane got, as the recorder read it: a list of (monotonic seconds, bytes)."""
        with open(self.path("pane.bytes"), "rb") as stream:
            data = stream.read()
        with open(self.path("pane.chunks")) as index:
            marks = [(float(came), int(end)) for came, end in (line.split() for line in index)]
        return [(came, data[start:end]) for (came, end), (_, start) in zip(marks, [(0, 0)] + marks)]

    def screen(self):
        text = self.server.tmux("capture-pane", "-p", "-e", "-N", "-t", self.name)
        return self.read_cells(parse_capture(text, self.width, self.height))

    def read_cells(self, screen):
        """The cells of the pane, or of a replay of its bytes, as the program meant them; a run whose
        terminal stands for colours of its own reads them here."""
        return screen

    def cursor(self):
        """(column, row, shown), counted from 0 as tmux reports them."""
        x, y, flag = self.server.tmux("display", "-p", "-t", self.name,
                                      "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x), int(y), flag == "1"

    def history_size(self):
        return int(self.server.tmux("display", "-p", "-t", self.name, "#{history_size}").strip())

    # -- the usual checks at the end of a run

    def check_ended_normally(self):
        outcome = self.outcome()
        check(outcome == Outcome(0, None), "want exit status 0, got %s" % describe_outcome(outcome))

    def check_terminal_mode_restored(self):
        check(self.stty_after() == self.stty_before(),
              "terminal mode not restored:\n  before %s\n  after  %s" % (self.stty_before(), self.stty_after()))

    def check_cursor(self, column, row):
        """The cursor shown at a 1-based row and column."""
        x, y, shown = self.cursor()
        check(shown, "cursor hidden at the end (at row %d column %d)" % (y + 1, x + 1))
        check((x, y) == (column - 1, row - 1),
              "want the cursor at row %d column %d, got row %d column %d" % (row, column, y + 1, x + 1))

    def check_colour_form(self, screen):
        """The colours came in the form the colour mode asks for."""
        wanted = COLOUR_MODES[self.colours][1]
        check(screen.colour_forms <= {wanted},
              "in %s colour mode want colours as %s, got %s" % (self.colours, wanted, sorted(screen.colour_forms)))

    def check_nothing_scrolled(self):
        lines = self.history_size()
        check(lines == 0, "%d lines scrolled off the top of the pane" % lines)


def check_title_left(run, golden, cursor_row, cursor_column):
    """The end of a normal run: status 0, terminal mode back, the picture and the cursor as drawn."""
    run.check_ended_normally()
    run.check_terminal_mode_restored()
    screen = run.screen()
    check_screen(screen, golden)
    run.check_colour_form(screen)
    run.check_cursor(cursor_column, cursor_row)
    run.check_nothing_scrolled()


def describe_outcome(outcome):
    if outcome.signal is not None:
        return "death by signal %d (%s)" % (outcome.signal, signal.Signals(outcome.signal).name)
    return "exit status %d" % outcome.exit_status


# ---------------------------------------------------------------------------
# Tables of cases


Case = collections.namedtuple("Case", "name run")


def run_cases(title, cases, parallel=False):
    """Runs each case (a name and a function that returns a detail line or
    raises CheckFailed) and prints one line per case; returns the exit status."""
    print("== %s" % title, flush=True)

    def attempt(case):
        started = time.monotonic()
        _this_case.runs = []
        try:
            detail = case.run() or ""
            return True, detail, time.monotonic() - started
        except CheckFailed as failure:
            return False, str(failure) + _pictures(case.name), time.monotonic() - started
        except Exception:  # a broken harness is a failure too, with its trace
            return False, traceback.format_exc() + _pictures(case.name), time.monotonic() - started

    if parallel:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(cases)) as pool:
            results = list(pool.map(attempt, cases))
    else:
        results = [attempt(case) for case in cases]

    failures = 0
    for case, (passed, detail, seconds) in zip(cases, results):
        failures += not passed
        head = "%-4s %-40s %6.2f s" % ("ok" if passed else "FAIL", case.name, seconds)
        if passed:
            print("%s  %s" % (head, detail) if detail else head)
        else:
            print(head)
            print("     " + detail.replace("\n", "\n     "))
    print("== %s: %d of %d passed" % (title, len(cases) - failures, len(cases)), flush=True)
    return 1 if failures else 0


def _pictures(case_name):
    """The lines naming the pictures a failed case left, when they are asked for."""
    if not PICTURES_DIRECTORY:
        return ""
    try:
        if TOOLS_DIR not in sys.path:
            sys.path.append(TOOLS_DIR)
        import render_screen
        return render_screen.keep_pictures(PICTURES_DIRECTORY, case_name, _this_case.runs)
    except Exception as failure:  # a missing picture must not hide the failure itself
        return "\nno picture of the panes: %r" % failure


def binary_from_arguments():
    if len(sys.argv) != 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s <path to vesk3>" % sys.argv[0])
    return sys.argv[1]
