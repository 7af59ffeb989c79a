// The FFT against a direct DFT in double precision, its permutation tables
// and a literal rendering of its combining arithmetic.
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "core/aligned_memory.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

// A full turn in double precision, used by the direct DFT and the twiddle check.
constexpr double TWO_PI = 6.283185307179586476925286766559;

// Frees the plan's permutation table when the scope ends, including when an ASSERT leaves the test
// early.
struct PlanGuard {
    FftPlan plan{};
    ~PlanGuard() { free_and_clear(plan.permutation); }
};

// O(n^2) reference in double precision: sign -1 for forward, +1 for inverse, and no 1/n scaling in
// either direction, the convention these tests expect of fft_run.
std::vector<std::complex<double>> direct_dft(const std::vector<ComplexFloat>& x, int inverse_flag) {
    const int n = static_cast<int>(x.size());
    const double sign = inverse_flag ? 1.0 : -1.0;
    std::vector<std::complex<double>> result(n);
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (int j = 0; j < n; ++j) {
            // Reduce the product first so the angle stays small and exact.
            const double angle = sign * TWO_PI * static_cast<double>((static_cast<long>(j) * k) % n) / n;
            sum += std::complex<double>(x[j].re, x[j].im) * std::polar(1.0, angle);
        }
        result[k] = sum;
    }
    return result;
}

// Each real and imaginary part is uniform in [-1, 1), fixed by the seed.
std::vector<ComplexFloat> random_vector(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<ComplexFloat> x(n);
    for (auto& c : x) {
        c.re = value(generator);
        c.im = value(generator);
    }
    return x;
}

std::vector<ComplexFloat> run_fft(const FftPlan& plan, const std::vector<ComplexFloat>& x) {
    std::vector<ComplexFloat> z(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // The plan takes its input already scattered: element i goes to slot permutation[i]. The
        // transform then works in place and leaves the spectrum in natural order.
        z[plan.permutation[i]] = x[i];
    }
    fft_run(default_dsp_kernels(), plan, z.data());
    return z;
}

// The decomposition written out literally: T(N/2), T(N/4), T(N/4), then the
// combining step with each complex product formed term by term.
void reference_transform(ComplexFloat* z, int n, const float* twiddles_by_size[]) {
    // Takes no direction: both plans share this arithmetic and differ only in their permutation
    // tables, and the bit-exact test checks each direction against it.
    if (n == 1) {
        return;
    }
    // A size-2 transform is a plain butterfly; size 1 is the identity.
    if (n == 2) {
        const ComplexFloat a = z[0], b = z[1];
        z[0] = {a.re + b.re, a.im + b.im};
        z[1] = {a.re - b.re, a.im - b.im};
        return;
    }
    reference_transform(z, n / 2, twiddles_by_size);
    reference_transform(z + n / 2, n / 4, twiddles_by_size);
    reference_transform(z + 3 * n / 4, n / 4, twiddles_by_size);
    // For n = 4 the quarter is 1 and only k = 0 runs, so no twiddle is used below size 8.
    const int quarter = n / 4;
    for (int k = 0; k < quarter; ++k) {
        const ComplexFloat a0 = z[k], a1 = z[k + quarter], a2 = z[k + 2 * quarter],
                           a3 = z[k + 3 * quarter];
        ComplexFloat u, v;
        // At k = 0 the twiddle is 1, so the multiply is skipped.
        if (k == 0) {
            u = a2;
            v = a3;
        } else {
            float wr, wi;
            // The angle 2 pi k / n is pi/4 for k = 1 at size 8 and for k = 2 at size 16, where
            // cosine and sine are both this constant. Elsewhere the size-n table holds cos(2 pi j
            // / n), and entry quarter - k gives the sine of the same angle; for n = 32, k = 3, wr
            // = table[3] and wi = table[5].
            if (n == 8 || (n == 16 && k == 2)) {
                wr = wi = 0.70710677f;
            } else {
                const float* table = twiddles_by_size[n];
                wr = table[k];
                wi = table[quarter - k];
            }
            // u is a2 times the conjugate twiddle and v is a3 times the twiddle, each formed from
            // four separate multiplies.
            u = {a2.re * wr + a2.im * wi, a2.im * wr - a2.re * wi};
            v = {a3.re * wr - a3.im * wi, a3.re * wi + a3.im * wr};
        }
        const ComplexFloat p = {u.re + v.re, u.im + v.im};
        const ComplexFloat q = {u.re - v.re, u.im - v.im};
        z[k] = {a0.re + p.re, a0.im + p.im};
        z[k + 2 * quarter] = {a0.re - p.re, a0.im - p.im};
        // These give a1 - i(u - v) and a1 + i(u - v): multiplying by -i swaps the parts and
        // negates one, with no multiply.
        z[k + quarter] = {a1.re + q.im, a1.im - q.re};
        z[k + 3 * quarter] = {a1.re - q.im, a1.im + q.re};
    }
}

