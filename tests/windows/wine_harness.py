"""Runs Windows programs under wine in tmux panes, as tests/e2e/harness.py
runs the POSIX program, and reads back what the panes show with that
harness's own screen reading, goldens and colour decoding.

Each run starts `wine console_probe.exe FACTS PROGRAM ARGUMENT...` in a pane
of its own. The probe is the console's first process: it notes the console's
modes, code pages and cursor, runs the program in the same console, and notes
them again with the program's exit status in FACTS, a file in the run's
folder, so that the screen stays the program's. It can hide the cursor
first, for a program that must leave it as found. The e2e wrapper around it
notes the terminal's mode before and after, the exit status of wine (the
probe's) and the times, as for any program.

Every run uses the wine prefix that the ctest fixture made in the build
folder (windows_prefix), never ~/.wine.

Usage of a test script: script.py WINEPREFIX PROGRAMS_FOLDER [PROGRAM.exe]
"""

import os
import shlex
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
import harness  # noqa: E402  (found through the path above)
from harness import CheckFailed, check  # noqa: E402

# No debugging chatter on the pane, and no dialog offering to install the
# .NET and HTML engines that a console program never needs.
WINE_ENVIRONMENT = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}

# A wine process takes a second or more to start on a loaded machine, more
# than thirty on two busy cores, and the first one in a prefix starts its
# server too.
WINE_START_SECONDS = 60.0

# wine's console draws its cells on the terminal with the terminal's own
# colours standing for its default attribute, light grey on black: it sends
# no SGR for either.
CONSOLE_DEFAULT_FOREGROUND = 7
CONSOLE_DEFAULT_BACKGROUND = 0

VK_SHIFT, VK_CONTROL, VK_MENU = 0x10, 0x11, 0x12

# The keys tmux can send that reach a program through wine's console as key presses:
# (what is pressed, the tmux key name, the virtual-key code the program gets,
#  the lone modifier key wine reports before it or None, terminal signal keys on)
KEYS = [
    ("letter", "a", 0x41, None, True),
    ("capital letter", "A", 0x41, VK_SHIFT, True),
    ("Enter", "Enter", 0x0D, None, True),
    ("Escape", "Escape", 0x1B, None, True),
    ("F1", "F1", 0x70, None, True),
    ("F12", "F12", 0x7B, None, True),
    ("Up", "Up", 0x26, None, True),
    ("Del", "DC", 0x2E, None, True),
    ("Shift-F1", "S-F1", 0x70, VK_SHIFT, True),
    ("Ctrl-Right", "C-Right", 0x27, VK_CONTROL, True),
    ("Alt-X", "M-x", 0x58, VK_MENU, True),
    # With the signal keys on, these would stop or quit wine itself.
    ("Ctrl-backslash, signal keys off", "C-\\", 0xDC, VK_CONTROL, False),
    ("Ctrl-Z, signal keys off", "C-z", 0x5A, VK_CONTROL, False),
]

FACTS_FILE = "probe.facts"
# What the console is to be left as; the probe also notes the cursor's place (cursor_at).
STATE_FIELDS = ("input_mode", "output_mode", "input_code_page", "output_code_page", "cursor_visible", "cursor_size")


def windows_path(path):
    """A path of this machine as a Windows program under wine names it: through drive Z:, the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineSetting:
    """Where the prefix is and where the Windows programs were built; from the script's command line."""

    def __init__(self, prefix, programs):
        self.prefix = os.path.abspath(prefix)
        self.programs = os.path.abspath(programs)
        check(os.path.isfile(os.path.join(self.prefix, "system.reg")),
              "%s is not a wine prefix: run the windows_prefix fixture (ctest -R windows)" % self.prefix)

    def program(self, name):
        path = os.path.join(self.programs, name)
        check(os.path.isfile(path), "no %s: build the test programs first" % path)
        return path

    @property
    def probe(self):
        return self.program("console_probe.exe")


def setting_from_command_line(script_doc):
    """(WineSetting, the arguments after the prefix and the programs' folder) from a command line with as many
    words as the usage line that ends `script_doc` names; that line and exit status 1 when it has not."""
    usage = script_doc.rstrip().rsplit("\n", 1)[-1]
    # "Usage:" stands where the command line has the script's name.
    if len(sys.argv) != len(usage.split()) - 1:
        sys.exit(usage)
    return WineSetting(sys.argv[1], sys.argv[2]), sys.argv[3:]


