#!/usr/bin/env python3
"""The progressive keyboard protocol, against scripted terminals.

Each row runs the real binary as the session leader of its own
pseudo-terminal, or as a job under a stand-in for the shell, and plays the
terminal: it answers the program's queries as a terminal of its kind would,
types keys in that terminal's forms, and checks the bytes the program wrote.
A terminal that speaks the protocol is told to send its keys unambiguously
after its answer, and told to stop on every way out before the mode goes
back; one that answers only the device attributes, or nothing, is told
nothing and has Esc read after the timeout, as ever.
Usage: test_keyboard_protocol.py path/to/vesk3 [row name ...]
"""

import os
import signal
import sys
import time
from functools import partial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import case_table  # noqa: E402  (the shared table runner, one folder up)
import pty_run  # noqa: E402  (the shared pseudo-terminal run, there too)

BINARY = os.path.abspath(sys.argv[1])
ONLY = set(sys.argv[2:])
FLAGS_QUERY = b"\x1b[?u"
ATTRIBUTES_QUERY = b"\x1b[c"
PUSH = b"\x1b[>1u"
POP = b"\x1b[<u"
ALT_KEY_MODE_RESTORED = b"\x1b[?1036r"
SHOW_CURSOR = b"\x1b[?25h"
TITLE_GLYPH = "\u2591".encode()  # the shade bar's light shade, as UTF-8
FLAGS_ANSWER = b"\x1b[?0u"
ATTRIBUTES_ANSWER = b"\x1b[?62;22c"
# Far below the 25.7 s after which the title ends by itself.
KEY_ENDS_IT_WITHIN = 5.0

# What each kind of terminal answers to the queries, in order.
SPEAKS_IT = FLAGS_ANSWER + ATTRIBUTES_ANSWER
ATTRIBUTES_ONLY = ATTRIBUTES_ANSWER
SILENT = b""


class Run(pty_run.PtyRun):
    """The binary in a fresh pseudo-terminal that answers its queries with `answers`."""

    def __init__(self, answers, job_control=False, stdin=None):
        super().__init__(BINARY)
        self.answers = answers
        self.answered_at = None  # where in the output the queries stood when answered
        redirected = os.open(stdin, os.O_RDONLY) if stdin is not None else None
        self.start(stdin=redirected, job_control=job_control)
        if redirected is not None:
            os.close(redirected)

    def _on_output(self):
        """Answers the queries once they have come."""
        if self.answered_at is None and ATTRIBUTES_QUERY in self.output:
            self.answered_at = len(self.output)
            if self.answers:
                os.write(self.master, self.answers)

    def settle(self):
        """Until the title is drawn and the program reads its keys."""
        self.pump_until(lambda: TITLE_GLYPH in self.output)
        self.pump(0.5)


# Each row: name -> function returning None when it holds, else what went wrong.
ROWS = {}


def row(function):
    ROWS[function.__name__] = function
    return function


def queries_with_the_first_output(run):
    """Both queries, the flags one first, in the program's first bytes, before any of the title."""
    output = bytes(run.output)
    flags, attributes = output.find(FLAGS_QUERY), output.find(ATTRIBUTES_QUERY)
    if flags < 0 or attributes < 0:
        return "the queries were not sent"
    if not flags < attributes:
        return "the device attributes query went before the flags query"
    if TITLE_GLYPH in output[:attributes]:
        return "the queries went out only after the title"
    return None


def pushed_after_the_answer(run):
    output = bytes(run.output)
    push = output.find(PUSH)
    if push < 0:
        return "nothing was pushed after the terminal said it speaks the protocol"
    if run.answered_at is None or push < run.answered_at:
        return "pushed before the terminal answered"
    return None


def popped_at_the_end(run, ended_by_signal=False):
    """One pop after the last push, and (for the program's own end) before the modes go back."""
    output = bytes(run.output)
    pop = output.rfind(POP)
    if pop < output.rfind(PUSH):
        return "the pushed flag was not popped"
    if output.count(POP) != output.count(PUSH):
        return f"{output.count(PUSH)} pushes but {output.count(POP)} pops"
    if not ended_by_signal and pop > output.rfind(ALT_KEY_MODE_RESTORED):
        return "popped after the modes were put back"
    return None


def ended(run, outcome):
    got = run.wait()
    if got != outcome:
        return f"ended with {got}, expected {outcome}"
    if not run.mode_restored():
        return "the terminal's mode differs from before"
    if bytes(run.output).rfind(SHOW_CURSOR) < 0:
        return "the cursor was not shown again"
    return None


def ended_by_key(run):
    typed = time.monotonic()
    problem = ended(run, ("exit", 0))
    if problem is None and time.monotonic() - typed > KEY_ENDS_IT_WITHIN:
        return "it ended long after the key, as if the key was never read"
    return problem


