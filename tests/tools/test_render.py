#!/usr/bin/env python3
"""tools/render_screen.py draws a capture as a PC text screen: 8x16 pixels a
cell, the PC colours exact, the glyphs of the console font. Run with the path
of vesk3 to draw a live run too. Exits 77 (skipped) with no console font."""

import functools
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, os.pardir, os.pardir, "tools", "render_screen.py")
sys.path.insert(0, os.path.dirname(TOOL))
import render_screen  # noqa: E402  (found through the path above; it brings the e2e harness with it)
import harness  # noqa: E402
from harness import Case, check  # noqa: E402

SKIPPED = 77

# Row 1: F in light cyan, ░ in magenta, █ in yellow, all on black (16-colour
# form), then a blank and an x in the terminal's own colours; row 2: █ in
# light green in the 24-bit form. The rest of the 80x25 screen is blank.
FIXTURE = os.path.join(HERE, "few_cells.capture")

BLACK, MAGENTA, LIGHT_GREY = b"\x00\x00\x00", b"\xaa\x00\xaa", b"\xaa\xaa\xaa"
LIGHT_GREEN, LIGHT_CYAN, YELLOW = b"\x55\xff\x55", b"\x55\xff\xff", b"\xff\xff\x55"
LIGHT_BLUE = b"\x55\x55\xff"

CELL_WIDTH, CELL_HEIGHT = 8, 16


