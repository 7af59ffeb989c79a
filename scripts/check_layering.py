#!/usr/bin/env python3
"""Checks the include layering of the source tree, and that the build lists every source.

Layers, from the top: the program (only the public header), the public API,
the container code, the two codecs (which never include each other), dsp/,
core/. Code may include its own folder and the folders below it, by the path
from the source root; never a path with "..".

Every .cpp/.c file of the library, the program, the tools, the tests, the
benchmarks, the fuzz targets and the examples must be named in a CMake file,
so a new file cannot silently stay out of the build (or out of the tests).

Usage: check_layering.py <source root>; prints each violation, exit 1 if any.
"""
import os
import re
import sys

PUBLIC = "at3dec"  # include/at3dec/at3dec.h, included as "at3dec/at3dec.h"

# Folder -> project folders its code may include (its own folder is always allowed).
MAY_INCLUDE = {
    "core": set(),
    "dsp": {"core"},
    "atrac3": {"dsp", "core"},
    "atrac3p": {"dsp", "core"},
    "container": {"core"},
    "api": {PUBLIC, "container", "atrac3", "atrac3p", "dsp", "core"},
    "program": {PUBLIC},
    "include/at3dec": set(),
    "examples": {PUBLIC},
}
SOURCE_FOLDERS = ["core", "dsp", "atrac3", "atrac3p", "container", "api", "program", "tools", "tests",
                  "bench", "fuzz", "examples"]
# First parts of include paths that name project headers (anything else is a system header).
PROJECT_FOLDERS = set(SOURCE_FOLDERS) | {PUBLIC}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def files_under(root, folder, suffixes):
    base = os.path.join(root, folder)
    for dirpath, _, names in os.walk(base):
        for name in sorted(names):
            if name.endswith(suffixes):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def check_includes(root):
    problems = []
    for folder, allowed in MAY_INCLUDE.items():
        for path in files_under(root, folder, (".h", ".hpp", ".c", ".cpp")):
            with open(os.path.join(root, path), encoding="utf-8") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                quote, target = match.groups()
                line = text.count("\n", 0, match.start()) + 1
                where = f"{path}:{line}: #include {target}"
                if ".." in target.split("/"):
                    problems.append(f"{where}: a path with '..'")
                    continue
                first = target.split("/")[0]
                if "/" not in target:
                    continue  # a header beside the file, or a system header
                if first not in PROJECT_FOLDERS:
                    continue  # a system header
                if quote == "<" and first != PUBLIC:
                    problems.append(f"{where}: project headers are included with quotes")
                own = folder.split("/")[0] if folder != "include/at3dec" else PUBLIC
                if first != own and first not in allowed:
                    problems.append(f"{where}: {folder}/ may include only "
                                    f"{', '.join(sorted(allowed | {own})) or 'its own folder'}")
    return problems


def check_build_lists(root):
    listed = ""
    for dirpath, dirnames, names in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and d != "build" and not d.startswith("build-")]
        for name in names:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                    listed += f.read()
    problems = []
    for folder in SOURCE_FOLDERS:
        for path in files_under(root, folder, (".c", ".cpp")):
            # Named with its path from the root, from its own folder, or from a
            # subproject's folder (fuzz/, examples/), or by a name the CMake file composes.
            name = os.path.basename(path)
            stem = name.rsplit(".", 1)[0]
            if path in listed or (path.startswith(("fuzz/", "examples/")) and name in listed):
                continue
            if path.startswith("tools/") and stem.endswith("_main") and stem[:-5] in listed:
                continue
            if path.startswith("bench/") and stem in listed:
                continue
            problems.append(f"{path}: not in any CMake source list")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check_includes(root) + check_build_lists(root)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("includes follow the layers; every source is in the build")
    return 0


if __name__ == "__main__":
    sys.exit(main())
