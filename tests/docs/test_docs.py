#!/usr/bin/env python3
"""The documents say what is true: the README's set-up installs, after
apt-get update and without questions or recommended packages, only packages
CI installs, and the README gives CI's test command; doc/development.md's
full suite installs exactly the packages CI installs, and each section of it
and of doc/releasing.md that installs packages installs only those and runs
a workflow preset that exists; doc/releasing.md names this version's files;
the README names the licence that LICENSE grants; the manual page names every option the
program's --help names and the version --version prints; the code map that
opens doc/design.md names every source file of the product and no other;
and doc/benchmarks.md runs only the benchmarks bench/ builds.
Usage: test_docs.py path/to/vesk3"""

import fnmatch
import json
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


def section(text, heading):
    """The text under a '## heading' line, up to the next heading of its level."""
    start = text.find("\n## %s\n" % heading)
    check(start >= 0, "no section '## %s'" % heading)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def commands(path, heading):
    """A section's command lines, in order, as a newcomer types them."""
    return COMMAND_LINE.findall(section(read(*path.split("/")), heading))


def install_lines(path, heading):
    """The section's apt-get install lines, each as its match of INSTALL."""
    lines = [command for command in commands(path, heading) if "apt-get install" in command]
    matches = [INSTALL.match(line) for line in lines]
    check(all(matches), "%s, %s: an install line asks questions or brings recommended packages: %s" %
          (path, heading, [line for line, match in zip(lines, matches) if not match]))
    return matches


def workflow_presets():
    presets = json.loads(read("CMakePresets.json"))
    return {preset["name"] for preset in presets["workflowPresets"]}


# Each section that says how to make something: its file, its heading, the workflow it runs.
INSTALLING_SECTIONS = [
    ("doc/development.md", "The fast loop", "quick"),
    ("doc/development.md", "The full suite", "test"),
    ("doc/releasing.md", "The Debian package", "release"),
    ("doc/releasing.md", "The static Linux program", "static"),
    ("doc/releasing.md", "The Windows program", "windows"),
]


def readme_installs_the_program():
    commands_ = commands("README.md", "Set-up")
    installs = [index for index, command in enumerate(commands_) if "apt-get install" in command]
    check(installs, "the README's set-up installs nothing")
    check("apt-get update" in commands_[:installs[0]], "no apt-get update before the README's first install line")
    program = [package for match in install_lines("README.md", "Set-up") for package in match.group(2).split()]
    check(set(program) <= set(ci_packages()), "the README's set-up names %s, which CI does not install" %
          " ".join(sorted(set(program) - set(ci_packages()))))
    return "%d packages" % len(program)


def full_suite_installs_ci_packages():
    lines = install_lines("doc/development.md", "The full suite")
    check(len(lines) == 1, "want one install line for the full suite, got %d" % len(lines))
    line = lines[0]
    check(line.group(1), "the full suite's line lets console-data ask its question")
    packages = line.group(2).split()
    check(packages == ci_packages(), "doc/development.md names %s,\n     .ci/packages %s" %
          (" ".join(packages), " ".join(ci_packages())))
    return "%d packages" % len(packages)


def each_section_installs_ci_packages_and_runs_its_workflow():
    known = workflow_presets()
    for path, heading, workflow in INSTALLING_SECTIONS:
        lines = install_lines(path, heading)
        check(lines, "%s, %s: no install line" % (path, heading))
        extra = {package for line in lines for package in line.group(2).split()} - set(ci_packages())
        check(not extra, "%s, %s: names %s, which CI does not install" % (path, heading, " ".join(sorted(extra))))
        command = "cmake --workflow --preset %s" % workflow
        check(command in commands(path, heading), "%s, %s: no command line '%s'" % (path, heading, command))
        check(workflow in known, "%s, %s: CMakePresets.json has no workflow %s" % (path, heading, workflow))
    return "%d sections" % len(INSTALLING_SECTIONS)


def readme_runs_the_tests_as_ci_does():
    readme = read("README.md")
    check("    cmake --workflow --preset test\n" in readme, "the README does not give the test command")
    check("doc/development.md" in readme, "the README does not point to doc/development.md")
    check(read(".ci", "run").rstrip("\n").splitlines()[-1] == "cmake --workflow --preset test",
          ".ci/run does not end with the test command")


def releases_carry_the_version(binary):
    def run_case():
        version = program_says(binary, "--version").strip().split()[-1]
        page = read("doc", "releasing.md")
        names = ["vesk3_%s-1_amd64.deb" % version, "vesk3-%s-linux-x86_64-static.tar.gz" % version,
                 "vesk3-%s-windows-x86_64.zip" % version, "vesk3-%s.tar.gz" % version]
        missing = [name for name in names if name not in page]
        check(not missing, "doc/releasing.md does not name %s" % ", ".join(missing))
        stale = sorted(set(re.findall(r"vesk3[_-](\d+\.\d+\.\d+)", page)) - {version})
        check(not stale, "doc/releasing.md names version %s, not %s" % (", ".join(stale), version))
        return version

    return run_case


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


# How the title ends, said once and in the same words by the README, --help and the manual page.
THE_END = "It ends at the first key, or by itself 25.7 seconds after the colour sweep."


def plain_words(text):
    """Text with roff's requests and escapes, and Markdown's emphasis, gone and every space one space."""
    text = re.sub(r"^\.[A-Za-z]+ ?", "", text, flags=re.M)
    text = re.sub(r"\\[(][a-z]{2}|\\f[BIRP]|\\", "", text)
    return " ".join(text.replace("`", "").split())


def the_end_is_said_alike(binary):
    def run_case():
        places = {"the README": read("README.md"), "--help": program_says(binary, "--help"),
                  "the manual page": read("doc", "vesk3.1")}
        for where, text in places.items():
            check(THE_END in plain_words(text), "%s does not say %r" % (where, THE_END))
    return run_case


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
        Case("the README's set-up installs CI's packages", readme_installs_the_program),
        Case("the full suite's packages are CI's", full_suite_installs_ci_packages),
        Case("each section's packages are CI's", each_section_installs_ci_packages_and_runs_its_workflow),
        Case("the README runs the tests as CI does", readme_runs_the_tests_as_ci_does),
        Case("the releases carry the version", releases_carry_the_version(binary)),
        Case(".ci/run installs .ci/packages", ci_run_installs_the_list_quietly),
        Case("the README names the licence", readme_names_the_licence),
        Case("the manual page describes every option", manual_names_every_option(binary)),
        Case("the README, --help and the manual say the end alike", the_end_is_said_alike(binary)),
        Case("the manual page names the version", manual_has_the_version(binary)),
        Case("the manual page's ENVIRONMENT", manual_names_the_environment),
        Case("the code map names every source file", code_map_names_every_source_file),
        Case("the benchmarks page runs what bench/ builds", benchmarks_page_runs_what_exists),
    ]
    return harness.run_cases("documents", cases)


if __name__ == "__main__":
    sys.exit(main())
