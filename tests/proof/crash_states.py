#!/usr/bin/env python3
"""Every state a crash during a run of strux can leave, found by enumeration.

The explorer records a run of the built strux with strace, turns its calls
into the operations a file system keeps (names in the run's directory that
point to inodes, inodes that hold bytes; from a snapshot of the directory
taken before the run), lists the states a crash may leave on the disk under
a model of the file system, and judges each state.

The models (what a crash leaves):
  in order  the state after any prefix of the operations: every call reaches
            the disk whole and in order. (In no model is one call's write
            split: a file's data is taken at call boundaries.)
  ext4      ext4 mounted data=ordered with delayed allocation and
            auto_da_alloc, as by default. The operations on names and sizes
            (create, mkdir, link, unlink, rename, truncate, fallocate) are
            journaled and persist in order: a crash leaves a prefix of them.
            The bytes written to a file reach the disk later, at writeback,
            which may come at any moment: a crash leaves a file's data as it
            stood after any one of its writes since it was last flushed, or
            as it stood at that flush (a new file never flushed shows empty,
            size 0); the truncations in the prefix apply on top. A file is
            flushed, its data on the disk before any later operation, by
              - fsync or fdatasync of it, or sync or syncfs;
              - a rename over an existing name, which first flushes the file
                renamed (renameat2 with RENAME_EXCHANGE does not, nor does a
                rename to a free name or a link);
              - the last close of a file truncated to size 0 (O_TRUNC on an
                existing file, truncate or ftruncate to 0) since it was last
                closed.
            sync_file_range promises nothing after a crash: it flushes
            nothing.
  weak      as ext4 without the two heuristics: only fsync, fdatasync, sync
            and syncfs flush, so a file renamed over another may come back
            empty. Printed, not asserted.

A state is bad when
  - the table's name holds a file that is neither the whole table it held
    before the run nor the run's whole new table, or holds none while it
    held a table before the run;
  - the table there has a memo field and no valid memo file beside it (512
    bytes or more, the next free block, little-endian in its first 4 bytes,
    1 or more); the new memo file and an older one left in place both serve;
  - or strux, run again on the same definition in that state, does not exit
    0 leaving the whole new table and memo file.
On a first run (neither name held a file before it) the table's name or the
memo's name holding an empty file is no fault: nothing the user had is lost
and a run again mends it. The states that are not bad but where one of the
two names holds an empty file are counted apart. A memo file beside a table
with no memo field is not judged. The bad states that differ only in the
run's temporary files are printed as one line with their number.

Run with --strux and --scenario to record and judge one scenario
(crash_states_test.py checks the explorer itself on synthetic traces). Exit
status: 0 when there is no bad state in order nor on ext4 (or with
--pending, which prints the figures without asserting them), 1 otherwise,
77 when strace is missing.
"""

import argparse
import itertools
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from types import SimpleNamespace as Record

SKIP = 77
TABLE, MEMO, DEFINITION = "T.DBF", "T.DBT", "T.DDF"
TRACED = ("open", "openat", "?openat2", "creat", "close", "?close_range",
          "dup", "dup2", "dup3", "fcntl", "read", "readv", "lseek", "write",
          "writev", "pwrite64", "pwritev", "?pwritev2", "truncate",
          "ftruncate", "fallocate", "rename", "renameat", "?renameat2",
          "link", "linkat", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat",
          "fsync", "fdatasync", "sync", "syncfs", "sync_file_range", "clone",
          "?clone3", "fork", "vfork")
MODELS = ("in order", "ext4", "weak")
# The flushes each model keeps (the in-order model needs none).
FLUSHES = {"in order": set(), "ext4": {"fsync", "rename", "close"},
           "weak": {"fsync"}}

HEX = r"(?:\\x[0-9a-f]{2})*"
STRING = re.compile(r'"(' + HEX + r')"(\.\.\.)?')
DESCRIPTOR = re.compile(
    r"(-?\d+|AT_FDCWD)(?:<(" + HEX + r")>(?:\(deleted\))?)?")
CALL = re.compile(r"(\w+)\((.*)\) += (-?\d+|0x[0-9a-f]+|\?)")


class TraceError(Exception):
    """A trace the explorer cannot turn into operations faithfully."""


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


