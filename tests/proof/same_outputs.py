#!/usr/bin/python3
"""Two builds of strux on the comparison definitions: what each run leaves
must be the same, byte for byte.

  same_outputs.py OLD NEW [--wine] [--jobs N] [--keep DIR]

OLD and NEW are two strux binaries (two Linux builds, or with --wine two
strux.exe run under Wine). Each case runs once with each binary, in a fresh
scratch directory of its own that holds only the case's files, with no
standard input (/dev/null), and the two runs are compared on
  - the exit code;
  - the bytes of standard output and of standard error;
  - the names of every file left in the directory, and every file's bytes,
    the table header's date bytes included (both runs are made on one day).
The structure table a failed run leaves is named with digits drawn at random;
its name (in the listing and in the output) is read as t<digits>_.DBF, its
bytes are compared as they are.

The cases:
  - the runs of tests/windows/check_windows_build.py (refusals, names, line
    ends, replaced tables, the readers' tables, the examples);
  - every definition the repository's tests hold, as
    tests/tool/describe_roundtrip.py finds them (examples/, the readers'
    cases, the definitions in the C++ tests, the fuzz seeds that hold a
    definition), each as D.DDF run as `strux D`;
  - the seeds of fuzz/corpus/whole_run as whole runs: T.DDF, and the older
    T.DBF and T.DBT where the seed asks for them (T.DBF read-only where it
    says so), run as `strux t`. The seed's keys, full disk and handle limit
    are the in-memory platform's and are left out.

Under --wine, Wine runs with the WINEPREFIX the environment gives (a prefix
of its own under the cache folder otherwise) and WINEDEBUG=-all; a run that
Wine failed to start (exit 1, nothing written) is started again, as
tests/windows/wine_run.sh does.

Prints one line per differing case with its first difference, then a summary.
Exit codes: 0 every case identical, 1 a difference, 2 bad usage.
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "readers"))
sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))
sys.path.insert(0, os.path.join(ROOT, "tests", "tool"))
import check_windows_build  # noqa: E402  (its RUNS)
import describe_roundtrip  # noqa: E402  (repository_definitions)

TIMEOUT_SECONDS = 120
STRUCTURE_TABLE = re.compile(rb"t\d+_+\.DBF")
STRUCTURE_TABLE_SHOWN = b"t<digits>_.DBF"

# What fuzz/whole_run.cc puts beside T.DDF when the seed's bit 3 is set.
OLD_TABLE = b"\x03\x7e\x01\x01" + bytes(28) + b"not a real table"
OLD_MEMO = b"an old memo file"


class Case:
    """A run: its name, the files written first ({relative name: bytes}),
    those of them made read-only, and the arguments."""

    def __init__(self, name, files, arguments, read_only=()):
        self.name = name
        self.files = files
        self.arguments = arguments
        self.read_only = set(read_only)


def windows_build_cases():
    cases = []
    for name, _, files, arguments in check_windows_build.RUNS:
        read_only = [file for file, data in files.items()
                     if isinstance(data, check_windows_build.ReadOnly)]
        cases.append(Case("runs/" + name,
                          {file: bytes(data) for file, data in files.items()},
                          arguments, read_only))
    return cases


def definition_cases():
    cases = []
    for number, (source, data) in enumerate(
            describe_roundtrip.repository_definitions()):
        cases.append(Case("definitions/%03d (%s)" % (number, source),
                          {"D.DDF": data}, ["D"]))
    return cases


def whole_run_seed_cases():
    cases = []
    for path in sorted(glob.glob(os.path.join(ROOT, "fuzz", "corpus",
                                              "whole_run", "*"))):
        with open(path, "rb") as f:
            data = f.read()
        options = data[0] if data else 0
        files = {"T.DDF": data[2 + (options & 7):]}
        read_only = []
        if options & 8:
            files["T.DBF"] = OLD_TABLE
            files["T.DBT"] = OLD_MEMO
            if options & 16:
                read_only.append("T.DBF")
        cases.append(Case("whole_run/" + os.path.basename(path), files, ["t"],
                          read_only))
    return cases


def all_cases():
    return windows_build_cases() + definition_cases() + whole_run_seed_cases()


def shown(data):
    """Output or a name with the structure table's digits read as one."""
    return STRUCTURE_TABLE.sub(STRUCTURE_TABLE_SHOWN, data)


def left_behind(directory):
    """Every file under directory: its name (as shown()) -> its bytes."""
    files = {}
    for parent, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                relative = os.path.relpath(path, directory).encode()
                files[shown(relative)] = f.read()
    return files


