#!/usr/bin/python3
"""Checks the Windows build of strux against the Linux build, under Wine.

  check_windows_build.py tables --linux PATH --windows PATH.exe
      Runs both builds on the same definitions, each in a directory of its
      own, and compares what they leave: the exit code, the lines on standard
      output, the names of the files and their bytes (the three date bytes of
      a table's header aside, as the runs may straddle midnight). The one
      difference allowed is the line end of the plain output: CR LF from
      strux.exe, LF from the Linux strux; a line end of another kind from
      strux.exe is a mismatch.

  check_windows_build.py devices --linux PATH --windows PATH.exe
      Runs strux.exe on each form of a name Windows takes as a device (NUL,
      AUX, COM1, CON, ..., with an extension, a trailing dot, in any case),
      with an ordinary definition file of that name on the disk, and the
      Linux strux on the same name given to a FIFO. strux.exe must answer as
      the Linux strux does ("unable to locate", 2), within a time limit (a
      run that waits on the device fails the check rather than holding it
      up), and leave the directory as it was.

  check_windows_build.py differences --linux PATH --windows PATH.exe
      Runs both builds on the names where Windows' own name rules make them
      differ, checks each build's exit code and the files it makes, and
      that README.md's list of Windows differences names each one.

  check_windows_build.py batch --windows PATH.exe
      Runs tests/windows/errorlevel.bat under Wine's cmd /c beside a copy of
      strux.exe, as a DOS user's batch file would run strux: on a good
      definition, a bad one and a missing one, telling the outcomes apart
      with `if errorlevel`.

  check_windows_build.py zip (--zip PATH.zip | --cpack-config PATH
                          [--cpack PATH]) --version V --linux PATH
                          [--objdump PATH]
      The Windows download as a user gets it: the zip (made first with
      cpack -G ZIP from the given CPack configuration, into a folder of its
      own, or as given) is strux-V-win64.zip and holds one folder of that
      name with strux.exe (stripped, and importing no DLL of the compiler's
      when objdump is given), README.txt, LICENSE.txt, MANUAL.txt,
      make_table.bat and the examples, each text the source's with CR LF
      line ends. It is unzipped into an empty folder; the unzipped strux.exe
      runs under Wine on each example and makes the table (and memo file)
      the Linux strux makes of it, the date bytes aside; and the batch file
      runs under cmd /c on a good definition, a bad one, a missing one and
      one that ends with another code, telling each apart with
      `if errorlevel` as the README says.

Wine runs with WINEPREFIX and WINEDEBUG as the environment gives them
(tests/windows/wine_session.sh and the build's ctest set both).
Exit codes: 0 all as expected, 1 a mismatch, 2 bad usage.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "readers"))
sys.dont_write_bytecode = True
from check_readers import CASES  # noqa: E402  (the readers' table cases)

TIMEOUT_SECONDS = 120
# A run on a device name ends at once; one that has not ended by then waits
# on the device.
DEVICE_SECONDS = 30
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
README = os.path.join(HERE, "..", "..", "README.md")
WINE = shutil.which("wine") or "wine"


def crlf(*lines):
    return b"".join(line.encode() + b"\r\n" for line in lines)


class ReadOnly(bytes):
    """A file's bytes, the file made read-only (mode 0444, which Wine shows
    a Windows program as the read-only attribute)."""


# Further runs beside the readers' tables: refusals, names and line ends.
# Each is (name, why, {file: bytes} written first, the arguments).
RUNS = [
    ("usage", "no argument: the usage screen and the syntax error", {}, []),
    ("help", "--help", {}, ["--help"]),
    ("version", "--version", {}, ["--version"]),
    ("missing", "no such definition file", {}, ["nosuch"]),
    ("nohash", "a line without #", {"bad.ddf": crlf("name#c#10", "oops")},
     ["bad"]),
    ("badname", "a bad field name", {"bad.ddf": crlf("na me#c#10")}, ["bad"]),
    ("badtype", "a bad field type", {"bad.ddf": crlf("name#x#10")}, ["bad"]),
    ("glyphs", "screen bytes beyond ASCII and control bytes, shown as their "
     "code page 437 characters", {"bad.ddf": b"n\x82\x01me\xdb#c#10\r\n"},
     ["bad"]),
    ("bom", "a UTF-8 byte-order mark before the first line, skipped",
     {"bom.ddf": b"\xef\xbb\xbf" + crlf("name#c#10", "notes#m")}, ["bom"]),
    ("bomlater", "the byte-order mark's bytes after the start: part of a "
     "name, shown as code page 437 characters",
     {"bom.ddf": crlf("name#c#10") + b"\xef\xbb\xbf" + crlf("notes#m")},
     ["bom"]),
    ("overflow", "a length the structure table cannot hold: a store report, "
     "and the structure table left", {"big.ddf": crlf("name#c#1000")},
     ["big"]),
    ("layout", "a structure the table layout cannot hold",
     {"wide.ddf": crlf("name#n#300")}, ["wide"]),
    ("lf", "LF line ends, and a blank line ending the definition",
     {"lf.ddf": b"a#c#5\nb#n#4#1\n\nc#l\n"}, ["lf"]),
    ("cr", "CR line ends", {"cr.ddf": b"a#c#5\rb#d\r"}, ["cr"]),
    ("case", "a name found without regard to case, an extension given",
     {"Mixed.Txt": crlf("x#m")}, ["mixed.txt"]),
    ("subdir", "a definition in a directory: the table beside it",
     {"sub/cust.ddf": crlf("id#n#6")}, ["sub/cust"]),
    ("backslash", "a directory written with a backslash",
     {"sub/cust.ddf": crlf("id#n#6")}, ["sub\\cust"]),
    ("replace", "an existing table and memo file replaced",
     {"staff.ddf": crlf("name#c#10", "notes#m"), "STAFF.DBF": b"old",
      "STAFF.DBT": b"old memo"}, ["staff"]),
    ("readonly", "a read-only definition is read; a read-only table is not "
     "replaced (open error 5 at step 159)",
     {"ro.ddf": ReadOnly(crlf("name#c#10")), "RO.DBF": ReadOnly(b"old")},
     ["ro"]),
    ("keepmemo", "a memo file of the name kept when the table has no memo",
     {"staff.ddf": crlf("name#c#10"), "STAFF.DBT": b"old memo"}, ["staff"]),
]

for case in CASES:
    RUNS.append((case.name.lower(), case.why,
                 {case.name + ".DDF": crlf(*(line for line, _ in case.lines))},
                 [case.name + ".DDF"]))
for example in sorted(name for name in os.listdir(EXAMPLES)
                      if name.endswith(".ddf")):
    with open(os.path.join(EXAMPLES, example), "rb") as source:
        RUNS.append(("example-" + example, "the example " + example,
                     {example: source.read()},
                     [os.path.splitext(example)[0]]))

# Names Windows takes as devices: (the argument, the definition file strux
# looks for). The Linux strux is given their bytes in code page 437, as its
# names are bytes and strux.exe's are characters of code page 437 (README).
DEVICES = [
    ("nul", "NUL.DDF"),
    ("Nul", "NUL.DDF"),
    ("nul.ddf", "NUL.DDF"),
    ("nul.", "NUL."),
    ("NUL.DDF.", "NUL.DDF."),
    ("nul.tar.gz", "NUL.TAR.GZ"),
    ("aux", "AUX.DDF"),
    ("com1", "COM1.DDF"),
    ("Com9.txt", "COM9.TXT"),
    ("lpt1", "LPT1.DDF"),
    ("LPT9", "LPT9.DDF"),
    ("prn", "PRN.DDF"),
    ("con", "CON.DDF"),
    ("con.ddf", "CON.DDF"),
    ("conin$", "CONIN$.DDF"),
    ("CONOUT$", "CONOUT$.DDF"),
    ("com\u00b2", "COM\u00b2.DDF"),  # superscript two
    ("sub/nul", "sub/NUL.DDF"),
]

# Where Windows' own name rules make the builds differ, each written down in
# README.md's list of differences: (name, why, files written first, the
# arguments, Linux's exit code and files made, Windows' exit code and files
# made).
DEFINITION = crlf("name#c#10")
DIFFERENCES = [
    ("dotdot", "Windows takes nosub/.. away before it looks nosub up",
     {"a.ddf": DEFINITION}, ["nosub/../a"], (2, []), (0, ["A.DBF"])),
    ("trailingdot", "Windows drops the trailing dot of a name",
     {"a.ddf": DEFINITION}, ["a.ddf."], (2, []), (0, ["A.DBF"])),
]

# The temporary structure table's name holds digits drawn at random.
STRUCTURE_TABLE = re.compile(r"^t\d+_+\.DBF$")


def run(argv, directory):
    """Runs argv in directory: exit code, standard output and error.

    Now and then, on a busy machine, Wine fails to start a program at all:
    it exits at once, nothing run and nothing written. strux (and cmd)
    always write, so a Wine run that failed without a byte is started
    again, up to three times, and says so."""
    for attempt in (1, 2, 3):
        done = subprocess.run(argv, cwd=directory, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT_SECONDS)
        if (argv[0] != WINE or done.returncode == 0 or done.stdout
                or done.stderr):
            break
        print("Wine did not start %s (exit %d, nothing written; attempt %d)"
              % (" ".join(argv[1:]), done.returncode, attempt))
    return done.returncode, done.stdout, done.stderr


def left_behind(directory):
    """The files of the directory: name (the structure table's digits
    replaced) -> bytes (a table's date bytes zeroed)."""
    files = {}
    for parent, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                data = bytearray(f.read())
            shown = name
            if STRUCTURE_TABLE.match(name):
                shown = "t<digits>_.DBF"
            if shown.upper().endswith(".DBF") and len(data) >= 4:
                data[1:4] = b"\0\0\0"
            files[os.path.relpath(os.path.join(parent, shown), directory)] = \
                bytes(data)
    return files


def compare_tables(linux, windows):
    failures = 0
    with tempfile.TemporaryDirectory(prefix="strux-windows-") as root:
        for name, why, files, arguments in RUNS:
            outcome = {}
            for build, argv in (("linux", [linux]),
                                ("windows", [WINE, windows])):
                directory = os.path.join(root, name, build)
                for file, data in files.items():
                    path = os.path.join(directory, file)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                    if isinstance(data, ReadOnly):
                        os.chmod(path, 0o444)
                os.makedirs(directory, exist_ok=True)
                code, out, err = run(argv + arguments, directory)
                outcome[build] = (code, out, err, left_behind(directory))
            problems = []
            l_code, l_out, l_err, l_files = outcome["linux"]
            w_code, w_out, w_err, w_files = outcome["windows"]
            if l_code != w_code:
                problems.append("exit code %d on Linux, %d on Windows"
                                % (l_code, w_code))
            if re.search(rb"(?<!\r)\n|\r(?!\n)", w_out):
                problems.append("strux.exe ended a line without CR LF: %r"
                                % w_out)
            if w_out.replace(b"\r\n", b"\n") != l_out:
                problems.append("standard output differs:\n  Linux:   %r\n"
                                "  Windows: %r" % (l_out, w_out))
            if w_err != l_err:
                problems.append("standard error differs:\n  Linux:   %r\n"
                                "  Windows: %r" % (l_err, w_err))
            if sorted(l_files) != sorted(w_files):
                problems.append("files left differ:\n  Linux:   %s\n"
                                "  Windows: %s"
                                % (sorted(l_files), sorted(w_files)))
            else:
                for file in sorted(l_files):
                    if l_files[file] != w_files[file]:
                        problems.append("%s differs (%d bytes on Linux, %d on "
                                        "Windows)" % (file, len(l_files[file]),
                                                      len(w_files[file])))
            if problems:
                failures += 1
                print("FAIL %s (%s):\n  %s" % (name, why,
                                               "\n  ".join(problems)))
            else:
                print("ok   %s (%s): exit %d, %d files" % (name, why, l_code,
                                                         len(l_files)))
    print("%d passed, %d failed" % (len(RUNS) - failures, failures))
    return 1 if failures else 0


def run_within(argv, directory, seconds):
    """Runs argv in directory for at most `seconds`: exit code (None when
    it was ended for waiting), standard output and error. The streams go to
    files, so that no process left holding a pipe can hold the check up;
    a Wine run that failed without a byte is started again, as run() does."""
    for attempt in (1, 2, 3):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                code = subprocess.run(argv, cwd=directory,
                                      stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=err, timeout=seconds).returncode
            except subprocess.TimeoutExpired:
                code = None
            out.seek(0)
            err.seek(0)
            done = (code, out.read(), err.read())
        if argv[0] != WINE or code != 1 or done[1] or done[2]:
            break
        print("Wine did not start %s (exit 1, nothing written; attempt %d)"
              % (" ".join(map(str, argv[1:])), attempt))
    return done


def entries(directory):
    """The names of everything under directory, sorted."""
    return sorted(os.path.relpath(os.path.join(parent, name), directory)
                  for parent, folders, names in os.walk(directory)
                  for name in folders + names)


def check_devices(linux, windows):
    failures = 0
    with tempfile.TemporaryDirectory(prefix="strux-devices-") as root:
        for number, (argument, definition) in enumerate(DEVICES):
            outcome = {}
            for build in ("linux", "windows"):
                directory = os.path.join(root, str(number), build)
                if build == "linux":
                    path = os.path.join(os.fsencode(directory),
                                        definition.encode("cp437"))
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    os.mkfifo(path)
                    argv = [os.fsencode(linux), argument.encode("cp437")]
                else:
                    path = os.path.join(directory, definition)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(DEFINITION)
                    argv = [WINE, windows, argument]
                before = entries(directory)
                code, out, err = run_within(argv, directory, DEVICE_SECONDS)
                after = entries(directory)
                outcome[build] = (code, out.replace(b"\r\n", b"\n"), err,
                                  before, after)
            problems = []
            l_code, l_out, l_err, _, l_after = outcome["linux"]
            w_code, w_out, w_err, w_before, w_after = outcome["windows"]
            if l_code != 2:
                problems.append("the Linux strux on a FIFO exited with %s, "
                                "not 2: %r" % (l_code, l_out))
            if w_code is None:
                problems.append("strux.exe was still waiting after %d s"
                                % DEVICE_SECONDS)
            elif w_code != l_code:
                problems.append("exit code %s on Linux, %d on Windows"
                                % (l_code, w_code))
            if w_code is not None and (w_out, w_err) != (l_out, l_err):
                problems.append("output differs:\n  Linux:   %r %r\n"
                                "  Windows: %r %r"
                                % (l_out, l_err, w_out, w_err))
            if w_after != w_before:
                problems.append("strux.exe left %s where there was %s"
                                % (w_after, w_before))
            with open(os.path.join(root, str(number), "windows", definition),
                      "rb") as f:
                if f.read() != DEFINITION:
                    problems.append("strux.exe changed %s" % definition)
            shown = "strux %s (%s)" % (argument, definition)
            if problems:
                failures += 1
                print("FAIL %s:\n  %s" % (shown, "\n  ".join(problems)))
            else:
                print("ok   %s: exit 2, %r" % (shown, w_out.splitlines()[-1]))
    print("%d passed, %d failed" % (len(DEVICES) - failures, failures))
    return 1 if failures else 0


def check_differences(linux, windows):
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    differences = readme[readme.index("What differs from Linux, and why:"):]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="strux-differences-") as root:
        for name, why, files, arguments, on_linux, on_windows in DIFFERENCES:
            problems = []
            for build, argv, (code, made) in (
                    ("Linux", [linux], on_linux),
                    ("Windows", [WINE, windows], on_windows)):
                directory = os.path.join(root, name, build)
                os.makedirs(directory)
                for file, data in files.items():
                    with open(os.path.join(directory, file), "wb") as f:
                        f.write(data)
                got, out, _ = run_within(argv + arguments, directory,
                                         TIMEOUT_SECONDS)
                new = sorted(set(os.listdir(directory)) - set(files))
                if (got, new) != (code, made):
                    problems.append("%s: exit %s, made %s (expected exit %d, "
                                    "made %s): %r" % (build, got, new, code,
                                                      made, out))
            command = "`strux %s`" % " ".join(arguments)
            if command not in differences:
                problems.append("README's list of Windows differences does "
                                "not name %s" % command)
            if problems:
                failures += 1
                print("FAIL %s (%s):\n  %s" % (name, why,
                                               "\n  ".join(problems)))
            else:
                print("ok   %s (%s)" % (name, why))
    print("%d passed, %d failed" % (len(DIFFERENCES) - failures, failures))
    return 1 if failures else 0


