#!/usr/bin/env bash
# Rewrites the frozen conformance table, tests/conformance/digests.txt: the
# SHA-256 of the program's output (or its refusal) for every reference stream,
# from a Release build with the ATRAC3+ stand-in tables, at the plain level;
# then checks that every other level of this machine gives the same bytes.
#
# Run it ONLY when a change of output is intended, and say in the commit why
# the output changed. The table is what catches an unintended change.
#
#   scripts/update-digests.sh
#
# The program is built in build/digests (or the folder AT3DEC_DIGESTS_BUILD names).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${AT3DEC_DIGESTS_BUILD:-$root/build/digests}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAT3DEC_ATRAC3P_STANDIN=ON > /dev/null
cmake --build "$build" -j 2 --target at3dec_program

case $(uname -m) in
  x86_64 | i?86) levels=plain,sse2,avx2 ;;
  aarch64 | arm64) levels=plain,neon ;;
  *) levels=plain ;;
esac
python3 "$root/tests/conformance/check_digests.py" --write "$build/bin/at3dec"
python3 "$root/tests/conformance/check_digests.py" --levels "$levels" "$build/bin/at3dec"
git -C "$root" diff --stat -- tests/conformance/digests.txt