def string(arg):
    match = STRING.fullmatch(arg)
    if not match:
        raise TraceError(f"not a string: {arg[:60]}")
    if match.group(2):
        raise TraceError("a buffer cut short in the trace")
    return unhex(match.group(1))


def split_args(text):
    """The arguments of a call as strace prints them (with -xx no quote or
    bracket is inside a string), split at the commas outside brackets."""
    args, depth, start, quoted = [], 0, 0, False
    for at, char in enumerate(text):
        if char == '"':
            quoted = not quoted
        elif not quoted and char in "([{<":
            depth += 1
        elif not quoted and char in ")]}>":
            depth -= 1
        elif not quoted and char == "," and depth == 0:
            args.append(text[start:at].strip())
            start = at + 1
    args.append(text[start:].strip())
    return args


def calls(trace):
    """(pid, name, arguments, result) for each finished call of a trace made
    with strace -f -y -xx; a call split by another process's is joined."""
    pending = {}
    for line in trace.splitlines():
        pid, _, rest = line.partition(" ")
        if not pid.isdigit():
            pid, rest = "0", line
        rest = rest.lstrip()
        if rest.endswith(" <unfinished ...>"):
            pending[pid] = rest[:-len(" <unfinished ...>")]
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>(.*)", rest)
        if resumed:
            rest = pending.pop(pid, "") + resumed.group(1)
        match = CALL.match(rest)
        if match and match.group(3) != "?":
            yield (pid, match.group(1), split_args(match.group(2)),
                   int(match.group(3), 0))


def apply_names(names, op):
    """Applies an operation on names to a directory (name -> inode)."""
    if op.kind in ("create", "link"):
        names[op.name] = op.ino
    elif op.kind == "unlink":
        del names[op.name]
    elif op.kind == "rename" and op.exchange:
        names[op.name], names[op.to] = names[op.to], names[op.name]
    elif op.kind == "rename":
        names[op.to] = names.pop(op.name)


