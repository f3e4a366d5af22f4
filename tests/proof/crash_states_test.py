#!/usr/bin/env python3
"""The crash-state explorer checked on synthetic traces in strace's own form:
the operations and the directory the calls of a trace make, and, per model,
the number of crash states, of bad ones and of the states not bad with an
empty file, worked out by hand. Exit status 0 when all agree, 1 otherwise."""

import re
import sys

from crash_states import (MEMO, MODELS, TABLE, Judge, explore, final_state,
                          record_trace)


def hexed(data):
    return "".join(f"\\x{byte:02x}" for byte in data)


def synthetic(lines):
    """A trace from lines in plain text: "text" a buffer or a path, <path>
    the path strace -y shows after a descriptor; both become -xx hex."""
    def encode(line):
        line = re.sub(r'"([^"]*)"',
                      lambda m: f'"{hexed(m.group(1).encode("latin-1"))}"',
                      line)
        return re.sub(r"(?<=[\dD])<([^>]*)>",
                      lambda m: f"<{hexed(m.group(1).encode())}>", line)
    return "\n".join(encode(line) for line in lines)


def fields(version, name, kind):
    """A table of one field and no records, as far as the judge reads it."""
    return (bytes([version]) + bytes(31) + name.ljust(11, b"\0") + kind
            + bytes(20) + b"\r\x1a")


OLD_TABLE = fields(0x03, b"TITLE", b"C")
OLD_TABLE_WITH_MEMO = fields(0x83, b"BODY", b"M")
NEW_TABLE = fields(0x83, b"NOTES", b"M")
NEW_MEMO = b"\x01" + bytes(511)
OLD_MEMO = b"\x02" + bytes(1023)
AS_TEXT = dict(table=NEW_TABLE.decode("latin-1"),
               memo=NEW_MEMO[:100].decode("latin-1"), rest=bytes(300).decode(),
               end=bytes(112).decode())

