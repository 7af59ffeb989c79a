#!/usr/bin/env bash
# Decodes an ATRAC3 WAVE file on standard input to 16-bit PCM WAVE on standard
# output, building the program first if needed. Build messages go to standard error.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build/release"
{
  bash "$root/scripts/install-deps.sh"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$build" --target at3dec
} >&2 </dev/null
exec "$build/at3dec"
