#!/usr/bin/python3
"""Loads tables made by strux into a PostgreSQL server of the test's own.

The harness starts a throw-away cluster: initdb into a folder of the build
tree as an unprivileged user (nobody, when it runs as root), pg_ctl start on a
free port of 127.0.0.1 with its socket directory beside the data. Every case
is made with the real strux, turned into SQL by pgdbf and loaded with psql;
the columns PostgreSQL then reports in information_schema.columns (names,
types, lengths, numeric precision and scale) must be the ones the definition
asked for, in its order, and the table must hold no rows.

PostgreSQL refuses some tables the layout allows (an N or C field of length
0); pgdbf misreads a C field longer than 255. Those cases are listed in
KNOWN_OUTCOMES with what really happens (the server's exact message, or the
column as it is created); docs/compatibility.md explains them. The list is
checked both ways, as the reader harness checks its own.

The cluster is stopped and its folder removed at the end, however the run
ends (a failure, an exception, SIGTERM, SIGINT, SIGHUP, or the harness's own
time limit); a cluster left by a run killed outright is stopped and removed by
the next run.

Usage: check_postgresql.py --strux PATH --work-dir DIR [--keep]
Exit codes: 0 every case as expected, 1 a mismatch, 77 no server could be
started here (ctest's skip code), 2 strux itself failed.
"""

import argparse
import dataclasses
import glob
import os
import pwd
import shutil
import signal
import socket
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
# Well below the ctest TIMEOUT, so that the harness stops its server itself.
TIME_LIMIT_SECONDS = 240
COMMAND_SECONDS = 60
# The server's and psql's messages are compared whole, so untranslated.
C_LOCALE = dict(readers.C_LOCALE, PGTZ="UTC")
for variable in ("PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGPASSWORD",
                 "PGSERVICE", "PGOPTIONS"):
    C_LOCALE.pop(variable, None)
# Unix socket paths hold at most 107 bytes; the socket is
# <directory>/.s.PGSQL.<port>.
SOCKET_PATH_MOST = 107 - len("/.s.PGSQL.65535")
CLUSTER_PREFIX = "pg-"

Field = readers.Field
Case = readers.Case


def reader_case(name):
    return next(case for case in readers.CASES if case.name == name)


CASES = (
    reader_case("ALLTYPES"),
    reader_case("NOMEMO"),
    reader_case("NUMERIC"),
    reader_case("C300"),
    reader_case("NOFIELDS"),
    Case("ZERON", "an N field of length 0 after an ordinary one", (
        ("ID#N#5", Field("ID", "N", 5, 0)),
        ("AMOUNT#N#0", Field("AMOUNT", "N", 0, 0)),
    )),
    reader_case("ZEROC"),
)


@dataclasses.dataclass(frozen=True)
class Column:
    """A row of information_schema.columns, as psql prints it."""
    name: str
    data_type: str
    length: str = ""  # character_maximum_length
    precision: str = ""  # numeric_precision
    scale: str = ""  # numeric_scale

    def __str__(self):
        sizes = ",".join(x for x in (self.length or self.precision,
                                     self.scale) if x)
        return "%s %s%s" % (self.name, self.data_type,
                            "(%s)" % sizes if sizes else "")


def column_of(field):
    """The column pgdbf's script makes of a field: C n is VARCHAR(n), N n,d
    NUMERIC(n, d), D DATE, L BOOLEAN, M TEXT; names in lower case."""
    name = field.name.lower()
    if field.type == "C":
        return Column(name, "character varying", str(field.length))
    if field.type == "N":
        return Column(name, "numeric", "", str(field.length),
                      str(field.decimals))
    return Column(name, {"D": "date", "L": "boolean", "M": "text"}[field.type])


@dataclasses.dataclass(frozen=True)
class Refused:
    status: int  # psql's exit status
    message: str  # the first ERROR line of psql's output, whole

    def __str__(self):
        return "refused: psql exits with %d: %s" % (self.status, self.message)


@dataclasses.dataclass(frozen=True)
class Misread:
    asked: Column
    created: Column

    def __str__(self):
        return "%s created as %s" % (self.asked, self.created)


