// The inverse MDCT against its defining sum in double precision, its mirror
// symmetries, the sign convention of the scale and its failure paths.
#include "dsp/mdct.h"
#include "tests/dsp/simd_paths.h"
#include "tools/common/random_signal.h"
#include "dsp/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

using namespace at3dec;

namespace {

constexpr double TWO_PI = 6.283185307179586476925286766559;

// y[m] = -scale * sum x[k] cos(2 pi / n (m + 1/2 + n/4)(k + 1/2)).
std::vector<double> direct_inverse_mdct(const std::vector<float>& x, int n, double scale) {
    std::vector<double> y(n);
    for (int m = 0; m < n; ++m) {
        double sum = 0.0;
        for (int k = 0; k < n / 2; ++k) {
            // (2m + 1 + n/2)(2k + 1) / 4 is the phase in units of 2 pi / n; reduce
            // it modulo 4n (a whole turn in quarter units) while still an integer.
            const long quarter_units =
                (static_cast<long>(2 * m + 1 + n / 2) * (2 * k + 1)) % (4L * n);
            sum += x[k] * std::cos(TWO_PI / n * (quarter_units / 4.0));
        }
        y[m] = -scale * sum;
    }
    return y;
}

// Errors are measured relative to the RMS of the exact output. Single-precision
// rounding through rotations and an FFT of n/4 points stays below 1e-6 of it
// (measured worst about 6e-7); a wrong rotation angle (theta), table entry,
// sign or scale gives errors of the order of the RMS itself.
constexpr double RELATIVE_TOLERANCE = 2e-6;

double relative_error(const std::vector<float>& actual, const std::vector<double>& expected) {
    double energy = 0.0, max_error = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        energy += expected[i] * expected[i];
        max_error = std::max(max_error, std::fabs(actual[i] - expected[i]));
    }
    return max_error / std::sqrt(energy / expected.size());
}

TEST(Mdct, MatchesDirectSumForAllSizesAndScales) {
    struct Case {
        int log2_size;
        double scale;
    };
    // The decoders' three plans first, then every other size and both signs.
    const Case cases[] = {
        {9, 1.0 / 32768.0}, {8, -1.0}, {5, 1.0 / 1024.0}, {4, 1.0}, {4, -2.0}, {6, -0.5},
        {7, 3.0},           {10, -1.0}, {11, 1.0 / 32768.0}, {12, -1.0},
    };
    double worst = 0.0;
    for (const Case& c : cases) {
        MdctPlanGuard guard;
        ASSERT_EQ(mdct_plan_init(guard.plan, c.log2_size, 1, c.scale), 0);
        const int n = 1 << c.log2_size;
        const auto x = random_floats(n / 2, 1000 + c.log2_size);
        std::vector<float> y(n);
        inverse_mdct(default_dsp_kernels(), guard.plan, y.data(), x.data());
        const double error = relative_error(y, direct_inverse_mdct(x, n, c.scale));
        worst = std::max(worst, error);
        EXPECT_LT(error, RELATIVE_TOLERANCE) << "n " << n << " scale " << c.scale;
    }
    std::ostringstream text;
    text << worst;
    RecordProperty("worst_error_relative_to_rms", text.str());
}

TEST(Mdct, ImpulseAtIndexZeroOf32PointPlan) {
    MdctPlanGuard guard;
    ASSERT_EQ(mdct_plan_init(guard.plan, 5, 1, 1.0 / 1024.0), 0);
    std::vector<float> x(16, 0.0f);
    x[0] = 1.0f;
    std::vector<float> y(32);
    inverse_mdct(default_dsp_kernels(), guard.plan, y.data(), x.data());
    for (int m = 0; m < 32; ++m) {
        const double expected = -std::cos(TWO_PI / 32 * (m + 8.5) * 0.5) / 1024.0;
        EXPECT_NEAR(y[m], expected, 1e-6 / 1024.0) << "m " << m;
    }
}