def decode_png(data):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG whose rows all use filter 0."""
    check(data.startswith(render_screen.PNG_SIGNATURE), "not a PNG")
    position, image = len(render_screen.PNG_SIGNATURE), b""
    while position < len(data):
        length, kind = struct.unpack_from(">I4s", data, position)
        payload = data[position + 8:position + 8 + length]
        (crc,) = struct.unpack_from(">I", data, position + 8 + length)
        check(crc == zlib.crc32(kind + payload), "bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack_from(">IIBB", payload)
            check((depth, colour_type) == (8, 2), "want 8-bit RGB, got depth %d type %d" % (depth, colour_type))
        elif kind == b"IDAT":
            image += payload
        position += 12 + length
    raw = zlib.decompress(image)
    stride = 1 + width * 3
    check(len(raw) == stride * height, "image data of %d bytes for %dx%d" % (len(raw), width, height))
    check(all(raw[y * stride] == 0 for y in range(height)), "a row uses a filter other than 0")
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def chunks_of(data):
    """(kind, payload) of each chunk of a PNG, the CRCs checked."""
    check(data.startswith(render_screen.PNG_SIGNATURE), "not a PNG")
    position, chunks = len(render_screen.PNG_SIGNATURE), []
    while position < len(data):
        length, kind = struct.unpack_from(">I4s", data, position)
        payload = data[position + 8:position + 8 + length]
        (crc,) = struct.unpack_from(">I", data, position + 8 + length)
        check(crc == zlib.crc32(kind + payload), "bad CRC in chunk %r" % kind)
        chunks.append((kind, payload))
        position += 12 + length
    return chunks


def decode_apng(data):
    """(delays in ms, frames as decoded PNGs) of an animated PNG of whole
    frames; checks the chunk order and the one sequence they share."""
    chunks = chunks_of(data)
    kinds = [kind for kind, _payload in chunks]
    check(kinds[:2] == [b"IHDR", b"acTL"] and kinds[-1] == b"IEND", "chunks in the order %s" % kinds)
    frame_count, plays = struct.unpack(">II", chunks[1][1])
    header, delays, frames, sequence = chunks[0][1], [], [], 0
    for kind, payload in chunks[2:-1]:
        if kind == b"fcTL":
            number, width, height, x, y, numerator, denominator, dispose, blend = struct.unpack(">IIIIIHHBB", payload)
            check(number == sequence, "fcTL number %d, want %d" % (number, sequence))
            check((x, y, dispose, blend) == (0, 0, 0, 0), "a frame that is not the whole picture")
            check((width, height) == struct.unpack_from(">II", header), "a frame of another size")
            delays.append(1000 * numerator // denominator)
            sequence += 1
        elif kind in (b"IDAT", b"fdAT"):
            check((kind == b"IDAT") == (not frames), "%r for frame %d" % (kind, len(frames) + 1))
            if kind == b"fdAT":
                check(struct.unpack_from(">I", payload)[0] == sequence, "fdAT out of sequence")
                payload = payload[4:]
                sequence += 1
            frames.append(decode_png(render_screen.PNG_SIGNATURE + render_screen._png_chunk(b"IHDR", header)
                                     + render_screen._png_chunk(b"IDAT", payload)
                                     + render_screen._png_chunk(b"IEND", b"")))
    check(len(frames) == len(delays) == frame_count, "acTL says %d frames, got %d with %d fcTL" % (
        frame_count, len(frames), len(delays)))
    check(plays == 0, "plays %d times, want forever" % plays)
    return delays, frames


def run_tool(arguments, directory):
    picture = os.path.join(directory, "screen.png")
    result = subprocess.run([sys.executable, "-B", TOOL, *arguments, "-o", picture],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, "render_screen %s failed: %s" % (" ".join(arguments), result.stderr))
    with open(picture, "rb") as png:
        return png.read()


@functools.lru_cache(maxsize=None)
def rendered(*arguments):
    """The decoded picture the tool writes with these arguments."""
    with tempfile.TemporaryDirectory(prefix="vesk3-render-") as directory:
        return decode_png(run_tool(arguments, directory))


@functools.lru_cache(maxsize=None)
def animated(*arguments):
    """The decoded animation the tool writes with these arguments."""
    with tempfile.TemporaryDirectory(prefix="vesk3-render-") as directory:
        return decode_apng(run_tool(arguments, directory))


def cell_pixels(picture, row, column):
    """The 128 pixels of a cell, row by row, as 3-byte RGB values; row and column count from 0."""
    _width, _height, rows = picture
    return [rows[row * CELL_HEIGHT + y][(column * CELL_WIDTH + x) * 3:(column * CELL_WIDTH + x) * 3 + 3]
            for y in range(CELL_HEIGHT) for x in range(CELL_WIDTH)]


def check_cell_colours(picture, row, column, allowed):
    seen = set(cell_pixels(picture, row, column))
    check(seen <= set(allowed), "cell at row %d column %d shows %s, want only %s" % (
        row + 1, column + 1, sorted(c.hex() for c in seen), sorted(c.hex() for c in allowed)))


def size():
    width, height, _rows = rendered("--capture", FIXTURE)
    check((width, height) == (640, 400), "want 640x400, got %dx%d" % (width, height))
    width, height, _rows = rendered("--capture", FIXTURE, "--scale", "2")
    check((width, height) == (1280, 800), "with --scale 2 want 1280x800, got %dx%d" % (width, height))


def blank_is_black():
    picture = rendered("--capture", FIXTURE)
    for row, column in [(0, 3), (12, 40), (24, 79)]:
        check_cell_colours(picture, row, column, {BLACK})


def full_blocks_fill_their_cells():
    picture = rendered("--capture", FIXTURE)
    for row, column, colour in [(0, 2, YELLOW), (1, 0, LIGHT_GREEN)]:
        check_cell_colours(picture, row, column, {colour})


def glyph_in_light_cyan():
    """Light cyan exactly where the font's F has its bits set; an F, so that a mirrored glyph shows."""
    font = render_screen.default_font()
    glyph = render_screen.glyph_for(font, "F")
    want = [LIGHT_CYAN if glyph[y] & (0x80 >> x) else BLACK for y in range(CELL_HEIGHT) for x in range(CELL_WIDTH)]
    got = cell_pixels(rendered("--capture", FIXTURE), 0, 0)
    check(got == want, "F cell differs from the font's F in %d pixels" % sum(g != w for g, w in zip(got, want)))
    check(LIGHT_CYAN in got, "F shows no light cyan")