// Exact tables for sizes 4 and 8; at each size the forward and inverse tables differ.
TEST(Fft, PermutationTablesOfSmallSizes) {
    struct Case {
        int log2_size;
        int inverse_flag;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {2, 0, {0, 2, 1, 3}},
        {2, 1, {0, 3, 1, 2}},
        {3, 0, {0, 4, 2, 7, 1, 5, 3, 6}},
        {3, 1, {0, 6, 3, 5, 1, 7, 2, 4}},
    };
    for (const Case& c : cases) {
        PlanGuard guard;
        ASSERT_EQ(fft_plan_init(guard.plan, c.log2_size, c.inverse_flag), 0);
        const std::vector<uint16_t> actual(guard.plan.permutation,
                                           guard.plan.permutation + c.expected.size());
        EXPECT_EQ(actual, c.expected) << "log2_size " << c.log2_size << " inverse " << c.inverse_flag;
    }
}

TEST(Fft, PermutationIsABijectionForEverySize) {
    for (int log2_size = 2; log2_size <= 10; ++log2_size) {
        for (int inverse_flag = 0; inverse_flag <= 1; ++inverse_flag) {
            PlanGuard guard;
            ASSERT_EQ(fft_plan_init(guard.plan, log2_size, inverse_flag), 0);
            const int n = 1 << log2_size;
            std::vector<bool> seen(n, false);
            // Every entry is below n and none repeats, so the scatter in run_fft fills each slot
            // exactly once.
            for (int i = 0; i < n; ++i) {
                ASSERT_LT(guard.plan.permutation[i], n);
                EXPECT_FALSE(seen[guard.plan.permutation[i]]);
                seen[guard.plan.permutation[i]] = true;
            }
        }
    }
}

TEST(Fft, FourPointExamples) {
    for (int inverse_flag = 0; inverse_flag <= 1; ++inverse_flag) {
        PlanGuard guard;
        ASSERT_EQ(fft_plan_init(guard.plan, 2, inverse_flag), 0);

        // An impulse transforms to all ones in either direction.
        const std::vector<ComplexFloat> impulse = {{1, 0}, {0, 0}, {0, 0}, {0, 0}};
        for (const ComplexFloat& c : run_fft(guard.plan, impulse)) {
            EXPECT_EQ(c.re, 1.0f);
            EXPECT_EQ(c.im, 0.0f);
        }

        // e^(2 pi i n / 4) = 1, i, -1, -i: a single line at k = 1 (forward) or 3 (inverse).
        const std::vector<ComplexFloat> tone = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const std::vector<ComplexFloat> spectrum = run_fft(guard.plan, tone);
        // Forward sums e^(2 pi i (1 - k) n / 4), which is 4 only at k = 1; inverse sums e^(2 pi i
        // (1 + k) n / 4), which peaks at k = 3. Size 4 only adds values of 0 and ±1, so exact
        // equality holds.
        const int peak = inverse_flag ? 3 : 1;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(spectrum[k].re, k == peak ? 4.0f : 0.0f) << "k " << k;
            EXPECT_EQ(spectrum[k].im, 0.0f) << "k " << k;
        }
    }
}

// Single-precision rounding grows about with log2(N) times the output's
// magnitude (~sqrt(N) for unit inputs); measured worst is about 4e-7 of the
// output's RMS. The bound of 2e-6 of the RMS is far below what any wrong
// twiddle, sign or permutation entry produces (an error of order the RMS itself).
TEST(Fft, MatchesDirectDftForEverySizeAndDirection) {
    double worst = 0.0;
    for (int log2_size = 2; log2_size <= 10; ++log2_size) {
        for (int inverse_flag = 0; inverse_flag <= 1; ++inverse_flag) {
            PlanGuard guard;
            ASSERT_EQ(fft_plan_init(guard.plan, log2_size, inverse_flag), 0);
            const int n = 1 << log2_size;
            // The seed differs for each size and direction, so every case gets its own input.
            const auto x = random_vector(n, 100 * log2_size + inverse_flag);
            const auto actual = run_fft(guard.plan, x);
            const auto expected = direct_dft(x, inverse_flag);
            double energy = 0.0, max_error = 0.0;
            for (int k = 0; k < n; ++k) {
                energy += std::norm(expected[k]);
                max_error = std::max(max_error,
                                     std::abs(std::complex<double>(actual[k].re, actual[k].im) - expected[k]));
            }
            // Worst error over all outputs, divided by the RMS of the exact spectrum. At N = 1024
            // the RMS is near sqrt(1024 * 2/3), about 26, so the bound allows about 5e-5 absolute.
            const double relative = max_error / std::sqrt(energy / n);
            worst = std::max(worst, relative);
            EXPECT_LT(relative, 2e-6) << "N " << n << " inverse " << inverse_flag;
        }
    }
    // The worst ratio over all cases is recorded as a test property.
    std::ostringstream text;
    text << worst;
    RecordProperty("worst_error_relative_to_rms", text.str());
}

