#!/usr/bin/env python3
"""A run asks the system nothing twice where the answer cannot have changed.

Runs of the built strux are traced with strace -f -y: a first run (no
table), a run that replaces its table, and one that replaces a table and its
memo file. In each trace these are faults:
- the same call with the same arguments and result twice in a row (two
  fstats of what one open gave, two stats of one directory), save the C
  library's own reading of the time zone;
- a descriptor's flags asked for just before it is closed;
- a directory measured by stat and then again through the descriptor that
  opens it;
- the ending signals held with nothing done while they are;
- a signal's action asked for and then set, where the one call that sets it
  gives the action it replaces;
- the standard descriptors looked at one by one, where one poll of the three
  tells which are open, or looked at again (they stay open);
- a directory measured as soon as it is opened, before its first batch of
  names has shown whether it is small enough to read whole anyway;
- the working directory stat'ed just before a file in it is opened: the
  record of the run's files has what "." is, and it never changes;
- the working directory stat'ed again just before it is read (after the
  create new of a name in it): its identity is kept since the first, and
  its first batch of names shows whether it is small enough to read whole;
- the working directory stat'ed after an exchange of names in it, to claim
  the old file kept there: its identity is kept;
- a name stat'ed, links followed, just before it is looked at without
  following them (a claimed file renamed): a regular file there, the very
  file claimed, is what both give;
- signal handlers put back after the last output, just before the exit.
Every run exits 0. Exit 77 (skipped) without strace.

  repeated_calls.py <strux binary>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CALL = re.compile(r'^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(.*)$')
# The C library reads the time zone file with two fstats of its own.
TIME_ZONE = re.compile(r'zoneinfo|localtime')
# A call's first argument, a standard descriptor (as strace -y shows it, or
# without the path).
STANDARD = re.compile(r'^[012](<[^>]*>)?,')
# A poll that only asks whether the standard descriptors are open.
STANDARD_POLL = re.compile(r'^\[\{fd=0(<[^>]*>)?, events=0\}, '
                           r'\{fd=1(<[^>]*>)?, events=0\}, '
                           r'\{fd=2(<[^>]*>)?, events=0\}\], 3, 0$')
# A stat of ".", and a name in it.
WORKING_DIRECTORY = re.compile(r'^AT_FDCWD(<[^>]*>)?, "\.", ')
NAME_IN_WORKING_DIRECTORY = re.compile(r'^AT_FDCWD(<[^>]*>)?, "\./[^"/]+"')


def calls_of(lines):
    """The (call, arguments, result) of each complete line of a trace."""
    found = []
    for line in lines:
        match = CALL.match(line.strip())
        if match:
            found.append(match.groups())
    return found


def result_fd(result):
    """The descriptor a call gave, as strace -y shows it (or without)."""
    return result.split('<')[0].strip()


def faults_of(lines):
    """The faults of one trace, each as a short description."""
    calls = calls_of(lines)
    faults = []
    for i, (call, arguments, result) in enumerate(calls):
        before = calls[i - 1] if i > 0 else None
        text = f'{call}({arguments}) = {result}'
        if (before == (call, arguments, result) and
                not TIME_ZONE.search(arguments)):
            faults.append(f'asked twice: {text}')
        if (call == 'close' and before is not None and before[0] == 'fcntl'
                and before[1].startswith(arguments + ',') and
                'F_GETFD' in before[1]):
            faults.append(f'flags asked before the close: {text}')
        if (call == 'newfstatat' and 'AT_EMPTY_PATH' in arguments and
                'S_IFDIR' in arguments and i >= 2 and
                calls[i - 1][0] == 'openat' and 'O_DIRECTORY' in calls[i - 1][1]
                and calls[i - 2][0] == 'newfstatat' and
                'S_IFDIR' in calls[i - 2][1] and
                calls[i - 2][1].split(', ')[1] ==
                calls[i - 1][1].split(', ')[1]):
            faults.append(f'directory measured twice: {text}')
        signal_name = arguments.split(',')[0]
        if (call == 'rt_sigaction' and arguments.endswith(', NULL, 8') and
                not arguments.startswith(signal_name + ', NULL,')):
            if any(c == 'rt_sigaction' and a.startswith(signal_name + ', NULL,')
                   for c, a, _ in calls[:i]):
                faults.append(f'action asked for before it is set: {text}')
        if (call == 'fcntl' and 'F_GETFD' in arguments and
                STANDARD.match(arguments) and before is not None and
                before[0] == 'fcntl' and 'F_GETFD' in before[1] and
                STANDARD.match(before[1])):
            faults.append(f'standard descriptors looked at one by one: {text}')
        if (call == 'newfstatat' and 'AT_EMPTY_PATH' in arguments and
                'S_IFDIR' in arguments and before is not None and
                before[0] == 'openat' and 'O_DIRECTORY' in before[1] and
                result_fd(before[2]) == arguments.split(',')[0].split('<')[0]
                and f'directory measured twice: {text}' not in faults):
            faults.append(f'directory measured before it is read: {text}')
        if (call == 'openat' and before is not None and
                before[0] == 'newfstatat' and
                WORKING_DIRECTORY.match(before[1]) and
                NAME_IN_WORKING_DIRECTORY.search(arguments)):
            faults.append(f'working directory asked for again: {text}')
        if (call == 'openat' and 'O_DIRECTORY' in arguments and
                WORKING_DIRECTORY.match(arguments) and before is not None and
                before[0] == 'newfstatat' and
                WORKING_DIRECTORY.match(before[1]) and
                any(c == 'newfstatat' and WORKING_DIRECTORY.match(a)
                    for c, a, _ in calls[:i - 1])):
            faults.append(f'working directory stat\'ed again to be read: '
                          f'{text}')
        if (call == 'newfstatat' and WORKING_DIRECTORY.match(arguments) and
                i >= 2 and i + 1 < len(calls) and calls[i - 1][0] == 'close'
                and calls[i - 2][0] in ('rename', 'renameat2') and
                calls[i + 1][0] == 'newfstatat' and
                NAME_IN_WORKING_DIRECTORY.search(calls[i + 1][1]) and
                'AT_SYMLINK_NOFOLLOW' in calls[i + 1][1]):
            faults.append(f'working directory stat\'ed again after an '
                          f'exchange: {text}')
        if (call == 'newfstatat' and arguments.endswith('AT_SYMLINK_NOFOLLOW')
                and NAME_IN_WORKING_DIRECTORY.search(arguments)):
            name = arguments.split(', ')[1]
            if any(c == 'newfstatat' and a.split(', ')[1] == name and
                   a.endswith(', 0') for c, a, _ in calls[max(0, i - 2):i]):
                faults.append(f'name looked at twice: {text}')
        if (call == 'rt_sigprocmask' and arguments.startswith('SIG_SETMASK')
                and before is not None and before[0] == 'rt_sigprocmask' and
                before[1].startswith('SIG_BLOCK')):
            faults.append(f'signals held for nothing: {text}')
    standard_looks = [i for i, (call, arguments, _) in enumerate(calls)
                      if call == 'poll' and STANDARD_POLL.match(arguments)]
    for i in standard_looks[1:]:
        call, arguments, result = calls[i]
        faults.append(f'standard descriptors looked at again: '
                      f'{call}({arguments}) = {result}')
    last_output = max((i for i, (call, arguments, _) in enumerate(calls)
                       if call == 'write' and arguments.startswith('1')),
                      default=None)
    if last_output is not None:
        for call, arguments, result in calls[last_output + 1:]:
            if call == 'rt_sigaction':
                faults.append(f'handler put back before the exit: '
                              f'{call}({arguments}) = {result}')
    return faults


def self_check():
    """The checker finds each fault in lines as strace writes them, and
    none in their repaired form."""
    cases = [
        (['newfstatat(5</t/T.DBF>, "", {st_mode=S_IFREG|0644, st_size=0, '
          '...}, AT_EMPTY_PATH) = 0'] * 2, 1),
        (['newfstatat(5</usr/share/zoneinfo/UTC>, "", {st_mode=S_IFREG|0644, '
          'st_size=114, ...}, AT_EMPTY_PATH) = 0'] * 2, 0),
        (['fcntl(5</t/T.DBF>, F_GETFD) = 0x1 (flags FD_CLOEXEC)',
          'close(5</t/T.DBF>) = 0'], 1),
        (['newfstatat(AT_FDCWD</t>, ".", {st_mode=S_IFDIR|0755, '
          'st_size=4096, ...}, 0) = 0',
          'openat(AT_FDCWD</t>, ".", O_RDONLY|O_NONBLOCK|O_CLOEXEC|'
          'O_DIRECTORY) = 6</t>',
          'newfstatat(6</t>, "", {st_mode=S_IFDIR|0755, st_size=4096, ...}, '
          'AT_EMPTY_PATH) = 0'], 1),
        (['newfstatat(AT_FDCWD</t>, ".", {st_mode=S_IFDIR|0755, '
          'st_size=4096, ...}, 0) = 0',
          'openat(AT_FDCWD</t>, ".", O_RDONLY|O_NONBLOCK|O_CLOEXEC|'
          'O_DIRECTORY) = 6</t>',
          'getdents64(6</t>, 0x1 /* 5 entries */, 32768) = 144'], 0),
        (['rt_sigprocmask(SIG_BLOCK, [HUP INT QUIT TERM], [], 8) = 0',
          'rt_sigprocmask(SIG_SETMASK, [], NULL, 8) = 0'], 1),
        (['write(1</dev/null>, "STRUX", 5) = 5',
          'rt_sigaction(SIGINT, {sa_handler=SIG_DFL, sa_mask=[], sa_flags=0},'
          ' NULL, 8) = 0',
          'exit_group(0) = ?'], 1),
        (['rt_sigaction(SIGINT, {sa_handler=SIG_DFL, sa_mask=[], sa_flags=0},'
          ' NULL, 8) = 0',
          'write(1</dev/null>, "STRUX", 5) = 5'], 0),
        (['rt_sigaction(SIGINT, NULL, {sa_handler=SIG_DFL, sa_mask=[], '
          'sa_flags=0}, 8) = 0',
          'rt_sigaction(SIGINT, {sa_handler=0x4012a0, sa_mask=[], '
          'sa_flags=SA_RESTORER, sa_restorer=0x401000}, NULL, 8) = 0'], 1),
        (['rt_sigaction(SIGINT, {sa_handler=0x4012a0, sa_mask=[], '
          'sa_flags=SA_RESTORER, sa_restorer=0x401000}, {sa_handler=SIG_DFL, '
          'sa_mask=[], sa_flags=0}, 8) = 0',
          'rt_sigaction(SIGTERM, NULL, {sa_handler=SIG_DFL, sa_mask=[], '
          'sa_flags=0}, 8) = 0',
          'rt_sigaction(SIGINT, {sa_handler=SIG_IGN, sa_mask=[], '
          'sa_flags=SA_RESTORER, sa_restorer=0x401000}, NULL, 8) = 0'], 0),
        (['newfstatat(AT_FDCWD</t>, ".", {st_mode=S_IFDIR|0755, '
          'st_size=4096, ...}, 0) = 0',
          'openat(AT_FDCWD</t>, "./T.DBF", O_RDWR|O_NOCTTY|O_NONBLOCK|'
          'O_NOFOLLOW|O_CLOEXEC) = 5</t/T.DBF>'], 1),
        (['newfstatat(AT_FDCWD</t>, ".", {st_mode=S_IFDIR|0755, '
          'st_size=4096, ...}, 0) = 0',
          'openat(AT_FDCWD</t>, ".", O_RDONLY|O_NONBLOCK|O_CLOEXEC|'
          'O_DIRECTORY) = 6</t>'], 0),
        (['newfstatat(AT_FDCWD</t>, ".", {st_mode=S_IFDIR|0755, '
          'st_size=4096, ...}, 0) = 0',
          'openat(AT_FDCWD</t>, ".", O_RDONLY|O_NONBLOCK|O_CLOEXEC|'
          'O_DIRECTORY) = 6</t>',
          'getdents64(6</t>, 0x1 /* 5 entries */, 32768) = 144',
          'close(6</t>) = 0',
          'newfstatat(AT_FDCWD</t>, ".", {st_mode=S_IFDIR|0755, '
          'st_size=4096, ...}, 0) = 0',
          'openat(AT_FDCWD</t>, ".", O_RDONLY|O_NONBLOCK|O_CLOEXEC|'
          'O_DIRECTORY) = 7</t>'], 1),
        (['openat(AT_FDCWD</t>, ".", O_RDONLY|O_NONBLOCK|O_CLOEXEC|'
          'O_DIRECTORY) = 5</t>',
          'newfstatat(5</t>, "", {st_mode=S_IFDIR|0755, st_size=4096, ...}, '
          'AT_EMPTY_PATH) = 0'], 1),
        (['newfstatat(AT_FDCWD</t>, "./~MFYJUO7.TMP", {st_mode=S_IFREG|0644, '
          'st_size=195, ...}, 0) = 0',
          'newfstatat(AT_FDCWD</t>, "./D5.DBF", {st_mode=S_IFREG|0644, '
          'st_size=195, ...}, 0) = 0',
          'newfstatat(AT_FDCWD</t>, "./~MFYJUO7.TMP", {st_mode=S_IFREG|0644, '
          'st_size=195, ...}, AT_SYMLINK_NOFOLLOW) = 0'], 1),
        (['newfstatat(AT_FDCWD</t>, "./~MFYJUO7.TMP", {st_mode=S_IFREG|0644, '
          'st_size=195, ...}, AT_SYMLINK_NOFOLLOW) = 0',
          'newfstatat(AT_FDCWD</t>, "./D5.DBF", {st_mode=S_IFREG|0644, '
          'st_size=195, ...}, 0) = 0'], 0),
        (['rename("./~CRFEWAI.TMP", "./M.DBF") = 0',
          'renameat2(AT_FDCWD, "./~CRFEWAI.TMP~", AT_FDCWD, '
          '"./~CRFEWAI.TMP", RENAME_NOREPLACE) = 0',
          'close(5</t/M.DBF>) = 0',
          'newfstatat(AT_FDCWD</t>, ".", {st_mode=S_IFDIR|0755, '
          'st_size=4096, ...}, 0) = 0',
          'newfstatat(AT_FDCWD</t>, "./~CRFEWAI.TMP", {st_mode=S_IFREG|0644, '
          'st_size=99, ...}, AT_SYMLINK_NOFOLLOW) = 0'], 1),
        (['rename("./~CRFEWAI.TMP", "./M.DBF") = 0',
          'renameat2(AT_FDCWD, "./~CRFEWAI.TMP~", AT_FDCWD, '
          '"./~CRFEWAI.TMP", RENAME_NOREPLACE) = 0',
          'close(5</t/M.DBF>) = 0',
          'newfstatat(AT_FDCWD</t>, "./~CRFEWAI.TMP", {st_mode=S_IFREG|0644, '
          'st_size=99, ...}, AT_SYMLINK_NOFOLLOW) = 0'], 0),
        (['openat(AT_FDCWD</t>, ".", O_RDONLY|O_NONBLOCK|O_CLOEXEC|'
          'O_DIRECTORY) = 5</t>',
          'getdents64(5</t>, 0x1 /* 128 entries */, 4096) = 4080',
          'newfstatat(5</t>, "", {st_mode=S_IFDIR|0755, st_size=12288, ...}, '
          'AT_EMPTY_PATH) = 0'], 0),
        (['poll([{fd=0, events=0}, {fd=1, events=0}, {fd=2, events=0}], 3, '
          '0) = 0 (Timeout)',
          'rt_sigaction(SIGPIPE, {sa_handler=SIG_IGN, sa_mask=[PIPE], '
          'sa_flags=SA_RESTORER|SA_RESTART, sa_restorer=0x401000}, '
          '{sa_handler=SIG_DFL, sa_mask=[], sa_flags=0}, 8) = 0',
          'poll([{fd=0, events=0}, {fd=1, events=0}, {fd=2, events=0}], 3, '
          '0) = 0 (Timeout)'], 1),
        (['fcntl(0</dev/null>, F_GETFD) = 0',
          'fcntl(1</dev/null>, F_GETFD) = 0',
          'fcntl(2</dev/null>, F_GETFD) = 0'], 2),
        (['poll([{fd=0, events=0}, {fd=1, events=0}, {fd=2, events=0}], 3, '
          '0) = 0 (Timeout)',
          'fcntl(1</dev/null>, F_GETFD) = 0',
          'fcntl(12</t/T.DBF>, F_GETFD) = 0x1 (flags FD_CLOEXEC)'], 0),
    ]
    for lines, count in cases:
        faults = faults_of(lines)
        assert len(faults) == count, (lines, faults)


# The scenarios: the definition, and whether the table (and memo file) are
# there from a run before.
SCENARIOS = [
    ('first run', b'name#c#20\r\ncount#n#5\r\n', False),
    ('table replaced', b'name#c#20\r\ncount#n#5\r\n', True),
    ('table and memo file replaced', b'name#c#20\r\nnotes#m\r\n', True),
]


def main():
    self_check()
    strux = os.path.abspath(sys.argv[1])
    if shutil.which('strace') is None:
        print('strace is not installed')
        return 77
    # LeakSanitizer cannot work under strace (a sanitizer build): the
    # untraced runs of the other tests check for leaks.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get('ASAN_OPTIONS', '')
               + ':detect_leaks=0')
    failed = False
    for title, definition, again in SCENARIOS:
        with tempfile.TemporaryDirectory(prefix='strux-calls-') as work:
            with open(os.path.join(work, 'T.DDF'), 'wb') as ddf:
                ddf.write(definition)
            if again:
                subprocess.run([strux, 'T'], cwd=work, env=env,
                               stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, check=True)
            log = os.path.join(work, 'trace.log')
            done = subprocess.run(
                ['strace', '-f', '-qq', '-y', '-o', log, strux, 'T'],
                cwd=work, env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, timeout=120)
            with open(log) as trace:
                faults = faults_of(trace.readlines())
        print(f'{title}: exit {done.returncode}, {len(faults)} faults')
        for fault in faults:
            print(f'  {fault}')
        failed = failed or done.returncode != 0 or bool(faults)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
