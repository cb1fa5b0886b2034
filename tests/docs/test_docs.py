#!/usr/bin/env python3
"""The documents say what is true: the README's set-up installs, after
apt-get update and without questions or recommended packages, what the
build needs and then exactly the packages CI installs; the README names the
licence that LICENSE grants; the manual page names every option the
program's --help names and the version --version prints; the code map that
opens doc/design.md names every source file of the product and no other;
and doc/benchmarks.md runs only the benchmarks bench/ builds.
Usage: test_docs.py path/to/vesk3"""

import fnmatch
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, os.pardir, os.pardir)
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
import harness  # noqa: E402  (found through the path above)
from harness import Case, check  # noqa: E402

COMMAND_LINE = re.compile(r"^    (\S.*)$", re.MULTILINE)
INSTALL = re.compile(r"^(DEBIAN_FRONTEND=noninteractive )?apt-get install -y --no-install-recommends (.+)$")


def read(*path):
    with open(os.path.join(TOP, *path), encoding="utf-8") as text:
        return text.read()


def ci_packages():
    return [line.strip() for line in read(".ci", "packages").splitlines() if line.strip()]


def set_up_commands():
    """The commands of the README's set-up, in order, as a newcomer types them."""
    readme = read("README.md")
    start = readme.index("## Set-up\n")
    end = readme.find("\n## ", start + 1)
    return COMMAND_LINE.findall(readme[start:end if end >= 0 else len(readme)])


def readme_installs_ci_packages():
    commands = set_up_commands()
    installs = [(index, INSTALL.match(command)) for index, command in enumerate(commands)
                if "apt-get install" in command]
    check(len(installs) == 2, "want two install lines (the program's, the tests'), got %d" % len(installs))
    check(all(match for _, match in installs),
          "an install line asks questions or brings recommended packages: %s" %
          [commands[index] for index, match in installs if not match])
    check("apt-get update" in commands[:installs[0][0]], "no apt-get update before the first install line")
    program, tests = (match.group(2).split() for _, match in installs)
    check(installs[1][1].group(1), "the tests' line lets console-data ask its question")
    check(tests == ci_packages(), "README names %s,\n     .ci/packages %s" % (" ".join(tests), " ".join(ci_packages())))
    check(set(program) <= set(tests), "the program's line names %s, which CI does not install" %
          " ".join(sorted(set(program) - set(tests))))
    return "%d and %d packages" % (len(program), len(tests))


def ci_run_installs_the_list_quietly():
    run = read(".ci", "run")
    check(".ci/packages" in run, ".ci/run does not install what .ci/packages lists")
    check("--no-install-recommends" in run and "DEBIAN_FRONTEND=noninteractive" in run,
          ".ci/run installs recommended packages or lets a package ask")


def readme_names_the_licence():
    licence = read("LICENSE")
    check(licence.startswith("MIT License\n") and "Copyright (c) 2026 the vesk3 developers" in licence,
          "LICENSE is not the MIT licence of the vesk3 developers")
    last = read("README.md").rstrip("\n").splitlines()[-1]
    check("MIT" in last and "LICENSE" in last, "the README's last line %r names no licence" % last)


