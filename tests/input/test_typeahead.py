#!/usr/bin/env python3
"""What is typed after the key that ends the title stays for the shell.

Each row types its bytes all at once into a pseudo-terminal where the real
binary runs under a stand-in for the shell: the session leader, which starts
the program, waits for it, and then reads its terminal as a shell's line
editor would (the mode switched without flushing). The row answers the
program's device attributes query first, as a terminal does before any key
typed after it. The program must end on the first keystroke, leave the
terminal's mode as it was, and leave the rest of the input, byte for byte,
for the stand-in to read. Nothing is put back:
the one byte read past the ending keystroke to know that it ended (after a
Latin-1 byte or a cut-off character) is lost, as the manual page says. A
last byte typed only once the program has ended tells the stand-in that
nothing more comes.
Usage: test_typeahead.py path/to/vesk3 [row name ...]
"""

import fcntl
import os
import select
import signal
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import case_table  # noqa: E402  (the shared table runner, one folder up)

BINARY = os.path.abspath(sys.argv[1])
ONLY = set(sys.argv[2:])
LAST = b"."  # typed after the end: everything before it was typed before
TITLE_GLYPH = "\u2591".encode()  # the shade bar's light shade, as UTF-8

COLOUR_REPLY = b"\x1b]11;rgb:0000/0000/0000\x1b\\"  # what a terminal answers to a question about its background
ATTRIBUTES_QUERY = b"\x1b[c"
ATTRIBUTES_ANSWER = b"\x1b[?62;22c"  # a terminal that does not speak the progressive keyboard protocol

# (name, typed all at once, what the shell must then read)
TERMINAL_ROWS = [
    ("type-ahead", b"ab", b"b"),
    ("paste of hello", b"hello", b"ello"),
    ("Enter then a line", b"\rls\r", b"ls\r"),
    ("Up then x", b"\x1b[Ax", b"x"),
    ("F5 then Enter", b"\x1b[15~\r", b"\r"),
    ("letter then Up", b"x\x1b[A", b"\x1b[A"),
    ("letter then a reply from the terminal", b"x" + COLOUR_REPLY, COLOUR_REPLY),
    ("Alt-x then letters", b"\x1bxab", b"ab"),
    ("Ctrl-C then letters", b"\x03ab", b"ab"),
    ("UTF-8 character then letters", "\u00e9ab".encode(), b"ab"),
    ("Latin-1 byte then letters: the letter that ends it is lost", b"\xe9ab", b"b"),
    ("Latin-1 byte alone, at the ESC timeout", b"\xe9", b""),
    ("lone continuation byte then letters", b"\xa3ab", b"ab"),
    ("cut-off character at the ESC timeout", b"\xe2\x82", b""),
    ("cut-off character then letters: the letter that ends it is lost", b"\xe2\x82ab", b"b"),
    ("lone Esc at the ESC timeout", b"\x1b", b""),
    ("ignored key, letter, more", b"\x1b[1;5Aab", b"b"),
    ("ignored Alt-Esc, letter, more", b"\x1b\x1bab", b"b"),
    ("ten ignored keys, letter, more", b"\x1b[1;5A" * 10 + b"ab", b"b"),
    ("OSC colour reply, letter, more", COLOUR_REPLY + b"ab", b"b"),
    ("st's Insert then letters", b"\x1b[4hab", b"ab"),
]


def shell_stand_in(program, slave, controlling, stdin_data, result_write):
    """The child: a session on the terminal, the program, then a read of what it left."""
    try:
        os.setsid()
        if controlling:
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        if stdin_data is None:
            os.dup2(slave, 0)
        else:
            os.dup2(stdin_data, 0)
        os.dup2(slave, 1)
        before = termios.tcgetattr(slave)
        pid = os.fork()
        if pid == 0:
            stderr = os.open(os.devnull, os.O_WRONLY)
            os.dup2(stderr, 2)
            for fd in (slave, result_write, stdin_data):
                if fd is not None and fd > 2:
                    os.close(fd)
            os.environ.pop("COLORTERM", None)
            os.environ["TERM"] = "xterm-256color"
            os.execv(program, [program])
        _, status = os.waitpid(pid, 0)
        restored = termios.tcgetattr(slave) == before
        os.write(result_write, b"ended %d %d\n" % (os.waitstatus_to_exitcode(status), restored))
        rest = read_rest_of_terminal(slave) if stdin_data is None else read_to_end(0)
        os.write(result_write, b"rest " + rest.hex().encode() + b"\n")
    finally:
        os._exit(0)


def read_rest_of_terminal(slave, timeout=10.0):
    """As a line editor does: non-canonical, no echo, switched at once and without a flush."""
    mode = termios.tcgetattr(slave)
    raw = list(mode)
    raw[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG)
    raw[6] = list(raw[6])
    raw[6][termios.VMIN] = 1
    raw[6][termios.VTIME] = 0
    termios.tcsetattr(slave, termios.TCSANOW, raw)
    rest = bytearray()
    deadline = time.monotonic() + timeout
    while not rest.endswith(LAST) and time.monotonic() < deadline:
        ready, _, _ = select.select([slave], [], [], 0.05)
        if ready:
            rest += os.read(slave, 4096)
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    return bytes(rest)