def check_batch_file(windows):
    with tempfile.TemporaryDirectory(prefix="strux-batch-") as directory:
        with open(os.path.join(directory, "good.ddf"), "wb") as f:
            f.write(crlf("name#c#20", "joined#d", "notes#m"))
        with open(os.path.join(directory, "bad.ddf"), "wb") as f:
            f.write(crlf("name#c#20", "joined#q"))
        shutil.copy(os.path.join(HERE, "errorlevel.bat"), directory)
        shutil.copy(windows, os.path.join(directory, "strux.exe"))
        code, out, err = run([WINE, "cmd", "/c", "errorlevel.bat"], directory)
        lines = out.decode("cp437").replace("\r\n", "\n").splitlines()
        expected = ["good: 0", "bad: 1", "missing: 2", "done"]
        print("\n".join(lines))
        failed = (code != 0 or lines != expected
                  or not os.path.isfile(os.path.join(directory, "GOOD.DBF"))
                  or not os.path.isfile(os.path.join(directory, "GOOD.DBT"))
                  or os.path.exists(os.path.join(directory, "BAD.DBF")))
        if failed:
            print("FAIL: cmd /c errorlevel.bat exited with %d and printed %r "
                  "(expected %r, GOOD.DBF and GOOD.DBT made, no BAD.DBF); "
                  "standard error: %r" % (code, lines, expected, err))
            print("0 passed, 1 failed")
            return 1
    print("1 passed, 0 failed")
    return 0


