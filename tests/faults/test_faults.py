#!/usr/bin/env python3
"""Every way out of the program, and hostile input, in a pseudo-terminal.

Each row runs the real binary as the session leader of its own
pseudo-terminal, does something to it, and checks how it ended: the exit
status or signal a Unix user expects, the terminal's mode as it was before,
the cursor shown and the colours reset, and redirected output complete.
Usage: test_faults.py path/to/vesk3 [row name ...]
"""

import atexit
import fcntl
import os
import random
import re
import resource
import shlex
import shutil
import signal
import sys
import tempfile
import termios
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import case_table  # noqa: E402  (the shared table runner, one folder up)
import pty_run  # noqa: E402  (the shared pseudo-terminal run, there too)

BINARY = sys.argv[1]
ONLY = set(sys.argv[2:])
SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"
ALT_KEY_MODE_RESTORED = b"\x1b[?1036r"
TITLE_GLYPH = "\u2591".encode()  # the shade bar's light shade, as UTF-8
SGR = re.compile(rb"\x1b\[([0-9;]*)m")
CUP = re.compile(rb"\x1b\[(\d+);(\d+)H")
# Once raw mode is on, the sweep is over well before this; the first tick comes at ~0.93 s.
SWEEP_SECONDS = 0.2
# How long a busy machine may take to bring about a state that is bound to come; a row waits for the state.
SETTLES_WITHIN = 5.0


class Run(pty_run.PtyRun):
    """The binary in a fresh pseudo-terminal of the given size, with its standard error on a pipe."""

    def __init__(self, rows=25, columns=80, stdin=None, stdout=None, job_control=False, arguments=(),
                 environment=None, stalled=False, controlling=True, unnamed=False, command=None,
                 stderr_on_terminal=False, descriptor_limit=None):
        self.descriptor_limit = descriptor_limit
        # The terminal only to be had through the standard streams' own open
        # file: the program may not open it by its name.
        self.unnamed = unnamed
        super().__init__(binary_anyone_may_run() if unnamed else BINARY, rows, columns, arguments, environment,
                         controlling)
        # Another program that starts this one (a shell, a time limit), instead of it.
        self.command = command
        self.flags_before = fcntl.fcntl(self.slave, fcntl.F_GETFL)
        if stalled:
            fill_output_queue(self.slave)
        self.stderr_read, stderr_write = os.pipe()
        inherited_read, self._inherited_write = os.pipe()
        # Standard error on the terminal is for a shell, which prompts and reports its jobs there.
        self.start(stdin, stdout, None if stderr_on_terminal else stderr_write, job_control)
        os.close(stderr_write)
        os.close(self._inherited_write)
        self.inherited_kib = int(os.read(inherited_read, 32) or 0)
        os.close(inherited_read)

    def _prepare_child(self):
        # The peak the program starts from is the test's own pages, which
        # the fork gave it: said at once, so that the check leaves them out.
        os.write(self._inherited_write, str(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss).encode())
        os.close(self._inherited_write)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if self.descriptor_limit is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (self.descriptor_limit, self.descriptor_limit))

    def _exec(self):
        if self.unnamed:
            forbid_opening_the_terminal(self.slave)
        if self.command:
            os.execvp(self.command[0], self.command)
        super()._exec()

    def runs_as_job(self):
        """The program leads a process group of its own, the terminal's foreground one."""
        try:
            return (self.program != self.pid and os.getpgid(self.program) == self.program
                    and os.tcgetpgrp(self.master) == self.program)
        except OSError:
            return False

    def settle(self):
        """Until the title is drawn: keys typed before raw mode would reach the line discipline."""
        self.wait_for_raw_mode()
        self.pump(SWEEP_SECONDS)

    def type(self, data):
        """Types `data` as fast as the terminal takes it; stops once the program has ended.

        Notes the longest pause between two tries at writing: one longer than
        the key timeout lets the program rightly take a sequence as cut short.
        A try that finds the terminal full counts as typing, since the program
        then has bytes waiting and no timeout can run out on it."""
        os.set_blocking(self.master, False)
        last_try = time.monotonic()
        self.longest_typing_pause = 0.0
        while data and self.running():
            try:
                # All that the terminal takes at once: pieces would leave pauses between them.
                data = data[os.write(self.master, data):]
            except BlockingIOError:
                pass
            now = time.monotonic()
            self.longest_typing_pause = max(self.longest_typing_pause, now - last_try)
            last_try = now
            self.pump(0.001)

    def stderr(self):
        data = bytearray()
        os.set_blocking(self.stderr_read, False)
        try:
            while chunk := os.read(self.stderr_read, 4096):
                data += chunk
        except BlockingIOError:
            pass
        return bytes(data)


def binary_anyone_may_run():
    """A copy of the binary in a folder of its own that any user may enter:
    the build tree can lie where nobody but its owner may (root's home)."""
    global _binary_copy
    if _binary_copy is None:
        folder = tempfile.mkdtemp(prefix="vesk3-faults-")
        os.chmod(folder, 0o755)
        _binary_copy = os.path.join(folder, "vesk3")
        shutil.copy2(BINARY, _binary_copy)
        os.chmod(_binary_copy, 0o755)
        atexit.register(shutil.rmtree, folder, True)
    return _binary_copy


_binary_copy = None


PEAK_MEMORY_KIB = 16 * 1024


def peak_memory_problem(run):
    """The program's peak above 16 MiB, unless all of it is this process's pages, inherited by the fork."""
    peak = run.usage.ru_maxrss
    if peak > max(PEAK_MEMORY_KIB, run.inherited_kib + 1024):
        return f"peak memory {peak} KiB"
    return None


