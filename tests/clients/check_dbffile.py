#!/usr/bin/python3
"""Writes records into tables made by strux with the npm package dbffile.

The harness installs dbffile (the version pinned below) into a folder of the
build tree with npm, makes each case's table with the real strux, and has
dbffile_roundtrip.js open it, append the case's records in batches and read
the table back through a fresh open. The fields dbffile reports must be the
definition's; the records must come back as written, from dbffile and from
python3-dbfread, with the header's record count and the table's length
(header, records, end-of-file byte) to match.

dbffile refuses some tables the layout allows, and some values: those cases
carry dbffile's exact message (docs/compatibility.md lists them), and a
refused table or batch must leave the table's bytes as they were.

Usage: check_dbffile.py --strux PATH --work-dir DIR [--keep]
Exit codes: 0 every case as expected, 1 a mismatch, 77 node, npm or the
package cannot be had here (ctest's skip code), 2 strux itself failed.
"""

import argparse
import dataclasses
import datetime
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# The shared reader harness is imported from the source tree, which the
# tests leave as they found it: no __pycache__ beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "readers"))
import check_readers as readers  # noqa: E402  (the shared cases and strux run)

SKIP = 77
DBFFILE = "dbffile"
DBFFILE_VERSION = "1.13.0"
ROUND_TRIP = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "dbffile_roundtrip.js")
COMMAND_SECONDS = 120
# dbffile writes a D value from a Date in UTC; the zone must not matter.
NODE_ENV = dict(readers.C_LOCALE, TZ="UTC", NODE_OPTIONS="")

Field = readers.Field
Case = readers.Case


def reader_case(name):
    return next(case for case in readers.CASES if case.name == name)


def values_for(fields, seed):
    """A record with a value of every field that fits its length."""
    record = {}
    for i, field in enumerate(fields):
        if field.type == "C":
            record[field.name] = ("v%d.%d" % (seed, i))[:field.length]
        elif field.type == "N":
            whole = field.length - field.decimals - (2 if field.decimals
                                                     else 0)
            number = (seed * 7 + i) % 10 ** min(whole, 6)
            record[field.name] = (number + 0.5 if field.decimals else number)
        elif field.type == "D":
            record[field.name] = "%04d-%02d-%02d" % (1990 + seed, 1 + i % 12,
                                                    1 + i % 28)
        else:
            record[field.name] = (i + seed) % 2 == 0
    return record


@dataclasses.dataclass(frozen=True)
class Trip:
    case: Case
    # (records, None when they must be appended, else dbffile's message)
    batches: tuple = ()
    refused_open: str = None  # dbffile's message when it will not open it
    # (record number, field name, value): what both readers get back where
    # dbffile wrote something else than it was given, without a word
    changed: tuple = ()
    # (record number, field name, text): the bytes dbffile writes in a field
    texts: tuple = ()


FLD1500 = Case("FLD1500", "1,500 fields without a memo: header length "
               "48,033", readers.many_fields(1500, prefix="W", types="CNDL"))
ZERON = Case("ZERON", "an N field of length 0 after an ordinary one", (
    ("ID#N#5", Field("ID", "N", 5, 0)),
    ("AMOUNT#N#0", Field("AMOUNT", "N", 0, 0)),
))
NOTE_255 = "x" * 254 + "y"

TRIPS = (
    Trip(reader_case("NOMEMO"), (
        (({"CUSTOMER": "Ada Lovelace", "SINCE": "1843-07-01",
           "ACTIVE": True, "BALANCE": 1234.5},), None),
        # A second call appends after the records already there.
        (({"CUSTOMER": "Grace Hopper", "SINCE": "1952-12-31",
           "ACTIVE": False, "BALANCE": -0.25},
          {"CUSTOMER": "  leading blanks stay", "SINCE": "2000-02-29",
           "ACTIVE": True, "BALANCE": 999999999.99}), None),
    )),
    Trip(reader_case("NUMERIC"), (
        (({"ONE": 7, "COUNT": 123456789, "WIDE": -123456789,
           "LONG": 900719925474099, "HUGE": -1234567890123456,
           "PRICE": 12345.67, "RATE": 3.1416, "FRACTION": 0.5,
           "PRECISE": 1234567.12345678},
          {"ONE": 0, "COUNT": -1, "WIDE": 0, "LONG": 1, "HUGE": 2,
           "PRICE": -0.01, "RATE": -1.5, "FRACTION": 0.1234,
           "PRECISE": -0.00000001}), None),
    ), changed=(
        # dbffile writes a number as JavaScript's shortest text for it and
        # cuts that text at the field's length: 0.1234 is 6 characters,
        # FRACTION (N 5 with 4 decimals) holds 5.
        (2, "FRACTION", 0.123),
    ), texts=(
        # Not padded to the decimal count, and in exponent form where that
        # is JavaScript's shortest text; both readers take it.
        (1, "PRICE", "  12345.67"),
        (2, "RATE", "    -1.5"),
        (2, "PRECISE", "               -1e-8"),
    )),
    Trip(reader_case("C300"), (
        # The fields after the long one are read from their own place.
        (({"ID": "ABCDE", "NOTE": NOTE_255, "TAIL": 123456},), None),
        (({"ID": "FGHIJ", "NOTE": "z" * 300, "TAIL": 1},),
         "NOTE: text is too long (maximum length is 255 chars)"),
    )),
    Trip(reader_case("NOFIELDS"), (
        (({}, {}), None),
    )),
    Trip(FLD1500, (
        ((values_for(FLD1500.fields, 1), values_for(FLD1500.fields, 2)),
         None),
    )),
    Trip(reader_case("ALLTYPES"), (
        (({"NAME": "memo", "PRICE": 1.5, "BORN": "1970-01-01",
           "FLAG": True, "REMARK": None},),
         "Writing to files with memo fields is not supported."),
    )),
    Trip(ZERON, refused_open="Field size is too small (minimum is 1)"),
    Trip(reader_case("ZEROC"),
         refused_open="Field size is too small (minimum is 1)"),
)