SOURCE = os.path.join(HERE, "..", "..")
BANNER = ("STRUX 1.0  dBASE III table generator  -  definition file to empty "
          "table")


def with_crlf(data):
    """The bytes with every line end, LF, CR LF or a mix, as CR LF."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def readme_batch_file():
    """The README's batch file: its first ```bat block."""
    with open(os.path.join(SOURCE, "README.md"), "rb") as f:
        readme = f.read().replace(b"\r\n", b"\n")
    block = readme.split(b"```bat\n", 1)[1].split(b"```", 1)[0]
    return with_crlf(block)


def is_stripped(exe):
    """Whether the PE file exe has neither a COFF symbol table nor a debug
    section."""
    with open(exe, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return False
    sections, = struct.unpack_from("<H", data, pe + 6)
    symbols_at, symbols = struct.unpack_from("<II", data, pe + 12)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0")
             for i in range(sections)]
    # A long section name (".debug_info") is "/<offset>" into the string
    # table that follows the symbols: with no symbols there is none.
    return (symbols_at == 0 and symbols == 0
            and not any(name.startswith((b".debug", b"/")) for name in names))


def compiler_dlls(exe, objdump):
    """The DLLs of the compiler's runtime that exe imports."""
    done = subprocess.run([objdump, "-p", exe], capture_output=True,
                          text=True, check=True)
    dlls = re.findall(r"DLL Name: (\S+)", done.stdout)
    return [dll for dll in dlls
            if re.match(r"lib(stdc\+\+|gcc|winpthread|ssp)", dll, re.I)]