KNOWN_OUTCOMES = {
    # pgdbf takes a C length modulo 256.
    "C300": Misread(column_of(Field("NOTE", "C", 300, 0)),
                    Column("note", "character varying", "44")),
    # psql's status 3: the script stopped at an error (ON_ERROR_STOP).
    "ZERON": Refused(
        3, "ERROR:  NUMERIC precision 0 must be between 1 and 1000"),
    "ZEROC": Refused(3, "ERROR:  length for type varchar must be at least 1"),
}


class Unavailable(Exception):
    """No server can be started here; the text says why."""


class Stopped(Exception):
    """A signal or the time limit ended the run."""


ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP,
                  signal.SIGALRM)


def on_signal(number, frame):
    raise Stopped("ended by signal %d" % number)


def unblock_ending_signals():
    signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING_SIGNALS)


def postgres_bin():
    """The newest installed server's binaries (Debian keeps them out of
    PATH, in /usr/lib/postgresql/<major>/bin)."""
    found = glob.glob("/usr/lib/postgresql/*/bin/initdb")
    found.sort(key=lambda path: int(path.split("/")[4]))
    if found:
        return os.path.dirname(found[-1])
    initdb = shutil.which("initdb")
    if initdb:
        return os.path.dirname(os.path.realpath(initdb))
    raise Unavailable("no initdb (Debian package postgresql)")