# The run's two temporaries, ~0 the table and ~1 the memo file, the memo
# file in two writes (so a crash may find it in part): 5 operations. With
# a failed open, a duplicate, a directory descriptor, a write to a
# descriptor outside the directory and a call split by another process's.
MAKE_TEMPORARIES = [
    '7 openat(AT_FDCWD</d>, "./~0", O_RDWR|O_CREAT|O_EXCL, 0666) = 3</d/~0>',
    '7 openat(AT_FDCWD</d>, "./~0", O_RDWR|O_CREAT|O_EXCL, 0666) = -1 EEXIST',
    '7 fcntl(3</d/~0>, F_DUPFD_CLOEXEC, 0) = 5</d/~0>',
    '7 openat(AT_FDCWD</d>, ".", O_RDONLY|O_DIRECTORY) = 6</d>',
    '7 openat(6</d>, "~1", O_WRONLY|O_CREAT|O_EXCL, 0666) = 4</d/~1>',
    '7 pwrite64(3</d/~0>, "{table}", 67, 0) = 67'.format(**AS_TEXT),
    '7 write(1</dev/null>, "progress", 8) = 8',
    '7 write(4</d/~1>, "{memo}" <unfinished ...>'.format(**AS_TEXT),
    "8 exit_group(0) = ?",
    "7 <... write resumed>, 100) = 100",
    '7 writev(4</d/~1>, [{{iov_base="{rest}", iov_len=300}}, '
    '{{iov_base="{end}", iov_len=112}}], 2) = 412'.format(**AS_TEXT),
    "7 close(3</d/~0>) = 0",
    "7 close(4</d/~1>) = 0",
]
# (title, the directory before, the trace, per model (states, bad, not bad
# with an empty file)).
CASES = [
    # Table first: whole new table and no memo file, after its rename (in
    # order and on ext4, and under ext4 with the memo file's data in part
    # or none of it yet); also a memo file in part after both renames.
    ("first run, the table placed first", {}, MAKE_TEMPORARIES + [
        '7 rename("./~0", "./T.DBF") = 0',
        '7 rename("./~1", "./T.DBT") = 0'],
     {"in order": (8, 1, 0), "ext4": (20, 4, 7), "weak": (20, 4, 7)}),
    # Memo file first: only the memo file in part beside the new table.
    ("first run, the memo file placed first, no replace allowed", {},
     MAKE_TEMPORARIES + [
         '7 renameat2(AT_FDCWD</d>, "~0", AT_FDCWD</d>, "T.DBF", '
         "RENAME_NOREPLACE) = -1 EBUSY",
         '7 renameat2(AT_FDCWD</d>, "~1", AT_FDCWD</d>, "T.DBT", '
         "RENAME_NOREPLACE) = 0",
         '7 renameat2(AT_FDCWD</d>, "~0", AT_FDCWD</d>, "T.DBF", '
         "RENAME_NOREPLACE) = 0"],
     {"in order": (8, 0, 0), "ext4": (20, 1, 6), "weak": (20, 1, 6)}),
    # The table's rename flushes the table, not the memo file renamed to a
    # free name before it: the new table beside an empty or partial memo.
    ("a table without memo replaced, memo file first, unflushed",
     {TABLE: OLD_TABLE}, MAKE_TEMPORARIES + [
         '7 rename("./~1", "./T.DBT") = 0',
         '7 rename("./~0", "./T.DBF") = 0'],
     {"in order": (8, 0, 0), "ext4": (17, 2, 2), "weak": (20, 5, 2)}),
    # fdatasync of the memo file mends ext4; the weak model still loses the
    # table renamed over the old one.
    ("a table without memo replaced, memo file flushed first",
     {TABLE: OLD_TABLE}, MAKE_TEMPORARIES[:-1] + [
         "7 fdatasync(4</d/~1>) = 0",
         "7 close(4</d/~1>) = 0",
         '7 rename("./~1", "./T.DBT") = 0',
         '7 rename("./~0", "./T.DBF") = 0'],
     {"in order": (8, 0, 0), "ext4": (11, 0, 0), "weak": (12, 1, 0)}),
    # An exchange flushes nothing: the table's name may hold it empty.
    ("a table and memo file replaced, the table by exchange",
     {TABLE: OLD_TABLE_WITH_MEMO, MEMO: OLD_MEMO}, MAKE_TEMPORARIES + [
         '7 renameat2(AT_FDCWD</d>, "~0", AT_FDCWD</d>, "T.DBF", '
         "RENAME_EXCHANGE) = 0",
         '7 rename("./~1", "./T.DBT") = 0',
         '7 unlinkat(AT_FDCWD</d>, "~0", 0) = 0'],
     {"in order": (9, 0, 0), "ext4": (18, 5, 0), "weak": (26, 13, 0)}),
    # A link keeps the old table aside; the memo file placed first unflushed
    # is again empty or partial beside the new table.
    ("an old table kept aside by a link while the new one replaces it",
     {TABLE: OLD_TABLE}, MAKE_TEMPORARIES + [
         '7 rename("./~1", "./T.DBT") = 0',
         '7 linkat(AT_FDCWD</d>, "T.DBF", AT_FDCWD</d>, "~2", 0) = 0',
         '7 rename("./~0", "./T.DBF") = 0',
         '7 unlink("./~2") = 0'],
     {"in order": (10, 0, 0), "ext4": (26, 4, 4), "weak": (32, 10, 4)}),
    # Truncated in place: empty at once; on ext4 the last close flushes it,
    # so only the weak model finds it empty after the next operation too.
    ("a table rewritten in place, truncated, then closed",
     {TABLE: OLD_TABLE, MEMO: NEW_MEMO, "~9": b"x"}, [
         '7 open("T.DBF", O_WRONLY|O_TRUNC|O_APPEND) = 3</d/T.DBF>',
         '7 write(3</d/T.DBF>, "{table}", 67) = 67'.format(**AS_TEXT),
         "7 close(3</d/T.DBF>) = 0",
         '7 unlink("~9") = 0'],
     {"in order": (4, 1, 0), "ext4": (4, 1, 0), "weak": (5, 2, 0)}),
]