def forbid_opening_the_terminal(slave):
    """The terminal's device stays closed to the program: as root the
    program runs as nobody instead, which the device does not admit."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    else:
        os.fchmod(slave, 0)


def terminal_left_whole(run):
    """Cursor shown after the last hide (a run that ends before its first
    frame never hides it), and the last colours set are the defaults."""
    output = bytes(run.output)
    if output.rfind(SHOW_CURSOR) < output.rfind(HIDE_CURSOR):
        return "the cursor is left hidden"
    settings = SGR.findall(output)
    if settings and settings[-1] not in (b"", b"0"):
        return f"the colours are left at SGR {settings[-1].decode()}"
    return None


def reference_stream():
    """What the whole script prints, from a run with no terminal at all."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(write_end, 1)
        os.execv(BINARY, [BINARY])
    os.close(write_end)
    data = bytearray()
    while chunk := os.read(read_end, 65536):
        data += chunk
    os.close(read_end)
    os.waitpid(pid, 0)
    return bytes(data)


# Each row: name -> function returning None when it holds, else what went wrong.
ROWS = {}


def row(function):
    ROWS[function.__name__] = function
    return function


def expect(run, outcome, *, restored=True, whole=True):
    got = run.wait()
    if got != outcome:
        return f"ended with {got}, expected {outcome}"
    if restored and not run.mode_restored():
        return "the terminal's mode differs from before"
    if whole:
        return terminal_left_whole(run)
    return None


# Far below the 25.7 s after which the title ends by itself, so a key that was
# never read cannot pass for one that ended it.
KEY_ENDS_IT_WITHIN = 5.0


def expect_ended_by_key(run):
    typed = time.monotonic()
    problem = expect(run, ("exit", 0))
    took = time.monotonic() - typed
    if problem is None and took > KEY_ENDS_IT_WITHIN:
        return f"it ended {took:.1f} s after the key, as if the key was never read"
    return problem


@row
def key_ends_it():
    run = Run()
    run.settle()
    run.type(b"x")
    return expect_ended_by_key(run)


@row
def ten_ignored_keys_then_a_letter_in_one_burst_end_it():
    """Each ignored key is decoded with the rest of the burst, not one a tick."""
    run = Run()
    run.settle()
    run.type(b"\x1b[1;5A" * 10 + b"k")
    return expect_ended_by_key(run)


@row
def key_ends_it_on_the_shells_own_open_file():
    """With no name to open the terminal by, it is written only as it has room, and a key still ends it."""
    run = Run(controlling=False, unnamed=True)
    run.settle()
    if not run.pump_until(lambda: TITLE_GLYPH in run.output, SETTLES_WITHIN):
        return "the title was not drawn on the terminal"
    run.type(b"x")
    return expect_ended_by_key(run)


# 26 periods of 18 clock ticks at 1,193,182 / 65,536 ticks per second, after the sweep.
ENDS_BY_ITSELF_AFTER = 26 * 18 * 65536 / 1193182
# The program counts them on its own clock from its start, so it ends no
# sooner; a loaded machine only adds (the start, the last wake-up), so the
# late side is wide: it tells the end by itself from one that never comes.
ENDS_BY_ITSELF_WITHIN = (ENDS_BY_ITSELF_AFTER - 0.5, ENDS_BY_ITSELF_AFTER + 5.0)


@row
def twenty_sixth_tick_ends_it():
    run = Run()
    started = time.monotonic()
    problem = expect(run, ("exit", 0))
    took = time.monotonic() - started
    earliest, latest = ENDS_BY_ITSELF_WITHIN
    if problem is None and not earliest < took < latest:
        return f"ended after {took:.2f} s, want {earliest:.1f} to {latest:.1f} s"
    return problem


@row
def end_of_redirected_input():
    with tempfile.TemporaryFile() as empty:
        run = Run(stdin=empty.fileno())
        return expect(run, ("exit", 0))


@row
def closed_standard_input():
    run = Run(stdin=-1)
    return expect(run, ("exit", 0))


def signal_during_ticks(number):
    run = Run()
    run.settle()
    run.pump(1.3)  # a tick has been drawn
    os.kill(run.pid, number)
    return expect(run, ("signal", number))


@row
def sigterm():
    return signal_during_ticks(signal.SIGTERM)


@row
def sighup():
    return signal_during_ticks(signal.SIGHUP)


@row
def sigquit():
    return signal_during_ticks(signal.SIGQUIT)


@row
def external_sigint():
    return signal_during_ticks(signal.SIGINT)


@row
def terminal_hangs_up():
    run = Run()
    run.settle()
    os.close(run.slave)
    os.close(run.master)
    run.slave = run.master = -1
    got = run.wait()
    if got not in (("signal", signal.SIGHUP), ("exit", 1)):
        return f"ended with {got} after the hang-up"
    return None


@row
def stop_and_continue():
    run = Run(job_control=True)
    run.settle()
    os.kill(run.program, signal.SIGTSTP)
    deadline = time.monotonic() + 5
    while not run.stopped():
        if time.monotonic() > deadline:
            return "it did not stop" + ("" if run.runs_as_job() else " (and it was not started as a job)")
        run.pump(0.02)
    if not run.mode_restored():
        return "stopped with the terminal still in its raw mode"
    # Stopped, it writes nothing more: what it wrote before is read to the end.
    run.pump_until(lambda: terminal_left_whole(run) is None, SETTLES_WITHIN)
    if problem := terminal_left_whole(run):
        return "stopped, but " + problem
    drawn = len(run.output)
    os.kill(run.program, signal.SIGCONT)
    run.pump_until(lambda: not run.mode_restored() and len(run.output) - drawn >= 2000, SETTLES_WITHIN)
    if run.mode_restored():
        return "resumed without taking raw mode back"
    if len(run.output) - drawn < 2000:
        return "resumed without repainting the screen"
    run.type(b"x")
    return expect_ended_by_key(run)


def nothing_drawn(output):
    """Ended before its first frame: the restore has nothing to put back, and moves no cursor."""
    if (at := output.find(b"\x1b")) >= 0:
        return f"ended before drawing, yet wrote {bytes(output[at:at + 24])!r}"
    return None


