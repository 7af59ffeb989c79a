#!/usr/bin/env bash
# Decodes an ATRAC3 or ATRAC3+ WAVE file on standard input to 16-bit PCM WAVE
# on standard output, building the program first if needed. The build is quiet
# (each build's output is appended to build/release/build.log): a build that
# makes the program for the first time says so in one line on standard error,
# and otherwise standard error carries only the program's line.
#
# Several copies may start at once: one builds while the others wait for it
# (a lock on build/release/build.lock), then each runs the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build/release"
program="$build/bin/at3dec"
log="$build/build.log"
mkdir -p "$build"

build_program() {
  echo "== build started $(date -u '+%Y-%m-%d %H:%M:%S') by process $$"
  # The installer is for a fresh machine; once the program is built the tools are there.
  if [ ! -x "$program" ]; then
    bash "$root/scripts/install-deps.sh"
  fi
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$build" --target at3dec_program
}

if ! {
  flock 9
  # Checked under the lock: copies that waited for another's build stay silent.
  if [ ! -x "$program" ]; then
    echo "building at3dec in build/release (first run only)..." >&2
  fi
  build_program >> "$log" 2>&1 < /dev/null
} 9> "$build/build.lock"; then
  echo "couldn't build at3dec (see $log)" >&2
  exit 1
fi
exec "$program"
