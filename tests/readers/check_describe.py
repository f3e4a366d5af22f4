#!/usr/bin/python3
"""Describes tables made by other writers and makes them again with strux.

Each writer (shapelib's dbfcreate, python3-dbf, Perl XBase, GDAL's ogr2ogr)
makes a few tables in a fresh temporary directory. For each table whose
fields STRUX can express, the harness runs strux --describe on it, then
strux on the definition written, and has python3-dbfread read both tables:
the new one must have the same fields (names upper-cased, as strux reads a
definition), types, lengths and decimal counts, be a dBASE III table
(version 0x03, or 0x83 with its memo file), and the description must exit
with 0, write nothing on standard error and leave the table as it was. For
each table with a field STRUX cannot express, strux --describe must exit
with the refusal's code and give its exact message on standard error, and
nothing on standard output.

Usage: check_describe.py --strux PATH (--writer NAME | --all) [--keep]
       check_describe.py --list
Exit codes: 0 all as expected, 1 a mismatch, 77 the writer or
python3-dbfread is not installed (ctest's skip code), 2 bad usage or a
writer failed.
"""

import dataclasses
import importlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from check_readers import (  # noqa: E402  (the readers' harness)
    C_LOCALE, PERL, TIMEOUT_SECONDS, harness_main)

PYTHON = "/usr/bin/python3"


@dataclasses.dataclass(frozen=True)
class Table:
    file: str  # the table file the writer made, in the directory
    why: str
    refusal: str = None  # the message after "STRUX ERROR: ", when refused
    code: int = 0


def run(argv, directory, **kwargs):
    return subprocess.run(argv, cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=TIMEOUT_SECONDS,
                          env=C_LOCALE, **kwargs)


def checked(argv, directory, **kwargs):
    done = run(argv, directory, **kwargs)
    if done.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (
            argv[0], done.returncode, done.stderr.decode("latin-1")[-1000:]))
    return done


def make_dbfcreate(directory):
    checked(["dbfcreate", "shape", "-s", "NAME", "20", "-n", "PRICE", "10",
             "2", "-n", "COUNT", "5", "0", "-s", "WIDE", "255"], directory)
    checked(["dbfcreate", "one", "-n", "ID", "9", "0"], directory)
    return (Table("shape.dbf", "C and N fields, a terminator and end mark "
                  "only, a language byte"),
            Table("one.dbf", "a single N field"))


PYTHON_DBF = r'''
import sys, dbf
for name, fields, kind, records in [
        ("pyd3.dbf", "name C(20); price N(10,2); born D; ok L; note M",
         "db3", 0),
        ("pyrec.dbf", "name C(20); qty N(6,0)", "db3", 2),
        ("pyclip.dbf", "name C(20); big C(300); price N(10,2)", "clp", 0),
        ("pyfox.dbf", "code C(8); price N(12,4); born D; ok L; note M",
         "fp", 0),
        ("pyvfp.dbf", "code C(8); price N(12,4); born D; ok L", "vfp", 0),
        ("pyfloat.dbf", "name C(20); amount F(19,4)", "vfp", 0),
        ("pymemo4.dbf", "name C(20); notes M", "vfp", 0)]:
    table = dbf.Table(name, fields, dbf_type=kind)
    table.open(dbf.READ_WRITE)
    for i in range(records):
        table.append(("row %d" % i, i))
    table.close()
'''


def make_python_dbf(directory):
    checked([PYTHON, "-c", PYTHON_DBF], directory)
    return (
        Table("pyd3.dbf", "dBASE III with a memo field (0x83)"),
        Table("pyrec.dbf", "records after the header"),
        Table("pyclip.dbf", "a C field of 300, its length's high byte in "
              "the decimals byte"),
        Table("pyfox.dbf", "a later version's header with a memo field "
              "(0xF5)"),
        Table("pyvfp.dbf", "a later version's header (0x30) with 263 bytes "
              "after the terminator"),
        Table("pyfloat.dbf", "an F field", "unable to describe PYFLOAT.DBF, "
              "field 2 [AMOUNT]: type F, not C, N, D, L or M", 1),
        Table("pymemo4.dbf", "a memo field of 4 bytes (0x30)",
              "unable to describe PYMEMO4.DBF, field 2 [NOTES]: M length 4, "
              "not 10", 1),
    )


PERL_XBASE = r'''
use XBase;
sub make {
    my ($name, $version, @fields) = @_;
    my $t = XBase->create(name => $name, version => $version,
        field_names => [map { $_->[0] } @fields],
        field_types => [map { $_->[1] } @fields],
        field_lengths => [map { $_->[2] } @fields],
        field_decimals => [map { $_->[3] } @fields]) or die XBase->errstr;
    $t->close;
}
make("perl3.dbf", 3, ["NAME", "C", 20, 0], ["PRICE", "N", 10, 2],
     ["BORN", "D", 8, 0], ["OK", "L", 1, 0], ["NOTE", "M", 10, 0]);
make("perl4m.dbf", 4, ["CODE", "C", 5, 0], ["NOTE", "M", 10, 0]);
make("perl4.dbf", 4, ["CODE", "C", 5, 0], ["AMOUNT", "F", 19, 4]);
'''