def light_shade_is_one_pixel_in_four():
    """What tells ░ apart from ▒, a blank or a replacement glyph."""
    pixels = cell_pixels(rendered("--capture", FIXTURE), 0, 1)
    check(set(pixels) <= {MAGENTA, BLACK}, "░ shows colours other than magenta and black")
    lit = pixels.count(MAGENTA)
    check(lit == len(pixels) // 4, "░ lights %d of %d pixels, want a quarter" % (lit, len(pixels)))


def default_colours_as_light_grey_on_black():
    picture = rendered("--capture", FIXTURE)
    check_cell_colours(picture, 0, 4, {LIGHT_GREY, BLACK})
    check(LIGHT_GREY in cell_pixels(picture, 0, 4), "x in the terminal's colours shows no light grey")


def captures_make_an_animation():
    """A frame per capture, in their order, each the capture's still picture, a second apiece."""
    with tempfile.TemporaryDirectory(prefix="vesk3-render-") as directory:
        other = os.path.join(directory, "other.capture")
        with open(other, "w", encoding="utf-8") as capture:
            capture.write("\x1b[93;40m\u2588\x1b[0m\n" + "\n" * 24)  # one yellow block at the top left
        delays, frames = decode_apng(run_tool(["--capture", FIXTURE, other, FIXTURE], directory))
        still_other = decode_png(run_tool(["--capture", other], directory))
    check(delays == [1000, 1000, 1000], "delays %s" % delays)
    check(frames == [rendered("--capture", FIXTURE), still_other, rendered("--capture", FIXTURE)],
          "the frames are not the captures' still pictures in order")
    check_cell_colours(frames[1], 0, 0, {YELLOW})


def live_run(binary):
    """The title after the sweep: the top bar's ░ in magenta, the banner's first ▒ in light cyan."""
    def run_case():
        picture = rendered("--run", binary)
        check(picture[:2] == (640, 400), "want 640x400, got %dx%d" % picture[:2])
        check_cell_colours(picture, 0, 0, {MAGENTA, BLACK})
        check_cell_colours(picture, 1, 7, {LIGHT_CYAN, BLACK})
        return ""

    return run_case


def live_animation(binary):
    """The name in the credit line: yellow after the sweep, light blue in run 1, light green in run 2."""
    def run_case():
        _delays, frames = animated("--run", binary, "--runs", "2")
        check(len(frames) == 3, "want 3 frames, got %d" % len(frames))
        credit_row, credit_column = 18, 17  # a stroke of the A of ANGIE
        for number, (frame, colour) in enumerate(zip(frames, [YELLOW, LIGHT_BLUE, LIGHT_GREEN])):
            check_cell_colours(frame, credit_row, credit_column, {colour, BLACK})
            check(colour in cell_pixels(frame, credit_row, credit_column), "frame %d: no %s" % (number, colour.hex()))
        return "%d frames" % len(frames)

    return run_case


def main():
    if render_screen.find_font_path() is None:
        print("skipped: no console font; install %s" % " or ".join(
            package for _name, package in render_screen.FONT_CANDIDATES))
        return SKIPPED
    cases = [
        Case("80x25 cells draw 640x400, --scale 2 doubles it", size),
        Case("blanks are black", blank_is_black),
        Case("a full block fills its cell, 16-colour and 24-bit", full_blocks_fill_their_cells),
        Case("a glyph in light cyan matches the font", glyph_in_light_cyan),
        Case("the light shade lights one pixel in four", light_shade_is_one_pixel_in_four),
        Case("the terminal's colours as light grey on black", default_colours_as_light_grey_on_black),
        Case("several captures make an animated PNG", captures_make_an_animation),
    ]
    if len(sys.argv) == 2:
        cases.append(Case("a live run after the sweep", live_run(sys.argv[1])))
        cases.append(Case("a live run animated: the sweep, runs 1 and 2", live_animation(sys.argv[1])))
    return harness.run_cases("render_screen", cases)


if __name__ == "__main__":
    sys.exit(main())