def each_case(function, cases, at_once=1):
    """Runs `function` on the cases, `at_once` of them side by side; the problems, named by case.

    Few at a time: every program is forked from this process, and the peak
    memory that rows check counts this process's pages, its threads' too."""
    with ThreadPoolExecutor(max_workers=at_once) as pool:
        problems = list(pool.map(function, cases))
    named = [f"{case}: {problem}" for case, problem in zip(cases, problems) if problem]
    return "; ".join(named) or None


@row
def time_limit_in_a_script_ends_it():
    """A time limit runs the program in a process group of its own, in the
    background: its first mode change stops it there, and the limit's
    SIGTERM and SIGCONT must end it, not stop it again."""
    limit = 3
    # Ended by the limit's signal: far sooner than the title's own end, however busy the machine.
    within = limit + 5.0

    def once(_):
        run = Run(command=["bash", "-c", f"timeout {limit} {shlex.quote(BINARY)}"])
        started = time.monotonic()
        got = run.wait(timeout=limit + 12)
        took = time.monotonic() - started
        if got != ("exit", 124):
            return f"ended with {got} after {took:.1f} s, not by the time limit"
        if took > within:
            return f"ended {took:.1f} s after the start"
        if not run.mode_restored():
            return "the terminal's mode differs from before"
        return None

    return each_case(once, [1, 2, 3])


def process_state(pid):
    """The kernel's one-letter state of a process; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):  # gone before the open, or between it and the read
        return None


class Shell:
    """An interactive shell with job control in its own pseudo-terminal."""

    def __init__(self):
        self.run = Run(command=["bash", "--norc", "--noprofile", "--noediting", "-i"],
                       environment={"PS1": "$ ", "PS2": "", "HISTFILE": "/dev/null"}, stderr_on_terminal=True)
        self.run.pump(0.3)

    def say(self, line):
        os.write(self.run.master, line.encode() + b"\n")

    def until(self, pattern, seconds):
        """Reads until the terminal shows `pattern`; its match, or None."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if found := re.search(pattern, bytes(self.run.output)):
                return found
            self.run.pump(0.02)
        return None

    def background_job(self):
        """Starts the program with `&`; its process id once job control has stopped it, else None."""
        self.say(f"{shlex.quote(BINARY)} &")
        started = self.until(rb"\[1\] (\d+)", 5)
        if not started:
            return None
        pid = int(started.group(1))
        end = time.monotonic() + 5
        while time.monotonic() < end:
            state = process_state(pid)
            if state in (None, "T"):
                return pid if state else None
            self.run.pump(0.02)
        return None

    def close(self):
        self.say("exit")
        self.run.wait(timeout=5)


def key_ends_the_shells_job(shell):
    """A key ends the job in the shell's foreground, which then reports status 0; else what went wrong."""
    os.write(shell.run.master, b"x")
    end = time.monotonic() + KEY_ENDS_IT_WITHIN
    while not shell.run.mode_restored() and time.monotonic() < end:
        shell.run.pump(0.02)
    shell.say("echo status:$?")
    found = shell.until(rb"status:(\d+)", 5)
    if not found or found.group(1) != b"0":
        return f"a key did not end it: {found.group(0) if found else 'no status'}"
    return None


def background_job_killed():
    shell = Shell()
    try:
        pid = shell.background_job()
        if pid is None:
            return "the job was not stopped in the background"
        shell.say("kill %1")
        end = time.monotonic() + 5
        while process_state(pid) not in (None, "Z"):
            if time.monotonic() > end:
                return f"still there after kill, in state {process_state(pid)}"
            shell.run.pump(0.02)
        # The shell tells of the job's end before a prompt, once it has reaped
        # it, which a loaded machine can put off for a while.
        for _ in range(15):
            shell.say("echo done")
            if reported := shell.until(rb"Terminated", 1):
                break
        if not reported:
            said = re.findall(rb"\[1\][+-]? +[A-Z][^\r\n]*", bytes(shell.run.output))
            return f"the shell did not report it terminated; of the job it said {said!r}"
        if not shell.run.mode_restored():
            return "the terminal's mode differs from before"
        return nothing_drawn(shell.run.output)
    finally:
        shell.close()


def background_job_brought_to_the_foreground():
    shell = Shell()
    try:
        if shell.background_job() is None:
            return "the job was not stopped in the background"
        shell.say("fg")
        shell.run.wait_for_raw_mode()
        if shell.run.mode_restored():
            return "in the foreground, it did not take raw mode"
        shell.run.pump(SWEEP_SECONDS)
        if not shell.until(re.escape(TITLE_GLYPH), 5):
            return "in the foreground, it drew no title"
        if problem := key_ends_the_shells_job(shell):
            return problem
        if not shell.run.mode_restored():
            return "the terminal's mode differs from before"
        return terminal_left_whole(shell.run)
    finally:
        shell.close()


def pid_of_foreground_job(shell):
    """Starts the program in the shell's foreground; its process id once it has drawn the title."""
    shell.say(f"{shlex.quote(BINARY)} & echo pid:$!; fg %1 >/dev/null")
    started = shell.until(rb"pid:(\d+)", 5)
    if not started:
        return None
    shell.run.wait_for_raw_mode()
    shell.run.pump(SWEEP_SECONDS)
    return int(started.group(1)) if shell.until(re.escape(TITLE_GLYPH), 5) else None


