#!/usr/bin/env python3
"""Panes of other sizes: a larger one shows the title at its top-left with the
rest blank in the terminal's colours; a smaller one shows the part that fits,
with nothing wrapped or scrolled."""

import sys

import harness
from harness import Case

AFTER_SWEEP = harness.screen_golden("title", "after_sweep")


def title_in_pane(server, binary, width, height, golden, cursor_row):
    def run_case():
        # Typed ahead, the key ends it once the title is drawn, before the first tick.
        run = harness.ProgramRun(server, binary, width=width, height=height, typed_ahead=["a"]).start()
        run.wait_done()
        harness.check_title_left(run, golden, cursor_row=cursor_row, cursor_column=1)
        return ""

    return run_case


def main():
    binary = harness.binary_from_arguments()
    with harness.TmuxServer("sizes") as server:
        cases = [
            Case("120x40", title_in_pane(server, binary, 120, 40, AFTER_SWEEP.extended(40, 120), cursor_row=23)),
            # The cursor's row 23 lies below the pane: it shows on the pane's nearest row.
            Case("60x15", title_in_pane(server, binary, 60, 15, AFTER_SWEEP.clipped(15, 60), cursor_row=15)),
        ]
        return harness.run_cases("pane sizes", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