def read_to_end(fd):
    data = bytearray()
    while chunk := os.read(fd, 4096):
        data += chunk
    return bytes(data)


class Session:
    """A pseudo-terminal with the stand-in and the program in it."""

    def __init__(self, controlling=True, stdin_data=None, typed_first=b""):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        # Typed before the program runs at all: in the terminal's queue before it takes the terminal.
        if typed_first:
            os.write(self.master, typed_first)
        result_read, result_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            os.close(result_read)
            os.close(self.master)
            shell_stand_in(BINARY, self.slave, controlling, stdin_data, result_write)
        os.close(result_write)
        if stdin_data is not None:
            os.close(stdin_data)
        self.results = result_read
        self.lines = bytearray()
        self.output = bytearray()

    def pump(self, until, timeout=15.0):
        """Reads the terminal (the program blocks if nobody does) until `until()` holds."""
        deadline = time.monotonic() + timeout
        while not until():
            if time.monotonic() > deadline:
                return False
            ready, _, _ = select.select([self.master, self.results], [], [], 0.01)
            for fd in ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    chunk = b""
                (self.output if fd == self.master else self.lines).extend(chunk)
        return True

    def in_raw_mode(self):
        return termios.tcgetattr(self.slave) != self.before

    def result(self, word):
        for line in bytes(self.lines).split(b"\n"):
            if line.startswith(word + b" "):
                return line[len(word) + 1:]
        return None

    def close(self):
        """Ends whatever still runs in the session: a failed row leaves the program waiting."""
        if os.waitpid(self.pid, os.WNOHANG) == (0, 0):
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
        for fd in (self.master, self.slave, self.results):
            os.close(fd)


def judge(session, typed, expected_rest, sentinel=True):
    """Types, waits for the end, and compares what is left."""
    if not session.pump(lambda: session.in_raw_mode() or session.result(b"ended") is not None):
        return "the program never took the terminal"
    if typed:
        if not session.pump(lambda: ATTRIBUTES_QUERY in session.output):
            return "the program did not ask the terminal's attributes"
        os.write(session.master, ATTRIBUTES_ANSWER + typed)
    if not session.pump(lambda: session.result(b"ended") is not None):
        return "the program did not end"
    status, restored = session.result(b"ended").split()
    if sentinel:
        os.write(session.master, LAST)
    if not session.pump(lambda: session.result(b"rest") is not None):
        return "the shell read nothing"
    rest = bytes.fromhex(session.result(b"rest").decode())
    if status != b"0":
        return f"exit status {status.decode()}"
    if restored != b"1":
        return "the terminal's mode differs from before"
    wanted = expected_rest + (LAST if sentinel else b"")
    if rest != wanted:
        return f"the shell read {rest!r}, expected {wanted!r}"
    return None


def terminal_row(typed, expected_rest):
    def run():
        session = Session()
        try:
            return judge(session, typed, expected_rest)
        finally:
            session.close()

    return run


def redirected_row(make_stdin):
    """Standard input a pipe or a file holding "hello": only the ending byte is read from it."""

    def run():
        session = Session(stdin_data=make_stdin(b"hello"))
        try:
            return judge(session, b"", b"ello", sentinel=False)
        finally:
            session.close()

    return run


def pipe_holding(data):
    read_end, write_end = os.pipe()
    os.write(write_end, data)
    os.close(write_end)
    return read_end


def file_holding(data):
    with tempfile.TemporaryFile() as held:
        held.write(data)
        held.flush()
        fd = os.dup(held.fileno())
    os.lseek(fd, 0, os.SEEK_SET)
    return fd


def without_controlling_terminal():
    """As `setsid vesk3` from a shell: the terminal on the standard streams is used all the same."""
    session = Session(controlling=False)
    try:
        problem = judge(session, b"hello", b"ello")
        if problem is None and TITLE_GLYPH not in session.output:
            return "the title was not drawn on the terminal in UTF-8"
        if problem is None and b"\xb0" in session.output.replace(TITLE_GLYPH, b""):
            return "code page 437 bytes were written to the terminal as they are"
        return problem
    finally:
        session.close()


ROWS = {name: terminal_row(typed, rest) for name, typed, rest in TERMINAL_ROWS}


def typed_before_the_start():
    # The ignored key is read and the title waits before it reads the letter:
    # the wait must not take the letter, queued before the program started, as absent.
    session = Session(typed_first=b"\x1b[1;5Aab")
    try:
        return judge(session, b"", b"b")
    finally:
        session.close()


ROWS["ignored key, letter, more, typed before the start"] = typed_before_the_start
ROWS["redirected input, a pipe"] = redirected_row(pipe_holding)
ROWS["redirected input, a file"] = redirected_row(file_holding)
ROWS["no controlling terminal"] = without_controlling_terminal


if __name__ == "__main__":
    sys.exit(case_table.run_rows(ROWS, ONLY))