# The calls in their forms: a short write, an offset shared by a duplicate,
# lseek, pwrite64 past the end, ftruncate, O_APPEND, a rename that fails, an
# exchange, a link out of the directory and one in it, mkdirat, a file
# truncated at its open and flushed by the last close of its duplicates, and
# the close of a file that has no name left.
FORMS = [
    '7 openat(AT_FDCWD</d>, "a", O_WRONLY|O_CREAT|O_EXCL, 0666) = 3</d/a>',
    '7 write(3</d/a>, "abcdef", 6) = 4',
    '7 write(3</d/a>, "ef", 2) = 2',
    "7 dup(3</d/a>) = 4</d/a>",
    '7 write(4</d/a>, "gh", 2) = 2',
    "7 close(3</d/a>) = 0",
    "7 lseek(4</d/a>, 2, SEEK_SET) = 2",
    '7 write(4</d/a>, "XY", 2) = 2',
    '7 pwrite64(4</d/a>, "Z", 1, 10) = 1',
    '7 openat(AT_FDCWD</d>, "b", O_RDWR|O_CREAT|O_APPEND, 0666) = 5</d/b>',
    '7 write(5</d/b>, "123", 3) = 3',
    "7 ftruncate(5</d/b>, 1) = 0",
    '7 write(5</d/b>, "4567", 4) = 1',
    '7 renameat2(AT_FDCWD</d>, "a", AT_FDCWD</d>, "b", RENAME_NOREPLACE) '
    "= -1 EEXIST (File exists)",
    '7 renameat2(AT_FDCWD</d>, "a", AT_FDCWD</d>, "b", RENAME_EXCHANGE) = 0',
    '7 link("a", "/elsewhere/a") = 0',
    '7 linkat(AT_FDCWD</d>, "b", AT_FDCWD</d>, "c", 0) = 0',
    '7 unlink("b") = 0',
    '7 mkdirat(AT_FDCWD</d>, "e", 0777) = 0',
    '7 openat(AT_FDCWD</d>, "old", O_WRONLY|O_TRUNC) = 6</d/old>',
    "7 fcntl(6</d/old>, F_DUPFD, 0) = 7</d/old>",
    "7 close(6</d/old>) = 0",
    '7 write(7</d/old>, "new", 3) = 3',
    "7 close(7</d/old>) = 0",
    '7 openat(AT_FDCWD</d>, "t", O_RDWR|O_CREAT|O_EXCL, 0600) = 8</d/t>',
    '7 unlink("t") = 0',
    "7 close(8</d/t>(deleted)) = 0",
]
FORMS_BEFORE = {"old": b"older"}
FORMS_AFTER = {"a": b"14", "c": b"abXYefgh\0\0Z", "e": None, "old": b"new"}
FORMS_OPS = ("create write write write write write create write resize write "
             "rename link unlink create resize write flush create unlink")


def main():
    rec = record_trace("/d", FORMS_BEFORE, synthetic(FORMS))
    kinds = " ".join(op.kind for op in rec.ops)
    ok = final_state(rec) == FORMS_AFTER and kinds == FORMS_OPS
    print(f"the forms of the calls: {'as expected' if ok else 'FAIL'}: "
          f"{kinds}: {final_state(rec)}")
    for title, before, lines, expected in CASES:
        rec = record_trace("/d", before, synthetic(lines))
        after = final_state(rec)
        if after.get(TABLE) != NEW_TABLE or after.get(MEMO) != NEW_MEMO:
            print(f"FAILS: the trace leaves {after}")
            ok = False
        judge = Judge(before, after, None)
        print(title)
        for model in MODELS:
            states, bad, empty, bad_lines = explore(rec, judge, model)
            got = (states, bad, empty)
            print(f"  {model + ':':9} {got}, expected {expected[model]}")
            if got != expected[model]:
                print("".join(f"    bad: {line}\n" for line in bad_lines),
                      end="")
                ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
