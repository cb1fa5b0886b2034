#!/usr/bin/env python3
"""Draws a screen of the title as a PC colour text screen shows it, to a PNG.

The screen comes from a live run of vesk3 in a tmux pane, or from a file with
what `tmux capture-pane -p -e` printed; the cells are read by the end-to-end
harness, the glyphs come from an 8x16 console font (PSF1 or PSF2 with a
Unicode table). Blink is drawn steady. Python 3 standard library only.

    render_screen.py --run build/vesk3 [--after-ticks N] [--colorterm truecolor] -o title.png
    render_screen.py --capture pane.txt [--size 80x25] [--scale 2] -o pane.png

With --runs N, the live run becomes an animated PNG of what the pane shows
after the sweep and after each of the first N drawing runs, a second apart;
several --capture files make one the same way, a frame per file.

    render_screen.py --run build/vesk3 --runs 8 -o title-animated.png
    render_screen.py --capture one.txt two.txt -o panes.png

The end-to-end tests call keep_pictures for a failed case when
VESK3_E2E_PICTURES names a folder: each pane of the case is left there as
<script>-<binary>-<case>.capture and .png.
"""

import argparse
import collections
import gzip
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "e2e"))
import harness  # noqa: E402  (found through the path above)

CONSOLE_FONT_DIRECTORY = "/usr/share/consolefonts"

# The fonts tried in order when none is named, with the Debian package that
# ships each: the first holds every glyph of code page 437, the second at
# least every glyph of the title (shades, blocks, single-line box drawing).
FONT_CANDIDATES = [
    ("default8x16.psf.gz", "console-data"),
    ("FullGreek-VGA16.psf.gz", "console-setup-linux"),
]

RGB_OF_PC = {pc: rgb for rgb, pc in harness.PC_OF_RGB.items()}

# The terminal's own colours, as the PC's start-up colours 7 on 0.
DEFAULT_FOREGROUND = 7
DEFAULT_BACKGROUND = 0

# The glyphs drawn for a character the font lacks, the first one it has.
REPLACEMENT_CHARACTERS = "\ufffd?"

MAX_TICKS = 25  # the animation ticks a run can show before it ends by itself
TICK_WAIT_SECONDS = 5.0  # far more than the second between two ticks


class FontError(Exception):
    """A console font that cannot be read, or none at all."""


Font = collections.namedtuple("Font", "width height glyphs glyph_of_character path")
# glyphs: one bitmap per glyph, rows of (width + 7) // 8 bytes, leftmost pixel in the top bit.

PSF1_MAGIC = b"\x36\x04"
PSF1_512_GLYPHS = 0x01
PSF1_HAS_TABLE = 0x02 | 0x04  # a table, with or without sequences
PSF1_SEPARATOR, PSF1_SEQUENCE_START = 0xFFFF, 0xFFFE

PSF2_MAGIC = b"\x72\xb5\x4a\x86"
PSF2_HAS_TABLE = 0x01
PSF2_SEPARATOR, PSF2_SEQUENCE_START = 0xFF, 0xFE


def _read_font_bytes(path):
    with open(path, "rb") as font_file:
        data = font_file.read()
    return gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data


def _glyph_list(data, start, count, size):
    if start + count * size > len(data):
        raise FontError("font file is cut short")
    return [data[start + i * size:start + (i + 1) * size] for i in range(count)]


def _map_characters(entries):
    """{character: glyph} from (glyph, [characters]); a character keeps its first glyph."""
    glyph_of_character = {}
    for glyph, characters in entries:
        for character in characters:
            glyph_of_character.setdefault(character, glyph)
    return glyph_of_character


def _psf1(data, path):
    mode, height = data[2], data[3]
    count = 512 if mode & PSF1_512_GLYPHS else 256
    glyphs = _glyph_list(data, 4, count, height)
    if not mode & PSF1_HAS_TABLE:
        raise FontError("%s has no Unicode table" % path)
    position = 4 + count * height
    entries = []
    for glyph in range(count):
        characters = []
        in_sequence = False  # a sequence is a combined form: no single character of its own
        while True:
            if position + 2 > len(data):
                raise FontError("%s: Unicode table cut short" % path)
            (value,) = struct.unpack_from("<H", data, position)
            position += 2
            if value == PSF1_SEPARATOR:
                break
            if value == PSF1_SEQUENCE_START:
                in_sequence = True
            elif not in_sequence:
                characters.append(chr(value))
        entries.append((glyph, characters))
    return Font(8, height, glyphs, _map_characters(entries), path)


