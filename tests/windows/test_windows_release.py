#!/usr/bin/env python3
"""The Windows release: vesk3.exe is a 64-bit console program that needs no
DLL but the system's own (no C++ or C runtime of the compiler's beside it),
and the ZIP holds one folder named for the version with exactly vesk3.exe,
the README and the licence; the program in it runs under wine and says its
version.

Usage: test_windows_release.py WINEPREFIX PROGRAMS_FOLDER vesk3.exe ZIP VERSION SOURCE_FOLDER"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import wine_harness

import harness  # tests/e2e, put on the path by wine_harness
from harness import Case, check

OBJDUMP = "x86_64-w64-mingw32-objdump"
# What every Windows has; a DLL of the compiler's (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) would have to be shipped beside it.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ntdll.dll",
               "ucrtbase.dll"}
# The machine and subsystem fields of a 64-bit console program's PE header.
PE_FACTS = ("file format pei-x86-64", "Subsystem\t\t00000003\t(Windows CUI)")


def objdump_headers(program):
    found = shutil.which(OBJDUMP)
    check(found, "no %s" % OBJDUMP)
    result = subprocess.run([found, "-p", program], capture_output=True, text=True, timeout=30)
    check(result.returncode == 0, "%s -p %s failed: %s" % (OBJDUMP, program, result.stderr))
    return result.stdout


def needs_only_system_dlls(program):
    def run_case():
        headers = objdump_headers(program)
        for fact in PE_FACTS:
            check(fact in headers, "%s: its headers do not say %r" % (program, fact))
        dlls = sorted({line.split(":", 1)[1].strip() for line in headers.splitlines()
                       if line.strip().startswith("DLL Name:")})
        check(dlls, "%s imports no DLL at all: is it a PE program?" % program)
        others = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-")]
        check(not others, "%s needs %s beside it" % (program, ", ".join(others)))
        return " ".join(dlls)

    return run_case


def archive_holds_the_release(archive, version, source_folder):
    def run_case():
        top = "vesk3-%s-windows-x86_64" % version
        check(os.path.basename(archive) == top + ".zip", "the archive is named %s" % os.path.basename(archive))
        with zipfile.ZipFile(archive) as package:
            names = sorted(package.namelist())
            want = sorted("%s/%s" % (top, name) for name in ("LICENSE", "README.md", "vesk3.exe"))
            check(names == want, "the archive holds %s, want %s" % (names, want))
            for name in ("LICENSE", "README.md"):
                with open(os.path.join(source_folder, name), "rb") as source:
                    check(package.read("%s/%s" % (top, name)) == source.read(), "%s differs from the sources'" % name)
        return top

    return run_case


def archived_program_runs(setting, archive, version):
    def run_case():
        top = "vesk3-%s-windows-x86_64" % version
        with tempfile.TemporaryDirectory(prefix="vesk3-windows-release-") as folder:
            with zipfile.ZipFile(archive) as package:
                package.extractall(folder)
            program = os.path.join(folder, top, "vesk3.exe")
            needs_only_system_dlls(program)()
            environment = dict(os.environ, WINEPREFIX=setting.prefix, **wine_harness.WINE_ENVIRONMENT)
            result = subprocess.run(["wine", program, "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                                    env=environment, timeout=wine_harness.WINE_START_SECONDS)
        said = result.stdout.decode("ascii", errors="replace")
        check(result.returncode == 0, "--version ended with status %d; it said %r and %r" % (
            result.returncode, said, result.stderr.decode(errors="replace")))
        check(said.rstrip("\r\n") == "vesk3 %s" % version, "--version says %r" % said)
        return said.strip()

    return run_case


def main():
    setting, (program, archive, version, source_folder) = wine_harness.setting_from_command_line(__doc__)
    cases = [
        Case("vesk3.exe needs only the system's DLLs", needs_only_system_dlls(program)),
        Case("the ZIP holds the release", archive_holds_the_release(archive, version, source_folder)),
        Case("the archived program runs under wine", archived_program_runs(setting, archive, version)),
    ]
    return harness.run_cases("the Windows release", cases)


if __name__ == "__main__":
    sys.exit(main())