class Recorder:
    """Turns the calls of a run into operations on the run's directory:
    create, link, unlink, rename (names); write, resize (an inode's bytes);
    flush (an inode's data on the disk, and why)."""

    def __init__(self, root, snapshot):
        self.root = root
        self.initial = {name: ino
                        for ino, name in enumerate(sorted(snapshot), 1)}
        self.base = {self.initial[name]: data
                     for name, data in snapshot.items()}
        self.dirs = {ino for ino, data in self.base.items() if data is None}
        self.names = dict(self.initial)
        self.label = {ino: name for name, ino in self.initial.items()}
        self.size = {ino: len(data or b"") for ino, data in self.base.items()}
        self.truncated = set()  # inodes truncated to 0 since their last close
        self.fds = {}  # pid -> {descriptor: open file}
        self.ops = []

    def add(self, kind, text, **fields):
        op = Record(kind=kind, text=text, **fields)
        self.ops.append(op)
        apply_names(self.names, op)
        if kind == "write":
            self.size[op.ino] = max(self.size[op.ino], op.off + len(op.data))
        elif kind == "resize":
            self.size[op.ino] = op.size
            if op.size == 0:
                self.truncated.add(op.ino)

    def new_inode(self, label, is_dir=False):
        ino = len(self.label) + 1
        self.label[ino], self.base[ino], self.size[ino] = label, b"", 0
        if is_dir:
            self.dirs.add(ino)
        return ino

    def path(self, path_arg, dir_arg=None):
        match = DESCRIPTOR.fullmatch(dir_arg or "")
        base = self.root
        if match and match.group(2):
            base = os.fsdecode(unhex(match.group(2)))
        path = os.path.join(base, os.fsdecode(string(path_arg)))
        return os.path.normpath(path)

    def name(self, path_arg, dir_arg=None):
        """The name in the run's directory a path argument is, or None."""
        path = self.path(path_arg, dir_arg)
        if os.path.dirname(path) == self.root:
            return os.path.basename(path)
        return None

    def open_file(self, fds, arg):
        match = DESCRIPTOR.fullmatch(arg)
        if not match or match.group(1) == "AT_FDCWD":
            return None
        return fds.get(int(match.group(1)))

    def close(self, fds, fd):
        file = fds.pop(fd, None)
        if file is None:
            return
        file.refs -= 1
        if file.refs == 0 and file.ino in self.truncated:
            self.truncated.discard(file.ino)
            self.add("flush",
                     f"close of {self.label[file.ino]} after its truncation",
                     inos={file.ino}, why="close")

    def rename(self, src, dst, exchange):
        if src is None and dst is None:
            return
        if exchange and None in (src, dst):
            raise TraceError(f"{src or dst} exchanged with another directory")
        if dst is None:
            self.add("unlink", f"rename of {src} out of the directory",
                     name=src)
        elif src is None:
            raise TraceError(f"{dst} renamed in from another directory")
        elif exchange:
            self.add("rename", f"exchange of {src} and {dst}", name=src,
                     to=dst, exchange=True)
        elif self.names[src] != self.names.get(dst):
            if dst in self.names:
                self.add("flush", f"flush of {src} as it replaces {dst}",
                         inos={self.names[src]}, why="rename")
            self.add("rename", f"rename {src} -> {dst}", name=src, to=dst,
                     exchange=False)

    def call(self, pid, name, args, ret):
        """Adds the operations a call made; a call that failed made none."""
        if ret < 0:
            return
        at = 1 if name.endswith("at") or name == "renameat2" else 0
        if name.startswith("rename"):
            exchange = len(args) > 4 and "RENAME_EXCHANGE" in args[4]
            if at:
                self.rename(self.name(args[1], args[0]),
                            self.name(args[3], args[2]), exchange)
            else:
                self.rename(self.name(args[0]), self.name(args[1]), False)
        elif name in ("link", "linkat"):
            src = self.name(args[at], args[0] if at else None)
            dst = (self.name(args[3], args[2]) if at
                   else self.name(args[1]))
            if at and "AT_EMPTY_PATH" in args[4]:
                fds = self.fds.setdefault(pid, {})
                src, ino = None, self.open_file(fds, args[0]).ino
            else:
                ino = self.names.get(src)
            if dst is not None and ino is None:
                raise TraceError(f"{dst} linked in from another directory")
            if dst is not None:
                self.add("link", f"{name} {src or self.label[ino]} as {dst}",
                         ino=ino, name=dst)
        elif name in ("unlink", "unlinkat", "rmdir", "mkdir", "mkdirat"):
            entry = self.name(args[at], args[0] if at else None)
            if entry is not None and name.startswith("mkdir"):
                self.add("create", f"{name} {entry}", name=entry,
                         ino=self.new_inode(entry, is_dir=True))
            elif entry is not None:
                self.add("unlink", f"{name} {entry}", name=entry)
        elif name in ("sync", "syncfs"):
            self.add("flush", name, inos=set(self.label), why="fsync")
        elif name in ("open", "openat", "openat2", "creat"):
            self.open(self.fds.setdefault(pid, {}), name, args, ret)
        else:
            self.file_call(self.fds.setdefault(pid, {}), name, args, ret)

    def open(self, fds, name, args, ret):
        at = 1 if name.startswith("openat") else 0
        flags = "O_CREAT|O_WRONLY|O_TRUNC" if name == "creat" else args[at + 1]
        dir_arg = args[0] if at else None
        entry = self.name(args[at], dir_arg)
        if "O_TMPFILE" in flags and self.path(args[at], dir_arg) == self.root:
            ino = self.new_inode("an unnamed file")
        elif entry is None or self.names.get(entry) in self.dirs:
            return
        elif entry in self.names:
            ino = self.names[entry]
            writes = "O_WRONLY" in flags or "O_RDWR" in flags
            if "O_TRUNC" in flags and writes:
                self.add("resize", f"{name} {entry} with O_TRUNC", ino=ino,
                         size=0)
        elif "O_CREAT" in flags:
            ino = self.new_inode(entry)
            self.add("create", f"{name} {entry} with O_CREAT", name=entry,
                     ino=ino)
        else:
            raise TraceError(f"{name} of {entry}, which the model lacks")
        self.close(fds, ret)
        fds[ret] = Record(ino=ino, offset=0, append="O_APPEND" in flags,
                          refs=1)

    def file_call(self, fds, name, args, ret):
        """The calls on descriptors."""
        file = self.open_file(fds, args[0])
        if name == "close":
            self.close(fds, int(DESCRIPTOR.fullmatch(args[0]).group(1)))
        elif name == "close_range" and "CLOEXEC" not in args[2]:
            first = int(args[0], 0)
            last = int(args[1], 0) if args[1][0].isdigit() else float("inf")
            for fd in [fd for fd in fds if first <= fd <= last]:
                self.close(fds, fd)
        elif name in ("clone", "clone3", "fork", "vfork"):
            if "CLONE_FILES" in ",".join(args):
                self.fds[str(ret)] = fds
            else:
                for each in fds.values():
                    each.refs += 1
                self.fds[str(ret)] = dict(fds)
        elif file is None:
            return
        elif name.startswith("dup") or (name == "fcntl"
                                        and args[1].startswith("F_DUPFD")):
            if fds.get(ret) is not file:
                self.close(fds, ret)
                file.refs += 1
                fds[ret] = file
        elif name in ("read", "readv"):
            file.offset += ret
        elif name == "lseek":
            file.offset = ret
        elif name in ("write", "writev", "pwrite64", "pwritev", "pwritev2"):
            self.write(file, name, args, ret)
        elif name == "ftruncate":
            self.add("resize",
                     f"ftruncate {self.label[file.ino]} to {args[1]}",
                     ino=file.ino, size=int(args[1], 0))
        elif name == "fallocate":
            end = int(args[2], 0) + int(args[3], 0)
            if args[1] == "0" and end > self.size[file.ino]:
                self.add("resize",
                         f"fallocate {self.label[file.ino]} to {end}",
                         ino=file.ino, size=end)
            elif args[1] not in ("0", "FALLOC_FL_KEEP_SIZE"):
                raise TraceError(f"fallocate with {args[1]} is not modelled")
        elif name in ("fsync", "fdatasync"):
            self.add("flush", f"{name} {self.label[file.ino]}",
                     inos={file.ino}, why="fsync")

    def write(self, file, name, args, ret):
        if not ret:
            return
        if name in ("write", "pwrite64"):
            data = string(args[1])
        else:
            data = b"".join(string(match.group(0))
                            for match in STRING.finditer(args[1]))
        if name.startswith("pwrite"):
            off = int(args[3], 0)
        else:
            off = self.size[file.ino] if file.append else file.offset
            file.offset = off + ret
        self.add("write", f"{name} of {ret} bytes to {self.label[file.ino]}",
                 ino=file.ino, off=off, data=data[:ret])