def _psf2(data, path):
    _magic, _version, header_size, flags, count, size, height, width = struct.unpack_from("<4s7I", data)
    glyphs = _glyph_list(data, header_size, count, size)
    if not flags & PSF2_HAS_TABLE:
        raise FontError("%s has no Unicode table" % path)
    position = header_size + count * size
    entries = []
    for glyph in range(count):
        end = data.find(bytes([PSF2_SEPARATOR]), position)
        if end < 0:
            raise FontError("%s: Unicode table cut short" % path)
        singles = data[position:end].split(bytes([PSF2_SEQUENCE_START]))[0]
        entries.append((glyph, singles.decode("utf-8", errors="replace")))
        position = end + 1
    return Font(width, height, glyphs, _map_characters(entries), path)


def load_font(path):
    data = _read_font_bytes(path)
    if data[:2] == PSF1_MAGIC:
        return _psf1(data, path)
    if data[:4] == PSF2_MAGIC:
        return _psf2(data, path)
    raise FontError("%s is not a PSF font" % path)


def find_font_path():
    """The first installed font of FONT_CANDIDATES, or None."""
    for file_name, _package in FONT_CANDIDATES:
        path = os.path.join(CONSOLE_FONT_DIRECTORY, file_name)
        if os.path.exists(path):
            return path
    return None


def default_font():
    path = find_font_path()
    if path is None:
        raise FontError("no console font in %s: install %s" % (
            CONSOLE_FONT_DIRECTORY, " or ".join(package for _name, package in FONT_CANDIDATES)))
    return load_font(path)


def glyph_for(font, character):
    glyph = font.glyph_of_character.get(character)
    if glyph is None:
        glyph = next((font.glyph_of_character[c] for c in REPLACEMENT_CHARACTERS if c in font.glyph_of_character), 0)
    return font.glyphs[glyph]


# ---------------------------------------------------------------------------
# Pictures


def cell_rgb(colour, default):
    """The RGB of a cell's colour as the harness reads it: a PC colour, None
    for the terminal's own, or the text of a colour outside the palette."""
    if isinstance(colour, int):
        return RGB_OF_PC[colour]
    if isinstance(colour, str) and colour.startswith("rgb"):
        return tuple(bytes.fromhex(colour[3:]))
    return RGB_OF_PC[default]


def render(screen, font, scale=1):
    """The screen as rows of RGB bytes, scale x scale pixels per font pixel."""
    row_bytes = (font.width + 7) // 8
    pixel_rows = []
    for cells in screen.rows:
        drawn = []
        for cell in cells:
            foreground = bytes(cell_rgb(cell.foreground, DEFAULT_FOREGROUND)) * scale
            background = bytes(cell_rgb(cell.background, DEFAULT_BACKGROUND)) * scale
            glyph = glyph_for(font, cell.char)
            drawn.append([b"".join(foreground if glyph[y * row_bytes + x // 8] & (0x80 >> x % 8) else background
                                   for x in range(font.width))
                          for y in range(font.height)])
        for y in range(font.height):
            pixel_rows += [b"".join(cell_rows[y] for cell_rows in drawn)] * scale
    return pixel_rows


def _png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_RGB_8_BITS = (8, 2, 0, 0, 0)  # bit depth, colour type RGB, compression, filter method, no interlace
PNG_FILTER_NONE = b"\x00"


def _size_of(pixel_rows):
    height = len(pixel_rows)
    return (len(pixel_rows[0]) // 3 if height else 0), height


def _header_chunk(pixel_rows):
    return _png_chunk(b"IHDR", struct.pack(">II5B", *_size_of(pixel_rows), *PNG_RGB_8_BITS))


def _image_data(pixel_rows):
    return zlib.compress(b"".join(PNG_FILTER_NONE + row for row in pixel_rows), 9)


def png_bytes(pixel_rows):
    return (PNG_SIGNATURE + _header_chunk(pixel_rows) + _png_chunk(b"IDAT", _image_data(pixel_rows))
            + _png_chunk(b"IEND", b""))


# Animated PNG: viewers that know no animation show the first frame, which is
# also the still image.
APNG_LOOP_FOREVER = 0
APNG_DISPOSE_NONE, APNG_BLEND_SOURCE = 0, 0  # each frame replaces the whole picture
APNG_DELAY_UNITS_PER_SECOND = 1000


def apng_bytes(frames, delays_ms):
    """An animated PNG of whole pictures of one size, each shown for its delay."""
    width, height = _size_of(frames[0])
    chunks = [PNG_SIGNATURE, _header_chunk(frames[0]),
              _png_chunk(b"acTL", struct.pack(">II", len(frames), APNG_LOOP_FOREVER))]
    sequence = 0
    for index, (pixel_rows, delay) in enumerate(zip(frames, delays_ms)):
        if _size_of(pixel_rows) != (width, height):
            raise ValueError("frame %d is %dx%d, the first %dx%d" % ((index,) + _size_of(pixel_rows) + (width, height)))
        chunks.append(_png_chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, width, height, 0, 0, delay,
                                                      APNG_DELAY_UNITS_PER_SECOND, APNG_DISPOSE_NONE,
                                                      APNG_BLEND_SOURCE)))
        sequence += 1
        if index == 0:
            chunks.append(_png_chunk(b"IDAT", _image_data(pixel_rows)))
        else:
            chunks.append(_png_chunk(b"fdAT", struct.pack(">I", sequence) + _image_data(pixel_rows)))
            sequence += 1
    chunks.append(_png_chunk(b"IEND", b""))
    return b"".join(chunks)