TEST(Fft, InverseOfForwardGivesNTimesTheInput) {
    for (int log2_size : {2, 5, 10}) {
        PlanGuard forward, inverse;
        ASSERT_EQ(fft_plan_init(forward.plan, log2_size, 0), 0);
        ASSERT_EQ(fft_plan_init(inverse.plan, log2_size, 1), 0);
        const int n = 1 << log2_size;
        const auto x = random_vector(n, 7 + log2_size);
        // Neither direction scales, so forward then inverse returns n times the input; the
        // tolerance grows with n as the values do.
        const auto round_trip = run_fft(inverse.plan, run_fft(forward.plan, x));
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(round_trip[i].re, n * x[i].re, 2e-5 * n) << "N " << n << " i " << i;
            EXPECT_NEAR(round_trip[i].im, n * x[i].im, 2e-5 * n) << "N " << n << " i " << i;
        }
    }
}

// The arithmetic is fixed step by step, so every size must match the literal
// decomposition bit for bit (a factored (re + im) * sqrt(1/2) would not).
TEST(Fft, BitExactAgainstLiteralDecomposition) {
    for (int log2_size = 2; log2_size <= 10; ++log2_size) {
        for (int inverse_flag = 0; inverse_flag <= 1; ++inverse_flag) {
            PlanGuard guard;
            ASSERT_EQ(fft_plan_init(guard.plan, log2_size, inverse_flag), 0);
            const int n = 1 << log2_size;
            // Indexed directly by size, up to 1024; sizes below 16 stay null because the reference
            // never reads them.
            const float* twiddles_by_size[1025] = {};
            for (int m = 16; m <= n; m *= 2) {
                // For a power of two, the count of trailing zeros is its log2; tables are
                // requested only after this plan is set up and only up to its size.
                twiddles_by_size[m] = fft_twiddle_table(__builtin_ctz(m));
            }
            const auto x = random_vector(n, 31 * log2_size + inverse_flag);
            const auto actual = run_fft(guard.plan, x);
            std::vector<ComplexFloat> expected(n);
            for (int i = 0; i < n; ++i) {
                // The same scatter as run_fft, so both transforms start from identical arrays.
                expected[guard.plan.permutation[i]] = x[i];
            }
            reference_transform(expected.data(), n, twiddles_by_size);
            // The comparison is byte for byte, so even a one-ulp difference in rounding fails.
            ASSERT_EQ(std::memcmp(actual.data(), expected.data(), n * sizeof(ComplexFloat)), 0)
                << "N " << n << " inverse " << inverse_flag;
        }
    }
}

TEST(Fft, LargestPlanFillsEveryTwiddleTable) {
    PlanGuard guard;
    ASSERT_EQ(fft_plan_init(guard.plan, 10, 1), 0);
    // Only log2 sizes 4 through 10 have tables.
    EXPECT_EQ(fft_twiddle_table(3), nullptr);
    EXPECT_EQ(fft_twiddle_table(11), nullptr);
    for (int log2_m = 4; log2_m <= 10; ++log2_m) {
        const int m = 1 << log2_m;
        const float* table = fft_twiddle_table(log2_m);
        ASSERT_NE(table, nullptr);
        const double step = TWO_PI / m;
        for (int j = 0; j <= m / 4; ++j) {
            // Entries 0..m/4 must equal the double-precision cosine rounded to float.
            EXPECT_EQ(table[j], static_cast<float>(std::cos(j * step))) << "m " << m << " j " << j;
        }
        EXPECT_EQ(table[0], 1.0f);
        // cos(pi/2) in double is about 6e-17, not zero, so the last entry is checked with a
        // tolerance.
        EXPECT_NEAR(table[m / 4], 0.0f, 1e-7f);
    }
}

TEST(Fft, SizesOutsideTheRangeFail) {
    for (int log2_size : {-1, 0, 1, 11, 16}) {
        FftPlan plan{};
        // A non-null pointer is planted first, so the test sees a failing init set it to nullptr.
        plan.permutation = reinterpret_cast<uint16_t*>(&plan);  // must be cleared
        // Each of these sizes, below 2 or above 10, fails with -1.
        EXPECT_EQ(fft_plan_init(plan, log2_size, 0), -1) << log2_size;
        EXPECT_EQ(plan.permutation, nullptr);
    }
}

}  // namespace