def check_zip(zip_path, version, linux, objdump):
    problems = []
    top = "strux-%s-win64" % version
    if os.path.basename(zip_path) != top + ".zip":
        problems.append("the zip is %s, not %s.zip"
                        % (os.path.basename(zip_path), top))
    examples = sorted(name for name in os.listdir(EXAMPLES)
                      if name.endswith(".ddf"))
    texts = {"README.txt": "README.md", "LICENSE.txt": "LICENSE"}
    texts.update({"examples/" + name: os.path.join("examples", name)
                  for name in examples})
    expected = sorted(["strux.exe", "MANUAL.txt", "make_table.bat"]
                      + list(texts))
    with zipfile.ZipFile(zip_path) as archive:
        files = sorted(info.filename for info in archive.infolist()
                       if not info.is_dir())
        if files != [top + "/" + name for name in expected]:
            problems.append("the zip holds %s, not %s in %s/"
                            % (files, expected, top))
        with tempfile.TemporaryDirectory(prefix="strux-zip-") as empty:
            archive.extractall(empty)
            folder = os.path.join(empty, top)
            problems += check_unzipped(folder, texts, examples, linux, objdump)
    for problem in problems:
        print("FAIL " + problem)
    if not problems:
        print("ok   %s: %d files, strux.exe on %d examples, the batch file "
              "on 4 outcomes" % (os.path.basename(zip_path), len(expected),
                                 len(examples)))
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


