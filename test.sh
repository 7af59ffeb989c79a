#!/usr/bin/env bash
# Builds and runs every test, in build/ (ignored by git):
#  1. the shipped program as the README's decode command builds it (static
#     library), and the example built against that build's installed package;
#  2. an optimised build (gcc -O2, shared library, benchmarks built so they
#     cannot rot): the whole suite, including the exported names and the
#     example against the installed shared package;
#  3. ThreadSanitizer: four threads decoding different files at once, and the
#     reader example seeking with four readers on four threads;
#  4. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#     built with clang (it compiles them several times faster than gcc) and with
#     fuzzing coverage, so the same build also makes the libFuzzer targets;
#  5. cross builds for AArch64, s390x and i686 run under qemu-user, their
#     output checked byte for byte against the x86-64 program's.
# Every pass runs even if an earlier one fails; the run ends with the last
# suite's ctest summary and a non-zero status if anything failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bash "$root/scripts/install-deps.sh" --tests || exit 1
# The passes build the same sources many times over (and CI runs again what a
# developer just ran): compiler output is cached, keyed relative to the tree.
if command -v ccache > /dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

failed=()
started=$SECONDS
pass() {
  local name=$1; shift
  local start=$SECONDS
  echo "== $name ==" >&2
  "$@" || failed+=("$name")
  echo "== $name: $((SECONDS - start)) s ==" >&2
}

configure_and_build() {
  local dir=$1; shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=(--target "$1"); shift; done
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DAT3DEC_TESTS=ON -DAT3DEC_ATRAC3P_STANDIN=ON -DAT3DEC_WERROR=ON "$@" > /dev/null &&
    cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

suite() {
  local dir=$1; shift
  configure_and_build "$dir" -- "$@" &&
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

shipped() {
  bash "$root/scripts/check-shipped-build.sh" &&
    bash "$root/scripts/check-package.sh" "$root/build/release" \
      "$root/samples/two_tone_stereo.at3.wav" "$root"/fuzz/corpus/decode_fuzz/*.wav
}

thread_sanitizer() {
  # Stop at the first race: a report is a failure, and reports repeat.
  CC=clang CXX=clang++ configure_and_build "$root/build/tsan" test_threads example_read_file -- \
    -DAT3DEC_THREAD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" &&
    TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/test_threads" &&
    TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/example_read_file" --check "$root/samples/two_tone_stereo.at3.wav" \
      "$root"/fuzz/corpus/decode_fuzz/atrac3*.wav > /dev/null
}

pass "shipped build" shipped
pass "optimised build" suite "$root/build/test" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_SHARED_LIBS=ON -DAT3DEC_BENCH=ON
pass "python" bash "$root/scripts/test-python.sh"
pass "thread sanitizer" thread_sanitizer
# The JavaScript package and the page (Emscripten, headless Chromium), against the optimised build's program.
AT3DEC_NATIVE_BUILD="$root/build/test" pass "web" bash "$root/scripts/test-web.sh"
# Huge requests must come back as failures (the program reports "out of memory"), not abort.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
CC=clang CXX=clang++ pass "sanitizer build" suite "$root/build/asan" -DAT3DEC_SANITIZE=ON -DAT3DEC_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only"
# 5. Cross builds under qemu-user: AArch64, big-endian s390x, 32-bit x86
# (scripts/test-cross.sh), against the optimised build's program.
AT3DEC_NATIVE_BUILD="$root/build/test" pass "cross builds" bash "$root/scripts/test-cross.sh"
echo "== all passes: $((SECONDS - started)) s ==" >&2

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
