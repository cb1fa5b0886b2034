#!/usr/bin/env python3
"""The run that no key ends: 25 drawing runs of the tick handler, each in its
colours and in order, then the end by itself on the 26th timer event, about
25.7 s after the sweep, leaving run 25's picture.

The pictures are rebuilt from the bytes the pane got, recorded as they came
and replayed through harness.TerminalModel: each is a screen the stream
settles in, whenever a loaded machine let anyone look."""

import os
import sys
import time

import harness
from harness import Case, check

RUN_25 = harness.screen_golden("title", "run25")

# 26 periods of 18 clock ticks at 1,193,182 / 65,536 ticks per second.
EXPECTED_SECONDS = 26 * 18 * 65536 / 1193182
# Timed from the wrapper's clock, which starts before the program: no
# program that counts its own 26 events can end before it. A loaded machine
# only adds (the start, the last wake-up), so the late side is wide: it tells
# the end by itself from one that never comes or waits for something else.
LATE_SECONDS = float(os.environ.get("VESK3_E2E_LATE_SECONDS", "5"))
EARLIEST_SECONDS = EXPECTED_SECONDS - 0.3
LATEST_SECONDS = EXPECTED_SECONDS + LATE_SECONDS
SAMPLE_PAUSE_SECONDS = 0.05


def replayed_pictures(run, timeout):
    """The tick pictures in the order the replayed bytes drew them, each with the time its bytes came.

    Each drawing run is one write that takes the screen from one run's whole
    picture to the next, through mixtures of the two that tick_colours
    rejects; so the pictures are the states in which the replay holds a whole
    one, found at every sequence, however the bytes were cut or joined."""
    run.wait_done(timeout)
    seen = []
    swept_at = None
    model = None
    for came, model in harness.replay_states(run.recorded_chunks(), run.width, run.height):
        screen = run.read_cells(model.screen())
        # Until the sweep's end the credit line can be all one colour too: only the pictures after it are the ticks'.
        if swept_at is None:
            swept_at = came if harness.shows_finished_sweep(screen) else None
            continue
        colours = harness.tick_colours(screen)
        if colours is not None and (not seen or seen[-1][0] != colours):
            seen.append((colours, came))
    check(model is not None, "the pane's recorder kept nothing")
    check(not model.unknown, "the replay met sequences it does not know: %s" % harness.describe_unknown(model))
    # The replayed end agrees with what tmux shows, or the pictures before it are not to be trusted.
    differences = harness.screen_differences(run.read_cells(model.screen()), RUN_25)
    check(not differences, "replayed to the end, %s" % differences)
    check(swept_at is not None, "the replay never showed the finished sweep")
    return seen


def watch_until_done(run, timeout):
    """The tick pictures in the order they appeared, each with the time it was first seen, for a run whose
    bytes are not recorded (a console that redraws its cells in its own way): a picture counts only once two
    samples in a row show the whole pane the same, settled, not caught while the terminal was taking a run."""
    seen = []
    swept = False
    previous = None
    deadline = time.monotonic() + timeout
    while not run.is_done():
        check(time.monotonic() < deadline, "still running after %.0f s" % timeout)
        sampled_at = time.time()
        screen = run.screen()
        # Only pictures after the finished sweep are the ticks'.
        swept = swept or harness.shows_finished_sweep(screen)
        layers = (screen.text_layer(), screen.colour_layer())
        colours = harness.tick_colours(screen) if swept else None
        if colours is not None and previous is not None and layers == previous[0]:
            if not seen or seen[-1][0] != colours:
                seen.append((colours, previous[1]))
        previous = (layers, sampled_at)
        time.sleep(SAMPLE_PAUSE_SECONDS)
    run.wait_done(timeout)
    return seen


def check_ended_by_itself(run, timeout, duration, earliest, latest):
    """Follows the run to its end: every drawing run's colours in order, run 25's picture left, and
    `duration()` seconds from `earliest` to `latest`; returns (the pictures seen, the seconds).
    A recorded run's pictures are replayed from its bytes; any other's are sampled from the pane."""
    seen = replayed_pictures(run, timeout) if run.record else watch_until_done(run, timeout)
    pictures = [colours for colours, _ in seen]
    check(pictures == harness.TICK_COLOURS,
          "want the runs' (credit, bar) colours %s,\n got %s" % (harness.TICK_COLOURS, pictures))
    harness.check_title_left(run, RUN_25, cursor_row=2, cursor_column=1)
    seconds = duration()
    check(earliest <= seconds <= latest, "ended after %.3f s, want %.1f to %.1f s" % (seconds, earliest, latest))
    return seen, seconds


def no_key(server, binary, colours):
    run = harness.ProgramRun(server, binary, colours=colours, record=True).start()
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