def started_run(make_run):
    """A run made by make_run() and started, once its start is seen. Under a loaded
    machine wine has been seen, once, to end a run before the program's start
    could be seen, with nothing typed: such a start is said and tried once more,
    and a second one fails the case."""
    run = make_run().start()
    if not run.start_seen():
        print("wine ended a start early (%s); starting once more" % run.early_end(), flush=True)
        run = make_run().start()
        run.wait_started()
    return run


class WineRun(harness.ProgramRun):
    """A Windows program under the probe, under wine, in a pane of its own.

    program: the .exe to run (a path of this machine); arguments: its
    arguments as the Windows program gets them (windows_path() for files),
    or a function of the run that gives them.
    terminal_signals=False runs it with the terminal's signal keys off
    (stty -isig): wine's console leaves them on, so that tmux's Ctrl-\\ and
    Ctrl-Z would reach wine as signals rather than the program as keys.
    cursor_hidden=True has the probe hide the console's cursor before it
    starts the program: the cursor is then to be hidden at the end as well.
    The other options are harness.ProgramRun's: stdin, stdout, colours,
    environment, width and height.
    """

    def __init__(self, server, setting, program, arguments=(), terminal_signals=True, cursor_hidden=False,
                 **options):
        environment = dict(WINE_ENVIRONMENT, WINEPREFIX=setting.prefix)
        environment.update(options.pop("environment", None) or {})
        super().__init__(server, setting.probe, environment=environment, **options)
        self.setting = setting
        self.program = program
        # A list, or a function of the run that gives one (for files in the run's folder).
        self.arguments = arguments
        self.terminal_signals = terminal_signals
        self.cursor_hidden = cursor_hidden
        # The pane runs the launcher, which becomes wine, which runs the probe.
        self.binary = self.path("wine.sh")

    def start(self):
        arguments = self.arguments(self) if callable(self.arguments) else self.arguments
        words = (["wine", self.setting.probe] + (["--hide-cursor"] if self.cursor_hidden else []) +
                 [windows_path(self.path(FACTS_FILE)), windows_path(self.program)])
        with open(self.binary, "w") as launcher:
            launcher.write("#!/bin/sh\nexec %s\n" % " ".join(shlex.quote(word) for word in words + list(arguments)))
        os.chmod(self.binary, 0o755)
        return super().start()

    def _wrapper_script(self):
        shebang, rest = super()._wrapper_script().split("\n", 1)
        # wine's console leaves the terminal's signal keys on, so Ctrl-C reaches the whole
        # foreground group: the wrapper lives on to note the end, and, as a trap is not
        # inherited, wine still gets the signal it makes a control event of.
        lines = [shebang, "trap : INT"]
        if not self.terminal_signals:
            # Before the wrapper notes the mode, so that the mode after is compared with this one.
            lines.append("stty -isig")
        # wine's console puts the terminal's mode back from a process of its own, which may
        # still be at it when wine returns: the mode after is the one it settles in, within
        # two seconds, so that a mode never put back still shows.
        after = "stty -g >%s" % shlex.quote(self.path("stty.after"))
        settle = ('i=0; while [ "$(stty -g)" != "$(cat %s)" ] && [ $i -lt 40 ]; do sleep 0.05; i=$((i+1)); done; '
                  % shlex.quote(self.path("stty.before")))
        rest = rest.replace(after, settle + after)
        return "\n".join(lines + [rest])

    # -- waiting

    def wait_done(self, timeout=WINE_START_SECONDS):
        super().wait_done(timeout)

    def wait_for_screen(self, condition, timeout=WINE_START_SECONDS, what="the screen"):
        return super().wait_for_screen(condition, timeout, what)

    def console_has_terminal(self):
        """True once wine's console has the pane's terminal: no line editing, no echo (its signal keys stay on)."""
        return self.pane_local_flags() & (termios.ICANON | termios.ECHO) == 0

    def start_seen(self, timeout=WINE_START_SECONDS):
        """Waits until the probe has noted the console and started the program, and
        wine's console has the terminal (a key typed earlier would be echoed onto the
        screen, where the console's drawing does not expect it); false if the run
        ended first."""
        self.wait_for(lambda: ("before" in self.facts() and self.console_has_terminal()) or self.is_done(), timeout,
                      "the probe to start the program")
        return not self.is_done()

    def wait_started(self, timeout=WINE_START_SECONDS):
        check(self.start_seen(timeout), "wine ended before the probe started the program: %s" % self.early_end())

    def early_end(self):
        """What is known of a run that ended before its start was seen."""
        facts = self.facts()
        noted = ", ".join("%s %s" % (name, facts[name]) for name in ("child_exit_status", "child_error")
                          if name in facts)
        shown = [line.strip() for line in self.screen().text_layer() if line.strip()]
        return "%s; the probe noted %s; the screen shows %r" % (
            self.describe_end(), noted or "no end of the program", shown[0] if shown else "nothing")

    def wait_for_golden(self, golden, timeout=WINE_START_SECONDS):
        """Until the pane shows the golden exactly; the differences from the last screen seen if it never does."""
        try:
            self.wait_for_screen(lambda screen: not harness.screen_differences(screen, golden), timeout,
                                 "the pane to show %s" % golden.name)
        except CheckFailed as failure:
            raise CheckFailed("%s\n%s" % (failure, harness.screen_differences(self.screen(), golden)))

    # -- reading

    def read_cells(self, screen):
        """The pane's cells, or a replay's, the terminal's default colours read as the console's default
        attribute."""
        rows = [[cell._replace(
            foreground=CONSOLE_DEFAULT_FOREGROUND if cell.foreground is None else cell.foreground,
            background=CONSOLE_DEFAULT_BACKGROUND if cell.background is None else cell.background)
            for cell in row] for row in screen.rows]
        return harness.Screen(rows, screen.colour_forms)

    def facts(self):
        """What the probe has noted so far: before, after (dicts of STATE_FIELDS), child_exit_status or child_error."""
        try:
            with open(self.path(FACTS_FILE), encoding="ascii") as facts_file:
                lines = facts_file.read().splitlines()
        except FileNotFoundError:
            return {}
        facts = {}
        for line in lines:
            name, _, value = line.partition("=")
            if name in ("before", "after"):
                facts[name] = dict(field.split(":", 1) for field in value.split())
            else:
                facts[name] = value
        return facts

    def describe_end(self):
        said = ""
        if self.exists("shell.messages"):
            with open(self.path("shell.messages"), errors="replace") as messages:
                said = messages.read().strip()
        status = self._read("status") if self.exists("status") else "none yet"
        return "wine's exit status %s%s" % (status, "; the shell said: " + said if said else "")

    def child_exit_status(self):
        facts = self.facts()
        check("child_error" not in facts, "the probe could not start the program: error %s" % facts.get("child_error"))
        check("child_exit_status" in facts, "the probe noted no exit status: %s" % self.describe_end())
        return int(facts["child_exit_status"])

    def child_duration(self):
        """Seconds from the program's start to its end, as the probe saw them."""
        facts = self.facts()
        check("child_ended" in facts, "the probe noted no end of the program: %s" % self.describe_end())
        return float(facts["child_ended"]) - float(facts["child_started"])

    # -- the usual checks at the end of a run

    def check_probe_ended(self):
        """wine ran the probe to its end, and the probe noted everything."""
        outcome = self.outcome()
        check(outcome == harness.Outcome(0, None), "the probe under wine ended with %s" %
              harness.describe_outcome(outcome))
        check({"before", "after"} <= set(self.facts()), "the probe noted %s" % self.facts())

    def check_child_status(self, status):
        got = self.child_exit_status()
        check(got == status, "want the program's exit status %d, got %d (0x%x)" % (status, got, got))

    def check_cursor(self, column, row):
        """The cursor at a 1-based row and column, shown, or hidden where the probe hid it first. wine's
        console leaves the pane's cursor where it last showed it, so a hidden one's place is the
        console's, as the probe noted it after the program (its buffer is the pane)."""
        if not self.cursor_hidden:
            super().check_cursor(column, row)
            return
        _, _, shown = self.cursor()
        check(not shown, "the cursor, hidden at the start, is shown on the pane at the end")
        at = self.facts()["after"]["cursor_at"]
        check(at == "%d,%d" % (column - 1, row - 1),
              "want the console's cursor at row %d column %d, got column,row %s from 0" % (row, column, at))

    def check_console_restored(self):
        facts = self.facts()
        before, after = facts["before"], facts["after"]
        changed = ["%s %s, then %s" % (field, before.get(field), after.get(field)) for field in STATE_FIELDS
                   if before.get(field) != after.get(field)]
        check(not changed, "the console is not as it was found: %s" % "; ".join(changed))

    def check_ended_normally(self):
        """The probe's end, the program's exit status 0, and the console and the terminal as they were
        found; harness.check_title_left checks a run under wine with this one."""
        self.check_probe_ended()
        self.check_child_status(0)
        self.check_console_restored()
        self.check_terminal_mode_restored()