def record_trace(root, snapshot, trace):
    recorder = Recorder(root, snapshot)
    for call in calls(trace):
        recorder.call(*call)
    return recorder


def content(rec, ino, kept, crash):
    """An inode's bytes after a crash once `crash` operations were made, with
    the writes before operation `kept` on the disk and the later ones lost."""
    if ino in rec.dirs:
        return None
    data = bytearray(rec.base[ino])
    for at, op in enumerate(rec.ops[:crash]):
        if getattr(op, "ino", None) != ino:
            continue
        if op.kind == "write" and at < kept:
            data[len(data):op.off] = bytes(max(0, op.off - len(data)))
            data[op.off:op.off + len(op.data)] = op.data
        elif op.kind == "resize":
            del data[op.size:]
            data.extend(bytes(op.size - len(data)))
    return bytes(data)


def crash_states(rec, model):
    """(crash, state) for each state a crash may leave under a model: `crash`
    operations made, the state as name -> bytes (None for a directory)."""
    names, flushed, writes = dict(rec.initial), {}, {}
    for at, op in enumerate(rec.ops):
        if op.kind == "write":
            writes.setdefault(op.ino, []).append(at)
    for crash in range(len(rec.ops) + 1):
        if crash:
            op = rec.ops[crash - 1]
            apply_names(names, op)
            if op.kind == "flush" and op.why in FLUSHES[model]:
                flushed.update(dict.fromkeys(op.inos, crash - 1))
        inodes = sorted(set(names.values()))
        choices = []
        for ino in inodes:
            since = flushed.get(ino, 0)
            written = {at + 1 for at in writes.get(ino, [])
                       if since <= at < crash}
            choices.append([crash] if model == "in order"
                           else sorted({since} | written))
        for kept in itertools.product(*choices):
            kept = dict(zip(inodes, kept))
            yield crash, {name: content(rec, ino, kept[ino], crash)
                          for name, ino in names.items()}