class Unavailable(Exception):
    """dbffile cannot be run here; the text says why."""


def tail(data):
    lines = data.decode("latin-1").strip().splitlines()
    return " / ".join(lines[-5:])


def install_dbffile(work_dir):
    """npm install --prefix into the build folder, unless the pinned version
    is there already; returns the module's folder."""
    node = shutil.which("node")
    npm = shutil.which("npm")
    if not node or not npm:
        raise Unavailable("no %s (Debian packages nodejs and npm)"
                          % ("node" if not node else "npm"))
    prefix = os.path.join(os.path.abspath(work_dir), "node")
    module = os.path.join(prefix, "node_modules", DBFFILE)
    try:
        with open(os.path.join(module, "package.json")) as package:
            installed = json.load(package).get("version")
    except (OSError, ValueError):
        installed = None
    if installed != DBFFILE_VERSION:
        os.makedirs(prefix, exist_ok=True)
        # npm's cache and logs stay in the build folder too.
        done = subprocess.run(
            [npm, "install", "--prefix", prefix, "--no-save",
             "--no-package-lock", "--no-audit", "--no-fund",
             "--cache", os.path.join(os.path.abspath(work_dir), "npm-cache"),
             "--fetch-retries", "1", "--fetch-timeout", "30000",
             "%s@%s" % (DBFFILE, DBFFILE_VERSION)],
            stdin=subprocess.DEVNULL, capture_output=True,
            timeout=COMMAND_SECONDS,
            env=dict(NODE_ENV, npm_config_update_notifier="false"))
        if done.returncode != 0:
            raise Unavailable("npm install %s@%s exited with %d: %s" % (
                DBFFILE, DBFFILE_VERSION, done.returncode,
                tail(done.stdout + done.stderr)))
    version = subprocess.run([node, "--version"], capture_output=True,
                             stdin=subprocess.DEVNULL, env=NODE_ENV)
    print("dbffile %s on node %s, in the build folder"
          % (DBFFILE_VERSION, version.stdout.decode().strip()))
    return node, module


def digest(path):
    with open(path, "rb") as table:
        return hashlib.sha256(table.read()).hexdigest()


def comparable(field, value):
    """A value as both readers' results and the written records can be
    compared: N as a float, D as 'YYYY-MM-DD'."""
    if value is None:
        return None
    if field.type == "N":
        return float(value)
    if field.type == "D" and isinstance(value, datetime.date):
        return value.isoformat()
    return value


def same_records(fields, written, read):
    """None when `read` holds `written`, else the first difference."""
    if len(read) != len(written):
        return "%d records, %d written" % (len(read), len(written))
    for number, (want, got) in enumerate(zip(written, read), 1):
        if set(got) != {field.name for field in fields}:
            return "record %d has the fields %s" % (number, sorted(got))
        for field in fields:
            a = comparable(field, want.get(field.name))
            b = comparable(field, got[field.name])
            if a != b:
                return "record %d: %s is %r, %r written" % (
                    number, field.name, got[field.name], want.get(field.name))
    return None


def read_with_dbfread(dbf):
    import dbfread
    table = dbfread.DBF(dbf, load=True)
    return table.header.numrecords, [dict(record) for record in table]


def length_problem(dbf, count):
    """None when the table is its header, `count` records and the
    end-of-file byte."""
    with open(dbf, "rb") as table:
        data = table.read()
    header_length, record_length = struct.unpack_from("<HH", data, 8)
    want = header_length + count * record_length + 1
    if len(data) != want or data[-1:] != b"\x1a":
        return "the table is %d bytes ending in %r, not %d ending in 0x1A" % (
            len(data), data[-1:], want)
    return None


def field_text(dbf, fields, number, name):
    """The bytes of one field of record `number` (from 1), as text."""
    with open(dbf, "rb") as table:
        data = table.read()
    header_length, record_length = struct.unpack_from("<HH", data, 8)
    offset = header_length + (number - 1) * record_length + 1
    for field in fields:
        if field.name == name:
            return data[offset:offset + field.length].decode("latin-1")
        offset += field.length
    raise KeyError(name)


