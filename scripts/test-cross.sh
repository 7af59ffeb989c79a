#!/usr/bin/env bash
# Cross builds checked under qemu-user: for each architecture (default: all of
# aarch64 s390x i686), a Release build with the tests and the stand-in ATRAC3+
# tables in build/cross-<arch>; the unit suite run once under the emulator
# (its kernel harness compares every vector kernel with the plain one there);
# and the program's output on the reference streams compared byte for byte
# with the native x86-64 program's (AArch64 at its NEON and its plain level).
#
#   scripts/test-cross.sh            every architecture
#   scripts/test-cross.sh s390x      one of them
#
# The native program is built in build/cross-native, or taken from the build
# folder AT3DEC_NATIVE_BUILD names (one with the stand-in tables; test.sh
# passes its optimised build's).
#
# The reference streams: the named seed streams of fuzz/corpus/decode_fuzz
# (ATRAC3 mono, stereo and joint stereo; ATRAC3+ mono and stereo), the sample
# in samples/, and damaged copies of some of them made here.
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

# The native program and the stream set, once.
native=${AT3DEC_NATIVE_BUILD:-$root/build/cross-native}
streams=$root/build/cross-streams
if [ -z "${AT3DEC_NATIVE_BUILD:-}" ]; then
  echo "== native x86-64 program ==" >&2
  configure_and_build "$native" || exit 1
fi
[ -x "$native/bin/at3dec" ] || { echo "FAILED: no native program in $native/bin" >&2; exit 1; }
rm -rf "$streams" && mkdir -p "$streams/expected"
cp "$root"/fuzz/corpus/decode_fuzz/*.wav "$root"/samples/*.wav "$streams/"
# Damaged copies: bytes overwritten inside the audio, and a block cut short at the end.
python3 - "$streams" <<'EOF'
import pathlib, sys
folder = pathlib.Path(sys.argv[1])
for name in ["atrac3_joint_304.wav", "atrac3_stereo_384.wav", "atrac3p_stereo_coded.wav",
             "atrac3p_mono_coded.wav", "two_tone_stereo.at3.wav"]:
    data = bytearray((folder / name).read_bytes())
    start = data.find(b"data") + 8
    for k, at in enumerate(range(start + 5, len(data), 97)):
        data[at] = (data[at] * 37 + 11 * k + 1) & 0xFF
    (folder / ("damaged_" + name)).write_bytes(bytes(data))
    (folder / ("cut_" + name)).write_bytes(bytes(data[:-7]))
EOF
for wave in "$streams"/*.wav; do
  name=$(basename "$wave")
  "$native/bin/at3dec" < "$wave" > "$streams/expected/$name" 2> /dev/null
  echo $? > "$streams/expected/$name.status"
done

for arch in "${arches[@]}"; do
  # Tests left out under one emulator: qemu-i386 (Debian 12's 7.2) never
  # returns from joining a thread, even in a program that only starts one
  # (the threads test and the reader example, which joins four).
  exclude=()
  case $arch in
    aarch64) triple=aarch64-linux-gnu; levels=("" plain) ;;
    s390x) triple=s390x-linux-gnu; levels=("") ;;
    i686) triple=i686-linux-gnu; levels=(""); exclude=(-E '^(Threads\.|example\.read_file_seeks_on_four_threads)') ;;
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
  for level in "${levels[@]}"; do
    differing=0
    for wave in "$streams"/*.wav; do
      name=$(basename "$wave")
      AT3DEC_SIMD=${level:-} "$dir/bin/at3dec-emulated" < "$wave" > "$dir/out.wav" 2> /dev/null
      status=$?
      if [ "$status" != "$(cat "$streams/expected/$name.status")" ] || ! cmp -s "$dir/out.wav" "$streams/expected/$name"; then
        echo "$arch${level:+ $level}: $name differs from x86-64" >&2
        differing=$((differing + 1))
      fi
    done
    count=$(ls "$streams"/*.wav | wc -l)
    echo "$arch${level:+ $level}: $((count - differing)) of $count streams byte-identical to x86-64" >&2
    [ $differing -eq 0 ] || fail "$arch${level:+ $level} streams"
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
