#!/usr/bin/env python3
"""Signals during the ticks end the program by that signal, with the terminal
put back: its mode as before, the cursor shown, and the default colours for
whatever is written next."""

import signal
import sys

import harness
from harness import Case, check

# Run 1 paints the picture that run 25 leaves: credit line 9, bars 5.
RUN_1 = harness.screen_golden("title", "run25")
TEXT_AFTER = "Z"


def ended_by(server, binary, number):
    def run_case():
        run = harness.ProgramRun(server, binary, text_after=TEXT_AFTER).start()
        run.wait_for_screen(lambda screen: harness.shows_run(screen, 1), 5.0, "run 1's colours")
        sent = run.send_signal(number)
        run.wait_done()
        outcome = run.outcome()
        check(outcome.signal == number, "want death by signal %d, got %s" % (number, harness.describe_outcome(outcome)))
        run.check_terminal_mode_restored()
        # After run 1 the print position is row 2, column 1: the wrapper's text lands there.
        harness.check_screen(run.screen(), RUN_1.with_cell(2, 1, TEXT_AFTER, harness.DEFAULT_COLOURS_MARK))
        run.check_cursor(2, 2)
        run.check_nothing_scrolled()
        return "signal to exit %.0f ms" % ((run.ended_at() - sent) * 1000)

    return run_case


def main():
    binary = harness.binary_from_arguments()
    with harness.TmuxServer("signals") as server:
        cases = [Case(signal.Signals(number).name, ended_by(server, binary, number))
                 for number in (signal.SIGTERM, signal.SIGHUP)]
        return harness.run_cases("signals during the ticks", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
