#!/usr/bin/env python3
"""The title at 80x25, in 16 colours and in 24-bit colour: after the sweep,
after a few ticks, and with standard output redirected while the terminal
shows the display."""

import sys

import harness
from harness import Case

AFTER_SWEEP = harness.screen_golden("title", "after_sweep")
RUN_2 = harness.screen_golden("title", "run2")
CLEARED = harness.screen_golden("blank", "cleared")


def after_sweep(server, binary, colours):
    """A key typed ahead ends the program once the title is drawn, before the first tick."""
    run = harness.ProgramRun(server, binary, colours=colours, typed_ahead=["a"]).start()
    run.wait_done()
    harness.check_title_left(run, AFTER_SWEEP, cursor_row=23, cursor_column=1)
    return "ended %.0f ms after the start" % (run.duration() * 1000)


def after_run_2(server, binary, colours):
    run = harness.ProgramRun(server, binary, colours=colours).start()
    run.wait_for_screen(lambda screen: harness.shows_run(screen, 2), 5.0, "run 2's colours")
    sent = run.send_keys("a")
    run.wait_done()
    harness.check_title_left(run, RUN_2, cursor_row=2, cursor_column=1)
    return "key to exit %.0f ms" % ((run.ended_at() - sent) * 1000)


def without_colours(server, binary):
    """NO_COLOR: the same picture, every cell in the terminal's own colours."""
    golden = harness.ScreenGolden(AFTER_SWEEP.text_rows, [harness.DEFAULT_COLOURS_MARK * len(row)
                                                          for row in AFTER_SWEEP.text_rows],
                                  "title.text in the terminal's colours")
    run = harness.ProgramRun(server, binary, colours="24bit", environment={"NO_COLOR": "1"}, typed_ahead=["a"]).start()
    run.wait_done()
    harness.check_title_left(run, golden, cursor_row=23, cursor_column=1)
    return ""


def output_redirected(server, binary, colours):
    """Printed text goes to the file; clearing still acts on the terminal, placing moves its cursor."""
    run = harness.ProgramRun(server, binary, colours=colours, stdout="out").start()
    ticks, size = harness.check_stream_after_run_1(run, 5.0)
    # The tick's last placement is row 1, column 1; its prints leave the screen's cursor alone.
    harness.check_title_left(run, CLEARED, cursor_row=1, cursor_column=1)
    return "sweep + %d tick(s), %d bytes" % (ticks, size)


def main():
    binary = harness.binary_from_arguments()
    with harness.TmuxServer("screens") as server:
        cases = []
        for colours in harness.COLOUR_MODES:
            cases += [
                Case("%s: after the sweep" % colours, lambda c=colours: after_sweep(server, binary, c)),
                Case("%s: after run 2" % colours, lambda c=colours: after_run_2(server, binary, c)),
                Case("%s: standard output to a file" % colours, lambda c=colours: output_redirected(server, binary, c)),
            ]
        cases.append(Case("NO_COLOR: after the sweep, no colours", lambda: without_colours(server, binary)))
        return harness.run_cases("screens at 80x25", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
