#!/usr/bin/env python3
"""The wine harness itself, on a stand-in for vesk3.exe (colour_line.exe,
which switches the console as vesk3 does, draws two lines in colour and
waits for a key): the probe notes the console unchanged around a program
that restores it, and catches one that does not; the pane shows the colours
and code page 437 glyphs the program wrote, in the 16 colours and in 24-bit
colour; each key tmux sends reaches the program as the key a Windows console
reports, after a lone modifier key where it is held; the terminal's mode is
as it was.

Usage: test_wine_harness.py WINEPREFIX PROGRAMS_FOLDER"""

import os
import sys

import wine_harness
from wine_harness import WineRun, windows_path

import harness  # tests/e2e, put on the path by wine_harness
from harness import Case, CheckFailed, check

ROWS, COLUMNS = 25, 80
# What colour_line draws: light red text, green shades and a yellow block on
# black, twice; the rest of the pane in the console's default attribute.
CONSOLE_DEFAULT = "%x" % wine_harness.CONSOLE_DEFAULT_FOREGROUND
LINE_TEXT = "colour line \u2591\u2592\u2593\u2588"
LINE_COLOURS = "c" * 12 + "222e"
COLOUR_LINES = harness.ScreenGolden(
    [LINE_TEXT.ljust(COLUMNS)] * 2 + [" " * COLUMNS] * (ROWS - 2),
    [LINE_COLOURS.ljust(COLUMNS, CONSOLE_DEFAULT)] * 2 + [CONSOLE_DEFAULT * COLUMNS] * (ROWS - 2),
    "colour_line's two lines")


def key_events(run):
    """The key presses colour_line read, as (virtual-key code, control key state)."""
    with open(run.path("events"), encoding="ascii") as events:
        presses = [dict(field.split("=") for field in line.split()[1:])
                   for line in events.read().splitlines() if line.startswith("key down=1")]
    return [(int(press["vk"], 16), int(press["state"], 16)) for press in presses]


def start_colour_line(server, setting, *options, **run_options):
    """colour_line under the probe, its events noted in the run's folder; once it has drawn its lines."""
    run = wine_harness.started_run(lambda: WineRun(
        server, setting, setting.program("colour_line.exe"),
        arguments=lambda run: [windows_path(run.path("events"))] + list(options), **run_options))
    run.wait_for_golden(COLOUR_LINES)
    return run


def key_reaches_program(server, setting, key, virtual_key, modifier, terminal_signals):
    def run_case():
        run = start_colour_line(server, setting, terminal_signals=terminal_signals)
        run.send_keys(key)
        run.wait_done()
        run.check_probe_ended()
        run.check_child_status(virtual_key)
        run.check_console_restored()
        run.check_terminal_mode_restored()
        harness.check_screen(run.screen(), COLOUR_LINES)
        presses = [code for code, _ in key_events(run)]
        want = ([modifier] if modifier else []) + [virtual_key]
        check(presses == want, "want the key presses %s, got %s" % (
            " ".join("0x%02x" % code for code in want), " ".join("0x%02x" % code for code in presses)))
        return "virtual key 0x%02x%s" % (virtual_key, ", after the lone modifier 0x%02x" % modifier if modifier else "")

    return run_case


def probe_alone(server, setting):
    """The probe runs itself with no program of its own: it sees the console as its parent does."""
    inner = os.path.join(server.directory, "inner.facts")
    run = WineRun(server, setting, setting.probe, arguments=[windows_path(inner)]).start()
    run.wait_done()
    run.check_ended_normally()
    with open(inner, encoding="ascii") as facts:
        lines = facts.read().splitlines()
    before = "before=" + " ".join("%s:%s" % field for field in run.facts()["before"].items())
    check(lines == [before, "child_exit_status=none", before.replace("before=", "after=", 1)],
          "the inner probe noted %s, want the console as %s" % (lines, before))
    return before.split("=", 1)[1]


def console_left_changed(server, setting):
    """A program that does not put the console back: the probe's notes show what it changed."""
    run = start_colour_line(server, setting, "--leave-console-changed")
    run.send_keys("a")
    run.wait_done()
    run.check_probe_ended()
    run.check_child_status(0x41)
    try:
        run.check_console_restored()
    except CheckFailed as failure:
        message = str(failure)
        for field in ("input_mode", "input_code_page", "output_code_page", "cursor_visible"):
            check(field in message, "the failure does not name %s: %s" % (field, message))
        return message
    raise CheckFailed("the console was left changed and the harness saw nothing: %s" % run.facts())


def main():
    setting, _ = wine_harness.setting_from_command_line(__doc__)
    with harness.TmuxServer("wine-harness") as server:
        cases = [
            Case("the probe alone", lambda: probe_alone(server, setting)),
            Case("a console left changed is caught", lambda: console_left_changed(server, setting)),
        ]
        cases += [Case("key: %s" % name, key_reaches_program(server, setting, key, virtual_key, modifier, signals))
                  for name, key, virtual_key, modifier, signals in wine_harness.KEYS]
        return harness.run_cases("the wine harness", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
