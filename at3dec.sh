#!/usr/bin/env bash
# Decodes an ATRAC3 WAVE file on standard input to 16-bit PCM WAVE on standard
# output, building the program first if needed. The build is quiet (its log goes
# to build/release/build.log), so standard error carries only the program's line.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build/release"
mkdir -p "$build"
if ! {
  bash "$root/scripts/install-deps.sh"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$build" --target at3dec
} > "$build/build.log" 2>&1 < /dev/null; then
  echo "couldn't build at3dec (see $build/build.log)" >&2
  exit 1
fi
exec "$build/at3dec"
