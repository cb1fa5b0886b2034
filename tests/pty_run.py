"""The real binary in a pseudo-terminal of its own, for the end-to-end rows.

A run opens the terminal, then `start` forks the program as the session
leader of it, or as a job under a stand-in for the shell; the row reads what
the program writes, types at it, signals it and reaps it. A script subclasses
`PtyRun` for what only its rows need: `_prepare_child` and `_exec` shape the
child, `_on_output` sees what has just been read.
"""

import fcntl
import os
import select
import signal
import struct
import termios
import time


class PtyRun:
    """The binary in a fresh pseudo-terminal of the given size."""

    # Descriptors of the test's own that the child keeps open, such as a pipe it reports on.
    kept_fds = ()

    def __init__(self, binary, rows=25, columns=80, arguments=(), environment=None, controlling=True):
        self.binary = binary
        self.arguments = list(arguments)
        self.environment = dict(environment or {})
        self.controlling = controlling
        self.master, self.slave = os.openpty()
        self.resize(rows, columns)
        self.before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.status = None
        self.usage = None

    def start(self, stdin=None, stdout=None, stderr=None, job_control=False):
        """Forks the program; a stream left None is the terminal, a standard input of -1 is closed."""
        pid_read, pid_write = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            os.close(pid_read)
            self._child(stdin, stdout, stderr, pid_write if job_control else -1)
        os.close(pid_write)
        # With job control the program is the session leader's child, in a
        # process group of its own, as a shell would start it.
        reported = os.read(pid_read, 32)
        os.close(pid_read)
        self.program = int(reported) if reported else self.pid

    def _child(self, stdin, stdout, stderr, pid_write):
        try:
            self._prepare_child()
            os.setsid()
            if self.controlling:
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
            os.dup2(self.slave if stdin in (None, -1) else stdin, 0)
            os.dup2(self.slave if stdout is None else stdout, 1)
            os.dup2(self.slave if stderr is None else stderr, 2)
            if stdin == -1:
                os.close(0)
            # Rows run in parallel: keep nothing of another row's open.
            keep = sorted({self.slave, pid_write, *self.kept_fds} - {-1})
            low = 3
            for fd in keep:
                os.closerange(low, fd)
                low = fd + 1
            os.closerange(low, 1024)
            if pid_write >= 0:
                self._start_as_job(pid_write)
            os.environ.pop("COLORTERM", None)
            os.environ.pop("NO_COLOR", None)
            os.environ["TERM"] = "xterm-256color"
            os.environ.update(self.environment)
            self._exec()
        finally:
            os._exit(127)

    def _prepare_child(self):
        """The child's first step, before it leaves this session."""

    def _exec(self):
        os.execv(self.binary, [self.binary] + self.arguments)

    def _start_as_job(self, pid_write):
        # As a shell does it, both sides set the group, so that neither
        # order of the two processes leaves the program out of its job;
        # the program takes the terminal itself, before it runs.
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        program = os.fork()
        if program == 0:
            os.setpgid(0, 0)
            os.tcsetpgrp(self.slave, os.getpid())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            os.close(pid_write)
            return  # goes on to exec the program
        try:
            os.setpgid(program, program)
        except PermissionError:
            pass  # the program has run already, in the group it set itself
        os.write(pid_write, str(program).encode())
        os.close(pid_write)
        _, status = os.waitpid(program, 0)
        os._exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))

    def resize(self, rows, columns):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def pump(self, seconds):
        """Reads the terminal for a while (the program blocks if nobody reads)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.master < 0:
                time.sleep(max(0, end - time.monotonic()))
                return
            ready, _, _ = select.select([self.master], [], [], max(0, end - time.monotonic()))
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk
            self._on_output()

    def _on_output(self):
        """Called each time `pump` has added to the output."""

    def pump_until(self, condition, timeout=5.0):
        end = time.monotonic() + timeout
        while not condition() and time.monotonic() < end:
            self.pump(0.01)
        return condition()

    def wait_for_raw_mode(self, timeout=5.0):
        end = time.monotonic() + timeout
        while termios.tcgetattr(self.slave) == self.before and time.monotonic() < end:
            self.pump(0.001)

    def type(self, data):
        os.write(self.master, data)

    def ended(self):
        """Reaps the program once it has ended; None while it runs."""
        if self.status is None:
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.usage = usage
                if os.WIFSIGNALED(status):
                    self.status = ("signal", os.WTERMSIG(status))
                else:
                    self.status = ("exit", os.WEXITSTATUS(status))
        return self.status

    def running(self):
        return self.ended() is None

    def wait(self, timeout=35.0):
        """Reads until the program has ended; returns ('exit', n) or ('signal', n)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.ended():
                self.pump(0.05)
                return self.status
            self.pump(0.02)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        return ("hung", 0)

    def discard(self):
        """Ends a run whose case is to be tried again."""
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)

    def stopped(self):
        try:
            with open(f"/proc/{self.program}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "T"
        except FileNotFoundError:
            return False

    def mode_restored(self):
        return termios.tcgetattr(self.slave) == self.before