def round_trip(node, module, trip, dbf, directory):
    """Runs one case; returns None when everything is as expected, else what
    went otherwise."""
    case = trip.case
    batches = os.path.join(directory, case.name + ".json")
    with open(batches, "w") as out:
        json.dump([list(records) for records, _ in trip.batches], out)
    before = digest(dbf)
    done = subprocess.run([node, ROUND_TRIP, module, dbf, batches],
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=COMMAND_SECONDS, env=NODE_ENV)
    if done.returncode != 0:
        return "node exited with %d: %s" % (done.returncode,
                                            tail(done.stderr))
    result = json.loads(done.stdout)
    if result["opened"] != trip.refused_open:
        return "DBFFile.open: %s, expected %s" % (
            result["opened"] or "opens it", trip.refused_open or "opens it")
    if trip.refused_open:
        if digest(dbf) != before:
            return "the refused table was changed"
        return None
    asked = [[f.name, f.type, f.length, f.decimals] for f in case.fields]
    if result["fields"] != asked:
        return "dbffile reports the fields %s" % result["fields"]
    written = []
    for number, ((records, refusal), got) in enumerate(
            zip(trip.batches, result["batches"]), 1):
        if got != refusal:
            return "batch %d: %s, expected %s" % (
                number, got or "appended", refusal or "appended")
        if refusal is None:
            written += records
    written = [dict(record) for record in written]
    for number, name, value in trip.changed:
        written[number - 1][name] = value
    if not written and digest(dbf) != before:
        return "nothing was appended, yet the table was changed"
    reopened = result["reopened"]
    if not isinstance(reopened, dict):
        return "dbffile cannot open the table it wrote: %s" % reopened
    if reopened["count"] != len(written):
        return "dbffile's reopened table counts %d records, %d written" % (
            reopened["count"], len(written))
    wrong = same_records(case.fields, written, reopened["records"])
    if wrong:
        return "read back by dbffile: %s" % wrong
    try:
        count, records = read_with_dbfread(dbf)
    except Exception as error:  # the reader's message is the finding
        return "dbfread: %s: %s" % (type(error).__name__, error)
    if count != len(written):
        return "dbfread: the header counts %d records, %d written" % (
            count, len(written))
    wrong = same_records(case.fields, written, records)
    if wrong:
        return "read back by dbfread: %s" % wrong
    for number, name, text in trip.texts:
        got = field_text(dbf, case.fields, number, name)
        if got != text:
            return "record %d: dbffile wrote %s as %r, not %r" % (
                number, name, got, text)
    return length_problem(dbf, len(written)) if written else None


def summary(trip):
    if trip.refused_open:
        return "DBFFile.open refuses it: %s; the table is unchanged" % (
            trip.refused_open)
    said = []
    for records, refusal in trip.batches:
        if refusal:
            said.append("a batch of %d refused: %s" % (len(records), refusal))
        else:
            said.append("%d appended" % len(records))
    kept = sum(len(r) for r, refusal in trip.batches if refusal is None)
    if kept:
        said.append("%d read back as written by dbffile and dbfread"
                    % kept)
    else:
        said.append("the table is unchanged")
    for number, name, value in trip.changed:
        said.append("except record %d's %s, cut to %r by dbffile"
                    % (number, name, value))
    for number, name, text in trip.texts:
        said.append("record %d's %s written as %r" % (number, name, text))
    return "%d fields as defined; %s" % (len(trip.case.fields),
                                         ", ".join(said))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--strux", required=True, help="the strux binary")
    parser.add_argument("--work-dir", required=True,
                        help="the build folder that holds the npm package")
    parser.add_argument("--keep", action="store_true",
                        help="keep the tables")
    args = parser.parse_args()
    strux = os.path.abspath(args.strux)
    try:
        import dbfread  # noqa: F401  (the second reader of the records)
    except ImportError as error:
        print("SKIP dbffile: no python module dbfread (Debian package "
              "python3-dbfread): %s" % error)
        return SKIP
    try:
        node, module = install_dbffile(args.work_dir)
    except (Unavailable, subprocess.TimeoutExpired) as why:
        print("SKIP dbffile: %s" % why)
        return SKIP
    directory = tempfile.mkdtemp(prefix="strux-dbffile-")
    wrong = 0
    try:
        for trip in TRIPS:
            dbf, _ = readers.make_table(strux, trip.case, directory)
            got = round_trip(node, module, trip, dbf, directory)
            if got is None:
                print("ok   dbffile %s: %s" % (trip.case.name, summary(trip)))
            else:
                wrong += 1
                print("FAIL dbffile %s (%s): %s" % (trip.case.name,
                                                    trip.case.why, got))
    except RuntimeError as error:
        print("strux did not make the table: %s" % error)
        return 2
    finally:
        if args.keep:
            print("tables kept in %s" % directory)
        else:
            shutil.rmtree(directory, ignore_errors=True)
    print("dbffile: %d of %d cases as expected, %d wrong"
          % (len(TRIPS) - wrong, len(TRIPS), wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