@row
def stopped_then_resumed_in_the_background_draws_nothing_until_fg():
    """bg resumes it away from the terminal: it takes nothing over and draws
    nothing there, and is stopped again by its mode change until fg, which
    repaints the title; a key then ends it."""
    shell = Shell()
    try:
        pid = pid_of_foreground_job(shell)
        if pid is None:
            return "the program did not start in the foreground"
        os.kill(pid, signal.SIGTSTP)
        if not shell.until(rb"Stopped", 5):
            return "the shell did not report it stopped"
        if not shell.run.mode_restored():
            return "stopped with the terminal still in its raw mode"
        if problem := terminal_left_whole(shell.run):
            return "stopped, but " + problem
        shell.say("bg")
        if not shell.until(rb"\[1\]\+ .*&", 5):
            return "the shell did not resume it in the background"
        after_bg = len(shell.run.output)
        shell.run.pump(2.0)
        if process_state(pid) != "T":
            return f"in the background it is in state {process_state(pid)}, not stopped again"
        if problem := nothing_drawn(shell.run.output[after_bg:]):
            return "in the background it " + problem
        if not shell.run.mode_restored():
            return "in the background it took the terminal's mode"
        drawn = len(shell.run.output)
        shell.say("fg")
        shell.run.wait_for_raw_mode()
        shell.run.pump(0.5)
        if len(shell.run.output) - drawn < 2000:
            return "brought to the foreground, it did not repaint the title"
        if problem := key_ends_the_shells_job(shell):
            return problem
        return terminal_left_whole(shell.run)
    finally:
        shell.close()


@row
def job_started_in_the_background():
    """Stopped by its first mode change, as job control means; kill ends it, fg runs it."""
    cases = {"kill": background_job_killed, "fg": background_job_brought_to_the_foreground}
    return each_case(lambda name: once_more_if_the_shell_was_silent(cases[name]), list(cases))


def once_more_if_the_shell_was_silent(case):
    """About once in thirty runs on a loaded machine, before and after the signals moved into the
    main loop alike, the shell reports the killed job in other words than the ones looked for: the
    case runs once more then, saying what the first run saw, and fails if it happens again."""
    problem = case()
    if problem is None or "the shell did not report" not in problem:
        return problem
    again = case()
    return again and f"{again} (and the time before: {problem})"


