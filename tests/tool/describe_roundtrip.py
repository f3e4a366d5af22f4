#!/usr/bin/python3
"""The way back and forth: strux, strux --describe, strux again.

For every definition the repository's tests and fuzz seeds hold that strux
turns into a table, and for random definitions from a seeded generator, the
harness runs strux on the definition, strux --describe on the table, and
strux on what that wrote. The second table must be the first byte for byte,
the three date bytes of the header aside, and so must the memo files (or
both be absent). The description must exit with 0, write nothing on
standard error, and leave the table as it was.

Where the definitions come from:
  - examples/*.ddf;
  - the table cases of tests/readers/check_readers.py (which the client
    checks reuse);
  - the C++ tests under tests/: every string literal holding a "#" (adjacent
    literals joined, escapes decoded), and every braced list of such
    literals joined with CR LF, as the tests' crlf({...}) makes a file;
  - the seeds of the fuzz targets that read a definition file
    (definition_reading, whole_run), their option bytes taken off.
Candidates that strux refuses (a C++ literal that is an error case or no
definition at all) are counted and skipped.

Usage: describe_roundtrip.py --strux PATH [--random N] [--seed S] [--keep]
Exit codes: 0 every round trip gave the same table, 1 a mismatch, 2 bad
usage or a random definition that strux refused (the generator's fault).
"""

import argparse
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "readers"))
sys.dont_write_bytecode = True
from check_readers import CASES  # noqa: E402  (the readers' table cases)

TIMEOUT_SECONDS = 60

LITERAL = re.compile(r'(?<![\w\'])(?:u8)?"((?:[^"\\\n]|\\.)*)"')
RAW_LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"', re.S)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
# A braced list of nothing but literals: {"a#c#1", "b#n#3"}.
BRACED_LIST = re.compile(r'\{((?:\s*"(?:[^"\\\n]|\\.)*"\s*,?)+)\s*\}')
ESCAPES = {"n": 10, "r": 13, "t": 9, "a": 7, "b": 8, "f": 12, "v": 11,
           "\\": 92, "'": 39, '"': 34, "?": 63}


