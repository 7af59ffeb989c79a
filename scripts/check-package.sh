#!/usr/bin/env bash
# The library as a host gets it: installs a build tree into a temporary prefix
# (or takes a prefix already installed, such as the Debian packages unpacked),
# builds examples/ against the installed package twice (CMake's find_package,
# then pkg-config), and checks that on every input each example writes exactly
# the bytes the installed program writes, and fails where the program fails;
# then that the file reader seeks exactly, on four threads at once; that the
# installed converter writes the program's bytes and messages for every input,
# and that both manual pages are installed where man finds them.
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
  # A tree built for the program alone (./at3dec.sh) lacks the converter that installs
  # beside it, or holds an old one (nothing to do when it is current).
  cmake --build "$build" --target at3conv > "$tmp/build.log" || { cat "$tmp/build.log" >&2; exit 1; }
  cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
else
  prefix=$build
fi
libdir=$(dirname "$(find "$prefix" -name at3dec.pc -print -quit)")/..
libdir=$(cd "$libdir" && pwd)
program="$prefix/bin/at3dec"
converter="$prefix/bin/at3conv"
# Manual pages as installed: plain from cmake --install, compressed in a Debian package.
page_file() { find "$prefix" -path "*/man1/$1.1" -print -quit; find "$prefix" -path "*/man1/$1.1.gz" -print -quit; }
dec_page=$(page_file at3dec | head -n 1)
conv_page=$(page_file at3conv | head -n 1)
mandir=$(dirname "${conv_page:-$prefix/share/man/man1/none}")/..
[ -x "$program" ] && [ -x "$converter" ] && [ -f "$prefix/include/at3dec/at3dec.h" ] &&
  [ -n "$dec_page" ] && [ -n "$conv_page" ] ||
  { echo "incomplete install in $prefix" >&2; exit 1; }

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

# The converter, without options, writes exactly the program's bytes, and fails
# where it fails with the program's message after the file's name.
mkdir "$tmp/converted"
atrac3p_refused="ATRAC3+ is not supported by this build (it lacks the format's tables)"
n=0
for input in "$@"; do
  n=$((n + 1))
  status=0
  "$program" < "$input" > "$tmp/program.wav" 2> "$tmp/program.err" || status=$?
  conv_status=0
  "$converter" -q -o "$tmp/converted/$n.wav" "$input" 2> "$tmp/converter.err" || conv_status=$?
  if [ "$status" -eq 0 ]; then
    if [ "$conv_status" -ne 0 ] || ! cmp -s "$tmp/program.wav" "$tmp/converted/$n.wav"; then
      echo "at3conv differs from at3dec on $input (status $conv_status: $(cat "$tmp/converter.err"))" >&2
      exit 1
    fi
  elif [ "$conv_status" -ne 1 ] || [ -e "$tmp/converted/$n.wav" ] ||
       { [ "$(cat "$tmp/converter.err")" != "$input: $(cat "$tmp/program.err")" ] &&
         # The converter says in plain words what the program's "couldn't start the decoder" means for ATRAC3+.
         [ "$(cat "$tmp/program.err"): $(cat "$tmp/converter.err")" != "couldn't start the decoder: $input: $atrac3p_refused" ]; }; then
    echo "at3conv on $input: status $conv_status, '$(cat "$tmp/converter.err")'; at3dec: '$(cat "$tmp/program.err")'" >&2
    exit 1
  fi
done
version=$("$converter" --version)
usage=$("$converter" --help)
[[ "$version" =~ ^at3conv\ [0-9]+\.[0-9]+\.[0-9]+$ ]] && [[ "$usage" == "usage: at3conv "* ]] ||
  { echo "at3conv --version: '$version'; --help: '${usage%%$'\n'*}'" >&2; exit 1; }
# Both pages render, from the file and through man's search of the installed tree.
for page in at3dec at3conv; do
  by_file=$(man -l "$(page_file "$page" | head -n 1)" 2> "$tmp/man.err") &&
    by_name=$(MANPATH="$mandir" man "$page" 2>> "$tmp/man.err") &&
    [[ "$by_file" == *NAME* ]] && [ "$by_file" = "$by_name" ] ||
    { echo "man $page: $(cat "$tmp/man.err")" >&2; exit 1; }
done

echo "installed package: both examples match the program byte for byte on $# inputs (CMake and pkg-config); seeking checked on four threads; at3conv matches the program; man pages found"
