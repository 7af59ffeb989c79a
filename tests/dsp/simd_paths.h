// Helpers for the tests that hold each vector path to its plain twin: the
// levels this machine can run, a transform plan freed on scope exit, inputs
// with awkward values, bitwise comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/simd_level.h"
#include "dsp/kernels.h"
#include "dsp/mdct.h"
#include "tools/common/random_signal.h"

namespace at3dec {

// Every vector level this processor supports (none on a plain-only build).
inline std::vector<SimdLevel> vector_levels() {
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::sse2, SimdLevel::avx2, SimdLevel::neon, SimdLevel::simd128}) {
        if (simd_level_available(level)) levels.push_back(level);
    }
    return levels;
}

// Every level this processor supports, the plain one first.
inline std::vector<SimdLevel> all_levels() {
    std::vector<SimdLevel> levels{SimdLevel::plain};
    for (SimdLevel level : vector_levels()) levels.push_back(level);
    return levels;
}

// The kernel table of a level this processor runs (vector_levels(), all_levels()).
inline const DspKernels& kernels_for(SimdLevel level) { return *dsp_kernel_table(level); }

inline const char* level_name(SimdLevel level) {
    switch (level) {
        case SimdLevel::plain: return "plain";
        case SimdLevel::sse2: return "sse2";
        case SimdLevel::avx2: return "avx2";
        case SimdLevel::neon: return "neon";
        case SimdLevel::simd128: return "simd128";
    }
    return "?";
}

// An inverse-MDCT plan freed when the test leaves its scope, however it leaves.
struct MdctPlanGuard {
    MdctPlan plan{};
    MdctPlanGuard() = default;
    MdctPlanGuard(const MdctPlanGuard&) = delete;
    MdctPlanGuard& operator=(const MdctPlanGuard&) = delete;
    ~MdctPlanGuard() { mdct_plan_free(plan); }
};

// Uniform values in [-range, range) with, when asked, some values that take
// other paths through the arithmetic sprinkled in: signed zeros, subnormals,
// infinities, NaN and values large enough to overflow a sum.
inline std::vector<float> awkward_floats(std::size_t count, unsigned seed, float range, bool specials) {
    std::vector<float> values = random_floats(count, seed);
    for (float& v : values) v *= range;
    if (!specials) return values;
    const float special[] = {0.0f,
                             -0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             -std::numeric_limits<float>::denorm_min() * 1000.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             3.0e38f,
                             -3.0e38f};
    std::mt19937 generator(seed + 1000);
    for (std::size_t i = 0; i < count; i += 1 + generator() % 7) {
        values[i] = special[generator() % (sizeof special / sizeof special[0])];
    }
    return values;
}

// Index of the first value whose bits differ, or -1. Two NaNs count as equal:
// which operand's payload a NaN result carries is the processor's choice and
// no output format keeps it.
inline long first_difference(const float* a, const float* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        uint32_t x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        if (x != y) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace at3dec
