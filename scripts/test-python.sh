#!/usr/bin/env bash
# The Python package as users get it, on Debian's Python and its build tools:
#   1. an sdist of python/ (carrying the library's sources) and a wheel built
#      from that sdist (python3 -m build does both), with the ATRAC3+
#      stand-in tables as the test builds use;
#   2. a fresh venv installs the wheel with no compiler and no cmake on PATH,
#      and runs the package's tests (the cluster recipe's among them) against
#      the native program's bytes and streams our encoders write;
#   3. a second fresh venv builds and installs from the sdist unpacked outside
#      the checkout, and runs the tests again (the cluster recipe's once is enough).
# The archives land in build/python-dist, the venvs and logs in build/ (ignored
# by git); the sdist is unpacked and built under a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh" --python

# The reference programs (at3dec, and at3conv for rendered files) and the
# encoders that write the test streams.
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DAT3DEC_TESTS=ON -DAT3DEC_ATRAC3P_STANDIN=ON \
  -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j2 --target at3dec_program at3conv at3enc at3penc

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Warnings stop the test builds; the stand-in tables let the tests decode ATRAC3+.
export AT3DEC_WERROR=ON AT3DEC_ATRAC3P_STANDIN=ON CMAKE_BUILD_PARALLEL_LEVEL=2
# Both builds run from sources unpacked under $tmp: paths relative to it are the
# same in both and from run to run, so the compiler cache serves them.
export TMPDIR=$tmp CCACHE_BASEDIR=$tmp

quietly() {
  local log=$1; shift
  if ! "$@" > "$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "failed: $* (log above, also in $log)" >&2
    return 1
  fi
}

# 1. The sdist, and the wheel built from it.
dist="$root/build/python-dist"
rm -rf "$dist"
quietly "$root/build/python-dist.log" /usr/bin/python3 -m build --no-isolation --outdir "$dist" "$root/python"
sdist=$(echo "$dist"/at3dec-*.tar.gz)
wheel=$(echo "$dist"/at3dec-*.whl)
[ -f "$sdist" ] && [ -f "$wheel" ] || { echo "expected one sdist and one wheel in $dist" >&2; exit 1; }

run_tests() {
  local venv=$1; shift
  # From build/, so the tests import the installed package, never python/src.
  (cd "$root/build" && AT3DEC_PROGRAM="$build/bin/at3dec" AT3DEC_TOOLS="$build/bin" \
    "$venv/bin/python" -m pytest -p no:cacheprovider -q "$@" "$root/python/tests")
}

# 2. The wheel on a machine without a compiler: PATH holds every command of
# this one but the compilers, linkers and build tools.
bare="$tmp/bare-bin"
mkdir -p "$bare"
for dir in /usr/local/bin /usr/bin /bin; do
  for command in "$dir"/*; do
    name=${command##*/}
    case $name in
      cc | c++ | c89* | c99* | cpp* | *gcc* | *g++* | *clang* | *cmake* | ccache | em++ | emcc | \
        ld | ld.* | *-ld | *-ld.* | as | *-as | ninja | make | gmake) continue ;;
    esac
    [ -e "$bare/$name" ] || ln -s "$command" "$bare/$name"
  done
done
for compiler in cc c++ gcc g++ clang clang++ cmake ld; do
  if PATH=$bare command -v "$compiler" > /dev/null; then
    echo "the PATH without compilers still has $compiler" >&2
    exit 1
  fi
done
venv="$root/build/python-venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
quietly "$root/build/python-install.log" env PATH="$bare" CC=false CXX=false \
  "$venv/bin/pip" install --no-index --only-binary :all: "$wheel"
echo "python: the wheel installed with no compiler on PATH; its tests:" >&2
PATH="$bare" CC=false CXX=false run_tests "$venv"

# 3. The sdist unpacked outside the checkout, built and installed in a second venv.
mkdir "$tmp/sdist"
tar -xzf "$sdist" -C "$tmp/sdist"
unpacked=$(echo "$tmp"/sdist/at3dec-*)
venv_sdist="$root/build/python-venv-sdist"
rm -rf "$venv_sdist"
/usr/bin/python3 -m venv --system-site-packages "$venv_sdist"
quietly "$root/build/python-install-sdist.log" \
  "$venv_sdist/bin/pip" install --no-build-isolation --no-index "$unpacked"
echo "python: built and installed from the sdist in $unpacked; its tests:" >&2
run_tests "$venv_sdist" --ignore="$root/python/tests/test_convert_cluster.py"
