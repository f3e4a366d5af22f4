#!/usr/bin/python3
"""Opens tables made by strux with independent DBF readers.

Each case is a definition file together with the fields it asks for. The
harness runs the real strux on every case in a fresh temporary directory and
hands the table (and its memo file) to one reader, which must report exactly
those field names, types, lengths and decimals, zero records and, where the
reader shows it, the date of the run.

Some readers cannot read every table the layout allows. Those cases are listed
in KNOWN_FAILURES with the outcome the reader really gives (its exact message,
or the field it misreads); docs/compatibility.md explains them. The list is
checked both ways: a listed case that passes, or fails differently, fails the
harness, and so does an unlisted case that fails.

Usage: check_readers.py --strux PATH (--reader NAME | --all) [--keep]
       check_readers.py --list
Exit codes: 0 all cases as expected, 1 a mismatch, 77 the reader is not
installed (ctest's skip code), 2 bad usage or strux itself failed.
"""

import argparse
import dataclasses
import datetime
import importlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

SKIP = 77
TIMEOUT_SECONDS = 60
# Readers' messages are compared whole, so they must not be translated.
C_LOCALE = dict(os.environ, LC_ALL="C", LANG="C", LANGUAGE="")
# The Debian reader modules belong to Debian's interpreters, not to whatever
# perl or ruby comes first on PATH (as with /usr/bin/python3 for this script).
PERL = "/usr/bin/perl"
RUBY = "/usr/bin/ruby"


@dataclasses.dataclass(frozen=True)
class Field:
    name: str
    type: str
    length: int
    decimals: int


@dataclasses.dataclass(frozen=True)
class Case:
    name: str  # also the definition file's base name, a DOS 8.3 name
    why: str
    lines: tuple  # (definition line, Field it must give)

    @property
    def fields(self):
        return [field for _, field in self.lines]

    @property
    def has_memo(self):
        return any(field.type == "M" for field in self.fields)


def many_fields(count, prefix="F", types="CNDLM"):
    """Rows cycling through `types` (the five by default), named F0001,
    F0002, ... (or after another prefix), with C and N lengths and decimal
    counts that vary from row to row."""
    rows = []
    for i in range(count):
        name = "%s%04d" % (prefix, i + 1)
        length, decimals = 4 + i % 15, i % 3
        kind = types[i % len(types)]
        rows.append({
            "C": ("%s#C#%d" % (name, length), Field(name, "C", length, 0)),
            "N": ("%s#N#%d#%d" % (name, length, decimals),
                  Field(name, "N", length, decimals)),
            "D": ("%s#D" % name, Field(name, "D", 8, 0)),
            "L": ("%s#L" % name, Field(name, "L", 1, 0)),
            "M": ("%s#M" % name, Field(name, "M", 10, 0)),
        }[kind])
    return tuple(rows)


CASES = (
    Case("ALLTYPES", "all five types; the memo field brings the memo file", (
        ("NAME#C#20", Field("NAME", "C", 20, 0)),
        ("PRICE#N#10#2", Field("PRICE", "N", 10, 2)),
        ("BORN#D", Field("BORN", "D", 8, 0)),
        ("FLAG#L", Field("FLAG", "L", 1, 0)),
        ("REMARK#M", Field("REMARK", "M", 10, 0)),
    )),
    Case("NOMEMO", "no memo field: version 0x03 and no memo file", (
        ("CUSTOMER#C#30", Field("CUSTOMER", "C", 30, 0)),
        ("SINCE#D", Field("SINCE", "D", 8, 0)),
        ("ACTIVE#L", Field("ACTIVE", "L", 1, 0)),
        ("BALANCE#N#12#2", Field("BALANCE", "N", 12, 2)),
    )),
    Case("C300", "a decimal count on a C line adds 256 to the length; "
         "the fields after it must keep their lengths", (
        ("ID#C#5", Field("ID", "C", 5, 0)),
        ("NOTE#C#44#1", Field("NOTE", "C", 300, 0)),
        ("TAIL#N#6", Field("TAIL", "N", 6, 0)),
    )),
    Case("NOFIELDS", "an empty definition: a table without fields", ()),
    Case("FLD128", "128 fields of every type", many_fields(128)),
    Case("FLD1022", "1,022 fields, the most whose header length stays "
         "below 32,768", many_fields(1022)),
    Case("FLD1023", "1,023 fields, header length 32,770", many_fields(1023)),
    Case("FLD2000", "2,000 fields, header length 64,034", many_fields(2000)),
    Case("NUMERIC", "N fields with and without decimals", (
        ("ONE#N#1", Field("ONE", "N", 1, 0)),
        ("COUNT#N#9", Field("COUNT", "N", 9, 0)),
        ("WIDE#N#10", Field("WIDE", "N", 10, 0)),
        ("LONG#N#18", Field("LONG", "N", 18, 0)),
        ("HUGE#N#19", Field("HUGE", "N", 19, 0)),
        ("PRICE#N#10#2", Field("PRICE", "N", 10, 2)),
        ("RATE#N#8#4", Field("RATE", "N", 8, 4)),
        ("FRACTION#N#5#4", Field("FRACTION", "N", 5, 4)),
        ("PRECISE#N#20#8", Field("PRECISE", "N", 20, 8)),
    )),
    Case("ZEROC", "a C field of length 0 before an ordinary one", (
        ("CODE#C", Field("CODE", "C", 0, 0)),
        ("NAME#C#10", Field("NAME", "C", 10, 0)),
    )),
)


