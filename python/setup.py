"""Builds the at3dec extension module on the C library of this repository.

The library is built by the repository's own CMakeLists.txt (its one list of
sources, its compiler flags and definitions, so the samples are the same bytes
as the program's), as a static library that the extension module links.
Set AT3DEC_ATRAC3P_STANDIN=ON in the environment for a test build that decodes
ATRAC3+ with the stand-in tables (the tests do).

The library's sources are one level up, outside this folder: pip (21.3 and
later) builds a local folder in place, so `pip install --no-build-isolation
./python` reaches them; an sdist or a copy of this folder alone cannot build.
The library's objects go to setuptools' temporary folder (python/build/).
"""
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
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


class BuildWithLibrary(build_ext):
    """Builds libat3dec.a with CMake, then the extension module against it."""

    def run(self):
        if not HEADER.is_file():
            raise SystemExit("at3dec's sources are not beside this folder (%s): install from the repository" % ROOT)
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
        ]
        if not (library_build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(library_build), "--target", "at3dec", "-j", jobs])
        library = library_build / "libat3dec.a"
        for extension in self.extensions:
            extension.extra_objects = [str(library)]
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
            extra_compile_args=["-Wall", "-Wextra", "-Werror", "-ffp-contract=off", "-fno-fast-math"],
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