def program_says(binary, option):
    result = subprocess.run([binary, option], stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
    check(result.returncode == 0, "%s %s exited with %d" % (binary, option, result.returncode))
    return result.stdout


def manual_section(name):
    page = read("doc", "vesk3.1")
    start = page.find(".SH %s\n" % name)
    check(start >= 0, "the manual page has no %s" % name)
    end = page.find("\n.SH ", start + 1)
    # Roff writes a hyphen in an option as \-.
    return page[start:end if end >= 0 else len(page)].replace("\\-", "-")


def manual_names_every_option(binary):
    def run_case():
        options = sorted(set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", program_says(binary, "--help"))))
        check(options, "--help names no option")
        described = manual_section("OPTIONS")
        missing = [option for option in options if not re.search(r"\.(?:B|BR|TP)[^\n]*%s\b" % re.escape(option),
                                                                  described)]
        check(not missing, "OPTIONS does not describe %s" % ", ".join(missing))
        return " ".join(options)

    return run_case


def manual_has_the_version(binary):
    def run_case():
        version = program_says(binary, "--version").strip()
        check(re.fullmatch(r"vesk3 \d+\.\d+\.\d+", version), "--version says %r" % version)
        header = read("doc", "vesk3.1").splitlines()[0]
        check('"%s"' % version in header, "the manual page's header %r does not name %s" % (header, version))
        return version

    return run_case


def manual_names_the_environment():
    described = manual_section("ENVIRONMENT")
    for variable in ("TERM", "NO_COLOR", "COLORTERM"):
        check(".B %s\n" % variable in described, "ENVIRONMENT does not describe %s" % variable)


PRODUCT_FOLDERS = ("core", "screen", "events", "platform", "keyboard", "title", "codec", "posix", "windows")
MAP_FOLDER = re.compile(r"^(\S+)/(?:\s|$)")
MAP_FILES = re.compile(r"^  (\S+(?:, \S+)*)\s{2,}\S")


def code_map():
    """The code map's file names (or patterns such as `name.*`) by folder."""
    page = read("doc", "design.md")
    start = page.find("## Code map\n")
    check(start >= 0, "doc/design.md has no code map")
    block = re.search(r"^```\n(.*?)^```", page[start:], re.MULTILINE | re.DOTALL)
    check(block, "the code map is not a code block")
    names = {}
    folder = None
    for line in block.group(1).splitlines():
        if MAP_FOLDER.match(line):
            folder = MAP_FOLDER.match(line).group(1)
        elif MAP_FILES.match(line) and folder is not None:
            names.setdefault(folder, []).extend(MAP_FILES.match(line).group(1).split(", "))
    return names


def code_map_names_every_source_file():
    names = code_map()
    missing, stale = [], []
    for folder in PRODUCT_FOLDERS:
        check(folder in names, "the code map has no %s/" % folder)
        files = sorted(name for name in os.listdir(os.path.join(TOP, folder)) if name.endswith((".hpp", ".cpp")))
        missing += ["%s/%s" % (folder, name) for name in files
                    if not any(fnmatch.fnmatchcase(name, pattern) for pattern in names[folder])]
        stale += ["%s/%s" % (folder, pattern) for pattern in names[folder]
                  if not any(fnmatch.fnmatchcase(name, pattern) for name in files)]
    check(not missing, "the code map does not name %s" % ", ".join(missing))
    check(not stale, "the code map names what is not there: %s" % ", ".join(stale))
    return "%d folders" % len(PRODUCT_FOLDERS)


def benchmarks_page_runs_what_exists():
    page = read("doc", "benchmarks.md")
    named = sorted(set(re.findall(r"\./build/bench/(\w+)", page)))
    check(named, "doc/benchmarks.md names no benchmark")
    built = set(re.findall(r"^add_executable\((\w+)", read("bench", "CMakeLists.txt"), re.MULTILINE))
    unknown = [name for name in named if name not in built]
    check(not unknown, "doc/benchmarks.md runs %s, which bench/ does not build" % ", ".join(unknown))
    return " ".join(named)


def main():
    binary = harness.binary_from_arguments()
    cases = [
        Case("the README's packages are CI's", readme_installs_ci_packages),
        Case(".ci/run installs .ci/packages", ci_run_installs_the_list_quietly),
        Case("the README names the licence", readme_names_the_licence),
        Case("the manual page describes every option", manual_names_every_option(binary)),
        Case("the manual page names the version", manual_has_the_version(binary)),
        Case("the manual page's ENVIRONMENT", manual_names_the_environment),
        Case("the code map names every source file", code_map_names_every_source_file),
        Case("the benchmarks page runs what bench/ builds", benchmarks_page_runs_what_exists),
    ]
    return harness.run_cases("documents", cases)


if __name__ == "__main__":
    sys.exit(main())