# Every signal whose default action ends the process, where the system has it.
FATAL_SIGNALS = [getattr(signal, name) for name in (
    "SIGABRT", "SIGALRM", "SIGBUS", "SIGFPE", "SIGILL", "SIGPWR", "SIGSEGV", "SIGSYS", "SIGTRAP",
    "SIGUSR1", "SIGUSR2", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGXFSZ", "SIGIO", "SIGSTKFLT")
    if hasattr(signal, name)]
# The real-time signals too, where the system has them: their default ends a process.
if hasattr(signal, "SIGRTMIN"):
    FATAL_SIGNALS += [signal.SIGRTMIN, signal.SIGRTMIN + 3, signal.SIGRTMAX]


@row
def fatal_signals_restore_the_terminal():
    """Each, sent at 3 s, ends the program by that signal with the terminal as it was."""
    def once(number):
        run = Run()
        run.wait_for_raw_mode()
        run.pump(3.0)
        os.kill(run.pid, number)
        return expect(run, ("signal", number))

    return each_case(once, FATAL_SIGNALS, at_once=3)


@row
def signal_keys_interrupt_while_standard_input_is_a_silent_pipe():
    """The terminal's keys are not read then, so its interrupt and quit keys stay signals."""
    def once(key_and_signal):
        key, number = key_and_signal
        read_end, write_end = os.pipe()
        try:
            run = Run(stdin=read_end)
            os.close(read_end)
            run.wait_for_raw_mode()
            run.pump(3.0)
            if not run.running():
                return f"ended before the key: {run.wait()}"
            os.write(run.master, key)
            typed = time.monotonic()
            problem = expect(run, ("signal", number))
            took = time.monotonic() - typed
            if problem is None and took > KEY_ENDS_IT_WITHIN:
                return f"ended {took:.2f} s after the key"
            return problem
        finally:
            os.close(write_end)

    return each_case(once, [(b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)])


def file_flags_left_after_sigkill(**terminal):
    """SIGKILL at 3 s, when nothing of the program's can put anything back:
    the open file the shell shares with the program's standard streams has
    the flags it had before. Read through this test's own descriptor of that
    same open file, which the program's standard input and output are
    copies of; a new open would have flags of its own."""
    run = Run(**terminal)
    before = run.flags_before
    try:
        run.wait_for_raw_mode()
        run.pump(3.0)
        if not run.running():
            return f"ended before the SIGKILL: {run.wait()}"
        if not run.pump_until(lambda: TITLE_GLYPH in run.output, SETTLES_WITHIN):
            return "the title was not drawn on the terminal"
        os.kill(run.pid, signal.SIGKILL)
        got = run.wait()
        if got != ("signal", signal.SIGKILL):
            return f"ended with {got}"
        after = fcntl.fcntl(run.slave, fcntl.F_GETFL)
    finally:
        run.discard()
    if after != before:
        changed = [name for name in ("O_NONBLOCK", "O_ASYNC") if (after ^ before) & getattr(os, name)]
        return f"the shell's open file has flags {after:#o}, before {before:#o} ({', '.join(changed) or 'others'})"
    return None


@row
def shell_open_file_flags_after_sigkill_with_the_controlling_terminal():
    return file_flags_left_after_sigkill()


@row
def shell_open_file_flags_after_sigkill_with_setsid_and_the_terminal_on_the_streams():
    return file_flags_left_after_sigkill(controlling=False)


@row
def shell_open_file_flags_after_sigkill_with_setsid_and_the_terminal_only_on_the_streams():
    """No name to open the terminal by: the program shares the shell's open file."""
    return file_flags_left_after_sigkill(controlling=False, unnamed=True)


def failing_output(path_or_pipe, message):
    if path_or_pipe == "pipe":
        read_end, write_end = os.pipe()
        os.close(read_end)
        target = write_end
    else:
        target = os.open(path_or_pipe, os.O_WRONLY)
    run = Run(stdout=target)
    os.close(target)
    problem = expect(run, ("exit", 1))
    said = run.stderr()
    if problem is None and message not in said:
        return f"standard error said {said!r}"
    return problem


@row
def standard_output_a_closed_pipe():
    return failing_output("pipe", b"vesk3: write to standard output: Broken pipe")


@row
def standard_output_a_full_device():
    return failing_output("/dev/full", b"vesk3: write to standard output: No space left on device")


@row
def a_refusal_before_the_run_fails_as_one_during_it():
    """Room for the terminal but not for the wake-up pipe: said, status 1, the terminal untouched."""
    run = Run(descriptor_limit=5)
    problem = expect(run, ("exit", 1))
    said = run.stderr()
    if problem is None and b"vesk3: create a wake-up pipe: Too many open files" not in said:
        return f"standard error said {said!r}"
    if problem is None and run.output:
        return f"the terminal was written to: {bytes(run.output)[:40]!r}"
    return problem


@row
def key_ends_it_while_standard_output_is_a_terminal_nobody_reads():
    """Output that waits for its reader goes through the one wait, so the keys still count."""
    reader, unread = os.openpty()
    try:
        fill_output_queue(unread)
        run = Run(stdout=unread)
        run.settle()
        run.pump(1.0)
        if not run.running():
            return f"ended before the key: {run.wait()}"
        run.type(b"x")
        return expect_ended_by_key(run)
    finally:
        os.close(unread)
        os.close(reader)


@row
def key_ends_it_while_standard_output_is_a_terminal_in_its_own_mode_nobody_reads():
    """A second terminal left as the shell set it (output processing on), never read:
    its room runs out within seconds, and still no write holds the program."""
    reader, unread = os.openpty()
    try:
        run = Run(stdout=unread)
        run.settle()
        run.pump(10.0)
        if not run.running():
            return f"ended before the key: {run.wait()}"
        run.type(b"x")
        typed = time.monotonic()
        problem = expect(run, ("exit", 0))
        took = time.monotonic() - typed
        if problem is None and took > AT_ONCE_SECONDS + 1.0:
            return f"it ended {took:.1f} s after the key"
        return problem
    finally:
        os.close(unread)
        os.close(reader)


def repainted_while_standard_input_is_silent(disturb):
    """A silent pipe on standard input: the wait for its byte is the one wait,
    so a resize or a stop and a resume is repainted meanwhile."""
    read_end, write_end = os.pipe()
    try:
        run = Run(stdin=read_end, job_control=True)
        os.close(read_end)
        run.settle()
        drawn = len(run.output)
        if problem := disturb(run):
            return problem
        run.pump(0.5)
        if len(run.output) - drawn < 2000:
            return f"{len(run.output) - drawn} bytes drawn after it, no repaint"
        os.close(write_end)
        write_end = None
        return expect(run, ("exit", 0))
    finally:
        if write_end is not None:
            os.close(write_end)


def resized(run):
    run.resize(30, 90)
    return None


def stopped_and_resumed(run):
    os.kill(run.program, signal.SIGTSTP)
    deadline = time.monotonic() + 5
    while not run.stopped():
        if time.monotonic() > deadline:
            return "it did not stop"
        run.pump(0.02)
    os.kill(run.program, signal.SIGCONT)
    return None


@row
def repainted_after_a_resize_while_standard_input_is_silent():
    return repainted_while_standard_input_is_silent(resized)


@row
def repainted_after_a_stop_while_standard_input_is_silent():
    return repainted_while_standard_input_is_silent(stopped_and_resumed)


@row
def standard_output_goes_on_while_standard_input_is_silent():
    """Output kept for a slowly read standard output pipe goes on being sent
    while the program waits for its silent standard input."""
    expected = reference_stream()
    stdin_read, stdin_write = os.pipe()
    out_read, out_write = os.pipe()
    try:
        # A pipe already full, so that the title's strings wait in the program.
        os.set_blocking(out_write, False)
        filler = 0
        try:
            while True:
                filler += os.write(out_write, b"." * 4096)
        except BlockingIOError:
            pass
        run = Run(stdin=stdin_read, stdout=out_write)
        os.close(stdin_read)
        os.close(out_write)
        run.settle()
        got = bytearray()
        os.set_blocking(out_read, False)
        end = time.monotonic() + 20
        while len(got) < filler + len(expected) and time.monotonic() < end:
            try:
                got += os.read(out_read, 2048)
            except BlockingIOError:
                pass
            run.pump(0.02)
        if bytes(got[filler:]) != expected:
            return f"standard output stopped after {len(got) - filler} of {len(expected)} bytes"
        os.close(stdin_write)
        stdin_write = None
        return expect(run, ("exit", 0))
    finally:
        if stdin_write is not None:
            os.close(stdin_write)
        os.close(out_read)


@row
def standard_output_a_file_keeps_every_byte():
    expected = reference_stream()
    with tempfile.TemporaryFile() as out:
        run = Run(stdout=out.fileno())
        run.settle()
        run.type(b"x")
        problem = expect(run, ("exit", 0))
        out.seek(0)
        written = out.read()
    if problem is None and written != expected:
        return f"the file holds {len(written)} bytes, the script printed {len(expected)}"
    return problem


# Below the decoder's 50 ms: a longer pause in our own typing is the test's
# stall, not the program's fault, and the case is typed again.
TYPING_PAUSE_LIMIT = 0.04


def ends_on_key_after(data, *, still_running_for=0.3, tries=3, memory_checked=True, environment=None):
    """`data` alone must not end the title; a letter after it must."""
    for _ in range(tries):
        run = Run(environment=environment)
        run.settle()
        run.type(data)
        if run.longest_typing_pause < TYPING_PAUSE_LIMIT:
            break
        run.discard()
    else:
        return f"could not type the input without a pause of {TYPING_PAUSE_LIMIT * 1000:.0f} ms"
    run.pump(still_running_for)
    if not run.running():
        return "ended before the letter: " + str(run.wait())
    run.type(b"x")
    problem = expect(run, ("exit", 0))
    return problem or (peak_memory_problem(run) if memory_checked else None)


def signal_pending(pid, number):
    """Whether the signal waits to be delivered to the process; None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
    except (FileNotFoundError, ProcessLookupError):
        return None
    pending = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
    return bool(pending & (1 << (number - 1)))


@row
def term_tells_the_linux_consoles_keypad_centre_from_a_page_down():
    """CSI G is the Linux console's keypad 5, which the title ignores, and PuTTY's SCO Page Down
    elsewhere: TERM, as the program finds it, says which."""
    for term in ("linux", "linux-16color"):
        if problem := ends_on_key_after(b"\x1b[G", environment={"TERM": term}, memory_checked=False):
            return f"TERM={term}: {problem}"
    run = Run(environment={"TERM": "xterm-256color"})
    run.settle()
    run.type(b"\x1b[G")
    if problem := expect_ended_by_key(run):
        return f"TERM=xterm-256color: {problem}"
    return None


@row
def stop_sent_to_an_orphaned_program():
    # Started straight from the terminal's session, the stop is dropped by
    # the kernel: the program must go on with its keys working. Its mode is
    # judged once the stop has been delivered and the terminal is raw again,
    # not at a moment its handler may still be on its way.
    run = Run()
    run.settle()
    os.kill(run.pid, signal.SIGTSTP)
    run.pump_until(lambda: signal_pending(run.pid, signal.SIGTSTP) is False and not run.mode_restored(),
                   SETTLES_WITHIN)
    if signal_pending(run.pid, signal.SIGTSTP):
        return "the stop was never delivered"
    if run.mode_restored():
        return "left in the terminal's normal mode"
    run.type(b"x")
    return expect_ended_by_key(run)


@row
def paste_in_bulk_while_drawing():
    run = Run()
    run.wait_for_raw_mode()  # before it, the terminal itself echoes what is typed
    run.type(b"ZQXJ" * 2500)
    problem = expect(run, ("exit", 0))
    # What comes after the program's last bytes (the Alt key mode put back)
    # is the terminal's own echo, its normal mode back.
    if problem is None and b"ZQXJ" in run.output[: run.output.rfind(ALT_KEY_MODE_RESTORED)]:
        return "pasted input was echoed"
    return problem


@row
def random_bytes():
    # Only the ending key is read: the rest stays for whoever reads next, and
    # what the terminal's line discipline takes in after the end meets its
    # normal mode, where Ctrl-C, Ctrl-backslash and Ctrl-Z are signals to the
    # foreground, the program on its way out among them. Those three are left
    # out of the noise; that they are keys while the title runs, other rows show.
    signal_characters = {0x03, 0x1A, 0x1C}
    noise = bytes(b for b in random.Random(3).randbytes(4000) if b not in signal_characters)
    run = Run()
    run.settle()
    os.write(run.master, noise)
    return expect(run, ("exit", 0))


@row
def broken_utf8():
    # Leads cut short by another lead, surrogates, overlong and impossible
    # bytes, stray continuations: each piece is a keystroke of its own, so the
    # first ends the title and the rest stay queued for whatever reads next.
    run = Run()
    run.settle()
    os.write(run.master, b"\xc3\xc3\xe2\x82\xe2\xed\xa0\x80\xf5\x80\x80\xc0\xaf\xfe\xff\xf0\x9f\x98" * 200)
    problem = expect(run, ("exit", 0))
    return problem or peak_memory_problem(run)


@row
def endless_csi_parameters():
    # Twice what the keyboard keeps of a pending sequence, and small enough
    # for the terminal's queue to take at once, however slowly the program reads.
    return ends_on_key_after(b"\x1b[" + b"1;" * 4100 + b"123", still_running_for=0.5)


@row
def long_unasked_strings_read_whole():
    """Longer than anyone types: each is read to its terminator, and none of it is a key."""
    body = b"rgb:" + b"0123456789abcdef" * 200
    # What the decoder keeps of a string is bounded by the unit tests; here the
    # sanitized twin's own pages alone come near the peak the other rows allow.
    return ends_on_key_after(b"\x1b]11;" + body + b"\x1b\\" + b"\x1bP" + body + b"\x07" + b"\x1b_" + body + b"\x1b\\",
                             memory_checked=False)


# Ten times the decoder's 50 ms, which start once the program has read the
# bytes: past the timeout however late a busy machine lets it read them, so
# the cut sequence is dropped before the next one comes.
CUT_SEQUENCE_DROPPED_WITHIN = 0.5


@row
def sequences_cut_at_every_byte():
    # Ctrl-Up in its xterm spelling: no prefix of it is a key, and at the
    # whole of it the key is one the title ignores.
    sequence = b"\x1b[1;5A"
    run = Run()
    run.settle()
    for cut in range(2, len(sequence) + 1):
        run.type(sequence[:cut])
        run.pump(CUT_SEQUENCE_DROPPED_WITHIN)
        if not run.running():
            return f"a sequence cut after {cut} bytes ended it"
    run.type(b"x")
    return expect(run, ("exit", 0))


@row
def resize_storm():
    run = Run()
    run.settle()
    run.pump(1.0)
    for i in range(300):
        run.resize(20 + i % 30, 60 + i % 70)
        run.pump(0.002)
    run.resize(25, 80)
    run.pump(0.2)
    run.type(b"x")
    return expect(run, ("exit", 0))


# Longer than the kernel, even on a busy machine, takes to move written bytes on.
QUEUE_MOVE_PAUSE_SECONDS = 0.2


def fill_output_queue(fd):
    """Writes to the terminal until it takes nothing more. The kernel moves
    what was written on to the reader's side a little later, which makes room
    again: the queue counts as full once a pass after a pause takes nothing."""
    os.set_blocking(fd, False)
    while True:
        taken = 0
        try:
            while True:
                taken += os.write(fd, b"." * 4096)
        except BlockingIOError:
            pass
        if taken == 0:
            break
        time.sleep(QUEUE_MOVE_PAUSE_SECONDS)
    os.set_blocking(fd, True)


def stalled_run():
    """A run whose terminal takes nothing from the start: nobody reads it,
    and its output queue is full before the program starts."""
    run = Run(stalled=True)
    end = time.monotonic() + SETTLES_WITHIN
    while termios.tcgetattr(run.slave) == run.before and time.monotonic() < end:
        time.sleep(0.001)
    time.sleep(SWEEP_SECONDS)
    return run


def wait_unread(run, timeout):
    """As Run.wait, without reading the terminal."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if run.ended():
            return run.status
        time.sleep(0.01)
    os.kill(run.pid, signal.SIGKILL)
    os.waitpid(run.pid, 0)
    return ("hung", 0)


def expect_unread(run, outcome, timeout=10):
    got = wait_unread(run, timeout)
    if got != outcome:
        return f"ended with {got}, expected {outcome}"
    if not run.mode_restored():
        return "the terminal's mode differs from before"
    return None


# A terminal that has taken nothing for the end's wait gets no wait at the
# end, so a key or a signal then ends the program at once. A program that
# waited for it would start that wait's second on its own clock once it has
# the key, after the test typed it: it cannot end sooner, whatever the load.
# Load only makes the end at once later, and it takes milliseconds, so the
# bound sits just under the wait and leaves that side most of a second. The
# stall lasts three times the wait, so that a terminal that the kernel let
# take a little late, on a busy machine, has still taken nothing for long.
END_WAIT_SECONDS = 1.0
STALLED_FOR_SECONDS = 3 * END_WAIT_SECONDS
AT_ONCE_SECONDS = float(os.environ.get("VESK3_FAULTS_AT_ONCE_SECONDS", 0.9 * END_WAIT_SECONDS))


def stalled_for_good():
    run = stalled_run()
    time.sleep(STALLED_FOR_SECONDS)
    return run


def expect_unread_at_once(run, outcome):
    got = wait_unread(run, AT_ONCE_SECONDS)
    if got == ("hung", 0):
        return f"not ended within {AT_ONCE_SECONDS} s"
    return expect_unread(run, outcome)


@row
def stalled_terminal_key_ends_it():
    run = stalled_for_good()
    os.write(run.master, b"x")
    return expect_unread_at_once(run, ("exit", 0))


@row
def stalled_terminal_sigterm():
    run = stalled_for_good()
    os.kill(run.pid, signal.SIGTERM)
    return expect_unread_at_once(run, ("signal", signal.SIGTERM))


@row
def stalled_terminal_window_drag_then_key():
    run = stalled_for_good()
    for i in range(30):
        run.resize(25 + i % 10, 80 + i)
        time.sleep(0.01)
    os.write(run.master, b"x")
    return expect_unread_at_once(run, ("exit", 0))


@row
def stalled_terminal_twenty_sixth_tick_ends_it():
    return expect_unread(stalled_run(), ("exit", 0), timeout=35)


WHOLE_SEQUENCE = re.compile(rb"\x1b(\[[0-9;?]*[@-~]|[^\[])")


def read_slowly(run, seconds, bytes_per_second=960):
    """Reads the terminal at a fixed rate, a 9600-baud line, for a while."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.01)
        try:
            run.output += os.read(run.master, bytes_per_second // 100)
        except (BlockingIOError, OSError):
            pass


@row
def slow_reader_gets_whole_sequences():
    # The program goes on at a 9600-baud pace, a key still ends it, and what
    # arrives, read to the end, is whole: no sequence or character cut short.
    run = Run()
    os.set_blocking(run.master, False)
    end = time.monotonic() + 5
    while termios.tcgetattr(run.slave) == run.before and time.monotonic() < end:
        time.sleep(0.001)
    read_slowly(run, 3.0)
    os.write(run.master, b"x")
    while run.running():
        read_slowly(run, 0.05)
    os.set_blocking(run.master, True)
    problem = expect(run, ("exit", 0))
    if problem:
        return problem
    output = bytes(run.output)
    for at in (match.start() for match in re.finditer(b"\x1b", output)):
        if not WHOLE_SEQUENCE.match(output, at):
            return f"a sequence cut short: {output[at:at + 12]!r}"
    try:
        output.decode("utf-8")
    except UnicodeDecodeError as broken:
        return f"a character cut short at byte {broken.start}"
    return None


# What a pseudo-terminal's reader has already taken into its own line
# discipline: no flush from the program's side reaches it.
READER_LINE_BUFFER = 4096
LATE_BYTES_ALLOWED = READER_LINE_BUFFER + 2048


def final_screen_problem(output):
    """Replays `output` into a tmux pane: once it is all shown, is the cursor
    visible, and does text written after it come out in the default colours?"""
    # Imported here, for the same reason as each_case runs few at a time.
    import shutil
    import subprocess
    if shutil.which("tmux") is None:
        return "tmux is not installed"
    directory = tempfile.mkdtemp(prefix="vesk3-faults-")
    socket_path = os.path.join(directory, "tmux.sock")
    replay = os.path.join(directory, "output.bin")
    with open(replay, "wb") as saved:
        saved.write(output)
    environment = {key: value for key, value in os.environ.items() if not key.startswith("TMUX")}

    def tmux(*arguments):
        return subprocess.run(["tmux", "-u", "-S", socket_path, "-f", os.devnull] + list(arguments),
                              stdin=subprocess.DEVNULL, capture_output=True, env=environment,
                              timeout=30).stdout.decode("utf-8", errors="replace")

    marker = "@END@"
    try:
        tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "replay",
             f"cat {shlex.quote(replay)}; printf {marker}; exec sleep 60")
        tmux("set", "-g", "status", "off")
        end = time.monotonic() + 10
        while marker not in (screen := tmux("capture-pane", "-p", "-e", "-t", "replay")):
            if time.monotonic() > end:
                return "the replay never finished"
            time.sleep(0.05)
        if tmux("display", "-p", "-t", "replay", "#{cursor_flag}").strip() != "1":
            return "the final screen has the cursor hidden"
        line = next(text for text in screen.splitlines() if marker in text)
        settings = re.findall(r"\x1b\[([0-9;]*)m", line[:line.index(marker)])
        if settings and not set(settings[-1].split(";")) <= {"", "0", "39", "49"}:
            return f"the final screen's colours are left at SGR {settings[-1]}"
        return None
    finally:
        subprocess.run(["tmux", "-S", socket_path, "kill-server"], stdin=subprocess.DEVNULL,
                       capture_output=True, env=environment)
        shutil.rmtree(directory, ignore_errors=True)


@row
def slow_reader_gets_no_backlog_after_the_end():
    """With no key the title runs to its end; old frames are not replayed
    after it, and the terminal is left with the cursor and colours whole."""
    def once(bytes_per_second):
        run = Run()
        os.set_blocking(run.master, False)
        end = time.monotonic() + 35
        while run.running() and time.monotonic() < end:
            read_slowly(run, 0.1, bytes_per_second)
        at_exit = len(run.output)
        read_slowly(run, 1.0, 1 << 20)
        os.set_blocking(run.master, True)
        problem = expect(run, ("exit", 0))
        late = len(run.output) - at_exit
        if problem is None and late > LATE_BYTES_ALLOWED:
            problem = f"{late} bytes arrived after the end"
        return problem or final_screen_problem(bytes(run.output))

    return each_case(once, [240, 120], at_once=2)


def stays_inside(rows, columns):
    run = Run(rows=rows, columns=columns)
    run.settle()
    run.type(b"x")
    problem = expect(run, ("exit", 0))
    for row_text, column_text in CUP.findall(bytes(run.output)):
        if int(row_text) > rows or int(column_text) > columns:
            return f"moved to {int(row_text)},{int(column_text)} on a {columns}x{rows} terminal"
    return problem


@row
def terminal_of_1x1():
    return stays_inside(1, 1)


@row
def terminal_of_300x100():
    return stays_inside(100, 300)


def answered_without_the_title(arguments, environment, outcome, said, to_terminal=b""):
    """Ends without drawing: the terminal gets nothing but `to_terminal` (the
    line discipline's CR LF for each LF), standard error exactly `said`."""
    run = Run(arguments=arguments, environment=environment)
    problem = expect(run, outcome, whole=False)
    if problem:
        return problem
    output = bytes(run.output)
    if b"\x1b" in output:
        return f"an escape sequence reached the terminal: {output[:80]!r}"
    if output != to_terminal.replace(b"\n", b"\r\n"):
        return f"the terminal got {output!r}"
    if (got := run.stderr()) != said:
        return f"standard error said {got!r}, want {said!r}"
    return None


USAGE = b"usage: vesk3 [-h | --help | --version]\n"


def project_version():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(vesk3 VERSION (\S+)", cmake.read()).group(1).encode()


@row
def dumb_terminal_refused():
    return answered_without_the_title([], {"TERM": "dumb"}, ("exit", 1),
                                      b"vesk3: the terminal (TERM=dumb) cannot place the cursor, which the title needs\n")


@row
def unknown_option_refused():
    return answered_without_the_title(["--colour"], {}, ("exit", 2), b"vesk3: unknown option '--colour'\n" + USAGE)


@row
def an_argument_refused():
    return answered_without_the_title(["title.txt"], {}, ("exit", 2),
                                      b"vesk3: unexpected argument 'title.txt'\n" + USAGE)


@row
def version():
    return answered_without_the_title(["--version"], {}, ("exit", 0), b"", b"vesk3 " + project_version() + b"\n")


@row
def help_even_on_a_dumb_terminal():
    run = Run(arguments=["--help"], environment={"TERM": "dumb"})
    problem = expect(run, ("exit", 0), whole=False)
    output = bytes(run.output)
    if problem is None and (b"\x1b" in output or not output.startswith(USAGE.replace(b"\n", b"\r\n"))):
        return f"the terminal got {output[:80]!r}"
    if problem is None and run.stderr():
        return f"standard error said {run.stderr()!r}"
    return problem


def colours_set(run):
    return sorted({rendition.decode() for rendition in SGR.findall(bytes(run.output))} - {"", "0"})


@row
def no_color_draws_no_colour():
    run = Run(environment={"NO_COLOR": "1", "COLORTERM": "truecolor"})
    run.settle()
    run.type(b"x")
    problem = expect(run, ("exit", 0))
    if problem is None and (colours := colours_set(run)):
        return f"NO_COLOR, yet the renditions {colours} were set"
    if problem is None and "▒▒█".encode() not in run.output:
        return "no banner drawn"
    return problem


@row
def no_color_runs_the_animation_to_its_end():
    """Every tick prints its credit rows to the redirected output, as with colours."""
    ticks = 25
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e", "golden",
                           "tick_stdout.bin"), "rb") as golden:
        expected = reference_stream() + golden.read() * ticks
    with tempfile.TemporaryFile() as out:
        run = Run(stdout=out.fileno(), environment={"NO_COLOR": "1"})
        problem = expect(run, ("exit", 0))
        out.seek(0)
        written = out.read()
    if problem is None and (colours := colours_set(run)):
        return f"NO_COLOR, yet the renditions {colours} were set"
    if problem is None and written != expected:
        return f"the file holds {len(written)} bytes, want the sweep and {ticks} ticks: {len(expected)}"
    return problem


if __name__ == "__main__":
    sys.exit(case_table.run_rows(ROWS, ONLY))
