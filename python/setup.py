"""Builds the at3dec extension module on the at3dec C library.

The library is built by the project's own CMakeLists.txt (its one list of
sources, its compiler flags and definitions, so the samples are the same bytes
as the program's), as a static library that the extension module links.

Where the library's sources are:
- in a checkout, one level up, outside this folder (pip builds a local folder
  in place, so `pip install --no-build-isolation ./python` reaches them);
- in an sdist, in its `library/` folder: `setup.py sdist` (or `python3 -m
  build`) copies them there from the checkout when it makes the archive, so
  the archive builds anywhere with a C++ compiler and CMake. The copy exists
  only inside the archive; the checkout keeps one set of sources.

Environment:
  AT3DEC_ATRAC3P_STANDIN=ON  a test build that decodes ATRAC3+ with the
                             stand-in tables (the tests use it);
  AT3DEC_WERROR=ON           compiler warnings stop the build (the project's
                             tests turn it on; an install does not need it).
The library's objects go to setuptools' temporary folder (build/ beside this file).
"""
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
# What the library's CMake build reads: its list, its rules, the public header
# and the sources of every layer (the program's too: the list defines it).
LIBRARY_TREE = ("CMakeLists.txt", "cmake", "include", "program",
                "api", "container", "atrac3", "atrac3p", "dsp", "core")
BUNDLED = HERE / "library"
ROOT = BUNDLED if (BUNDLED / "CMakeLists.txt").is_file() else HERE.parent
HEADER = ROOT / "include" / "at3dec" / "at3dec.h"


def library_version():
    """MAJOR.MINOR.PATCH as the public header states it (as CMakeLists.txt reads it)."""
    text = HEADER.read_text(encoding="utf-8")
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.search(r"^#define AT3DEC_VERSION_%s +([0-9]+)" % part, text, re.MULTILINE)
        if found is None:
            raise RuntimeError("no AT3DEC_VERSION_%s in %s" % (part, HEADER))
        parts.append(found.group(1))
    return ".".join(parts)


def switch(name):
    """An ON/OFF environment switch, OFF when unset."""
    value = os.environ.get(name, "").strip().upper()
    if value in ("", "0", "OFF", "NO", "FALSE"):
        return "OFF"
    if value in ("1", "ON", "YES", "TRUE"):
        return "ON"
    raise SystemExit("%s must be ON or OFF, not %r" % (name, os.environ[name]))


def library_files(root):
    """The library's files under `root`, relative to it, caches and hidden files left out."""
    for entry in LIBRARY_TREE:
        path = root / entry
        if path.is_file():
            yield Path(entry)
        elif path.is_dir():
            for file in sorted(path.rglob("*")):
                relative = file.relative_to(root)
                if file.is_file() and not any(p.startswith(".") or p == "__pycache__" for p in relative.parts):
                    yield relative
        else:
            raise SystemExit("the library's %s is missing from %s" % (entry, root))


class SdistWithLibrary(sdist):
    """An sdist that carries the library's sources, copied from the checkout as it is made."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        # From a checkout, its sources; from an unpacked sdist, the copy it carries.
        target = Path(base_dir) / "library"
        for relative in library_files(ROOT):
            destination = target / relative
            destination.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / relative, destination)


class BuildWithLibrary(build_ext):
    """Builds libat3dec.a with CMake, then the extension module against it."""

    def run(self):
        if not HEADER.is_file():
            raise SystemExit("at3dec's library sources are neither in %s nor beside this folder: "
                             "install from the project's checkout or from its sdist" % BUNDLED)
        if shutil.which("cmake") is None:
            raise SystemExit("cmake is needed to build the at3dec library (scripts/install-deps.sh installs it)")
        library_build = Path(self.build_temp).resolve() / "library"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(library_build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_SHARED_LIBS=OFF",
            "-DAT3DEC_TESTS=OFF",
            "-DAT3DEC_BENCH=OFF",
            "-DAT3DEC_ATRAC3P_STANDIN=" + switch("AT3DEC_ATRAC3P_STANDIN"),
            "-DAT3DEC_WERROR=" + switch("AT3DEC_WERROR"),
        ]
        if not (library_build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(library_build), "--target", "at3dec", "-j", jobs])
        library = library_build / "libat3dec.a"
        for extension in self.extensions:
            extension.extra_objects = [str(library)]
            if switch("AT3DEC_WERROR") == "ON":
                extension.extra_compile_args.append("-Werror")
        # The library may have changed while the module's own source did not.
        self.force = True
        super().run()


setup(
    version=library_version(),
    ext_modules=[
        Extension(
            "at3dec._native",
            sources=["src/at3dec/_native.c"],
            include_dirs=[str(ROOT / "include")],
            # The static library is C++ inside; the module is linked by the C compiler.
            libraries=["stdc++", "m"],
            extra_compile_args=["-Wall", "-Wextra", "-ffp-contract=off", "-fno-fast-math"],
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary, "sdist": SdistWithLibrary},
)
