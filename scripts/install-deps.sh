#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the
# machine lacks. Prints only to standard error, so it can run inside a decode pipe.
# --tests: also what the test suite needs; --cross: also the cross compilers,
# qemu-user and GoogleTest's sources for scripts/test-cross.sh.
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
if [ "${1:-}" = "--tests" ]; then
  command -v python3 >/dev/null 2>&1 || need+=(python3)
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
  command -v pkg-config >/dev/null 2>&1 || need+=(pkgconf)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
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
