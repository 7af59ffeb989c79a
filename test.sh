#!/usr/bin/env bash
# Builds and runs every test twice: an optimised build, then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer. Benchmarks and fuzz
# targets are built too, so they cannot rot.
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

echo "== optimised build ==" >&2
run_suite "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAT3DEC_BENCH=ON
echo "== sanitizer build ==" >&2
# Huge requests must come back as failures (the program reports "out of memory"), not abort.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DAT3DEC_SANITIZE=ON