def write_png(path, screen, font, scale=1):
    with open(path, "wb") as out:
        out.write(png_bytes(render(screen, font, scale)))


# A drawing run comes once a second; the picture after the sweep stays as long.
FRAME_DELAY_MS = 1000


def write_animation(path, screens, font, scale=1):
    with open(path, "wb") as out:
        out.write(apng_bytes([render(screen, font, scale) for screen in screens], [FRAME_DELAY_MS] * len(screens)))


def write_capture_picture(capture_text, width, height, path, font=None, scale=1):
    """Renders what capture-pane -p -e printed for a width x height pane."""
    write_png(path, harness.parse_capture(capture_text, width, height), font or default_font(), scale)


def keep_pictures(directory, case_name, runs):
    """Leaves what each run's pane shows now in directory, as a capture and a
    PNG named after the test script, the binary and the case; returns a line
    naming each picture, for the failure's report."""
    os.makedirs(directory, exist_ok=True)
    script = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    lines = []
    for number, run in enumerate(runs, 1):
        parts = [script, os.path.basename(run.binary), case_name] + ([str(number)] if len(runs) > 1 else [])
        stem = os.path.join(directory, re.sub(r"[^A-Za-z0-9_]+", "-", "-".join(parts)).strip("-"))
        try:
            capture = run.server.tmux("capture-pane", "-p", "-e", "-N", "-t", run.name)
            with open(stem + ".capture", "w", encoding="utf-8") as out:
                out.write(capture)
            write_capture_picture(capture, run.width, run.height, stem + ".png")
            lines.append("picture of the pane: %s.png" % stem)
        except (FontError, harness.CheckFailed, OSError) as failure:
            lines.append("no picture of the pane %s: %s" % (stem, failure))
    return "".join("\n" + line for line in lines)


# ---------------------------------------------------------------------------
# Screens


def screen_of_run(binary, after_ticks, colorterm, width, height):
    """What the pane shows once the program has ended on a key after the
    sweep (after_ticks 0) or after that many animation ticks."""
    colours = next(mode for mode, (term, _form) in harness.COLOUR_MODES.items() if term == colorterm)
    with harness.TmuxServer("render") as server:
        run = harness.ProgramRun(server, binary, width=width, height=height, colours=colours).start()
        # A key typed while the title is drawn ends the program right after the sweep.
        run.wait_raw_mode()
        # Runs 1, 9 and 25 show the same colours: follow the ticks one by one.
        for tick in range(1, after_ticks + 1):
            run.wait_for_screen(lambda screen, t=tick: harness.shows_run(screen, t), TICK_WAIT_SECONDS,
                                "animation tick %d" % tick)
        run.send_keys("a")
        run.wait_done()
        screen = run.screen()
        if after_ticks:
            harness.check(harness.shows_run(screen, after_ticks),
                          "the program drew another tick before the key came; try again")
        return screen