TEST(Mdct, HalfTransformIsTheMiddleOfTheFullOne) {
    for (int log2_size : {5, 8, 9}) {
        MdctPlanGuard guard;
        ASSERT_EQ(mdct_plan_init(guard.plan, log2_size, 1, -1.0), 0);
        const int n = 1 << log2_size;
        const auto x = random_floats(n / 2, 77 + log2_size);
        std::vector<float> full(n), half(n / 2);
        inverse_mdct(default_dsp_kernels(), guard.plan, full.data(), x.data());
        inverse_mdct_half(default_dsp_kernels(), guard.plan, half.data(), x.data());
        EXPECT_EQ(std::memcmp(half.data(), full.data() + n / 4, half.size() * sizeof(float)), 0)
            << "n " << n;
    }
}

TEST(Mdct, OuterQuartersMirrorTheMiddle) {
    MdctPlanGuard guard;
    ASSERT_EQ(mdct_plan_init(guard.plan, 9, 1, 1.0 / 32768.0), 0);
    const int n = 512;
    const auto x = random_floats(n / 2, 5);
    std::vector<float> y(n);
    inverse_mdct(default_dsp_kernels(), guard.plan, y.data(), x.data());
    for (int k = 0; k < n / 4; ++k) {
        EXPECT_EQ(y[k], -y[n / 2 - 1 - k]) << k;
        EXPECT_EQ(y[n - 1 - k], y[n / 2 + k]) << k;
    }
}

TEST(Mdct, OppositeScalesGiveOppositeSigns) {
    MdctPlanGuard positive, negative;
    ASSERT_EQ(mdct_plan_init(positive.plan, 8, 1, 1.0), 0);
    ASSERT_EQ(mdct_plan_init(negative.plan, 8, 1, -1.0), 0);
    const auto x = random_floats(128, 9);
    std::vector<float> a(256), b(256);
    inverse_mdct(default_dsp_kernels(), positive.plan, a.data(), x.data());
    inverse_mdct(default_dsp_kernels(), negative.plan, b.data(), x.data());
    for (int m = 0; m < 256; ++m) {
        EXPECT_NEAR(a[m], -b[m], 1e-5) << m;
    }
}

TEST(Mdct, RotationTablesCarryTheGain) {
    // Scale 2^-10: sqrt gives exactly 2^-5 in each of the two rotations.
    MdctPlanGuard guard;
    ASSERT_EQ(mdct_plan_init(guard.plan, 5, 1, 1.0 / 1024.0), 0);
    EXPECT_EQ(guard.plan.rot_sin, guard.plan.rot_cos + 8);
    EXPECT_EQ(guard.plan.fft.log2_size, 3);
    for (int i = 0; i < 8; ++i) {
        const double alpha = TWO_PI * (i + 0.125) / 32;
        EXPECT_EQ(guard.plan.rot_cos[i], static_cast<float>(-std::cos(alpha) / 32.0)) << i;
        EXPECT_EQ(guard.plan.rot_sin[i], static_cast<float>(-std::sin(alpha) / 32.0)) << i;
    }
}

TEST(Mdct, SizesOutsideTheRangeFailAndFreeIsHarmless) {
    for (int log2_size : {0, 3, 13, 20}) {
        MdctPlan plan;
        std::memset(&plan, 0xA5, sizeof(plan));  // set-up must clear every field
        EXPECT_EQ(mdct_plan_init(plan, log2_size, 1, 1.0), -1) << log2_size;
        EXPECT_EQ(plan.rot_cos, nullptr);
        EXPECT_EQ(plan.rot_sin, nullptr);
        EXPECT_EQ(plan.fft.permutation, nullptr);
        mdct_plan_free(plan);
        mdct_plan_free(plan);
    }
    MdctPlan plan{};
    ASSERT_EQ(mdct_plan_init(plan, 4, 1, 1.0), 0);
    mdct_plan_free(plan);
    EXPECT_EQ(plan.rot_cos, nullptr);
    EXPECT_EQ(plan.fft.permutation, nullptr);
    mdct_plan_free(plan);
}

}  // namespace