def decode(body):
    """The bytes of a C++ literal's body: its escapes as C++ reads them."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        if e in ESCAPES:
            out.append(ESCAPES[e])
            i += 2
        elif e == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif e in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        elif e in "uU":
            size = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + size], 16)).encode()
            i += 2 + size
        else:
            out += e.encode()
            i += 2
    return bytes(out)


def literals(text):
    """The string literals of `text` in order, adjacent ones (nothing but
    blanks between) joined, as bytes."""
    pieces = []  # [end, bytes]
    for m in LITERAL.finditer(text):
        if pieces and text[pieces[-1][0]:m.start()].strip() == "":
            pieces[-1] = [m.end(), pieces[-1][1] + decode(m[1])]
        else:
            pieces.append([m.end(), decode(m[1])])
    return [data for _, data in pieces]


def cpp_definitions(text):
    """The candidate definitions of one C++ source: its literals holding a
    "#", and its braced lists of such literals joined with CR LF."""
    text = COMMENT.sub(" ", text)
    text = RAW_LITERAL.sub(lambda m: '"%s"' % m[2].replace("\\", "\\\\")
                           .replace('"', '\\"').replace("\n", "\\n"), text)
    found = [data for data in literals(text) if b"#" in data]
    for m in BRACED_LIST.finditer(text):
        lines = literals(m[1])
        if len(lines) > 1 and all(b"#" in line for line in lines):
            found.append(b"".join(line + b"\r\n" for line in lines))
    return found


def fuzz_seed_definitions():
    """The definition file bytes of the fuzz seeds that hold one."""
    found = []
    corpus = os.path.join(ROOT, "fuzz", "corpus")
    for path in sorted(glob.glob(os.path.join(corpus, "definition_reading",
                                              "*"))):
        found.append(open(path, "rb").read()[2:])
    for path in sorted(glob.glob(os.path.join(corpus, "whole_run", "*"))):
        data = open(path, "rb").read()
        options = data[0] if data else 0
        found.append(data[2 + (options & 7):])
    return found


def repository_definitions():
    """(source, definition bytes) pairs, each definition once."""
    sources = []
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "*.ddf"))):
        sources.append(("examples", open(path, "rb").read()))
    for case in CASES:
        sources.append(("readers' cases", b"".join(
            line.encode() + b"\r\n" for line, _ in case.lines)))
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "**", "*.cc"),
                                 recursive=True)):
        text = open(path, encoding="utf-8", errors="replace").read()
        for data in cpp_definitions(text):
            sources.append(("C++ tests", data))
    for data in fuzz_seed_definitions():
        sources.append(("fuzz seeds", data))
    seen, unique = set(), []
    for source, data in sources:
        if data not in seen:
            seen.add(data)
            unique.append((source, data))
    return unique


NAME_CHARACTERS = ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                   "0123456789_")


def random_definition(rng):
    """A definition strux turns into a table: 0 to 60 fields (now and then
    up to 600), every type, C lengths as one number or as the low and high
    byte, the record within 65,535 bytes; names of any case, some longer
    than 10 (strux keeps 10), some repeated; CR LF or LF."""
    count = rng.choice([0, 1, 2, 5, 10, 30, 60])
    if rng.random() < 0.02:
        count = rng.randint(100, 600)
    count = rng.randint(0, count)
    record = 1
    lines = []
    for _ in range(count):
        name = "".join(rng.choice(NAME_CHARACTERS)
                       for _ in range(rng.randint(1, 12)))
        if lines and rng.random() < 0.05:
            name = lines[-1].split("#")[0]
        kind = rng.choice("CCNNDLM")
        room = 65535 - record
        if kind == "C":
            length = rng.choice([0, 1, 10, 255, 256, 300, 999,
                                 rng.randint(0, 5000)])
            length = min(length, room)
            if length > 999 or rng.random() < 0.3:
                lo, hi = length % 256, length // 256
                line = "%s#%s#%d#%d" % (name, rng.choice("cC"), lo, hi)
            else:
                line = "%s#%s#%d" % (name, rng.choice("cC"), length)
            record += length
        elif kind == "N":
            length = min(rng.randint(0, 255), room)
            decimals = rng.choice([0, 0, 2, rng.randint(0, 255)])
            line = "%s#%s#%d#%d" % (name, rng.choice("nN"), length, decimals)
            if decimals == 0 and rng.random() < 0.5:
                line = "%s#n#%d" % (name, length)
            record += length
        else:
            fixed = {"D": 8, "L": 1, "M": 10}[kind]
            if fixed > room:
                continue
            line = "%s#%s" % (name, rng.choice([kind, kind.lower()]))
            if rng.random() < 0.2:
                line += "#%d" % rng.randint(0, 300)
            record += fixed
        lines.append(line)
    end = rng.choice([b"\r\n", b"\n"])
    return b"".join(line.encode() + end for line in lines)


def run(argv, directory):
    return subprocess.run(argv, cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=TIMEOUT_SECONDS)


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def without_date(table):
    return None if table is None else table[:1] + table[4:]


def round_trip(strux, definition, directory):
    """None when strux refuses the definition; otherwise what went wrong
    with the round trip ("" when nothing did)."""
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    with open(os.path.join(directory, "D.DDF"), "wb") as f:
        f.write(definition)
    if run([strux, "D.DDF"], directory).returncode != 0:
        return None
    table = read(os.path.join(directory, "D.DBF"))
    memo = read(os.path.join(directory, "D.DBT"))
    described = run([strux, "--describe", "d"], directory)
    if described.returncode != 0 or described.stderr:
        return "--describe exited with %d: %r" % (described.returncode,
                                                 described.stderr[-500:])
    if read(os.path.join(directory, "D.DBF")) != table:
        return "--describe changed the table"
    with open(os.path.join(directory, "R.DDF"), "wb") as f:
        f.write(described.stdout)
    again = run([strux, "R.DDF"], directory)
    if again.returncode != 0:
        return "strux refused the description (exit %d): %r" % (
            again.returncode, described.stdout[:500])
    if without_date(read(os.path.join(directory, "R.DBF"))) != \
            without_date(table):
        return "another table from the description: %r" % (
            described.stdout[:500])
    if read(os.path.join(directory, "R.DBT")) != memo:
        return "another memo file from the description"
    return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--strux", required=True)
    parser.add_argument("--random", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=20261226)
    parser.add_argument("--keep", action="store_true",
                        help="keep the directory of the first mismatch")
    args = parser.parse_args()
    strux = os.path.abspath(args.strux)
    rng = random.Random(args.seed)
    cases = repository_definitions()
    cases += [("random", random_definition(rng)) for _ in range(args.random)]
    directory = tempfile.mkdtemp(prefix="strux-describe-")
    counts = {}  # source -> [candidates, tables, same]
    wrong = 0
    try:
        for source, definition in cases:
            count = counts.setdefault(source, [0, 0, 0])
            count[0] += 1
            problem = round_trip(strux, definition, directory)
            if problem is None:
                if source == "random":
                    print("strux refused a random definition:\n%s"
                          % definition.decode("latin-1"))
                    return 2
                continue
            count[1] += 1
            if problem:
                wrong += 1
                print("FAIL (%s) %s\n     definition: %r"
                      % (source, problem, definition[:300]))
                if args.keep:
                    print("kept in %s" % directory)
                    directory = None
                    return 1
            else:
                count[2] += 1
    finally:
        if directory:
            shutil.rmtree(directory, ignore_errors=True)
    for source, (candidates, tables, same) in counts.items():
        print("%-15s %4d definitions, %4d made a table, %4d came back the "
              "same" % (source, candidates, tables, same))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
