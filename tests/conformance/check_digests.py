#!/usr/bin/env python3
"""The program's output on the reference streams (make_streams.py) against the
frozen table digests.txt: the SHA-256 of its bytes, or its refusal and message.

  check_digests.py [--levels L,L...] [--without-atrac3p] PROGRAM
      runs PROGRAM (the filter, or a wrapper that starts it under an emulator)
      once per stream at each instruction-set level (AT3DEC_SIMD=L; an empty
      name leaves the program its best level) and fails
      on any difference from the table
  check_digests.py --write PROGRAM
      rewrites the table from PROGRAM's plain level (scripts/update-digests.sh)

--without-atrac3p is for a build without the ATRAC3+ stand-in tables: there
the ATRAC3 rows are checked and every ATRAC3+ stream must be refused.
"""
from __future__ import annotations

import argparse
import hashlib
import os
import pathlib
import subprocess
import sys
from typing import Dict, List, Tuple

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from make_streams import is_atrac3_plus, reference_streams  # noqa: E402

TABLE = pathlib.Path(__file__).resolve().parent / "digests.txt"
UPDATE_COMMAND = "scripts/update-digests.sh"
REFUSED = "refused"

HEADER = """\
# SHA-256 of what `at3dec < stream > out` writes for each reference stream
# (tests/conformance/make_streams.py makes them), or "refused" and the one
# line the program prints when it exits 1 with no output. Checked at every
# instruction-set level, under the emulators, in both WebAssembly modules and
# through the Python package: any change of output fails there.
#
# Regenerate with scripts/update-digests.sh ONLY when a change of output is
# intended, and say in the commit why the output changed.
"""


def outcome_of(status: int, output: bytes, message: str) -> str:
    """The table's entry for one run: the output's digest, or the refusal and its message."""
    if status == 0:
        return hashlib.sha256(output).hexdigest()
    if status == 1 and not output:
        return "%s  %s" % (REFUSED, message.rstrip("\n"))
    return "exit status %d with %d bytes of output and %r" % (status, len(output), message)


def read_table(path: pathlib.Path = TABLE) -> Dict[str, str]:
    """name -> entry (a digest, or "refused  <message>")."""
    table = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        first, rest = line.split("  ", 1)
        if first == REFUSED:
            name, message = rest.split("  ", 1)
            table[name] = "%s  %s" % (REFUSED, message)
        else:
            table[rest] = first
    return table


def write_table(entries: Dict[str, str], path: pathlib.Path = TABLE) -> None:
    lines = [HEADER]
    for name, entry in sorted(entries.items()):
        if entry.startswith(REFUSED):
            lines.append("%s  %s  %s\n" % (REFUSED, name, entry[len(REFUSED) + 2:]))
        else:
            lines.append("%s  %s\n" % (entry, name))
    path.write_text("".join(lines), encoding="utf-8")


def run(program: str, data: bytes, level: str) -> str:
    environment = dict(os.environ)
    environment.pop("AT3DEC_SIMD", None)
    if level:
        environment["AT3DEC_SIMD"] = level
    r = subprocess.run([program], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
    return outcome_of(r.returncode, r.stdout, r.stderr.decode("utf-8", "replace"))


def level_note(level: str) -> str:
    """Says when this processor lacks the level (the program then runs its best one)."""
    if level != "avx2":
        return ""
    try:
        flags = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return ""
    return "" if " avx2" in flags else " (no AVX2 on this processor: ran at its best level)"


def check(program: str, levels: List[str], without_atrac3p: bool) -> int:
    table = read_table()
    streams = reference_streams()
    problems: List[str] = []
    names = {name for name, _ in streams}
    for name in sorted(set(table) - names):
        problems.append("%s: in the table but not made by make_streams.py" % name)
    for level in levels:
        differing = 0
        checked = 0
        for name, data in streams:
            got = run(program, data, level)
            if without_atrac3p and is_atrac3_plus(data):
                expected = "refused (a build without the ATRAC3+ tables)"
                wrong = not got.startswith(REFUSED)
            else:
                expected = table.get(name, "no row")
                wrong = got != expected
            checked += 1
            if wrong:
                differing += 1
                problems.append("%s at %s: got %s, expected %s" % (name, level or "the best level", got, expected))
        print("%s%s: %d of %d streams as the table says" % (level or "best level", level_note(level),
                                                            checked - differing, checked))
    if problems:
        print("\n".join(problems), file=sys.stderr)
        print("The output differs from tests/conformance/digests.txt. If (and only if) the change of output is "
              "intended, regenerate the table with %s and say why in the commit." % UPDATE_COMMAND, file=sys.stderr)
        return 1
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--levels", default="", metavar="LEVEL,LEVEL...")
    parser.add_argument("--without-atrac3p", action="store_true")
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args()
    if args.write:
        write_table({name: run(args.program, data, "plain") for name, data in reference_streams()})
        print("wrote %s" % TABLE)
        return 0
    return check(args.program, args.levels.split(","), args.without_atrac3p)


if __name__ == "__main__":
    sys.exit(main())