def _screen_when(run, condition, what):
    """The pane's screen as soon as it satisfies condition."""
    seen = []

    def shows():
        screen = run.screen()
        if condition(screen):
            seen.append(screen)
        return bool(seen)

    run.wait_for(shows, TICK_WAIT_SECONDS, what)
    return seen[-1]


def screens_of_animation(binary, runs, colorterm, width, height):
    """What the pane shows after the sweep and after each of the first
    `runs` drawing runs; a key then ends the program."""
    colours = next(mode for mode, (term, _form) in harness.COLOUR_MODES.items() if term == colorterm)
    with harness.TmuxServer("render") as server:
        run = harness.ProgramRun(server, binary, width=width, height=height, colours=colours).start()
        screens = [_screen_when(run, harness.shows_finished_sweep, "the finished sweep")]
        # Runs 1 and 9 look alike, but two runs in a row never do: each is
        # waited for right after the one before.
        for number in range(1, runs + 1):
            screens.append(_screen_when(run, lambda screen, n=number: harness.shows_run(screen, n),
                                        "drawing run %d" % number))
        run.send_keys("a")
        run.wait_done()
        run.check_ended_normally()
        return screens


def screen_of_capture(path, width, height):
    with open(path, encoding="utf-8", errors="replace", newline="") as capture:
        return harness.parse_capture(capture.read(), width, height)


def _size(text):
    width, _, height = text.partition("x")
    try:
        return int(width), int(height)
    except ValueError:
        raise argparse.ArgumentTypeError("want WIDTHxHEIGHT, e.g. 80x25, got %r" % text)


def _ticks(text):
    ticks = int(text)
    if not 0 <= ticks <= MAX_TICKS:
        raise argparse.ArgumentTypeError("want 0 to %d ticks, got %d" % (MAX_TICKS, ticks))
    return ticks


def _runs(text):
    runs = int(text)
    if not 1 <= runs <= MAX_TICKS:
        raise argparse.ArgumentTypeError("want 1 to %d drawing runs, got %d" % (MAX_TICKS, runs))
    return runs


def parse_arguments(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--run", metavar="VESK3", help="run this binary in a tmux pane and draw what it leaves")
    source.add_argument("--capture", metavar="FILE", nargs="+",
                        help="draw what `tmux capture-pane -p -e` printed; more than one: an animation")
    parser.add_argument("--after-ticks", type=_ticks, default=0, metavar="N",
                        help="with --run: press a key after N animation ticks (0: right after the sweep)")
    parser.add_argument("--runs", type=_runs, metavar="N",
                        help="with --run: an animated PNG of the sweep's result and the first N drawing runs")
    parser.add_argument("--colorterm", choices=[term for term, _form in harness.COLOUR_MODES.values() if term],
                        help="with --run: the COLORTERM the program gets (unset: 16 colours)")
    parser.add_argument("--size", type=_size, default=(80, 25), metavar="WxH", help="the pane's size (80x25)")
    parser.add_argument("--scale", type=int, choices=[1, 2, 3, 4], default=1, help="pixels per font pixel")
    parser.add_argument("--font", help="a PSF console font with a Unicode table (default: %s)" % ", ".join(
        name for name, _package in FONT_CANDIDATES))
    parser.add_argument("-o", "--output", required=True, metavar="PNG")
    return parser.parse_args(arguments)


def main(arguments):
    options = parse_arguments(arguments)
    width, height = options.size
    try:
        font = load_font(options.font) if options.font else default_font()
        if options.run and options.runs:
            screens = screens_of_animation(options.run, options.runs, options.colorterm, width, height)
        elif options.run:
            screens = [screen_of_run(options.run, options.after_ticks, options.colorterm, width, height)]
        else:
            screens = [screen_of_capture(path, width, height) for path in options.capture]
        if len(screens) == 1:
            write_png(options.output, screens[0], font, options.scale)
        else:
            write_animation(options.output, screens, font, options.scale)
    except (FontError, harness.CheckFailed, OSError) as failure:
        sys.exit("render_screen: %s" % failure)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
