#!/usr/bin/env python3
"""vesk3.exe under wine, with no key: the 25 drawing runs, each in its
colours and in order, then the end by itself on the 26th timer event, about
25.7 s after the sweep, leaving run 25's picture, exit status 0, the console
and the terminal as they were found; beside it the same run with the cursor
hidden before the start, which is hidden at the end.

Usage: test_wine_no_key.py WINEPREFIX PROGRAMS_FOLDER vesk3.exe"""

import sys

import wine_harness
from wine_harness import WineRun

import harness  # tests/e2e, put on the path by wine_harness
from harness import Case
import test_no_key  # the POSIX run's checks and its times, from tests/e2e

# Timed by the probe, from just before the program is made to just after it
# ended; making a process under wine costs more than a fork and exec.
EARLIEST_SECONDS = test_no_key.EXPECTED_SECONDS - 0.3
LATEST_SECONDS = test_no_key.EXPECTED_SECONDS + 3.0


def no_key(server, setting, program, cursor_hidden):
    def run_case():
        run = WineRun(server, setting, program, cursor_hidden=cursor_hidden, record=True).start()
        _, seconds = test_no_key.check_ended_by_itself(run, LATEST_SECONDS + wine_harness.WINE_START_SECONDS,
                                                       run.child_duration, EARLIEST_SECONDS, LATEST_SECONDS)
        return "ended after %.3f s (expected %.3f s after the sweep)" % (seconds, test_no_key.EXPECTED_SECONDS)

    return run_case


def main():
    setting, (program,) = wine_harness.setting_from_command_line(__doc__)
    with harness.TmuxServer("wine-no-key") as server:
        cases = [Case("no key", no_key(server, setting, program, False)),
                 Case("no key, the cursor hidden before the start", no_key(server, setting, program, True))]
        return harness.run_cases("vesk3.exe under wine, no key", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
