#!/usr/bin/env bash
# The web pass: builds the JavaScript package and the page (scripts/build-wasm.sh),
# runs the kernel harness built for the SIMD128 module under Node, then the
# package's Node tests against the native program (once on the published
# build, once on a build with the ATRAC3+ stand-in tables), installs the npm
# tarball into an empty folder and uses it from there
# (scripts/test-npm-package.sh), then the page's test in headless Chromium.
# Ends with "N passed, N failed" and a non-zero status if anything failed. The
# page's screenshot is left in
# build/web-test/.
#
# The native reference (the programs and the stream-writing tools) is built in
# build/web-native, or taken from AT3DEC_NATIVE_BUILD (a build tree configured
# with -DAT3DEC_TESTS=ON -DAT3DEC_ATRAC3P_STANDIN=ON).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
logs="$root/build/web-test"
mkdir -p "$logs"
passed=0
failed=0

# Runs a build step with its output in a log, shown only when it fails.
step() {
  local name=$1; shift
  local log="$logs/${name// /-}.log"
  echo "== web: $name ==" >&2
  if ! "$@" > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "web: $name failed (log: $log)" >&2
    failed=$((failed + 1))
    return 1
  fi
  grep -E '^(package|page):' "$log" >&2 || true
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

native() {
  bash "$root/scripts/install-deps.sh" &&
    if [ ! -f "$native_build/CMakeCache.txt" ]; then
      cmake -S "$root" -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DAT3DEC_TESTS=ON -DAT3DEC_ATRAC3P_STANDIN=ON
    fi &&
    cmake --build "$native_build" -j 2 --target at3dec_program at3conv at3enc at3penc at3seeds
}

# Runs one node --test invocation and adds its counts to the totals.
node_tests() {
  local name=$1; shift
  local log="$logs/$name.tap"
  echo "== web: $name ==" >&2
  "$@" > "$log" 2>&1
  local status=$?
  grep -E '^(not )?ok |^# (tests|pass|fail|cancelled|skipped|todo) ' "$log" >&2
  local pass fail cancelled
  pass=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log" | tail -1)
  fail=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -1)
  cancelled=$(sed -n 's/^# cancelled \([0-9]*\)$/\1/p' "$log" | tail -1)
  passed=$((passed + ${pass:-0}))
  failed=$((failed + ${fail:-0} + ${cancelled:-0}))
  if [ "$status" -ne 0 ]; then
    echo "web: $name failed (log: $log)" >&2
    grep -A30 '^not ok' "$log" | grep -v '^ *\(at \|async \)' | head -80 >&2
    [ "${fail:-0}" -eq 0 ] && [ "${cancelled:-0}" -eq 0 ] && failed=$((failed + 1))
  fi
}

native_build=${AT3DEC_NATIVE_BUILD:-$root/build/web-native}
step "native reference build" native || finish
step "package and page" bash "$root/scripts/build-wasm.sh" || finish
step "package with the ATRAC3+ stand-in tables" bash "$root/scripts/build-wasm.sh" --standin "$root/build/wasm-standin/dist" || finish

# Every vector kernel of the SIMD128 module against its plain form, bit for bit:
# the kernel harness built by Emscripten in the SIMD build's tree, run by Node.
kernel_harness() {
  # Emscripten's tools need Debian's acorn, where this machine's Node does not look by itself.
  NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} cmake --build "$root/build/wasm-standin-simd" -j 2 --target at3dec_kernel_harness &&
    node "$root/build/wasm-standin-simd/harness/at3dec_kernel_harness.js"
}
if step "kernel harness SIMD128" kernel_harness; then
  count=$(grep -c '^\[       OK \] Kernels/KernelHarness.*_simd128 ' "$logs/kernel-harness-SIMD128.log")
  echo "kernel harness: $count kernels match the plain ones on SIMD128" >&2
  if [ "$count" -gt 0 ]; then passed=$((passed + 1)); else echo "web: the harness compared no SIMD128 kernel" >&2; failed=$((failed + 1)); fi
fi

export AT3DEC_NATIVE_BUILD=$native_build
node_tests "node-published" node --test --test-reporter=tap "$root"/js/test/*.test.mjs
AT3DEC_JS_DIST="$root/build/wasm-standin/dist" \
  node_tests "node-standin" node --test --test-reporter=tap "$root"/js/test/*.test.mjs
step "npm tarball in an empty folder" bash "$root/scripts/test-npm-package.sh" "$native_build/bin/at3dec" &&
  passed=$((passed + 1))

# The browser test's one dependency, never a browser of its own: Debian's Chromium runs.
browser_deps() {
  (cd "$root/web/test" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
}
if step "puppeteer-core" browser_deps; then
  node_tests "page" node --test --test-reporter=tap "$root/web/test/page.test.mjs"
  echo "screenshot: $logs/page.png" >&2
fi
finish
