#!/usr/bin/env bash
# Cross builds checked under qemu-user: for each architecture (default: all of
# aarch64 s390x i686), a Release build with the tests and the stand-in ATRAC3+
# tables in build/cross-<arch>; the unit suite run once under the emulator
# (its kernel harness compares every vector kernel with the plain one there);
# and the program's output on the reference streams compared with the frozen
# table tests/conformance/digests.txt at each of the machine's levels
# (AArch64 at its NEON and its plain level; i686 at plain, SSE2 and AVX2 where
# the emulator has it).
#
#   scripts/test-cross.sh            every architecture
#   scripts/test-cross.sh s390x      one of them
#
# The reference streams (tests/conformance/make_streams.py): the named seed
# streams of fuzz/corpus/decode_fuzz (ATRAC3 mono, stereo and joint stereo;
# ATRAC3+ mono and stereo), the sample in samples/, damaged and cut copies of
# some of them, and files the program refuses.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bash "$root/scripts/install-deps.sh" --cross || exit 1

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(aarch64 s390x i686)

failed=()
fail() { echo "FAILED: $*" >&2; failed+=("$*"); }

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAT3DEC_ATRAC3P_STANDIN=ON "$@" > /dev/null &&
    cmake --build "$dir" -j "$jobs"
}

for arch in "${arches[@]}"; do
  # Tests left out under one emulator: qemu-i386 (Debian 12's 7.2) never
  # returns from joining a thread, even in a program that only starts one
  # (the threads test and the reader example, which joins four).
  exclude=()
  case $arch in
    aarch64) triple=aarch64-linux-gnu; levels=plain,neon ;;
    s390x) triple=s390x-linux-gnu; levels=plain ;;
    i686) triple=i686-linux-gnu; levels=plain,sse2,avx2; exclude=(-E '^(Threads\.|example\.read_file_seeks_on_four_threads)') ;;
    *) fail "unknown architecture $arch"; continue ;;
  esac
  dir=$root/build/cross-$arch
  echo "== $arch ==" >&2
  if ! configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triple.cmake" -DAT3DEC_TESTS=ON; then
    fail "$arch build"
    continue
  fi
  if [ "$arch" = aarch64 ]; then
    # Contracted multiply-adds would round differently from every other machine.
    if "$triple-objdump" -d "$dir/libat3dec.a" | grep -qE $'\t''f(n?m(add|sub)|ml[as])\b'; then
      fail "$arch: fused multiply-adds in the library"
    fi
  fi
  echo "-- $arch unit suite --" >&2
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "${exclude[@]}" > "$dir/ctest.log" 2>&1 ||
    { tail -40 "$dir/ctest.log" >&2; fail "$arch suite"; }
  grep -E "tests passed" "$dir/ctest.log" | sed "s/^/$arch: /" >&2
  # The suite ran this check too; here its lines are shown.
  echo "-- $arch against the digest table --" >&2
  python3 "$root/tests/conformance/check_digests.py" --levels "$levels" "$dir/bin/at3dec-emulated" 2>&1 |
    sed "s/^/$arch: /" >&2
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$arch streams"
done

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
