#!/usr/bin/env bash
# Builds and runs every test: the shipped program as the README's decode command
# builds it, then an optimised test build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Benchmarks and (with clang) the
# fuzz targets are built too, so they cannot rot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bash "$root/scripts/install-deps.sh" --tests

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DAT3DEC_TESTS=ON -DAT3DEC_ATRAC3P_STANDIN=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== shipped build ==" >&2
bash "$root/scripts/check-shipped-build.sh"

echo "== fuzz targets (build only) ==" >&2
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAT3DEC_FUZZ=ON -DAT3DEC_ATRAC3P_STANDIN=ON >/dev/null
cmake --build "$root/build/fuzz" -j "$jobs"

echo "== optimised build ==" >&2
run_suite "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAT3DEC_BENCH=ON

echo "== sanitizer build ==" >&2
# Huge requests must come back as failures (the program reports "out of memory"), not abort.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DAT3DEC_SANITIZE=ON
