#!/usr/bin/env bash
# Builds and runs every test, in build/ (ignored by git). The passes, in order:
#   shipped    the program as the README's decode command builds it (static
#              library), and the examples built against its installed package;
#   optimised  an optimised build (gcc -O2, shared library, benchmarks built so
#              they cannot rot): the whole suite, including the exported names
#              and the examples against the installed shared package;
#   python     the Python sdist and the wheel built from it, each installed
#              in a fresh venv (the wheel with no compiler on PATH), and the
#              package's tests, the Dask cluster recipe's among them;
#   debian     the Debian packages (dpkg-buildpackage, lintian), unpacked into
#              a throwaway root: the examples built against them, the programs
#              run from them;
#   tsan       ThreadSanitizer: four threads decoding different files at once,
#              and the reader example seeking with four readers on four threads;
#   asan       the whole suite under AddressSanitizer and
#              UndefinedBehaviorSanitizer, built with clang and with fuzzing
#              coverage, so the same build also makes the libFuzzer targets;
#   web        (browser) the JavaScript package in Node and the page in
#              headless Chromium, against the optimised build's program;
#   cross      (emulators) AArch64, s390x and i686 builds run under qemu-user,
#              their output checked byte for byte against the x86-64 program's.
#
#   ./test.sh                 every pass
#   ./test.sh native          the six native passes (no browser, no emulator)
#   ./test.sh asan cross ...  the passes named
#
# Every pass runs even if an earlier one fails; each prints its time, and the
# status is non-zero if anything failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# Which passes: all, or those named ("native" names the six native ones).
all=(shipped optimised python debian tsan asan web cross)
selected=()
for name in "${@:-${all[@]}}"; do
  case $name in
    native) selected+=(shipped optimised python debian tsan asan) ;;
    shipped | optimised | python | debian | tsan | asan | web | cross) selected+=("$name") ;;
    *) echo "usage: test.sh [native | ${all[*]}]..." >&2; exit 2 ;;
  esac
done
chosen() { [[ " ${selected[*]} " == *" $1 "* ]]; }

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
  local converted status=0
  converted=$(mktemp -d)
  # Stop at the first race: a report is a failure, and reports repeat.
  CC=clang CXX=clang++ configure_and_build "$root/build/tsan" test_threads example_read_file at3conv -- \
    -DAT3DEC_THREAD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" &&
    TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/test_threads" &&
    TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/example_read_file" --check "$root/samples/two_tone_stereo.at3.wav" \
      "$root"/fuzz/corpus/decode_fuzz/atrac3*.wav > /dev/null &&
    # The converter's threads: four files at once, and their facts printed in input order.
    TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/bin/at3conv" -j 4 --float --keep-loops -o "$converted" \
      "$root/samples/two_tone_stereo.at3.wav" "$root"/fuzz/corpus/decode_fuzz/atrac3*.wav &&
    TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/bin/at3conv" -j 4 --json \
      "$root/samples/two_tone_stereo.at3.wav" "$root"/fuzz/corpus/decode_fuzz/atrac3*.wav > /dev/null || status=1
  rm -rf "$converted"
  return "$status"
}

optimised_flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DBUILD_SHARED_LIBS=ON -DAT3DEC_BENCH=ON)

chosen shipped && pass "shipped build" shipped
chosen optimised && pass "optimised build" suite "$root/build/test" "${optimised_flags[@]}"
# The Python, Debian and browser passes compare with the optimised
# build's program and use its tools.
if { chosen python || chosen debian || chosen web; } && ! chosen optimised; then
  pass "optimised program" configure_and_build "$root/build/test" at3dec_program at3enc at3penc at3seeds -- \
    "${optimised_flags[@]}"
fi
chosen python && pass "python" bash "$root/scripts/test-python.sh"
chosen debian && AT3DEC_NATIVE_BUILD="$root/build/test" pass "debian packages" bash "$root/scripts/test-debian.sh"
chosen tsan && pass "thread sanitizer" thread_sanitizer
# Huge requests must come back as failures (the program reports "out of memory"), not abort.
chosen asan && ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 CC=clang CXX=clang++ \
  pass "sanitizer build" suite "$root/build/asan" -DAT3DEC_SANITIZE=ON -DAT3DEC_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only"
echo "== native passes: $((SECONDS - started)) s ==" >&2

chosen web && AT3DEC_NATIVE_BUILD="$root/build/test" pass "web" bash "$root/scripts/test-web.sh"
chosen cross && pass "cross builds" bash "$root/scripts/test-cross.sh"
echo "== all passes: $((SECONDS - started)) s ==" >&2

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
