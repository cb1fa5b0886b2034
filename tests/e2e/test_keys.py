#!/usr/bin/env python3
"""Keys that end the title, sent as tmux sends them: each, typed ahead, ends
it after the sweep with status 0 and the terminal's mode as it was. Ctrl-Up
is not a key the poll reports: the title runs on until the next key."""

import sys
import time

import harness
from harness import Case, check

AFTER_SWEEP = harness.screen_golden("title", "after_sweep")

# (what is pressed, the tmux key name that sends it)
ENDING_KEYS = [
    ("letter", "a"),
    ("Enter", "Enter"),
    ("Escape", "Escape"),  # ends once the decoder has waited 50 ms for more
    ("Ctrl-C", "C-c"),
    ("Ctrl-backslash", "C-\\"),  # in raw mode a key, not SIGQUIT
    ("Ctrl-Z", "C-z"),  # a key, not a stop
    ("F1", "F1"),
    ("F12", "F12"),
    ("Up", "Up"),
    ("Home", "Home"),
    ("End", "End"),
    ("Del", "DC"),
    ("Shift-F1", "S-F1"),
    ("Ctrl-Right", "C-Right"),
    ("Alt-X", "M-x"),
]

# A key that ended the title would have ended it within milliseconds.
STILL_RUNNING_SECONDS = 1.5
# The first tick comes about a second after the sweep; this is only how long a loaded machine may take to show it.
TICK_SHOWN_WITHIN = 10.0


def ending_key(server, binary, key):
    """Typed ahead, the key waits in the terminal when the program starts: it ends the title once drawn,
    before the first tick."""
    def run_case():
        run = harness.ProgramRun(server, binary, typed_ahead=[key]).start()
        run.wait_done()
        harness.check_title_left(run, AFTER_SWEEP, cursor_row=23, cursor_column=1)
        return "ended %.0f ms after the start" % (run.duration() * 1000)

    return run_case


def unreported_key(server, binary, key):
    def run_case():
        run = harness.ProgramRun(server, binary).start()
        run.wait_raw_mode()
        run.send_keys(key)
        time.sleep(STILL_RUNNING_SECONDS)
        check(run.alive(), "%s ended the program" % key)
        # A tick drawn before the letter leaves the cursor after the top bar, however late it comes.
        run.wait_for_screen(lambda screen: harness.tick_colours(screen) is not None, TICK_SHOWN_WITHIN,
                            "a tick's picture")
        sent = run.send_keys("a")
        run.wait_done()
        run.check_ended_normally()
        run.check_terminal_mode_restored()
        run.check_cursor(1, 2)
        return "running %.1f s later; a letter then ended it in %.0f ms" % (
            STILL_RUNNING_SECONDS, (run.ended_at() - sent) * 1000)

    return run_case


def main():
    binary = harness.binary_from_arguments()
    with harness.TmuxServer("keys") as server:
        cases = [Case(name, ending_key(server, binary, key)) for name, key in ENDING_KEYS]
        cases.append(Case("Ctrl-Up, then a letter", unreported_key(server, binary, "C-Up")))
        return harness.run_cases("keys", cases)


if __name__ == "__main__":
    sys.exit(main())
