#!/usr/bin/env bash
# The library as a host gets it: installs a build tree into a temporary prefix
# (or takes a prefix already installed, such as the Debian packages unpacked),
# builds examples/ against the installed package twice (CMake's find_package,
# then pkg-config), and checks that on every input each example writes exactly
# the bytes the installed program writes, and fails where the program fails;
# then that the file reader seeks exactly, on four threads at once.
#
# Usage: check-package.sh <build dir | installed prefix> <input.wav>...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -f "$build/CMakeCache.txt" ]; then
  prefix="$tmp/prefix"
  cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
else
  prefix=$build
fi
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
# A flag named twice is noise at best, and a reordering hazard for static links.
for mode in --libs "--libs --static" --cflags; do
  # shellcheck disable=SC2086
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config $mode at3dec)
  repeated=$(tr ' ' '\n' <<< "$flags" | sed '/^$/d' | sort | uniq -d)
  [ -z "$repeated" ] || { echo "pkg-config $mode at3dec names twice: $repeated ($flags)" >&2; exit 1; }
done
build_example cmake -DCMAKE_PREFIX_PATH="$prefix"
PKG_CONFIG_PATH="$libdir/pkgconfig" build_example pkg-config -DUSE_PKG_CONFIG=ON

export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
for how in cmake pkg-config; do
  for example in read_file decode_blocks; do
    bash "$root/scripts/check-host.sh" "$tmp/example-$how/$example" "$program" "$@" > /dev/null
  done
done
# Exact seeking, four readers on four threads per file.
"$tmp/example-cmake/read_file" --check "$@" > "$tmp/check.log" || { cat "$tmp/check.log"; exit 1; }
echo "installed package: both examples match the program byte for byte on $# inputs (CMake and pkg-config); seeking checked on four threads"
