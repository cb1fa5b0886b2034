#!/usr/bin/env python3
"""The run that no key ends: 25 drawing runs of the tick handler, each in its
colours and in order, then the end by itself on the 26th timer event, about
25.7 s after the sweep, leaving run 25's picture."""

import sys
import time

import harness
from harness import Case, check

RUN_25 = harness.screen_golden("title", "run25")

# 26 periods of 18 clock ticks at 1,193,182 / 65,536 ticks per second.
EXPECTED_SECONDS = 26 * 18 * 65536 / 1193182
# The wrapper's clock starts before the process and the sweep; a loaded
# machine adds a little more.
EARLIEST_SECONDS = EXPECTED_SECONDS - 0.3
LATEST_SECONDS = EXPECTED_SECONDS + 2.0
SAMPLE_PAUSE_SECONDS = 0.05


def watch_until_done(run, timeout):
    """The tick pictures in the order they appeared, each with the time it was first seen.

    A picture counts only once two samples in a row show it: a drawing run
    lasts a second, and a sample caught while the terminal was still taking
    one is a moment, not a settled screen."""
    seen = []
    swept = False
    previous = None
    deadline = time.monotonic() + timeout
    while not run.is_done():
        check(time.monotonic() < deadline, "still running after %.0f s" % timeout)
        sampled_at = time.time()
        screen = run.screen()
        # Halfway through the sweep the credit line is all one colour too:
        # only pictures after the finished sweep are the ticks'.
        swept = swept or harness.shows_finished_sweep(screen)
        colours = harness.tick_colours(screen) if swept else None
        if colours is not None and previous is not None and colours == previous[0]:
            if not seen or seen[-1][0] != colours:
                seen.append(previous)
        previous = (colours, sampled_at) if colours is not None else None
        time.sleep(SAMPLE_PAUSE_SECONDS)
    return seen


def check_ended_by_itself(run, timeout, duration, earliest, latest):
    """Watches the run to its end: every drawing run's colours in order, run 25's picture left, and
    `duration()` seconds from `earliest` to `latest`; returns (the pictures seen, the seconds)."""
    seen = watch_until_done(run, timeout)
    pictures = [colours for colours, _ in seen]
    check(pictures == harness.TICK_COLOURS,
          "want the runs' (credit, bar) colours %s,\n got %s" % (harness.TICK_COLOURS, pictures))
    harness.check_title_left(run, RUN_25, cursor_row=2, cursor_column=1)
    seconds = duration()
    check(earliest <= seconds <= latest, "ended after %.3f s, want %.1f to %.1f s" % (seconds, earliest, latest))
    return seen, seconds


def no_key(server, binary, colours):
    run = harness.ProgramRun(server, binary, colours=colours).start()
    seen, seconds = check_ended_by_itself(run, LATEST_SECONDS + 10, run.duration, EARLIEST_SECONDS, LATEST_SECONDS)
    intervals = [later - earlier for (_, earlier), (_, later) in zip(seen, seen[1:])]
    return "ended after %.3f s (expected %.3f s after the sweep); runs %.3f s apart on average (%.3f to %.3f)" % (
        seconds, EXPECTED_SECONDS, sum(intervals) / len(intervals), min(intervals), max(intervals))


def main():
    binary = harness.binary_from_arguments()
    with harness.TmuxServer("no-key") as server:
        cases = [Case("%s: no key" % colours, lambda c=colours: no_key(server, binary, c))
                 for colours in harness.COLOUR_MODES]
        return harness.run_cases("the run without a key", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