class Cluster:
    """A cluster in a folder of its own, run by an unprivileged user."""

    def __init__(self, work_dir, keep):
        self.bin = postgres_bin()
        self.keep = keep
        self.folder = self.sockets = self.data = self.link = None
        self.started = False
        if os.geteuid() == 0:
            # initdb and postgres refuse to run as root.
            if not shutil.which("runuser"):
                raise Unavailable("running as root without runuser")
            self.user = "nobody"
            try:
                pwd.getpwnam(self.user)
            except KeyError:
                raise Unavailable("running as root, and there is no user "
                                  "nobody to run the server")
            self.as_user = ["runuser", "-u", self.user, "--"]
        else:
            self.user = pwd.getpwuid(os.geteuid()).pw_name
            self.as_user = []
        self.work_dir = os.path.abspath(work_dir)

    def run(self, argv, **kwargs):
        """Runs a command as the cluster's user, holding the ending signals
        until it returns: a signal in the middle of pg_ctl start or initdb
        would leave a server or a writer that nobody stops. The command
        itself gets them unblocked."""
        signal.pthread_sigmask(signal.SIG_BLOCK, ENDING_SIGNALS)
        try:
            return subprocess.run(self.as_user + argv, capture_output=True,
                                  env=C_LOCALE, timeout=COMMAND_SECONDS,
                                  preexec_fn=unblock_ending_signals, **kwargs)
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING_SIGNALS)

    def reachable(self, folder):
        return self.run(["test", "-w", folder, "-a", "-x", folder],
                        stdin=subprocess.DEVNULL).returncode == 0

    def own_folder(self, parent):
        folder = tempfile.mkdtemp(prefix=CLUSTER_PREFIX, dir=parent)
        if self.as_user:
            os.chown(folder, pwd.getpwnam(self.user).pw_uid, -1)
        return folder

    def remove_leftovers(self):
        """Stops and removes clusters that runs killed outright left (in
        the work folder, or where a link there points)."""
        for entry in glob.glob(os.path.join(self.work_dir,
                                            CLUSTER_PREFIX + "*")):
            folder = os.path.realpath(entry)
            data = os.path.join(folder, "data")
            if os.path.isfile(os.path.join(data, "postmaster.pid")):
                self.run([os.path.join(self.bin, "pg_ctl"), "-D", data,
                          "-m", "immediate", "stop"],
                         stdin=subprocess.DEVNULL)
            shutil.rmtree(folder, ignore_errors=True)
            if os.path.islink(entry):
                os.unlink(entry)

    def start(self):
        os.makedirs(self.work_dir, exist_ok=True)
        self.remove_leftovers()
        self.folder = self.own_folder(self.work_dir)
        where = "in the build folder"
        if not self.reachable(self.folder):
            # A build folder below a directory the user may not enter: the
            # cluster goes to the temporary directory instead.
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = self.own_folder(None)
            where = "in %s (user %s may not enter the build folder)" % (
                tempfile.gettempdir(), self.user)
            # A link in the work folder, so that a later run finds the
            # cluster if this one is killed outright.
            self.link = os.path.join(self.work_dir,
                                     os.path.basename(self.folder))
            os.symlink(self.folder, self.link)
        self.data = os.path.join(self.folder, "data")
        self.sockets = self.folder
        if len(self.sockets) > SOCKET_PATH_MOST:
            self.sockets = self.own_folder(None)
        done = self.run([os.path.join(self.bin, "initdb"), "-D", self.data,
                         "--auth-local=peer", "--auth-host=reject",
                         "--encoding=UTF8", "--locale=C", "--no-sync"],
                        stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            raise Unavailable("initdb exited with %d: %s" % (
                done.returncode, tail(done.stdout + done.stderr)))
        for attempt in range(3):
            self.port = free_port()
            options = ("-c listen_addresses=127.0.0.1 -c port=%d "
                       "-c unix_socket_directories='%s' -c fsync=off"
                       % (self.port, self.sockets))
            log = os.path.join(self.folder, "server.log")
            done = self.run([os.path.join(self.bin, "pg_ctl"), "-D",
                             self.data, "-l", log, "-w", "-t", "30",
                             "-o", options, "start"],
                            stdin=subprocess.DEVNULL)
            if done.returncode == 0:
                self.started = True
                version = self.psql("SHOW server_version").stdout
                print("PostgreSQL %s started as %s on 127.0.0.1:%d, %s"
                      % (version.decode().strip(), self.user, self.port,
                         where))
                return
        with open(log, "rb") as server_log:
            said = server_log.read()
        raise Unavailable("pg_ctl start exited with %d: %s" % (
            done.returncode, tail(said or done.stdout + done.stderr)))

    def psql(self, sql=None, script=None):
        """Runs psql through the socket as the cluster's user: a command, or
        a script on standard input, stopping at its first error."""
        argv = [os.path.join(self.bin, "psql"), "-X", "-q", "-A", "-t",
                "-F", "|", "-v", "ON_ERROR_STOP=1", "-h", self.sockets,
                "-p", str(self.port), "-d", "postgres"]
        if sql is not None:
            argv += ["-c", sql]
        return self.run(argv, input=script or b"")

    def stop(self):
        # A failed start may still have left a server behind its pid file.
        if self.started or self.data and os.path.isfile(
                os.path.join(self.data, "postmaster.pid")):
            self.run([os.path.join(self.bin, "pg_ctl"), "-D", self.data,
                      "-m", "immediate", "-w", "stop"],
                     stdin=subprocess.DEVNULL)
            self.started = False
        for folder in {self.folder, self.sockets} - {None}:
            if self.keep:
                print("cluster folder kept in %s" % folder)
            else:
                shutil.rmtree(folder, ignore_errors=True)
        if self.link and not self.keep:
            os.unlink(self.link)


def tail(data):
    lines = data.decode("latin-1").strip().splitlines()
    return " / ".join(lines[-5:])


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def table_exists(cluster, table):
    done = cluster.psql("SELECT to_regclass('public.%s') IS NOT NULL" % table)
    return done.stdout.decode().strip() == "t"


def load(cluster, case, dbf, dbt):
    """Loads one table; returns None when PostgreSQL holds it as defined,
    else what happened instead, comparable with KNOWN_OUTCOMES."""
    table = case.name.lower()
    made = subprocess.run(["pgdbf"] + (["-m", dbt] if dbt else []) + [dbf],
                          stdin=subprocess.DEVNULL, capture_output=True,
                          env=C_LOCALE, timeout=COMMAND_SECONDS)
    if made.returncode != 0 or made.stderr:
        return "pgdbf exited with %d: %s" % (made.returncode,
                                             tail(made.stderr))
    loaded = cluster.psql(script=made.stdout)
    errors = [line for line in loaded.stderr.decode().splitlines()
              if line.startswith("ERROR:")]
    if loaded.returncode != 0:
        if table_exists(cluster, table):
            return "psql exited with %d, yet the table is there: %s" % (
                loaded.returncode, tail(loaded.stderr))
        return Refused(loaded.returncode,
                       errors[0] if errors else tail(loaded.stderr))
    if errors:
        return "psql exited with 0 and said: %s" % errors[0]
    if not table_exists(cluster, table):
        return "psql exited with 0, and there is no table %s" % table
    listed = cluster.psql(
        "SELECT column_name, data_type, character_maximum_length, "
        "numeric_precision, numeric_scale FROM information_schema.columns "
        "WHERE table_schema = 'public' AND table_name = '%s' "
        "ORDER BY ordinal_position" % table)
    columns = [Column(*line.split("|"))
               for line in listed.stdout.decode().splitlines()]
    asked = [column_of(field) for field in case.fields]
    if len(columns) != len(asked):
        return "%d columns, the definition asks for %d: %s" % (
            len(columns), len(asked), ", ".join(map(str, columns)))
    wrong = [(want, got) for want, got in zip(asked, columns) if want != got]
    if len(wrong) == 1:
        return Misread(*wrong[0])
    if wrong:
        return "columns %s created as %s" % (
            ", ".join(str(want) for want, _ in wrong),
            ", ".join(str(got) for _, got in wrong))
    rows = cluster.psql("SELECT count(*) FROM %s" % table).stdout.decode()
    if rows.strip() != "0":
        return "holds %s rows, not 0" % rows.strip()
    return None


def describe(case):
    columns = [str(column_of(field)) for field in case.fields]
    return "%s; 0 rows" % (", ".join(columns) or "no columns")


def check_all(cluster, strux, directory):
    wrong = right = expected = 0
    for case in CASES:
        dbf, dbt = readers.make_table(strux, case, directory)
        got = load(cluster, case, dbf, dbt)
        known = KNOWN_OUTCOMES.get(case.name)
        if got is None and known is None:
            right += 1
            print("ok   postgresql %s: %s" % (case.name, describe(case)))
        elif got == known:
            expected += 1
            print("ok   postgresql %s: known: %s" % (case.name, got))
        else:
            wrong += 1
            print("FAIL postgresql %s (%s)\n     got:      %s\n"
                  "     expected: %s" % (case.name, case.why,
                                         got or "the columns as defined",
                                         known or "the columns as defined"))
    print("postgresql: %d of %d tables load as defined, %d as known, "
          "%d wrong" % (right, len(CASES), expected, wrong))
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--strux", required=True, help="the strux binary")
    parser.add_argument("--work-dir", required=True,
                        help="the build folder that holds the cluster")
    parser.add_argument("--keep", action="store_true",
                        help="keep the cluster's folder and the tables")
    args = parser.parse_args()
    strux = os.path.abspath(args.strux)
    for number in ENDING_SIGNALS:
        signal.signal(number, on_signal)
    signal.alarm(TIME_LIMIT_SECONDS)
    if not shutil.which("pgdbf"):
        print("SKIP postgresql: no pgdbf (Debian package pgdbf)")
        return SKIP
    directory = tempfile.mkdtemp(prefix="strux-postgresql-")
    cluster = None
    try:
        cluster = Cluster(args.work_dir, args.keep)
        cluster.start()
        return 1 if check_all(cluster, strux, directory) else 0
    except Unavailable as why:
        print("SKIP postgresql: no server could be started: %s" % why)
        return SKIP
    except RuntimeError as error:
        print("strux did not make the table: %s" % error)
        return 2
    except Stopped as why:
        print("FAIL postgresql: %s" % why)
        return 1
    finally:
        signal.alarm(0)
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        if cluster:
            cluster.stop()
        if args.keep:
            print("tables kept in %s" % directory)
        else:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
