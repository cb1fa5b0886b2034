#!/usr/bin/env python3
"""No answer to the program's start-up queries ever reaches the shell.

Each row runs the real binary under a stand-in for the shell, the session
leader of a pseudo-terminal of its own, which starts the program, waits for
it, and then reads its terminal as a line editor would. The row plays a
terminal that answers each device attributes query (and, where it speaks the
progressive keyboard protocol, the flags query) a while after it sees it, in
one piece or split by a pause, and ends the program early: a key, Esc or
SIGTERM a few milliseconds after the queries, or standard output a full
device, so that the end comes while the answer is still on its way. Once the
program has ended and every answer has been sent, the row types the bytes
the shell must read; the shell must read those and nothing else. A key typed
before the program starts is the other case: no query is sent at all.
Usage: test_query_answers.py path/to/vesk3 [row name ...]
"""

import os
import select
import signal
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import case_table  # noqa: E402  (the shared table runner, one folder up)
import pty_run  # noqa: E402  (the shared pseudo-terminal run, there too)

BINARY = os.path.abspath(sys.argv[1])
ONLY = set(sys.argv[2:])
FLAGS_QUERY = b"\x1b[?u"
ATTRIBUTES_QUERY = b"\x1b[c"
FLAGS_ANSWER = b"\x1b[?0u"
ATTRIBUTES_ANSWER = b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
TYPED_AFTER = b"ab"
LAST = b"."  # typed after the end, last: the shell reads up to it
RUN_SECONDS = 15.0


class Terminal:
    """How a scripted terminal answers: after `delay` seconds, in pieces `split` apart."""

    def __init__(self, delay, speaks_protocol, split=None):
        self.delay, self.speaks_protocol, self.split = delay, speaks_protocol, split

    def answer_pieces(self, flags_asked):
        """(seconds after the query, bytes) of the answer to one device attributes query."""
        answer = (FLAGS_ANSWER if flags_asked and self.speaks_protocol else b"") + ATTRIBUTES_ANSWER
        if self.delay is None:
            return []
        if self.split is None:
            return [(self.delay, answer)]
        cut = len(answer) - 5  # inside the attributes' parameters
        return [(self.delay, answer[:cut]), (self.delay + self.split, answer[cut:])]


TERMINALS = {
    "answers after 2 ms": Terminal(0.002, True),
    "answers after 10 ms, no protocol": Terminal(0.010, False),
    "answers after 100 ms": Terminal(0.100, True),
    "answers after 300 ms, no protocol": Terminal(0.300, False),
    "answer split by a 100 ms pause": Terminal(0.010, True, split=0.100),
    "never answers": Terminal(None, False),
}


class End:
    """How the row ends the program, `at` seconds after the queries went out."""

    def __init__(self, at=None, key=None, signal_number=None, stdout=None, outcome=("exit", 0)):
        self.at, self.key, self.signal_number, self.stdout, self.outcome = at, key, signal_number, stdout, outcome


ENDS = {
    "a key at 0 ms": End(0.0, key=b"x"),
    "a key at 5 ms": End(0.005, key=b"x"),
    "a key at 20 ms": End(0.020, key=b"x"),
    "Esc at 5 ms": End(0.005, key=b"\x1b"),
    "SIGTERM at 5 ms": End(0.005, signal_number=signal.SIGTERM, outcome=("signal", signal.SIGTERM)),
    "standard output a full device": End(stdout="/dev/full", outcome=("exit", 1)),
}


