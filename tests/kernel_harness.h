// One harness for every vector kernel: each kernel registers one check, and
// the harness runs it at every vector level this machine (or emulator) can
// run. A check computes its cases (several seeds, lengths with every
// remainder, unaligned starts, special values) on the given level and on the
// plain level and expects the same bits.
//
//   KERNEL_CHECK(multiply_in_place) {  // `level` is the level under test
//       ... EXPECT_EQ(first_difference(actual, expected, n), -1) << level_name(level) ...
//   }
//
// A test program with checks adds tests/kernel_harness.cpp to its sources.
#pragma once

#include <string>
#include <vector>

#include "core/simd_level.h"

namespace at3dec {

struct KernelCheck {
    std::string name;
    void (*check)(SimdLevel level);
};

std::vector<KernelCheck>& kernel_checks();

struct KernelCheckRegistration {
    KernelCheckRegistration(const char* name, void (*check)(SimdLevel)) { kernel_checks().push_back({name, check}); }
};

}  // namespace at3dec

#define KERNEL_CHECK(name)                                                                               \
    static void kernel_check_##name(at3dec::SimdLevel level);                                            \
    static const at3dec::KernelCheckRegistration kernel_check_registration_##name(#name, kernel_check_##name); \
    static void kernel_check_##name([[maybe_unused]] at3dec::SimdLevel level)
