#!/usr/bin/env bash
# The library as a host gets it: installs a build tree into a temporary prefix,
# builds examples/ against the installed package twice (CMake's find_package,
# then pkg-config), and checks that on every input the example writes exactly
# the bytes the installed program writes, and fails where the program fails.
#
# Usage: check-package.sh <build dir> <input.wav>...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
libdir=$(dirname "$(find "$prefix" -name at3dec.pc -print -quit)")/..
libdir=$(cd "$libdir" && pwd)
program="$prefix/bin/at3dec"
[ -x "$program" ] && [ -f "$prefix/include/at3dec/at3dec.h" ] || { echo "incomplete install in $prefix" >&2; exit 1; }

build_example() {
  local how=$1; shift
  if ! cmake -S "$root/examples" -B "$tmp/example-$how" -G Ninja "$@" > "$tmp/example-$how.log" 2>&1 ||
     ! cmake --build "$tmp/example-$how" >> "$tmp/example-$how.log" 2>&1; then
    cat "$tmp/example-$how.log" >&2
    echo "the example does not build against the installed package ($how)" >&2
    exit 1
  fi
}
build_example cmake -DCMAKE_PREFIX_PATH="$prefix"
PKG_CONFIG_PATH="$libdir/pkgconfig" build_example pkg-config -DUSE_PKG_CONFIG=ON

export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
decoded=0
for input in "$@"; do
  status=0
  "$program" < "$input" > "$tmp/expected.wav" 2> /dev/null || status=$?
  for how in cmake pkg-config; do
    example_status=0
    rm -f "$tmp/actual.wav"
    "$tmp/example-$how/decode_blocks" "$input" "$tmp/actual.wav" 2> "$tmp/example.err" || example_status=$?
    if [ "$status" -eq 0 ]; then
      if [ "$example_status" -ne 0 ] || ! cmp -s "$tmp/expected.wav" "$tmp/actual.wav"; then
        cat "$tmp/example.err" >&2
        echo "$input: the example ($how) does not write the program's bytes" >&2
        exit 1
      fi
    elif [ "$example_status" -eq 0 ]; then
      echo "$input: the program fails but the example ($how) decodes it" >&2
      exit 1
    fi
  done
  [ "$status" -eq 0 ] && decoded=$((decoded + 1))
done
if [ "$decoded" -eq 0 ]; then
  echo "no input decoded; nothing was compared" >&2
  exit 1
fi
echo "installed package: the example matches the program byte for byte on $decoded of $# inputs (CMake and pkg-config)"
