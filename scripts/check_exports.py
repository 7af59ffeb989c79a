#!/usr/bin/env python3
"""Checks the dynamic symbols a shared libat3dec defines: exactly the functions
the public header declares, every one of them, and nothing else.

Usage: check_exports.py <at3dec.h> <libat3dec.so>
"""
import re
import subprocess
import sys


def declared(header):
    with open(header, encoding="utf-8") as f:
        text = f.read()
    return set(re.findall(r"\bAT3DEC_API\b[^;(]*?\b(at3dec_\w+)\s*\(", text))


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if fields:
            names.add(fields[-1].split("@")[0])
    return names


def main():
    header, library = sys.argv[1], sys.argv[2]
    want, have = declared(header), exported(library)
    problems = [f"exported but not public: {n}" for n in sorted(have - want)]
    problems += [f"declared in the header but not exported: {n}" for n in sorted(want - have)]
    for p in problems:
        print(p)
    if problems or not want:
        return 1
    print(f"{library}: exactly the {len(want)} at3dec_* functions of the header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