class ShellRun(pty_run.PtyRun):
    """The program under a stand-in for the shell, which reports on a pipe: the program's
    number, how it ended, whether the mode was as before, and then what the shell read."""

    def __init__(self, terminal, stdout=None, typed_first=b""):
        super().__init__(BINARY)
        self.terminal = terminal
        self.stdout_path = stdout
        self.results, report = os.pipe()
        self.kept_fds = (report,)
        # Typed while the shell has the terminal, before the program starts.
        if typed_first:
            os.write(self.master, typed_first)
        self.start()
        os.close(self.kept_fds[0])
        self.lines = bytearray()
        self.queries_seen = 0
        self.queries_at = None
        self.scheduled = []  # (monotonic time, bytes, more of the same answer to follow) still to be sent
        self.answer_on_its_way = False  # part of an answer sent, the rest still to come

    def _exec(self):
        report = self.kept_fds[0]
        program = os.fork()
        if program == 0:
            os.close(report)
            if self.stdout_path:
                os.dup2(os.open(self.stdout_path, os.O_WRONLY), 1)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
            os.execv(self.binary, [self.binary])
        os.write(report, b"pid %d\n" % program)
        _, status = os.waitpid(program, 0)
        ended = b"signal %d" % os.WTERMSIG(status) if os.WIFSIGNALED(status) else b"exit %d" % os.WEXITSTATUS(status)
        restored = termios.tcgetattr(0) == self.before
        os.write(report, b"ended %s %d\n" % (ended, restored))
        os.write(report, b"rest %s\n" % read_rest_of_terminal(0).hex().encode())
        os._exit(0)

    def result(self, word):
        for line in bytes(self.lines).split(b"\n")[:-1]:
            if line.startswith(word + b" "):
                return line[len(word) + 1:]
        return None

    def drive(self, until, actions=(), timeout=RUN_SECONDS):
        """Plays the terminal until `until()` holds: answers each device attributes query as
        it comes, and does each of `actions` ((seconds after the first query, action))."""
        actions = list(actions)
        deadline = time.monotonic() + timeout
        while not until():
            now = time.monotonic()
            if now > deadline:
                return False
            while self.scheduled and self.scheduled[0][0] <= now:
                _, piece, self.answer_on_its_way = self.scheduled.pop(0)
                os.write(self.master, piece)
            while actions and self.queries_at is not None and self.queries_at + actions[0][0] <= now:
                actions.pop(0)[1]()
            due = [event[0] for event in self.scheduled[:1]]
            if actions and self.queries_at is not None:
                due.append(self.queries_at + actions[0][0])
            wait = max(0.0, min([0.01] + [time - now for time in due]))
            ready, _, _ = select.select([self.master, self.results], [], [], wait)
            for fd in ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    chunk = b""
                if fd == self.results:
                    self.lines += chunk
                else:
                    self.output += chunk
                    self._answer_new_queries()
        return True

    def _answer_new_queries(self):
        output = bytes(self.output)
        while output.count(ATTRIBUTES_QUERY) > self.queries_seen:
            at = _nth(output, ATTRIBUTES_QUERY, self.queries_seen)
            flags_asked = output.rfind(FLAGS_QUERY, 0, at) >= 0 and self.queries_seen == 0
            self.queries_seen += 1
            now = time.monotonic()
            if self.queries_at is None:
                self.queries_at = now
            pieces = self.terminal.answer_pieces(flags_asked)
            for number, (after, piece) in enumerate(pieces):
                self.scheduled.append((now + after, piece, number + 1 < len(pieces)))
            self.scheduled.sort(key=lambda event: event[0])

    def type(self, data):
        """A key typed while an answer is on its way comes after it: the terminal sends one stream, in order."""
        if self.answer_on_its_way:
            self.scheduled.append((self.scheduled[-1][0], data, False))
        else:
            os.write(self.master, data)

    def program_pid(self):
        return int(self.result(b"pid"))

    def close(self):
        if self.running():
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        for fd in (self.master, self.slave, self.results):
            os.close(fd)


def _nth(data, pattern, n):
    at = -1
    for _ in range(n + 1):
        at = data.find(pattern, at + 1)
    return at


def read_rest_of_terminal(fd, timeout=10.0):
    """As a line editor does: non-canonical, no echo, switched at once and without a flush."""
    mode = termios.tcgetattr(fd)
    raw = list(mode)
    raw[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG)
    raw[6] = list(raw[6])
    raw[6][termios.VMIN] = 1
    raw[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, raw)
    rest = bytearray()
    deadline = time.monotonic() + timeout
    while not rest.endswith(LAST) and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            rest += os.read(fd, 4096)
    termios.tcsetattr(fd, termios.TCSANOW, mode)
    return bytes(rest)


def judge(run, outcome):
    """Once the program has ended and every answer is out, types what the shell must read."""
    if not run.drive(lambda: run.result(b"ended") is not None and not run.scheduled):
        return "the program did not end" if run.result(b"ended") is None else "the answers were not all sent"
    os.write(run.master, TYPED_AFTER + LAST)
    if not run.drive(lambda: run.result(b"rest") is not None):
        return "the shell read nothing"
    how, number, restored = run.result(b"ended").split()
    got = (how.decode(), int(number))
    rest = bytes.fromhex(run.result(b"rest").decode())
    if got != outcome:
        return f"ended with {got}, expected {outcome}"
    if restored != b"1":
        return "the terminal's mode differs from before"
    if rest != TYPED_AFTER + LAST:
        return f"the shell read {rest!r}, expected {TYPED_AFTER + LAST!r}"
    return None


def early_end_row(terminal, end):
    def run_row():
        run = ShellRun(terminal, stdout=end.stdout)
        try:
            if not run.drive(lambda: run.result(b"pid") is not None):
                return "the stand-in never started the program"
            actions = []
            if end.key is not None:
                actions.append((end.at, lambda: run.type(end.key)))
            if end.signal_number is not None:
                actions.append((end.at, lambda: os.kill(run.program_pid(), end.signal_number)))
            if not run.drive(lambda: run.result(b"ended") is not None, actions):
                return "the queries never came" if run.queries_at is None else "the program did not end"
            return judge(run, end.outcome)
        finally:
            run.close()

    return run_row


def typed_before_the_start():
    """The key ends the title once it is drawn: nothing is asked, so nothing is answered."""
    run = ShellRun(TERMINALS["answers after 2 ms"], typed_first=b"x")
    try:
        problem = judge(run, ("exit", 0))
        if problem is None and (FLAGS_QUERY in run.output or ATTRIBUTES_QUERY in run.output):
            return "asked the terminal with a key already waiting"
        return problem
    finally:
        run.close()


ROWS = {f"{terminal}, {end}": early_end_row(TERMINALS[terminal], ENDS[end]) for terminal in TERMINALS for end in ENDS}
ROWS["a key typed before the start"] = typed_before_the_start


if __name__ == "__main__":
    sys.exit(case_table.run_rows(ROWS, ONLY))
