#!/usr/bin/env python3
"""vesk3.exe under wine in an 80x25 tmux pane, against the same goldens as the
POSIX program: the title exact after the sweep and after a drawing run, in
panes smaller and larger than the screen, in
the console's 16 colours (its cells take the PC's, whatever COLORTERM says),
and with NO_COLOR in the console's own attribute; standard output to a file,
byte for byte the POSIX stream; every key of the key table that tmux can send
through wine ends it, and combinations the PC does not report, each after a
lone modifier key, do not. A cursor the probe hid before the start is hidden
after a key and after Ctrl-C. Each run ends with status 0, the console's
modes, code pages and cursor as the probe found them and the terminal's mode
as before.

Keys left out, as wine delivers them: Home and End (tmux's CSI 1~ and 4~ reach
the program as a key press with no key code), Shift-Tab (wine reports
Shift-S).

Usage: test_wine_title.py WINEPREFIX PROGRAMS_FOLDER vesk3.exe"""

import sys

import wine_harness
from wine_harness import WineRun

import harness  # tests/e2e, put on the path by wine_harness
from harness import Case, check

AFTER_SWEEP = harness.screen_golden("title", "after_sweep")
RUN_2 = harness.screen_golden("title", "run2")
CLEARED = harness.screen_golden("blank", "cleared")

# (what is pressed, the tmux key name, terminal signal keys on): every key that reaches the
# program as a key press, and Ctrl-C, which wine's console turns into a control event whatever
# the input mode: the program takes that event as the key.
ENDING_KEYS = [(name, key, signals) for name, key, _, _, signals in wine_harness.KEYS] + [
    ("Ctrl-C, as wine's control event", "C-c", True),
]

# Combinations a PC keyboard does not report, each after a lone modifier key:
# neither the modifier nor the combination ends the title.
UNREPORTED_KEYS = [
    ("Ctrl-Up", "C-Up"),
    ("Alt-Enter", "M-Enter"),
]


def in_console_default(golden):
    """The golden with the cells in the terminal's own colours in the console's default attribute, as wine
    draws a console's cells."""
    mark = "%x" % wine_harness.CONSOLE_DEFAULT_FOREGROUND
    return harness.ScreenGolden(golden.text_rows,
                                [row.replace(harness.DEFAULT_COLOURS_MARK, mark) for row in golden.colour_rows],
                                golden.name)


def started(server, setting, program, **options):
    """vesk3.exe under the probe, once the probe has started it: keys sent
    from then on wait in the console's input for the key poll."""
    return wine_harness.started_run(lambda: WineRun(server, setting, program, **options))


def ending_key(server, setting, program, key, terminal_signals, cursor_hidden=False):
    """Sent as the program starts; it ends the title after the sweep, before the first tick."""
    def run_case():
        run = started(server, setting, program, terminal_signals=terminal_signals, cursor_hidden=cursor_hidden)
        run.send_keys(key)
        run.wait_done()
        harness.check_title_left(run, AFTER_SWEEP, cursor_row=23, cursor_column=1)
        return "ran %.3f s" % run.child_duration()

    return run_case


def in_pane(server, setting, program, width, height, golden, cursor_row):
    """A pane of another size: the title at its top left, cut off where a smaller one ends, and the cursor
    on the nearest cell that shows, so that the console never scrolls to show it."""
    def run_case():
        run = started(server, setting, program, width=width, height=height)
        run.send_keys("a")
        run.wait_done()
        harness.check_title_left(run, golden, cursor_row=cursor_row, cursor_column=1)
        return "ran %.3f s" % run.child_duration()

    return run_case


def after_run_2(server, setting, program):
    def run_case():
        run = started(server, setting, program)
        run.wait_for_screen(lambda screen: harness.shows_run(screen, 2), what="run 2's colours")
        run.send_keys("a")
        run.wait_done()
        harness.check_title_left(run, RUN_2, cursor_row=2, cursor_column=1)
        return "ran %.3f s" % run.child_duration()

    return run_case


def without_colours(server, setting, program):
    """NO_COLOR: the same picture, every cell in the attribute the console had, its default."""
    mark = "%x" % wine_harness.CONSOLE_DEFAULT_FOREGROUND
    golden = harness.ScreenGolden(AFTER_SWEEP.text_rows, [mark * len(row) for row in AFTER_SWEEP.text_rows],
                                  "title.text in the console's default attribute")
    run = started(server, setting, program, environment={"NO_COLOR": "1"})
    run.send_keys("a")
    run.wait_done()
    harness.check_title_left(run, golden, cursor_row=23, cursor_column=1)
    return ""


def output_redirected(server, setting, program):
    """Printed text goes to the file as the POSIX program writes it; clearing still acts on the console."""
    def run_case():
        run = started(server, setting, program, stdout="out")
        ticks, size = harness.check_stream_after_run_1(run, wine_harness.WINE_START_SECONDS)
        harness.check_title_left(run, CLEARED, cursor_row=1, cursor_column=1)
        return "sweep + %d tick(s), %d bytes" % (ticks, size)

    return run_case


def unreported_key(server, setting, program, key):
    """Sent as the program starts, read once the sweep is done: run 2 still comes, and a letter then ends it."""
    def run_case():
        run = started(server, setting, program)
        run.send_keys(key)
        run.wait_for_screen(lambda screen: harness.shows_run(screen, 2) or run.is_done(), what="run 2's colours")
        check(not run.is_done(), "%s ended the program" % key)
        run.send_keys("a")
        run.wait_done()
        harness.check_title_left(run, RUN_2, cursor_row=2, cursor_column=1)
        return "still running at run 2; a letter then ended it"

    return run_case


def main():
    setting, (program,) = wine_harness.setting_from_command_line(__doc__)
    with harness.TmuxServer("wine-title") as server:
        cases = [
            Case("after the sweep", ending_key(server, setting, program, "a", True)),
            Case("after run 2", after_run_2(server, setting, program)),
            Case("standard output to a file", output_redirected(server, setting, program)),
            Case("NO_COLOR: after the sweep, no colours", lambda: without_colours(server, setting, program)),
        ]
        cases += [
            # The cursor's row 23 lies below the pane: it shows on the pane's nearest row.
            Case("a 60x15 pane",
                 in_pane(server, setting, program, 60, 15, AFTER_SWEEP.clipped(15, 60), cursor_row=15)),
            Case("a 120x40 pane",
                 in_pane(server, setting, program, 120, 40, in_console_default(AFTER_SWEEP.extended(40, 120)),
                         cursor_row=23)),
        ]
        cases += [Case("key: %s" % name, ending_key(server, setting, program, key, signals))
                  for name, key, signals in ENDING_KEYS]
        cases += [Case("key: %s, then a letter" % name, unreported_key(server, setting, program, key))
                  for name, key in UNREPORTED_KEYS]
        cases += [Case("the cursor hidden before the start, key: %s" % name,
                       ending_key(server, setting, program, key, True, cursor_hidden=True))
                  for name, key in [("letter", "a"), ("Ctrl-C, as wine's control event", "C-c")]]
        return harness.run_cases("vesk3.exe under wine", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
