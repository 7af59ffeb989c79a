#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the
# machine lacks. Prints only to standard error, so it can run inside a decode pipe.
# --tests adds what the test suite needs, --python what the Python package needs
# (Debian's interpreter with venv, pip, setuptools, wheel, NumPy, pytest, headers),
# (and python3-build for its sdist and wheel, python3-distributed for the
# cluster recipe), --debian what building the Debian packages needs (debhelper,
# lintian), --wasm what the JavaScript package and the page need (Emscripten, Chromium,
# GoogleTest's sources for the kernel harness in WebAssembly),
# --cross the cross compilers, qemu-user and GoogleTest's sources for
# scripts/test-cross.sh.
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
has_package() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}
if [ "${1:-}" = "--tests" ]; then
  command -v python3 >/dev/null 2>&1 || need+=(python3)
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
  command -v pkg-config >/dev/null 2>&1 || need+=(pkgconf)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v ccache >/dev/null 2>&1 || need+=(ccache)
  command -v man >/dev/null 2>&1 || need+=(man-db)  # the package check reads the installed pages
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi
if [ "${1:-}" = "--python" ]; then
  # The Python package builds with Debian's own interpreter, /usr/bin/python3.
  for package in python3-venv python3-pip python3-setuptools python3-wheel python3-numpy \
                 python3-pytest python3-dev python3-build python3-distributed; do
    has_package "$package" || need+=("$package")
  done
fi
if [ "${1:-}" = "--debian" ]; then
  for package in debhelper dpkg-dev lintian pkgconf; do
    has_package "$package" || need+=("$package")
  done
fi
if [ "${1:-}" = "--wasm" ]; then
  # The WebAssembly build (Emscripten runs its tools with Node and Debian's acorn),
  # and the browser its page is tested in (with a font, so text shows in screenshots).
  command -v node >/dev/null 2>&1 || need+=(nodejs npm)
  command -v emcc >/dev/null 2>&1 || need+=(emscripten)
  [ -d /usr/share/nodejs/acorn ] || need+=(node-acorn)
  command -v chromium >/dev/null 2>&1 || need+=(chromium)
  [ -d /usr/share/fonts/truetype/dejavu ] || need+=(fonts-dejavu-core)
  # GoogleTest's sources: the kernel harness is built for the SIMD module too.
  [ -f /usr/src/googletest/googletest/CMakeLists.txt ] || need+=(googletest)
fi

if [ "${1:-}" = "--cross" ]; then
  for triple in aarch64-linux-gnu s390x-linux-gnu i686-linux-gnu; do
    command -v $triple-g++ >/dev/null 2>&1 || need+=(g++-$triple)
  done
  command -v qemu-aarch64 >/dev/null 2>&1 || need+=(qemu-user)
  command -v python3 >/dev/null 2>&1 || need+=(python3)
  [ -f /usr/src/googletest/googletest/CMakeLists.txt ] || need+=(googletest)
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends "${need[@]}" >&2
fi