class Rejected(Exception):
    """The reader refused the table; the text is its own message."""


@dataclasses.dataclass
class Reading:
    fields: list  # what the reader reports, in its own vocabulary
    records: int
    date: datetime.date = None  # None when the reader does not show it


def run_reader_command(argv):
    """Runs a reader's command; a non-zero exit or any word on stderr is a
    refusal, reported with the reader's own text."""
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIMEOUT_SECONDS, env=C_LOCALE)
    out = done.stdout.decode("latin-1")
    err = done.stderr.decode("latin-1").strip()
    if done.returncode != 0 or err:
        text = err or out.strip()
        raise Rejected("exit %d: %s" % (done.returncode, text))
    return out


def python_complaints(open_and_read):
    """Runs a library call, turning its exceptions and warnings into a
    refusal with the library's own message."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = open_and_read()
        except Exception as error:  # the library's message is the finding
            raise Rejected("%s: %s" % (type(error).__name__, error))
    if caught:
        raise Rejected("warning: %s" % caught[0].message)
    return result


def parse_tab_lines(out):
    """Reads the 'F name type length decimals' and 'R count' / 'D y m d'
    lines printed by the perl and ruby one-liners."""
    fields, records, date = [], None, None
    for line in out.splitlines():
        word = line.split("\t")
        if word[0] == "F":
            fields.append(Field(word[1], word[2], int(word[3]), int(word[4])))
        elif word[0] == "R":
            records = int(word[1])
        elif word[0] == "D":
            date = datetime.date(*map(int, word[1:4]))
    if records is None:
        raise Rejected("no record count in: %s" % out.strip())
    return Reading(fields, records, date)


def read_dbfread(dbf, dbt):
    import dbfread

    def load():
        table = dbfread.DBF(dbf, load=False)
        fields = [Field(f.name, f.type, f.length, f.decimal_count)
                  for f in table.fields]
        # len() counts the records stored, the header states its own count.
        records = table.header.numrecords
        if len(table) != records:
            records = "%d in the header, %d stored" % (records, len(table))
        return Reading(fields, records, table.date)
    return python_complaints(load)


def read_python_dbf(dbf, dbt):
    import dbf as dbf_module

    def load():
        table = dbf_module.Table(dbf)
        table.open(dbf_module.READ_ONLY)
        try:
            fields = []
            for name in table.field_names:
                info = table.field_info(name)
                kind = info.field_type
                kind = chr(kind) if isinstance(kind, int) else str(kind)
                fields.append(Field(name, kind, info.length, info.decimal))
            return Reading(fields, len(table), table.last_update)
        finally:
            table.close()
    return python_complaints(load)


PERL_XBASE = r'''
use XBase;
my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
my @n = $t->field_names; my @t = $t->field_types;
my @l = $t->field_lengths; my @d = $t->field_decimals;
print join("\t", "F", $n[$_], $t[$_], $l[$_], $d[$_]), "\n" for 0 .. $#n;
print "R\t", $t->last_record + 1, "\n";
my ($y, $m, $d) = $t->get_last_change =~ /^(\d+)\D(\d+)\D(\d+)$/
    or die "no date of last change\n";
print "D\t$y\t$m\t$d\n";
$t->close;
'''


def read_perl_xbase(dbf, dbt):
    return parse_tab_lines(run_reader_command([PERL, "-e", PERL_XBASE, dbf]))


RUBY_DBF = r'''
require "dbf"
t = ARGV[1] ? DBF::Table.new(ARGV[0], ARGV[1]) : DBF::Table.new(ARGV[0])
t.columns.each do |c|
  puts ["F", c.name, c.type, c.length, c.decimal].join("\t")
end
puts "R\t#{t.record_count}"
'''


def read_ruby_dbf(dbf, dbt):
    argv = [RUBY, "-e", RUBY_DBF, dbf] + ([dbt] if dbt else [])
    return parse_tab_lines(run_reader_command(argv))


def read_shapelib(dbf, dbt):
    info = run_reader_command(["dbfinfo", dbf])
    counts = re.search(r"^(\d+) Columns,\s+(\d+) Records in file$", info, re.M)
    if not counts:
        raise Rejected("dbfinfo printed no counts: %s" % info.strip())
    header = run_reader_command(["dbfdump", "-h", dbf])
    fields = [Field(m[2], m[1], int(m[3]), int(m[4])) for m in re.finditer(
        r"^Field \d+: Type=(\w)/\w+, Title=`([^']*)', Width=(\d+), "
        r"Decimals=(\d+)$", header, re.M)]
    if len(fields) != int(counts[1]):
        raise Rejected("dbfinfo counts %s columns, dbfdump -h shows %d"
                       % (counts[1], len(fields)))
    return Reading(fields, int(counts[2]))


def read_pgdbf(dbf, dbt):
    out = run_reader_command(["pgdbf"] + (["-m", dbt] if dbt else []) + [dbf])
    create = re.search(r"^CREATE TABLE \w+ \((.*)\);$", out, re.M)
    rows = re.search(r"^\\COPY \w+ FROM STDIN\n(.*?)^\\\.$", out, re.M | re.S)
    if not create or not rows:
        raise Rejected("pgdbf printed no table: %s" % out.strip())
    columns = re.findall(r"(\w+) ((?:VARCHAR|NUMERIC)\([^)]*\)|\w+)",
                         create[1])
    return Reading(columns, len(rows[1].splitlines()))


def read_ogrinfo(dbf, dbt):
    out = run_reader_command(["ogrinfo", "-ro", "-al", "-so", dbf])
    count = re.search(r"^Feature Count: (\d+)$", out, re.M)
    if not count:
        raise Rejected("ogrinfo printed no feature count: %s" % out.strip())
    stamp = re.search(r"^\s*DBF_DATE_LAST_UPDATE=(\d+)-(\d+)-(\d+)$", out,
                      re.M)
    if not stamp:
        raise Rejected("ogrinfo printed no date: %s" % out.strip())
    date = datetime.date(*map(int, stamp.groups()))
    fields = re.findall(r"^(\w+): (\S+) \((\d+\.\d+)\)$", out, re.M)
    return Reading(fields, int(count[1]), date)


def same(field):
    return field


def python_dbf_view(field):
    # The module shows names in lower case.
    return Field(field.name.lower(), field.type, field.length, field.decimals)


def pgdbf_view(field):
    sql = {"C": "VARCHAR(%d)" % field.length, "D": "DATE", "L": "BOOLEAN",
           "M": "TEXT"}.get(field.type)
    if field.type == "N":
        sql = ("NUMERIC(%d, %d)" % (field.length, field.decimals)
               if field.decimals else "NUMERIC(%d)" % field.length)
    return (field.name.lower(), sql)


def ogr_view(field):
    # GDAL's types: logical and memo fields are strings, a date shows the
    # width of its yyyy-mm-dd text, a number without decimals is an integer
    # below 10 digits and a 64-bit integer up to 18.
    width = "%d.%d" % (field.length, field.decimals)
    if field.type == "D":
        return (field.name, "Date", "10.0")
    if field.type == "N":
        if field.decimals == 0 and field.length < 10:
            return (field.name, "Integer", width)
        if field.decimals == 0 and field.length < 19:
            return (field.name, "Integer64", width)
        return (field.name, "Real", width)
    return (field.name, "String", width)


@dataclasses.dataclass(frozen=True)
class Reader:
    name: str
    package: str
    available: object  # () -> None when usable, else why not
    read: object  # (dbf path, dbt path or None) -> Reading
    view: object  # Field -> what this reader reports for it


def python_module(module):
    def check():
        try:
            importlib.import_module(module)
        except ImportError as error:
            return "python module %s: %s" % (module, error)
        return None
    return check


def commands(*names, probe=None):
    def check():
        for name in names:
            if not shutil.which(name):
                return "no command %s" % name
        if probe:
            done = subprocess.run(probe, stdin=subprocess.DEVNULL,
                                  capture_output=True, env=C_LOCALE)
            if done.returncode != 0:
                said = done.stderr.decode("latin-1").strip().splitlines()
                return said[0] if said else "exit %d" % done.returncode
        return None
    return check


READERS = (
    Reader("dbfread", "python3-dbfread", python_module("dbfread"),
           read_dbfread, same),
    Reader("python-dbf", "python3-dbf", python_module("dbf"),
           read_python_dbf, python_dbf_view),
    Reader("perl-xbase", "libdbd-xbase-perl",
           commands(PERL, probe=[PERL, "-MXBase", "-e1"]),
           read_perl_xbase, same),
    Reader("shapelib", "shapelib", commands("dbfinfo", "dbfdump"),
           read_shapelib, same),
    Reader("pgdbf", "pgdbf", commands("pgdbf"), read_pgdbf, pgdbf_view),
    Reader("ruby-dbf", "ruby-dbf",
           commands(RUBY, probe=[RUBY, "-e", 'require "dbf"']),
           read_ruby_dbf, same),
    Reader("ogrinfo", "gdal-bin", commands("ogrinfo"), read_ogrinfo, ogr_view),
)


@dataclasses.dataclass(frozen=True)
class Refuses:
    message: str  # the reader's whole message


@dataclasses.dataclass(frozen=True)
class Misreads:
    asked: object  # the field as this reader should report it
    reported: object  # what it reports instead, without a word


NOTE_300 = Field("NOTE", "C", 300, 0)
KNOWN_FAILURES = {
    ("python-dbf", "C300"): Refuses(
        "BadDataError: Header shows record length of 312, but calculated "
        "record length is 56"),
    ("shapelib", "C300"): Misreads(NOTE_300, Field("NOTE", "C", 44, 0)),
    ("shapelib", "NOFIELDS"): Refuses(
        "exit 3: There are no fields in this table!"),
    ("pgdbf", "C300"): Misreads(pgdbf_view(NOTE_300), ("note", "VARCHAR(44)")),
    ("pgdbf", "FLD1023"): Refuses(
        "exit 1: Unable to malloc the field descriptions: Cannot allocate "
        "memory"),
    ("pgdbf", "FLD2000"): Refuses(
        "exit 1: Unable to malloc the field descriptions: Cannot allocate "
        "memory"),
    ("ruby-dbf", "C300"): Misreads(NOTE_300, Field("NOTE", "C", 44, 1)),
    ("ogrinfo", "C300"): Misreads(ogr_view(NOTE_300),
                                  ("NOTE", "String", "44.0")),
}


def make_table(strux, case, directory):
    """Runs strux on the case's definition; returns the table and memo
    paths. Raises RuntimeError when strux does not make what it should."""
    ddf = os.path.join(directory, case.name + ".DDF")
    with open(ddf, "wb") as out:
        out.write(b"".join(line.encode() + b"\r\n" for line, _ in case.lines))
    done = subprocess.run([strux, case.name + ".DDF"], cwd=directory,
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIMEOUT_SECONDS)
    dbf = os.path.join(directory, case.name + ".DBF")
    dbt = os.path.join(directory, case.name + ".DBT")
    problem = None
    if done.returncode != 0:
        problem = "strux exited with %d" % done.returncode
    elif not os.path.isfile(dbf):
        problem = "no %s.DBF" % case.name
    elif os.path.getsize(dbf) != 32 * len(case.lines) + 35:
        problem = "%s.DBF is %d bytes, not %d" % (
            case.name, os.path.getsize(dbf), 32 * len(case.lines) + 35)
    elif os.path.isfile(dbt) != case.has_memo:
        problem = "memo file %s" % ("missing" if case.has_memo else "unasked")
    if problem:
        raise RuntimeError("%s: %s\nstdout: %r\nstderr: %r" % (
            case.name, problem, done.stdout[-2000:], done.stderr[-2000:]))
    return dbf, dbt if case.has_memo else None


def outcome(reader, case, reading, dates):
    """None when the reading is right; else what went wrong, comparable with
    a KNOWN_FAILURES entry."""
    asked = [reader.view(field) for field in case.fields]
    if len(reading.fields) != len(asked):
        return "reports %d fields, the definition asks for %d" % (
            len(reading.fields), len(asked))
    wrong = [(want, got) for want, got in zip(asked, reading.fields)
             if want != got]
    if len(wrong) == 1:
        return Misreads(*wrong[0])
    if wrong:
        return Misreads(*zip(*wrong))
    if reading.records != 0:
        return "reports %s records, not 0" % reading.records
    if reading.date is not None and reading.date not in dates:
        return "reports the date %s, the run was on %s" % (
            reading.date, " or ".join(str(d) for d in sorted(dates)))
    return None


def check_reader(reader, strux, keep):
    """Runs every case through one reader; returns the number of cases that
    went otherwise than expected."""
    why_not = reader.available()
    if why_not:
        print("SKIP %s: not installed (Debian package %s): %s"
              % (reader.name, reader.package, why_not))
        return None
    directory = tempfile.mkdtemp(prefix="strux-readers-")
    wrong = passed = expected = 0
    try:
        for case in CASES:
            before = datetime.date.today()
            dbf, dbt = make_table(strux, case, directory)
            dates = {before, datetime.date.today()}
            try:
                got = outcome(reader, case, reader.read(dbf, dbt), dates)
            except Rejected as refusal:
                got = Refuses(str(refusal))
            known = KNOWN_FAILURES.get((reader.name, case.name))
            if got is None and known is None:
                passed += 1
                print("ok   %s %s" % (reader.name, case.name))
            elif got == known:
                expected += 1
                print("ok   %s %s: known failure: %s" % (reader.name,
                                                         case.name, got))
            else:
                wrong += 1
                print("FAIL %s %s (%s)\n     got:      %s\n     expected: %s"
                      % (reader.name, case.name, case.why, got or "a right "
                         "reading", known or "a right reading"))
    finally:
        if keep:
            print("tables kept in %s" % directory)
        else:
            shutil.rmtree(directory, ignore_errors=True)
    print("%s: %d of %d cases read right, %d known failures, %d wrong"
          % (reader.name, passed, len(CASES), expected, wrong))
    return wrong


def harness_main(doc, kind, items, check, failure):
    """The command line of a harness that checks the built strux with each
    of `items` (readers, writers: each has a name) in turn, `kind` naming
    one: --strux PATH (--<kind> NAME | --all) [--keep], or --list. `check`
    (item, strux, keep) gives the number of cases that went wrong, or None
    when the item is not installed; a RuntimeError is `failure` (exit 2).
    Gives the exit code: 0, 1 a mismatch, 77 nothing installed, 2."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--strux", help="the strux binary")
    which = parser.add_mutually_exclusive_group(required=True)
    which.add_argument("--" + kind, choices=[item.name for item in items])
    which.add_argument("--all", action="store_true")
    which.add_argument("--list", action="store_true",
                       help="print the %s names, one a line" % kind)
    parser.add_argument("--keep", action="store_true",
                        help="keep the generated tables")
    args = parser.parse_args()
    if args.list:
        print("\n".join(item.name for item in items))
        return 0
    if not args.strux:
        parser.error("--strux is required")
    strux = os.path.abspath(args.strux)
    chosen = [item for item in items
              if args.all or item.name == getattr(args, kind)]
    try:
        results = [check(item, strux, args.keep) for item in chosen]
    except RuntimeError as error:
        print("%s: %s" % (failure, error))
        return 2
    if any(results):
        return 1
    if all(result is None for result in results):
        return SKIP
    return 0


def main():
    return harness_main(__doc__, "reader", READERS, check_reader,
                        "strux did not make the table")


if __name__ == "__main__":
    sys.exit(main())
