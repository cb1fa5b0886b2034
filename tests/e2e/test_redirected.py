#!/usr/bin/env python3
"""Redirected standard streams: with no terminal at all the program writes the
whole title to standard output and ends; with standard input from a file, or
closed, it ends right after the credit sweep, leaving the finished title."""

import os
import subprocess
import sys
import tempfile
import time

import harness
from harness import Case, check

SWEEP_STDOUT = harness.read_golden_bytes("redirected_stdout.bin")
AFTER_SWEEP = harness.screen_golden("title", "after_sweep")

# Well under the first tick (about 0.99 s after the sweep): nothing waits.
AT_ONCE_SECONDS = 0.9


def without_terminal(binary):
    """No controlling terminal (a session of its own), input from /dev/null, output to a file."""
    with tempfile.TemporaryDirectory(prefix="vesk3-e2e-noterminal-") as directory:
        out_path = os.path.join(directory, "out")
        with open(out_path, "wb") as out:
            started = time.monotonic()
            result = subprocess.run([binary], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                    start_new_session=True, timeout=10)
            seconds = time.monotonic() - started
        with open(out_path, "rb") as out:
            written = out.read()
    check(result.returncode == 0, "want exit status 0, got %d" % result.returncode)
    check(result.stderr == b"", "wrote to standard error: %r" % result.stderr)
    check(seconds < AT_ONCE_SECONDS, "took %.3f s to end" % seconds)
    differences = harness.byte_stream_differences(written, SWEEP_STDOUT, "redirected_stdout.bin")
    check(not differences, differences)
    return "%d bytes as the golden, ended after %.3f s" % (len(written), seconds)


def in_pane(server, binary, stdin, content=None):
    def run_case():
        run = harness.ProgramRun(server, binary, stdin=stdin)
        if content is not None:
            run.write_file(stdin, content)
        run.start()
        run.wait_done()
        harness.check_title_left(run, AFTER_SWEEP, cursor_row=23, cursor_column=1)
        check(run.duration() < AT_ONCE_SECONDS, "took %.3f s to end" % run.duration())
        return "ended after %.3f s" % run.duration()

    return run_case


def main():
    binary = harness.binary_from_arguments()
    with harness.TmuxServer("redirected") as server:
        cases = [
            Case("no terminal, </dev/null >file", lambda: without_terminal(binary)),
            Case("pane, stdin from a file of bytes", in_pane(server, binary, "keys", b"xyz\n")),
            Case("pane, stdin from an empty file", in_pane(server, binary, "empty", b"")),
            Case("pane, stdin closed", in_pane(server, binary, harness.CLOSED)),
        ]
        return harness.run_cases("redirected standard streams", cases, parallel=True)


if __name__ == "__main__":
    sys.exit(main())
