#!/usr/bin/env bash
# The Python package as a user gets it: a fresh virtual environment on Debian's
# Python, the package installed from python/ with pip (its build compiles the
# library, with the ATRAC3+ stand-in tables as the test builds use), then its
# tests against the native program's bytes and streams our encoders write.
# Everything lands in build/ (ignored by git).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh" --python

# The reference program and the encoders that write the test streams.
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DAT3DEC_TESTS=ON -DAT3DEC_ATRAC3P_STANDIN=ON \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j2 --target at3dec_program at3enc at3penc

venv="$root/build/python-venv"
log="$root/build/python-install.log"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
if ! (cd "$root" && CMAKE_BUILD_PARALLEL_LEVEL=2 AT3DEC_ATRAC3P_STANDIN=ON \
        "$venv/bin/pip" install --no-build-isolation ./python) > "$log" 2>&1; then
  cat "$log" >&2
  echo "the Python package did not install (log above, also in $log)" >&2
  exit 1
fi

# From build/, so the tests import the installed package, never python/src.
cd "$root/build"
AT3DEC_PROGRAM="$build/bin/at3dec" AT3DEC_TOOLS="$build/bin" \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests"
