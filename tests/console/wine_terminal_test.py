#!/usr/bin/env python3
"""A console session of the Windows build on a real console: the console
probe (console_probe.exe) runs under Wine in a tmux pane of 80 x 25, where
Wine gives it a console, inside a shell that notes the terminal's modes
before and after it. The pane's content is read with capture-pane. The cases
are those of tests/console/terminal_test.cc, which the Linux build runs.

    wine_terminal_test.py --probe console_probe.exe --wine-run wine_run.sh \\
        --prefix build-win/wineprefix CASE

Exits 0 when the case passes, 1 when it fails, 77 when tmux is missing.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Polls are spaced by this much and give up after PATIENCE_POLLS: a guard
# against a session that never gets there, not a measure of speed.
POLL_SECONDS = 0.02
PATIENCE_POLLS = 1500


class Failure(Exception):
    pass


class Pane:
    def __init__(self, args, directory, actions, columns=80):
        self.directory = directory
        self.socket = os.path.join(directory, "socket")
        probe = " ".join(shlex.quote(word) for word in
                         [args.wine_run, args.prefix, args.probe] + actions)
        # The shell outlives a Ctrl-C meant for the probe. Wine's console
        # leaves the terminal's echo on while nothing reads it: the
        # terminal's own "^C" is kept off the screen.
        with open(os.path.join(directory, "session.sh"), "w") as script:
            script.write("trap true INT\n"
                         "stty -echoctl\n"
                         "stty -a > before\n"
                         f"{probe}\n"
                         "echo $? > code.tmp && mv code.tmp code\n"
                         "stty -a > after.tmp && mv after.tmp after\n"
                         "exec sleep 1000\n")
        output = self.tmux("new-session", "-d", "-x", str(columns), "-y",
                           "25", "-c", directory, "sh session.sh")
        if output:
            raise Failure(f"tmux new-session: {output}")

    def tmux(self, *arguments):
        done = subprocess.run(["tmux", "-S", self.socket, *arguments],
                              stdin=subprocess.DEVNULL, capture_output=True,
                              text=True)
        return done.stdout + done.stderr

    def close(self):
        self.tmux("kill-server")

    def screen(self, with_colours=False):
        lines = self.tmux("capture-pane", "-p",
                          *(["-e"] if with_colours else [])).split("\n")
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def cursor_line(self):
        return int(self.tmux("display-message", "-p", "#{cursor_y}"))

    def send(self, key):
        self.tmux("send-keys", key)

    def expect_screen(self, lines):
        shown = None
        for _ in range(PATIENCE_POLLS):
            shown = self.screen()
            if shown == lines:
                return
            time.sleep(POLL_SECONDS)
        raise Failure(f"the screen shows {shown!r}, not {lines!r}")

    def expect_cursor_line(self, line):
        # Wine's console draws its buffer to the terminal as it changes, the
        # cursor's place possibly after the text.
        shown = None
        for _ in range(PATIENCE_POLLS):
            shown = self.cursor_line()
            if shown == line:
                return
            time.sleep(POLL_SECONDS)
        raise Failure(f"the cursor is on line {shown}, not {line}")

    def path(self, name):
        return os.path.join(self.directory, name)

    def exit_code(self):
        for name in ("code", "after"):
            for _ in range(PATIENCE_POLLS):
                if os.path.exists(self.path(name)):
                    break
                time.sleep(POLL_SECONDS)
        if not os.path.exists(self.path("code")):
            raise Failure("the probe did not end")
        with open(self.path("code")) as code:
            return code.read()

    def expect_modes_restored(self):
        with open(self.path("before")) as before:
            modes = before.read()
        with open(self.path("after")) as after:
            if not modes or after.read() != modes:
                raise Failure("the terminal's modes were not given back")


def expect(value, expected, what):
    if value != expected:
        raise Failure(f"{what}: {value!r}, not {expected!r}")


def rows_are_a_block_below_the_lines_updated_in_place(pane_of):
    pane = pane_of(["line:Syntax: probe", "put:23:0:Banner",
                    "put:24:0:Processing line: 1", "await", "clear:24",
                    "put:24:0:Processing line: 2", "await", "line:Note",
                    "await"])
    pane.expect_screen(["Syntax: probe", "Banner", "Processing line: 1"])
    pane.expect_cursor_line(3)
    # A key without Enter, and not echoed.
    pane.send("x")
    pane.expect_screen(["Syntax: probe", "Banner", "Processing line: 2"])
    pane.expect_cursor_line(3)
    # A console line goes above the block.
    pane.send("y")
    pane.expect_screen(["Syntax: probe", "Note", "Banner",
                        "Processing line: 2"])
    pane.send("z")
    expect(pane.exit_code(), "0\n", "exit code")
    pane.expect_screen(["Syntax: probe", "Note", "Banner",
                        "Processing line: 2"])
    pane.expect_cursor_line(4)
    pane.expect_modes_restored()


def attributes_are_colours_and_bytes_their_characters(pane_of):
    pane = pane_of(["cells:0:0:30:Hi", "put:1:0:\\xc9\\xcd\\x1b\\x07!",
                    "await"])
    pane.expect_screen(["Hi", "\u2554\u2550\u2190\u2022!"])
    coloured = pane.screen(with_colours=True)
    # Yellow on blue; tmux may write the two colours in one sequence or two.
    if "93" not in coloured[0] or "44" not in coloured[0]:
        raise Failure(f"not yellow on blue: {coloured[0]!r}")
    # The standard attribute is the console's own colours: nothing but
    # returns to the default colours.
    second = coloured[1]
    for to_default in ("\x1b[39m", "\x1b[49m", "\x1b[0m", "\x1b[m"):
        second = second.replace(to_default, "")
    expect(second, "\u2554\u2550\u2190\u2022!", "second row")
    pane.send("q")
    expect(pane.exit_code(), "0\n", "exit code")
    pane.expect_modes_restored()


def a_name_is_shown_as_the_console_shows_it(pane_of):
    # On Windows a name's bytes are characters of code page 437: bytes that
    # would form UTF-8 on Linux are two characters here, as the console
    # shows that name.
    pane = pane_of(["put:23:0:CAF\\xc3\\xa9 \\x82", "put:24:0:done 1",
                    "await", "clear:24", "put:24:0:done 2", "line:Note",
                    "await"])
    pane.expect_screen(["CAF\u251c\u2310 \u00e9", "done 1"])
    pane.expect_cursor_line(2)
    pane.send("x")
    pane.expect_screen(["Note", "CAF\u251c\u2310 \u00e9", "done 2"])
    pane.send("x")
    expect(pane.exit_code(), "0\n", "exit code")
    pane.expect_modes_restored()


def rows_wider_than_the_console_wrap_and_still_update(pane_of):
    a, b, c = "a" * 60, "b" * 50, "c" * 40
    pane = pane_of([f"put:23:0:{a}", "put:24:0:first", "await", "clear:23",
                    f"put:23:0:{b}", "put:24:0:second", "await", "clear:23",
                    f"put:23:0:{c}", "put:24:0:third ", "await"], columns=40)
    pane.expect_screen([a[:40], a[40:], "first"])
    pane.send("x")
    pane.expect_screen([b[:40], b[40:], "second"])
    pane.expect_cursor_line(3)
    # A row as wide as the console takes one line.
    pane.send("x")
    pane.expect_screen([c, "third"])
    pane.expect_cursor_line(2)
    pane.send("x")
    expect(pane.exit_code(), "0\n", "exit code")
    pane.expect_modes_restored()


def keys_typed_ahead_wait(pane_of):
    # A key typed ahead waits for whoever looks (the search watch, the
    # control-key check, which leaves it), Esc included.
    pane = pane_of(["put:24:0:Ready", "typed", "check", "key", "typed", "key",
                    "await"])
    pane.expect_screen(["Ready"])
    pane.send("b")
    pane.expect_screen(["key 98", "Ready"])
    pane.send("Escape")
    pane.expect_screen(["key 98", "key 27", "Ready"])
    pane.send("q")
    expect(pane.exit_code(), "0\n", "exit code")
    pane.expect_modes_restored()


def control_c_ends_the_run_and_restores_the_console(pane_of):
    pane = pane_of(["put:24:0:Working", "loop"])
    pane.expect_screen(["Working"])
    pane.send("C-c")
    expect(pane.exit_code(), "130\n", "exit code")
    pane.expect_screen(["Working"])
    pane.expect_cursor_line(1)
    pane.expect_modes_restored()


def control_c_ends_a_wait_for_a_key(pane_of):
    pane = pane_of(["put:24:0:Retry?", "line:ready", "key", "line:never"])
    pane.expect_screen(["ready", "Retry?"])
    pane.send("C-c")
    expect(pane.exit_code(), "130\n", "exit code")
    pane.expect_screen(["ready", "Retry?"])
    pane.expect_modes_restored()


def repeated_control_c_ends_a_run_that_never_checks(pane_of):
    pane = pane_of(["claim:T1234__.DBF", "put:24:0:Busy", "refresh", "spin"])
    pane.expect_screen(["Busy"])
    if not os.path.exists(pane.path("T1234__.DBF")):
        raise Failure("the probe claimed no temporary name")
    # The first Ctrl-C only asks; one after it ends the process at once,
    # and the claimed temporary file with it.
    for _ in range(PATIENCE_POLLS):
        if os.path.exists(pane.path("code")):
            break
        pane.send("C-c")
        time.sleep(POLL_SECONDS * 5)
    expect(pane.exit_code(), "130\n", "exit code")
    if os.path.exists(pane.path("T1234__.DBF")):
        raise Failure("the claimed temporary file is left")
    pane.expect_modes_restored()


CASES = {case.__name__: case for case in [
    rows_are_a_block_below_the_lines_updated_in_place,
    attributes_are_colours_and_bytes_their_characters,
    a_name_is_shown_as_the_console_shows_it,
    rows_wider_than_the_console_wrap_and_still_update,
    keys_typed_ahead_wait,
    control_c_ends_the_run_and_restores_the_console,
    control_c_ends_a_wait_for_a_key,
    repeated_control_c_ends_a_run_that_never_checks,
]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed: the console tests in a terminal "
              "need it (apt-get install tmux)")
        return SKIP
    panes = []
    with tempfile.TemporaryDirectory(prefix="strux-wine-terminal-") as root:
        def pane_of(actions, columns=80):
            pane = Pane(args, root, actions, columns)
            panes.append(pane)
            return pane
        try:
            CASES[args.case](pane_of)
        except Failure as failure:
            print(f"FAILED: {failure}")
            for pane in panes:
                print("screen:", "\n".join(pane.screen()), sep="\n")
            return 1
        finally:
            for pane in panes:
                pane.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