def make_perl_xbase(directory):
    checked([PERL, "-e", PERL_XBASE], directory)
    return (
        Table("perl3.dbf", "every type, with a memo file"),
        Table("perl4m.dbf", "a version 4 header with a memo field (0x84)"),
        Table("perl4.dbf", "a version 4 header with an F field",
              "unable to describe PERL4.DBF, field 2 [AMOUNT]: type F, not C, "
              "N, D, L or M", 1),
    )


def make_ogr2ogr(directory):
    with open(os.path.join(directory, "parcels.csv"), "w") as f:
        f.write("parcel_id,owner,area,units,surveyed,valued\n"
                "7,abc,1.5,3,2020/01/02,123456789012\n")
    with open(os.path.join(directory, "parcels.csvt"), "w") as f:
        f.write('"Integer(9)","String(40)","Real(12.3)","Integer(4)",'
                '"Date","Integer64(15)"\n')
    checked(["ogr2ogr", "-f", "ESRI Shapefile", "out", "parcels.csv"],
            directory)
    return (Table(os.path.join("out", "parcels.dbf"),
                  "lower-case names, a record, the types GDAL writes"),)


@dataclasses.dataclass(frozen=True)
class Writer:
    name: str
    package: str
    command: object  # the program that must be there
    probe: object  # argv that must exit with 0, or None
    make: object  # directory -> the Tables it made there


WRITERS = (
    Writer("dbfcreate", "shapelib", "dbfcreate", None, make_dbfcreate),
    Writer("python-dbf", "python3-dbf", PYTHON, [PYTHON, "-c", "import dbf"],
           make_python_dbf),
    Writer("perl-xbase", "libdbd-xbase-perl", PERL, [PERL, "-MXBase", "-e1"],
           make_perl_xbase),
    Writer("ogr2ogr", "gdal-bin", "ogr2ogr", None, make_ogr2ogr),
)


def why_not(writer):
    try:
        importlib.import_module("dbfread")
    except ImportError as error:
        return "python3-dbfread reads the tables: %s" % error
    if not shutil.which(writer.command):
        return "no command %s" % writer.command
    if writer.probe and run(writer.probe, "/").returncode != 0:
        return "%s fails" % " ".join(writer.probe)
    return None


def fields_of(path):
    import dbfread
    table = dbfread.DBF(path, load=False, ignore_missing_memofile=True)
    return [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]


def check_table(strux, directory, table):
    """None when the table went as it should; else what went wrong."""
    path = os.path.join(directory, table.file)
    before = open(path, "rb").read()
    described = run([strux, "--describe", table.file], directory)
    if open(path, "rb").read() != before:
        return "--describe changed the table"
    if table.refusal:
        want = "STRUX ERROR: %s (%d)\n" % (table.refusal, table.code)
        got = described.stderr.decode("latin-1")
        if described.returncode != table.code or got != want or \
                described.stdout:
            return "refused with exit %d and %r, stdout %r; expected %d " \
                   "and %r" % (described.returncode, got, described.stdout,
                               table.code, want)
        return None
    if described.returncode != 0 or described.stderr:
        return "--describe exited with %d: %r" % (
            described.returncode, described.stderr)
    again = os.path.join(directory, "AGAIN")
    shutil.rmtree(again, ignore_errors=True)
    os.mkdir(again)
    with open(os.path.join(again, "R.DDF"), "wb") as f:
        f.write(described.stdout)
    made = run([strux, "R.DDF"], again)
    if made.returncode != 0:
        return "strux refused the description %r: %r" % (
            described.stdout, made.stdout[-300:])
    new = os.path.join(again, "R.DBF")
    want = [(name.upper(), kind, length, decimals)
            for name, kind, length, decimals in fields_of(path)]
    got = fields_of(new)
    if got != want:
        return "the table made again has %s, not %s (description %r)" % (
            got, want, described.stdout)
    has_memo = any(kind == "M" for _, kind, _, _ in want)
    version = open(new, "rb").read(1)[0]
    if version != (0x83 if has_memo else 0x03):
        return "the table made again has version 0x%02X" % version
    if os.path.exists(os.path.join(again, "R.DBT")) != has_memo:
        return "memo file %s" % ("missing" if has_memo else "unasked")
    return None


def check_writer(writer, strux, keep):
    """The number of tables that went otherwise than expected, or None when
    the writer is not installed."""
    reason = why_not(writer)
    if reason:
        print("SKIP %s: not installed (Debian package %s): %s"
              % (writer.name, writer.package, reason))
        return None
    directory = tempfile.mkdtemp(prefix="strux-describe-peers-")
    wrong = 0
    try:
        tables = writer.make(directory)
        for table in tables:
            problem = check_table(strux, directory, table)
            if problem:
                wrong += 1
                print("FAIL %s %s (%s): %s" % (writer.name, table.file,
                                               table.why, problem))
            else:
                print("ok   %s %s (%s)%s" % (
                    writer.name, table.file, table.why,
                    ": refused, exit %d" % table.code if table.refusal
                    else ""))
    finally:
        if keep:
            print("tables kept in %s" % directory)
        else:
            shutil.rmtree(directory, ignore_errors=True)
    print("%s: %d of %d tables as expected" % (writer.name,
                                               len(tables) - wrong,
                                               len(tables)))
    return wrong


def main():
    return harness_main(__doc__, "writer", WRITERS, check_writer,
                        "a writer failed")


if __name__ == "__main__":
    sys.exit(main())