class Runner:
    def __init__(self, wine):
        self.wine = wine
        self.environment = dict(os.environ)
        if wine:
            self.environment.setdefault("WINEPREFIX", os.path.join(
                os.path.expanduser("~"), ".cache", "strux-same-outputs-wine"))
            self.environment["WINEDEBUG"] = "-all"
            os.makedirs(self.environment["WINEPREFIX"], exist_ok=True)

    def command(self, binary, arguments):
        return ([shutil.which("wine") or "wine"] if self.wine else []) + [
            binary] + arguments

    def run(self, binary, case, directory):
        """The outcome of one run: (exit code, stdout, stderr, files)."""
        os.makedirs(directory)
        for file, data in case.files.items():
            path = os.path.join(directory, file)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            if file in case.read_only:
                os.chmod(path, 0o444)
        argv = self.command(binary, case.arguments)
        for _ in range(3):
            done = subprocess.run(argv, cwd=directory,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True, env=self.environment,
                                  timeout=TIMEOUT_SECONDS)
            if not self.wine or done.returncode != 1 or done.stdout \
                    or done.stderr:
                break
        return (done.returncode, shown(done.stdout), shown(done.stderr),
                left_behind(directory))


def first_difference(old, new):
    """Where two byte strings first differ, in words."""
    at = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b),
              min(len(old), len(new)))
    return ("at byte %d of %d/%d: old %r, new %r"
            % (at, len(old), len(new), old[max(0, at - 8):at + 16],
               new[max(0, at - 8):at + 16]))


def compare(old, new):
    """The first difference between two outcomes, or None."""
    old_code, old_out, old_err, old_files = old
    new_code, new_out, new_err, new_files = new
    if old_code != new_code:
        return "exit code %d, now %d" % (old_code, new_code)
    if old_out != new_out:
        return "standard output " + first_difference(old_out, new_out)
    if old_err != new_err:
        return "standard error " + first_difference(old_err, new_err)
    if sorted(old_files) != sorted(new_files):
        return "files left: %s, now %s" % (
            b", ".join(sorted(old_files)).decode(errors="replace"),
            b", ".join(sorted(new_files)).decode(errors="replace"))
    for name in sorted(old_files):
        if old_files[name] != new_files[name]:
            return "%s %s" % (name.decode(errors="replace"), first_difference(
                old_files[name], new_files[name]))
    return None


def main():
    parser = argparse.ArgumentParser(
        description="Compares what two strux builds leave on the comparison "
        "definitions.")
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--wine", action="store_true",
                        help="the binaries are strux.exe, run under Wine")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", metavar="DIR",
                        help="leave the scratch directories in DIR")
    arguments = parser.parse_args()
    binaries = [os.path.abspath(arguments.old), os.path.abspath(arguments.new)]
    for binary in binaries:
        if not os.path.isfile(binary):
            parser.error("no such binary: %s" % binary)
    runner = Runner(arguments.wine)
    # Each binary must run at all, or every case would be two like failures.
    # Under Wine this also makes the prefix and starts its server once,
    # before the runs share them.
    for binary in binaries:
        done = subprocess.run(runner.command(binary, ["--version"]),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              env=runner.environment,
                              timeout=TIMEOUT_SECONDS * 5)
        if done.returncode != 0 or not done.stdout:
            print("%s --version did not run (exit %d): %r" % (
                binary, done.returncode, done.stderr[-400:]))
            return 2
    cases = all_cases()
    root = arguments.keep or tempfile.mkdtemp(prefix="strux-same-outputs-")
    os.makedirs(root, exist_ok=True)

    def outcome_of(number, case):
        return [runner.run(binary, case,
                           os.path.join(root, str(number), which))
                for binary, which in zip(binaries, ("old", "new"))]

    differing = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
            outcomes = pool.map(lambda item: outcome_of(*item),
                                enumerate(cases))
            for case, (old, new) in zip(cases, outcomes):
                difference = compare(old, new)
                if difference is not None:
                    differing += 1
                    print("DIFFERS %s: %s" % (case.name, difference))
    finally:
        if not arguments.keep:
            for parent, folders, names in os.walk(root):
                for name in folders + names:
                    path = os.path.join(parent, name)
                    os.chmod(path, os.stat(path).st_mode | stat.S_IWUSR)
            shutil.rmtree(root)
    print("%d cases: %d identical, %d differing" % (
        len(cases), len(cases) - differing, differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