def check_unzipped(folder, texts, examples, linux, objdump):
    problems = []

    def read(name):
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            problems.append("no %s in the unzipped folder" % name)
            return b""
        with open(path, "rb") as f:
            return f.read()

    def crlf_only(name, data):
        if re.search(rb"(?<!\r)\n|\r(?!\n)", data):
            problems.append("%s has a line end that is not CR LF" % name)

    for name, source in sorted(texts.items()):
        data = read(name)
        crlf_only(name, data)
        with open(os.path.join(SOURCE, source), "rb") as f:
            if data != with_crlf(f.read()):
                problems.append("%s is not %s with CR LF line ends"
                                % (name, source))
    batch = read("make_table.bat")
    crlf_only("make_table.bat", batch)
    if batch != readme_batch_file():
        problems.append("make_table.bat is not the README's batch file")
    manual = read("MANUAL.txt")
    crlf_only("MANUAL.txt", manual)
    if (b"strux - make an empty dBASE III table" not in manual
            or re.search(rb"[\x08\x1b]", manual)):
        problems.append("MANUAL.txt is not the manual page as plain text")

    exe = os.path.join(folder, "strux.exe")
    if not os.path.isfile(exe):
        return problems + ["no strux.exe in the unzipped folder"]
    if not is_stripped(exe):
        problems.append("strux.exe is not stripped")
    if objdump and compiler_dlls(exe, objdump):
        problems.append("strux.exe imports %s" % compiler_dlls(exe, objdump))

    # Each example, as a user runs it from the unzipped folder, against the
    # Linux strux on the source's example.
    for example in examples:
        base = os.path.splitext(example)[0]
        argument = "examples\\" + base
        code, out, err = run([WINE, exe, argument], folder)
        lines = out.decode("utf-8").replace("\r\n", "\n").splitlines()
        want = [BANNER,
                "STRUX finished, EXAMPLES\\%s.DBF created." % base.upper()]
        if code != 0 or lines != want or err:
            problems.append("strux.exe %s: exit %d, %r, standard error %r "
                            "(expected 0 and %r)"
                            % (argument, code, lines, err, want))
            continue
        with tempfile.TemporaryDirectory(prefix="strux-linux-") as directory:
            shutil.copy(os.path.join(EXAMPLES, example), directory)
            l_code, _, _ = run([linux, base], directory)
            made = left_behind(os.path.join(folder, "examples"))
            for name, data in sorted(left_behind(directory).items()):
                if l_code != 0:
                    problems.append("the Linux strux %s: exit %d"
                                    % (base, l_code))
                elif name.endswith((".DBF", ".DBT")) and made.get(name) != data:
                    problems.append("examples\\%s is not the Linux build's %s"
                                    % (name, name))

    # The batch file, beside strux.exe, on each outcome it tells apart.
    with open(os.path.join(folder, "bad.ddf"), "wb") as f:
        f.write(crlf("name#c#20", "joined#q"))
    with open(os.path.join(folder, "ro.ddf"), "wb") as f:
        f.write(crlf("name#c#20"))
    with open(os.path.join(folder, "RO.DBF"), "wb") as f:
        f.write(b"old")
    os.chmod(os.path.join(folder, "RO.DBF"), 0o444)
    outcomes = [
        ("examples\\customers", ["examples\\customers: table made"]),
        ("nosuch", ["nosuch: no such definition file"]),
        ("bad", ["bad: definition refused", BANNER,
                 "STRUX ERROR: invalid field type found on line 2 [Q] (1)"]),
        # A read-only table is not replaced: open error 5, answered N.
        ("ro", ["ro: strux ended with another code"]),
    ]
    for argument, want in outcomes:
        code, out, err = run([WINE, "cmd", "/c", "make_table.bat", argument],
                             folder)
        lines = out.decode("cp437").replace("\r\n", "\n").splitlines()
        if lines != want:
            problems.append("cmd /c make_table.bat %s printed %r, not %r "
                            "(exit %d, standard error %r)"
                            % (argument, lines, want, code, err))
    return problems


