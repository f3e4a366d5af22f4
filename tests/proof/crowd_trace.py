#!/usr/bin/env python3
"""Runs side by side on one name touch only names they made.

A crowd of strux runs on one name, with a memo field, is traced with strace.
For each run, every name it unlinks, renames away or exchanges must be one
it made itself (an exclusive create) or one it placed a file of its own
under (a rename into it, to be taken back): no run ever removes or moves
another run's file. Every run exits 0. Exit 77 (skipped) without strace.

  crowd_trace.py <strux binary> [runs] [rounds]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CALL = re.compile(r'^(\w+)\((.*)\)\s+=\s+(-?\d+)')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def names_of(arguments):
    return [os.path.basename(s) for s in STRING.findall(arguments)]


def check_trace(traces):
    """The faults of the traces, one per process (pid -> its lines): each
    (pid, call, name) where a run touched a name it did not make."""
    made = {}    # pid -> names it created exclusively
    placed = {}  # pid -> names it renamed a file of its own into
    faults = []
    for pid, line in ((pid, line) for pid, lines in traces.items()
                      for line in lines):
        match = CALL.match(line)
        if not match:
            continue
        call, arguments, result = match.groups()
        result = int(result)
        names = names_of(arguments)
        own = made.setdefault(pid, set()) | placed.setdefault(pid, set())
        if call in ('open', 'openat') and result >= 0 and names:
            if 'O_CREAT' in arguments and 'O_EXCL' in arguments:
                made[pid].add(names[-1])
        elif call in ('link', 'linkat') and result == 0 and len(names) >= 2:
            made[pid].add(names[-1])  # a link is an exclusive create too
        elif call in ('unlink', 'unlinkat') and names:
            if names[-1] not in own:
                faults.append((pid, call, names[-1]))
        elif call in ('rename', 'renameat', 'renameat2') and len(names) >= 2:
            source, target = names[-2], names[-1]
            if source not in own:
                faults.append((pid, call, source))
            if 'RENAME_EXCHANGE' in arguments and target not in own:
                # The old file comes under the run's own name: only a table
                # name may be exchanged, never another run's temporary.
                if target.startswith('~') or target.startswith('t'):
                    faults.append((pid, call, target))
            if result == 0:
                placed[pid].add(target)
    return faults


def self_check():
    """The checker finds a run that removes another run's temporary."""
    traces = {
        '10': ['openat(AT_FDCWD, "./~AAAAAAA.TMP", O_RDWR|O_CREAT|O_EXCL, '
               '0666) = 3',
               'renameat2(AT_FDCWD, "./~AAAAAAA.TMP", AT_FDCWD, "./T.DBF", '
               'RENAME_EXCHANGE) = 0',
               'unlink("./~AAAAAAA.TMP") = 0'],
        '11': ['openat(AT_FDCWD, "./~BBBBBBB.TMP", O_RDWR|O_CREAT|O_EXCL, '
               '0666) = 3',
               'unlink("./~AAAAAAA.TMP") = -1 ENOENT (No such file or '
               'directory)'],
    }
    faults = check_trace(traces)
    assert faults == [('11', 'unlink', '~AAAAAAA.TMP')], faults


def main():
    self_check()
    strux = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    if shutil.which('strace') is None:
        print('strace is not installed')
        return 77
    failed = False
    with tempfile.TemporaryDirectory(prefix='strux-trace-') as work:
        with open(os.path.join(work, 'T.DDF'), 'wb') as ddf:
            ddf.write(b'name#c#20\r\nnotes#m\r\n')
        crowd = ' & '.join([f'"{strux}" T >/dev/null 2>&1'] * runs)
        script = f'{crowd}; for job in $(jobs -p); do wait $job || exit 1; done'
        # LeakSanitizer cannot work under strace (a sanitizer build): the
        # untraced runs of the other tests check for leaks.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get('ASAN_OPTIONS', '')
                   + ':detect_leaks=0')
        calls = 0
        for round_number in range(1, rounds + 1):
            logs = tempfile.mkdtemp(prefix='strux-trace-logs-')
            log = os.path.join(logs, 'trace')
            done = subprocess.run(
                ['strace', '-ff', '-qq', '-o', log, '-e',
                 'trace=open,openat,link,linkat,unlink,unlinkat,rename,renameat,'
                 'renameat2',
                 'bash', '-c', script],
                cwd=work, env=env, stdin=subprocess.DEVNULL, timeout=120)
            traces = {}
            for name in os.listdir(logs):
                with open(os.path.join(logs, name)) as trace:
                    traces[name.rsplit('.', 1)[-1]] = trace.readlines()
            shutil.rmtree(logs)
            calls += sum(len(lines) for lines in traces.values())
            faults = check_trace(traces)
            left = sorted(set(os.listdir(work)) - {'T.DDF', 'T.DBF', 'T.DBT'})
            if done.returncode != 0 or faults or left:
                failed = True
                print(f'round {round_number}: exit {done.returncode}, '
                      f'left {left}')
                for pid, call, name in faults:
                    print(f'  run {pid} {call} {name}, a name it did not make')
        print(f'{rounds} rounds of {runs} runs on one name traced '
              f'({calls} calls): '
              + ('FAILED' if failed else 'no run touched a name it did not make'))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
