#!/usr/bin/env bash
# Builds the JavaScript package with Emscripten, through the library's own
# CMake targets (js/CMakeLists.txt adds the library's tree), and assembles the
# page:
#   scripts/build-wasm.sh                 js/dist/ (at3dec.js, at3dec.wasm,
#                                         at3dec.simd.wasm, at3dec.d.ts)
#                                         and build/web/
#   scripts/build-wasm.sh --standin DIR   a test build into DIR that decodes
#                                         ATRAC3+ with the stand-in tables
# Installs Emscripten from Debian's packages if it is missing. The native
# build never needs any of this.
set -euo pipefail
# A compiler cache test.sh sets up (CMAKE_*_COMPILER_LAUNCHER=ccache) serves
# Emscripten's compilers too: the same objects, byte for byte, in a tenth of the time.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=2

standin=OFF
dist="$root/js/dist"
build="$root/build/wasm"
if [ "${1:-}" = "--standin" ]; then
  [ $# -eq 2 ] || { echo "usage: build-wasm.sh [--standin DIR]" >&2; exit 2; }
  standin=ON
  mkdir -p "$2"
  dist=$(cd "$2" && pwd)
  build="$root/build/wasm-standin"
elif [ $# -gt 0 ]; then
  echo "usage: build-wasm.sh [--standin DIR]" >&2
  exit 2
fi

bash "$root/scripts/install-deps.sh" --wasm
# Emscripten's tools run under Node and need Debian's acorn, where this
# machine's Node does not look by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# Two builds of the module: plain, and with SIMD128 (at3dec.simd.wasm), which
# the loader picks where the engine has it. Their JavaScript is the same but
# for the .wasm file's name, which the package's loader chooses itself.
module() {
  local dir=$1 output=$2; shift 2
  mkdir -p "$dir" "$output"
  if ! emcmake cmake -S "$root/js" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DAT3DEC_ATRAC3P_STANDIN=$standin -DAT3DEC_JS_OUTPUT="$output" "$@" > "$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    return 1
  fi
  cmake --build "$dir" -j "$jobs" --target at3dec_js
}
module "$build" "$dist" -DAT3DEC_JS_SIMD=OFF
module "$build-simd" "$build-simd/out" -DAT3DEC_JS_SIMD=ON
if ! sed 's/wasmBinaryFile="at3dec\.simd\.wasm"/wasmBinaryFile="at3dec.wasm"/' "$build-simd/out/at3dec.simd.js" | cmp -s - "$dist/at3dec.js"; then
  echo "the SIMD build's JavaScript differs from the plain build's" >&2
  exit 1
fi
cp "$build-simd/out/at3dec.simd.wasm" "$dist/"
cp "$root/js/src/at3dec.d.ts" "$dist/at3dec.d.ts"
for wasm in at3dec.wasm at3dec.simd.wasm; do
  echo "package: $dist/$wasm ($(wc -c < "$dist/$wasm") bytes, $(gzip -9 -c "$dist/$wasm" | wc -c) gzipped)"
done

if [ $standin = OFF ]; then
  web="$root/build/web"
  rm -rf "$web"
  mkdir -p "$web"
  cp "$root"/web/*.html "$root"/web/*.css "$root"/web/*.js "$root"/web/*.svg "$web"/
  cp "$dist/at3dec.js" "$dist/at3dec.wasm" "$dist/at3dec.simd.wasm" "$web"/
  echo "page: $web"
fi