def final_state(rec):
    return {name: content(rec, ino, len(rec.ops), len(rec.ops))
            for name, ino in rec.names.items()}


def memo_field(table):
    """Whether a table's field descriptors include a memo field."""
    at = 32
    while at + 32 <= len(table) and table[at] != 0x0D:
        if table[at + 11] == ord("M"):
            return True
        at += 32
    return False


def valid_memo(memo):
    return (memo is not None and len(memo) >= 512
            and struct.unpack("<I", memo[:4])[0] >= 1)


def same_table(a, b):
    """Tables alike but for the date of their last update (bytes 1 to 3)."""
    return (a is not None and b is not None
            and a[:1] + a[4:] == b[:1] + b[4:])


class Judge:
    """Tells the bad states, for a run that took the directory from `before`
    to `after`; `rerun` (or None) runs strux again in a state and returns
    what is wrong after it."""

    def __init__(self, before, after, rerun):
        self.old = before.get(TABLE), before.get(MEMO)
        self.new = after[TABLE], after.get(MEMO)
        self.first_run = self.old == (None, None)
        self.rerun = rerun
        self.verdicts = {}

    def faults(self, state):
        key = tuple(sorted(state.items()))
        if key not in self.verdicts:
            self.verdicts[key] = self.judge(state)
        return self.verdicts[key]

    def judge(self, state):
        table, memo = state.get(TABLE), state.get(MEMO)
        faults = []
        if table is None:
            if self.old[0] is not None:
                faults.append("the old table is gone")
        elif table == b"" and self.first_run:
            pass
        elif table not in (self.old[0], self.new[0]):
            faults.append("the table is neither the old one nor the new one")
        elif (memo_field(table) and not valid_memo(memo)
              and not (memo == b"" and self.first_run)):
            faults.append("a table with a memo field has no valid memo file")
        if self.rerun:
            faults += self.rerun(state)
        return faults

    def describe(self, rec, crash, state):
        def what(data, old, new, noun):
            for told, as_told in ((None, "absent"), (new, f"the new {noun}"),
                                  (old, f"the old {noun}"), (b"", "empty")):
                if data == told:
                    return as_told
            return f"{len(data)} bytes, neither old nor new"
        where = "before the first operation"
        if crash:
            where = (f"after operation {crash} of {len(rec.ops)} "
                     f"({rec.ops[crash - 1].text})")
        table = what(state.get(TABLE), self.old[0], self.new[0], "table")
        memo = what(state.get(MEMO), self.old[1], self.new[1], "memo file")
        return (f"{where}: {TABLE} {table}, {MEMO} {memo}: "
                + "; ".join(self.faults(state)))


def explore(rec, judge, model):
    """The number of states, of bad ones, of the states not bad with an
    empty file under the table's or the memo's name, and the bad ones
    described (those told apart only by the run's temporary files in one
    line)."""
    seen = {}
    for crash, state in crash_states(rec, model):
        seen.setdefault(tuple(sorted(state.items())), (crash, state))
    bad, empty = {}, 0
    for crash, state in seen.values():
        if judge.faults(state):
            line = judge.describe(rec, crash, state)
            bad[line] = bad.get(line, 0) + 1
        elif b"" in (state.get(TABLE), state.get(MEMO)):
            empty += 1
    lines = [line if count == 1 else
             f"{line} ({count} states, told apart only by temporary files)"
             for line, count in bad.items()]
    return len(seen), sum(bad.values()), empty, lines


def snapshot(directory):
    state = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isdir(path):
            state[name] = None
        else:
            with open(path, "rb") as file:
                state[name] = file.read()
    return state


def materialise(state, directory):
    for name, data in state.items():
        if data is None:
            os.mkdir(os.path.join(directory, name))
        else:
            with open(os.path.join(directory, name), "wb") as file:
                file.write(data)


def run_strux(strux, directory, env=None, trace=None):
    command = [strux, "T"]
    if trace:
        command = ["strace", "-f", "-y", "-xx", "-s", "10000000", "-o",
                   trace, "-e", "trace=" + ",".join(TRACED)] + command
    return subprocess.run(command, cwd=directory, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)