def make_zip(cpack, cpack_config, directory):
    """cpack -G ZIP from the configuration, into directory: the zip's
    path, or None."""
    done = subprocess.run([cpack, "-G", "ZIP", "--config", cpack_config,
                           "-B", directory], capture_output=True, text=True)
    if done.returncode != 0:
        print(done.stdout + done.stderr)
        return None
    made = [name for name in os.listdir(directory) if name.endswith(".zip")]
    return os.path.join(directory, made[0]) if len(made) == 1 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("check",
                        choices=("tables", "devices", "differences", "batch",
                                 "zip"))
    parser.add_argument("--linux", help="the Linux build's strux")
    parser.add_argument("--windows", help="strux.exe")
    parser.add_argument("--zip", help="the Windows download")
    parser.add_argument("--cpack-config",
                        help="the Windows build's CPackConfig.cmake, to make "
                        "the zip from")
    parser.add_argument("--cpack", default="cpack", help="cpack to run")
    parser.add_argument("--version", help="the version the zip is named by")
    parser.add_argument("--objdump", help="the cross build's objdump")
    arguments = parser.parse_args()
    if arguments.check == "zip":
        if not arguments.linux or not arguments.version or \
                bool(arguments.zip) == bool(arguments.cpack_config):
            parser.error("zip needs --linux, --version, and --zip or "
                         "--cpack-config")
        linux = os.path.abspath(arguments.linux)
        if arguments.zip:
            return check_zip(os.path.abspath(arguments.zip),
                             arguments.version, linux, arguments.objdump)
        with tempfile.TemporaryDirectory(prefix="strux-cpack-") as directory:
            made = make_zip(arguments.cpack, arguments.cpack_config,
                            directory)
            if made is None:
                print("FAIL cpack -G ZIP made no zip\n0 passed, 1 failed")
                return 1
            return check_zip(made, arguments.version, linux,
                             arguments.objdump)
    if not arguments.windows:
        parser.error("%s needs --windows" % arguments.check)
    windows = os.path.abspath(arguments.windows)
    if arguments.check == "batch":
        return check_batch_file(windows)
    if not arguments.linux:
        parser.error("%s needs --linux" % arguments.check)
    linux = os.path.abspath(arguments.linux)
    return {"tables": compare_tables, "devices": check_devices,
            "differences": check_differences}[arguments.check](linux, windows)


if __name__ == "__main__":
    sys.exit(main())
