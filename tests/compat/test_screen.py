#!/usr/bin/env python3
"""The title in a GNU screen window, 80x25, with keys as a real terminal types them.

The test plays the terminal screen is attached to: an xterm, in the keypad
mode screen asks it for. Screen translates those keys into its own window's
spellings (Home as ESC [ 1 ~, Up as ESC [ A), which is what the title reads.
Each key that ends the title ends it with status 0 and the terminal's mode as
it was, leaving the title's text in the window; Ctrl-Up and Alt-Enter are no
keys the title reports, so it runs on until a letter comes.

A session is attached, not started with -D -m: a detached session's window
is 80x24 whatever its screenrc says, since its width and height commands
need a display.
"""

import fcntl
import os
import pty
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import Case, CheckFailed, check  # noqa: E402

SKIPPED = 77
ROWS, COLUMNS = 25, 80
STILL_RUNNING_SECONDS = 1.5

# Screen puts the terminal it is attached to into application cursor and
# keypad mode (xterm's "ks"), and reads its keys in that mode.
KEYPAD_TRANSMIT = b"\x1b[?1h\x1b="

# (what is pressed, what xterm sends for it in that mode)
ENDING_KEYS = [
    ("letter", b"a"),
    ("Enter", b"\r"),
    ("Escape", b"\x1b"),  # after screen's and the title's own wait for more
    ("Ctrl-C", b"\x03"),
    ("F1", b"\x1bOP"),
    ("F5", b"\x1b[15~"),
    ("F12", b"\x1b[24~"),
    ("Up", b"\x1bOA"),
    ("Home", b"\x1bOH"),
    ("End", b"\x1bOF"),
    ("PgUp", b"\x1b[5~"),
    ("Del", b"\x1b[3~"),
    ("Shift-F1", b"\x1b[1;2P"),
    ("Ctrl-Right", b"\x1b[1;5C"),
    ("Shift-Tab", b"\x1b[Z"),
    ("Alt-X", b"\x1bx"),  # xterm with metaSendsEscape
]
UNREPORTED_KEYS = [
    ("Ctrl-Up", b"\x1b[1;5A"),
    ("Alt-Enter", b"\x1b\r"),
]

SCREENRC = "\n".join([
    "startup_message off",
    "deflogin off",  # no utmp entry, which a container cannot write anyway
    "defscrollback 0",
    "defutf8 on",
    "altscreen off",  # the title stays in the window after the end, as it does in a terminal
    "hardstatus off",
    "term screen",
    "",
])


MAX_ROWS_SHOWN = 3


def low_bytes(text):
    return bytes(ord(character) & 0xFF for character in text)


def read_bytes(file_name):
    try:
        with open(file_name, "rb") as content:
            return content.read()
    except FileNotFoundError:
        return b""


