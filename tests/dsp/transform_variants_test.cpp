// The vector forms of one FFT and one inverse MDCT against the plain forms
// beside them, bit for bit, at every size and on several seeds: the vector
// forms only spread independent values over lanes and must not change a bit.
#include "dsp/fft.h"
#include "dsp/mdct.h"
#include "tools/common/random_signal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/aligned_memory.h"
#include "tests/dsp/simd_paths.h"

using namespace at3dec;

namespace {

// Frees the plan's permutation when the guard leaves scope, so an ASSERT that returns mid-loop
// still releases it.
struct FftGuard {
    FftPlan plan{};
    ~FftGuard() { free_and_clear(plan.permutation); }
};

// The size check runs first so memcmp never reads past the shorter vector; comparing bytes rather
// than with == treats -0.0 and 0.0 as different and any NaN payload difference as a mismatch.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Sizes run from 4 to 1024 points; each input holds 2n floats, read as n interleaved real and
// imaginary pairs.
TEST(TransformVariants, FftMatchesPlainAtEverySize) {
    for (int log2_size = 2; log2_size <= 10; ++log2_size) {
        const int n = 1 << log2_size;
        for (int inverse_flag : {0, 1}) {
            FftGuard guard;
            ASSERT_EQ(fft_plan_init(guard.plan, log2_size, inverse_flag), 0);
            for (unsigned seed : {1u, 2u, 3u}) {
                std::vector<float> input = random_floats(2 * n, seed + 10 * log2_size);
                input[0] = -0.0f;  // signed zeros take part in the unrotated steps
                input[3] = 0.0f;
                std::vector<float> expected = input;
                // The transform works in place, so the plain result is computed once per seed and
                // every vector level starts from a fresh copy of the same input; with no vector
                // level the inner loop is empty and the test passes.
                fft_run_at(SimdLevel::plain, guard.plan, reinterpret_cast<ComplexFloat*>(expected.data()));
                for (SimdLevel level : vector_levels()) {
                    std::vector<float> actual = input;
                    fft_run_at(level, guard.plan, reinterpret_cast<ComplexFloat*>(actual.data()));
                    EXPECT_TRUE(same_bits(actual, expected)) << "n " << n << " inverse " << inverse_flag << " seed "
                                                             << seed << " level " << level_name(level);
                }
            }
        }
    }
}

// Sizes run from 16 to 4096 outputs, with half and full outputs checked on one plan per scale.
TEST(TransformVariants, InverseMdctMatchesPlainAtEverySizeAndScale) {
    for (int log2_size = 4; log2_size <= 12; ++log2_size) {
        const int n = 1 << log2_size;
        for (double scale : {1.0 / 32768.0, -1.0, 1.0 / 1024.0}) {
            MdctPlanGuard guard;
            ASSERT_EQ(mdct_plan_init(guard.plan, log2_size, 1, scale), 0);
            for (unsigned seed : {4u, 5u}) {
                std::vector<float> input = random_floats(n / 2, seed + 10 * log2_size);
                // Every seventh coefficient is scaled by 1e5, so values far apart in magnitude
                // meet in one sum, where any change in the order of additions would round
                // differently.
                for (int k = 0; k < n / 2; k += 7) input[k] *= 1.0e5f;  // mixed magnitudes
                input[1] = -0.0f;
                std::vector<float> half_expected(n / 2), full_expected(n);
                inverse_mdct_half_at(SimdLevel::plain, guard.plan, half_expected.data(), input.data());
                inverse_mdct_at(SimdLevel::plain, guard.plan, full_expected.data(), input.data());
                for (SimdLevel level : vector_levels()) {
                    std::vector<float> half(n / 2), full(n);
                    inverse_mdct_half_at(level, guard.plan, half.data(), input.data());
                    inverse_mdct_at(level, guard.plan, full.data(), input.data());
                    // Bitwise equality is required because the vector forms only spread
                    // independent values across lanes.
                    EXPECT_TRUE(same_bits(half, half_expected))
                        << "half, n " << n << " scale " << scale << " level " << level_name(level);
                    EXPECT_TRUE(same_bits(full, full_expected))
                        << "full, n " << n << " scale " << scale << " level " << level_name(level);
                }
            }
        }
    }
}

}  // namespace
