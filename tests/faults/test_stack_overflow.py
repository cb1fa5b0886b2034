#!/usr/bin/env python3
"""A program that overflows its stack on the POSIX platform, in a pseudo-terminal:
it ends by SIGSEGV, and the terminal's mode is as it was found.
Usage: test_stack_overflow.py path/to/stack_overflow_program"""

import os
import resource
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import pty_run  # noqa: E402  (the shared pseudo-terminal run, one folder up)


ALT_KEY_MODE_ON = b"\x1b[?1036h"
ALT_KEY_MODE_RESTORED = b"\x1b[?1036r"


class Run(pty_run.PtyRun):
    def _prepare_child(self):
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def main():
    run = Run(os.path.abspath(sys.argv[1]))
    run.start()
    got = run.wait(timeout=30)
    # Raw mode was taken (its Alt key mode went out with it) and handed back.
    restored = run.mode_restored() and ALT_KEY_MODE_ON in run.output and ALT_KEY_MODE_RESTORED in run.output
    if got == ("signal", signal.SIGSEGV) and restored:
        print("ok   a stack overflow ends by SIGSEGV with the terminal's mode as found")
        print("1 passed, 0 failed")
        return 0
    print(f"FAIL ended with {got}; terminal's mode {'as found' if restored else 'NOT as found'}")
    print("0 passed, 1 failed")
    return 1


if __name__ == "__main__":
    sys.exit(main())
