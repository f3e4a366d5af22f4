#!/usr/bin/env python3
"""Warnings as errors for our code only.

    check_warning_flags.py <source dir> <build dir> [--werror] [--googletest]

Reads the build's compile_commands.json: every file of the source tree is
compiled with -Wall -Wextra -Wpedantic, and with -Werror where the build
was configured with -DSTRUX_WERROR=ON (--werror); no file from outside the
tree (GoogleTest, where the build makes it from its sources: --googletest
insists that it does) is compiled with -Werror, so that a newer compiler's
warning inside GoogleTest is no error of ours. Prints each file that breaks
the rule and exits 1.
"""
import argparse
import json
import shlex
import sys
from pathlib import Path

WARNINGS = ["-Wall", "-Wextra", "-Wpedantic"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source", type=Path)
    parser.add_argument("build", type=Path)
    parser.add_argument("--werror", action="store_true")
    parser.add_argument("--googletest", action="store_true")
    args = parser.parse_args()
    source, build = args.source.resolve(), args.build.resolve()
    entries = json.loads((build / "compile_commands.json").read_text())

    wanted = WARNINGS + (["-Werror"] if args.werror else [])
    faults = []
    ours = outside = googletest = 0
    for entry in entries:
        path = Path(entry["directory"], entry["file"]).resolve()
        words = entry.get("arguments") or shlex.split(entry["command"])
        if path.is_relative_to(source) and not path.is_relative_to(build):
            ours += 1
            missing = [w for w in wanted if w not in words]
            if missing:
                faults.append(f"{path}: compiled without {' '.join(missing)}")
        else:
            outside += 1
            googletest += "googletest" in path.parts
            if "-Werror" in words:
                faults.append(f"{path}: not ours, compiled with -Werror")
    if ours == 0:
        faults.append(f"no file of {source} in {build}/compile_commands.json")
    if args.googletest and googletest == 0:
        faults.append("GoogleTest is not built from its sources in this build")
    for fault in faults:
        print(fault)
    print(f"{ours} files of ours with {' '.join(wanted)}, "
          f"{outside} from outside the tree")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