def rerun_in(strux, work, after):
    def rerun(state):
        directory = tempfile.mkdtemp(dir=work)
        materialise(state, directory)
        done = run_strux(strux, directory)
        again = snapshot(directory)
        shutil.rmtree(directory)
        if done.returncode:
            return [f"a run again exits {done.returncode}"]
        if not same_table(again.get(TABLE), after[TABLE]):
            return ["a run again leaves no whole new table"]
        if MEMO in after and again.get(MEMO) != after[MEMO]:
            return ["a run again leaves no whole new memo file"]
        return []
    return rerun


NEW = b"name#c#20\nnotes#m\nsince#d\n"
SCENARIOS = {
    "first_run": ("a first run with a memo field", None),
    "replace_table_and_memo": ("a replace of a table and its memo file",
                               b"title#c#30\nbody#m\n"),
    "replace_table_without_memo": (
        "a replace of a table that had no memo file",
        b"title#c#30\nqty#n#5\n"),
}


def prepare(strux, root, older):
    """The scenario's directory: the older table and memo file, if any, made
    by strux from their own definition, then the new definition."""
    definition = os.path.join(root, DEFINITION)
    if older:
        with open(definition, "wb") as file:
            file.write(older)
        if run_strux(strux, root).returncode:
            raise TraceError("strux could not make the older table")
        if os.path.exists(os.path.join(root, MEMO)):
            # One memo block in use, so the older memo file is told apart.
            with open(os.path.join(root, MEMO), "r+b") as file:
                file.write(struct.pack("<I", 2))
                file.seek(512)
                file.write(b"an older memo\x1a\x1a".ljust(512, b"\0"))
    with open(definition, "wb") as file:
        file.write(NEW)


def record(strux, work, root):
    """The run recorded: the directory before and after it, the operations."""
    before = snapshot(root)
    trace = os.path.join(work, "trace")
    # LeakSanitizer cannot work under strace; the runs again check leaks.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
               + ":detect_leaks=0")
    done = run_strux(strux, root, env, trace)
    if done.returncode:
        sys.stdout.write(done.stdout.decode(errors="replace")
                         + done.stderr.decode(errors="replace"))
        raise TraceError(f"the traced run exited {done.returncode}")
    after = snapshot(root)
    with open(trace, encoding="latin-1") as file:
        rec = record_trace(root, before, file.read())
    modelled = final_state(rec)
    if modelled != after:
        raise TraceError(
            "the operations do not lead to the directory the run left, at "
            + ", ".join(sorted(name for name in {**modelled, **after}
                               if modelled.get(name) != after.get(name))))
    return before, after, rec


def explore_scenario(strux, scenario, pending):
    title, older = SCENARIOS[scenario]
    print(f"crash states: {title} ({scenario})")
    with tempfile.TemporaryDirectory() as work:
        root = os.path.realpath(os.path.join(work, "run"))
        os.mkdir(root)
        prepare(strux, root, older)
        before, after, rec = record(strux, work, root)
        print(f"  {len(rec.ops)} operations on the directory")
        rerun = rerun_in(strux, work, after)
        if not rerun({}):
            raise TraceError("a run again without a definition passes")
        judge = Judge(before, after, rerun)
        figures = {}
        for model in MODELS:
            states, bad, empty, lines = explore(rec, judge, model)
            print(f"  {model + ':':9} {states} states, {bad} bad, "
                  f"{empty} not bad with an empty file")
            print("".join(f"    bad: {line}\n" for line in lines), end="")
            figures[model] = bad
    holds = figures["in order"] == 0 and figures["ext4"] == 0
    if holds:
        print("  holds: no bad state in order or on ext4")
    elif pending:
        print("  pending: bad states in order or on ext4, not yet asserted")
    else:
        print("  FAILS: bad states in order or on ext4")
    return holds or pending


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--strux", required=True,
                        help="the strux binary to record")
    parser.add_argument("--scenario", required=True, choices=SCENARIOS)
    parser.add_argument("--pending", action="store_true",
                        help="print the figures without asserting them")
    args = parser.parse_args()
    if not shutil.which("strace"):
        print("SKIP: the crash states need strace")
        return SKIP
    strux = os.path.abspath(args.strux)
    return 0 if explore_scenario(strux, args.scenario, args.pending) else 1


if __name__ == "__main__":
    sys.exit(main())
