#!/usr/bin/env python3
"""The tools' command-line habits: each answers --help with its usage on
standard output and status 0, refuses an unknown option without writing
anything (no file named like the option appears), and the ones that write
audio to standard output refuse a terminal there (and a terminal on standard
input, where they read).

Usage: check_tool_options.py AT3ENC AT3PENC AT3SAMPLE AT3SEEDS MAKE_PARSE_SEEDS GEN_CONSTANT_TABLES
                             GEN_DATA_TABLES.py
"""
import os
import pty
import select
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def terminal_run(command, stdin_tty, stdout_tty, cwd):
    """Runs with standard input and/or output on a fresh pseudo-terminal; returns
    (status, standard error, bytes that reached the terminal)."""
    master, slave = pty.openpty()
    stdin = slave if stdin_tty else subprocess.DEVNULL
    stdout = slave if stdout_tty else subprocess.DEVNULL
    run = subprocess.run(command, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd, timeout=60)
    os.close(slave)
    shown = b''
    while select.select([master], [], [], 0.2)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return run.returncode, run.stderr, shown


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    at3enc, at3penc, at3sample, at3seeds, make_parse_seeds, gen_constant_tables, generator = map(
        os.path.abspath, sys.argv[1:])
    tools = {
        'at3enc': [at3enc],
        'at3penc': [at3penc],
        'at3sample': [at3sample],
        'at3seeds': [at3seeds],
        'make_parse_seeds': [make_parse_seeds],
        'gen_constant_tables': [gen_constant_tables],
        'gen_data_tables.py': [sys.executable, generator],
    }
    with tempfile.TemporaryDirectory() as work:
        for name, command in tools.items():
            for flag in ('--help', '-h'):
                run = subprocess.run(command + [flag], stdin=subprocess.DEVNULL, capture_output=True, cwd=work,
                                     timeout=60)
                check(run.returncode == 0, f'{name} {flag}: status {run.returncode}')
                check(b'usage' in run.stdout, f'{name} {flag}: no usage on standard output')
            for bad in ('--no-such-option', '-Z'):
                # Standard input holds nothing, so a tool that ignored the option would still run.
                run = subprocess.run(command + [bad], stdin=subprocess.DEVNULL, capture_output=True, cwd=work,
                                     timeout=60)
                check(run.returncode != 0, f'{name} {bad}: status 0')
                check(run.stdout == b'', f'{name} {bad}: wrote to standard output')
                check(bad.encode() in run.stderr, f'{name} {bad}: the message does not name the option')
            check(os.listdir(work) == [], f'{name}: left files behind: {os.listdir(work)}')
            for leftover in os.listdir(work):
                os.remove(os.path.join(work, leftover))

        # Audio writers: no bytes on a terminal, no waiting for typed input.
        for name in ('at3enc', 'at3penc', 'at3sample'):
            status, err, shown = terminal_run(tools[name], False, True, work)
            check(status == 1 and b'refusing to write audio to a terminal' in err,
                  f'{name} with standard output on a terminal: status {status}, {err!r}')
            check(shown == b'', f'{name} wrote {len(shown)} bytes to a terminal')
        for name in ('at3enc', 'at3penc'):
            status, err, shown = terminal_run(tools[name], True, False, work)
            check(status == 1 and b'usage' in err,
                  f'{name} with standard input on a terminal: status {status}, {err!r}')

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