class ScreenSession:
    """One screen session in a pseudo-terminal of its own, its window running the title."""

    def __init__(self, directory, name, binary):
        self.directory = os.path.join(directory, name)
        os.mkdir(self.directory)
        self.name = name
        self.binary = os.path.abspath(binary)
        self.environment = dict(os.environ, TERM="xterm", LANG="C.UTF-8", SCREENDIR=os.path.join(directory, "sockets"),
                                SYSSCREENRC="/dev/null", SCREENRC="/dev/null")
        self.environment.pop("STY", None)
        self.environment.pop("COLORTERM", None)  # screen 4.9 shows no 24-bit colour at all
        self.environment.pop("NO_COLOR", None)  # the caller's wish for no colours is not the test's
        self.output = bytearray()
        self.pid = None
        self.master = None

    def path(self, file_name):
        return os.path.join(self.directory, file_name)

    def _write_wrapper(self):
        def at(file_name):
            return shlex.quote(self.path(file_name))

        lines = [
            "#!/bin/sh",
            "stty -g >%s" % at("stty.before"),
            "tty >%s.tmp && mv %s.tmp %s" % (at("tty"), at("tty"), at("tty")),
            "%s 2>%s" % (shlex.quote(self.binary), at("stderr")),
            "echo $? >%s" % at("status"),
            "stty -g >%s" % at("stty.after"),
            "touch %s" % at("done"),
            # The window keeps what the title left until the session is ended.
            "exec sleep 600",
            "",
        ]
        wrapper = self.path("wrapper.sh")
        with open(wrapper, "w") as script:
            script.write("\n".join(lines))
        os.chmod(wrapper, 0o755)
        return wrapper

    def start(self):
        wrapper = self._write_wrapper()
        screenrc = self.path("screenrc")
        with open(screenrc, "w") as rc:
            rc.write(SCREENRC)
        pid, master = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.execvpe("screen", ["screen", "-S", self.name, "-c", screenrc, wrapper], self.environment)
            finally:
                os._exit(127)
        self.pid, self.master = pid, master
        return self

    def _drain(self, seconds):
        """Reads what screen draws on its terminal, which it must be able to write."""
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:  # screen has gone and closed its terminal
                time.sleep(seconds)

    def wait_for(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise CheckFailed("timed out after %.1f s waiting for %s" % (timeout, what))
            self._drain(0.01)

    def exists(self, file_name):
        return os.path.exists(self.path(file_name))

    def read(self, file_name):
        with open(self.path(file_name)) as facts:
            return facts.read().strip()

    def is_done(self):
        return self.exists("done")

    def in_raw_mode(self):
        if not self.exists("tty"):
            return False
        fd = os.open(self.read("tty"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            local_flags = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
        return local_flags & (termios.ICANON | termios.ECHO | termios.ISIG) == 0

    def wait_raw_mode(self):
        """Until the title takes keys: typed earlier, a key would be echoed or raise a signal."""
        self.wait_for(lambda: self.in_raw_mode() or self.is_done(), 10.0, "the window's raw mode")
        check(not self.is_done(), "the title ended before it took the terminal: %s" % self.read("stderr"))
        check(KEYPAD_TRANSMIT in self.output,
              "screen did not put its terminal into keypad mode, so its keys are not the ones sent here")

    def type_key(self, key_bytes):
        os.write(self.master, key_bytes)
        return time.monotonic()

    def check_runs_on(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            check(not self.is_done(), "the key ended the title")
            self._drain(0.01)

    def wait_done(self):
        self.wait_for(self.is_done, 5.0, "the title to end")

    def check_ended_normally(self):
        check(self.read("status") == "0", "exit status %s, standard error: %r" % (self.read("status"), self.read("stderr")))
        check(self.read("stty.after") == self.read("stty.before"),
              "terminal mode not restored:\n  before %s\n  after  %s" % (self.read("stty.before"), self.read("stty.after")))

    def screen_command(self, *command):
        result = subprocess.run(["screen", "-S", self.name, "-X"] + list(command), env=self.environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)
        check(result.returncode == 0, "screen -X %s failed: %s" % (" ".join(command), result.stdout.decode(errors="replace")))

    def window_rows(self):
        """The window's rows as screen's hardcopy writes them: each cell as the low byte of its
        character (screen 4 drops the high byte, so U+2591 is written as 0x91), trailing blanks cut."""
        copy = self.path("hardcopy")
        self.screen_command("hardcopy", copy)
        # Screen writes the file after the command has returned, one line per row.
        self.wait_for(lambda: read_bytes(copy).count(b"\n") >= ROWS, 5.0, "the hardcopy")
        rows = read_bytes(copy).split(b"\n")
        return [row.rstrip(b" ") for row in rows[:ROWS]]

    def check_title_left(self):
        expected = [low_bytes(row).rstrip(b" ") for row in harness.screen_golden("title", "after_sweep").text_rows]
        rows = self.window_rows()
        wrong = [number for number in range(ROWS) if rows[number] != expected[number]]
        check(not wrong, "the window's text differs from the title in rows %s; the first of them:\n%s" % (
            ", ".join(str(number + 1) for number in wrong),
            "\n".join("  row %d want %s\n  row %d got  %s" % (number + 1, expected[number].hex(), number + 1,
                                                              rows[number].hex())
                      for number in wrong[:MAX_ROWS_SHOWN])))

    def close(self):
        if self.pid is None:
            return
        subprocess.run(["screen", "-S", self.name, "-X", "quit"], env=self.environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        deadline = time.monotonic() + 5.0
        while os.waitpid(self.pid, os.WNOHANG) == (0, 0):
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                break
            self._drain(0.01)
        os.close(self.master)
        self.pid = None


class Sessions:
    """Names each session uniquely and ends every one of them, however the script ends."""

    def __init__(self, binary):
        self.binary = binary
        self.directory = tempfile.mkdtemp(prefix="vesk3-compat-screen-")
        os.mkdir(os.path.join(self.directory, "sockets"), 0o700)
        self.count = 0
        self.open = []

    def start(self):
        self.count += 1
        session = ScreenSession(self.directory, "vesk3-%d-%d" % (os.getpid(), self.count), self.binary)
        self.open.append(session)
        return session.start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for session in self.open:
            session.close()
        shutil.rmtree(self.directory, ignore_errors=True)


def ending_key(sessions, key_bytes):
    def run_case():
        session = sessions.start()
        try:
            session.wait_raw_mode()
            sent = session.type_key(key_bytes)
            session.wait_done()
            ended = time.monotonic()
            session.check_ended_normally()
            session.check_title_left()
            return "key to exit %.0f ms" % ((ended - sent) * 1000)
        finally:
            session.close()

    return run_case


def unreported_key(sessions, key_bytes):
    def run_case():
        session = sessions.start()
        try:
            session.wait_raw_mode()
            session.type_key(key_bytes)
            session.check_runs_on(STILL_RUNNING_SECONDS)
            session.type_key(b"a")
            session.wait_done()
            session.check_ended_normally()
            session.check_title_left()
            return "running %.1f s later; a letter then ended it" % STILL_RUNNING_SECONDS
        finally:
            session.close()

    return run_case


def main():
    binary = harness.binary_from_arguments()
    if shutil.which("screen") is None:
        print("screen is not installed: skipped")
        return SKIPPED
    with Sessions(binary) as sessions:
        cases = [Case(name, ending_key(sessions, key)) for name, key in ENDING_KEYS]
        cases += [Case("%s, then a letter" % name, unreported_key(sessions, key)) for name, key in UNREPORTED_KEYS]
        return harness.run_cases("GNU screen", cases)


if __name__ == "__main__":
    sys.exit(main())