def first_problem(*checks):
    for check in checks:
        problem = check()
        if problem is not None:
            return problem
    return None


def settled(answers, *checks, **options):
    """A run on a terminal that gives `answers`, its title drawn, and the first of
    `checks` its start fails, or None; a run whose start fails is ended at once."""
    run = Run(answers, **options)
    run.settle()
    problem = first_problem(*(partial(check, run) for check in checks))
    if problem:
        run.wait(0)
    return run, problem


# The protocol's forms of keys that end the title, as a terminal sends them once pushed.
PROTOCOL_KEYS = [
    ("esc", b"\x1b[27u"),
    ("alt_x", b"\x1b[120;3u"),
    ("ctrl_right", b"\x1b[1;5C"),
    ("f1", b"\x1b[P"),
    ("shift_f1", b"\x1b[1;2P"),
    ("ctrl_a", b"\x1b[97;5u"),
    ("enter", b"\r"),
    ("letter", b"x"),
]


def protocol_key_ends_it(key):
    run, problem = settled(SPEAKS_IT, queries_with_the_first_output, pushed_after_the_answer)
    if problem:
        return problem
    run.type(key)
    return first_problem(lambda: ended_by_key(run), lambda: popped_at_the_end(run))


for name, key in PROTOCOL_KEYS:
    ROWS[f"speaks_it_{name}_ends_it"] = lambda key=key: protocol_key_ends_it(key)


def signal_pops(number):
    run, problem = settled(SPEAKS_IT, pushed_after_the_answer)
    if problem:
        return problem
    os.kill(run.pid, number)
    return first_problem(lambda: ended(run, ("signal", number)), lambda: popped_at_the_end(run, True))


@row
def speaks_it_sigterm_pops():
    return signal_pops(signal.SIGTERM)


@row
def speaks_it_sighup_pops():
    return signal_pops(signal.SIGHUP)


@row
def speaks_it_stop_pops_and_resume_pushes_again():
    run, problem = settled(SPEAKS_IT, pushed_after_the_answer, job_control=True)
    if problem:
        return problem
    os.kill(run.program, signal.SIGTSTP)
    if not run.pump_until(run.stopped):
        run.wait(0)
        return "it did not stop"
    run.pump(0.05)
    at_stop = bytes(run.output)
    if at_stop.rfind(POP) < at_stop.rfind(PUSH):
        os.kill(run.program, signal.SIGKILL)
        run.wait()
        return "stopped with the flag still pushed"
    if not run.mode_restored():
        os.kill(run.program, signal.SIGKILL)
        run.wait()
        return "stopped with the terminal still in its raw mode"
    os.kill(run.program, signal.SIGCONT)
    run.pump(0.3)
    resumed = bytes(run.output)[len(at_stop):]
    if PUSH not in resumed:
        run.type(b"x")
        run.wait()
        return "resumed without pushing the flag again"
    run.type(b"\x1b[27u")
    return first_problem(lambda: ended_by_key(run), lambda: popped_at_the_end(run))


@row
def speaks_it_resume_without_a_stop_pushes_nothing_more():
    """A SIGCONT that follows no stop must not stack a second push, which the end's one pop would leave."""
    run, problem = settled(SPEAKS_IT, pushed_after_the_answer)
    if problem:
        return problem
    os.kill(run.pid, signal.SIGCONT)
    run.pump(0.3)
    run.type(b"\x1b[27u")
    return first_problem(lambda: ended_by_key(run), lambda: popped_at_the_end(run))


def legacy_escape_ends_it(answers):
    run, problem = settled(answers, queries_with_the_first_output)
    if problem:
        return problem
    run.type(b"\x1b")
    problem = ended_by_key(run)
    if problem is None and TITLE_GLYPH not in run.output:
        return "the title was not drawn"
    if problem is None and PUSH in run.output:
        return "pushed the flag for a terminal that did not say it speaks the protocol"
    if problem is None and POP in run.output:
        return "popped a flag it never pushed"
    return problem


@row
def attributes_only_nothing_pushed_and_escape_as_ever():
    return legacy_escape_ends_it(ATTRIBUTES_ONLY)


@row
def silent_terminal_nothing_pushed_and_escape_as_ever():
    return legacy_escape_ends_it(SILENT)


@row
def redirected_input_asks_nothing():
    """Keys are not read with standard input redirected, so an answer would be left for the shell."""
    run = Run(SPEAKS_IT, stdin=os.devnull)
    problem = ended(run, ("exit", 0))
    if problem is None and (FLAGS_QUERY in run.output or ATTRIBUTES_QUERY in run.output):
        return "asked the terminal with nothing to read its answer"
    return problem


if __name__ == "__main__":
    sys.exit(case_table.run_rows(ROWS, ONLY))
