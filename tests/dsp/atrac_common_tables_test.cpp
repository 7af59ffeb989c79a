// The scale factors and the two-band window against references that do not
// restate how the tables are filled: the scale factors against the cube root
// of two written out to 32 digits, and the identities powers of two must
// meet; the window against its exact bit patterns and the properties that
// make it a two-band synthesis filter.
#include "dsp/atrac_common_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

using namespace at3dec;

namespace {

uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// 2^(1/3) and 2^(2/3) to 32 significant digits.
constexpr long double kCubeRootOfTwo = 1.2599210498948731647672106072782L;
constexpr long double kCubeRootOfFour = 1.5874010519681994747517056392723L;

TEST(AtracCommonTables, ScaleFactorsAreTheNearestFloatsToPowersOfTheCubeRootOfTwo) {
    build_atrac_common_tables();
    for (int i = 0; i < 64; ++i) {
        // 2^((i - 15) / 3) = 2^q * 2^(r / 3), r in 0..2.
        const int q = static_cast<int>(std::floor((i - 15) / 3.0));
        const int r = (i - 15) - 3 * q;
        const long double exact = std::ldexp(r == 0 ? 1.0L : r == 1 ? kCubeRootOfTwo : kCubeRootOfFour, q);
        const float table = atrac_scale_factors[i];
        const long double ulp = std::ldexp(1.0L, std::ilogb(table) - 23);
        // The nearest float: within half a unit in the last place of the exact value.
        EXPECT_LE(std::fabs(static_cast<long double>(table) - exact), ulp / 2) << i;
    }
    // Powers of two are exact, and three steps double the amplitude exactly.
    EXPECT_EQ(atrac_scale_factors[0], 0.03125f);
    EXPECT_EQ(atrac_scale_factors[15], 1.0f);
    EXPECT_EQ(atrac_scale_factors[63], 65536.0f);
    for (int i = 0; i + 3 < 64; ++i) EXPECT_EQ(atrac_scale_factors[i + 3], 2.0f * atrac_scale_factors[i]) << i;
    for (int i = 0; i + 1 < 64; ++i) EXPECT_LT(atrac_scale_factors[i], atrac_scale_factors[i + 1]) << i;
}

TEST(AtracCommonTables, BuildingAgainChangesNothing) {
    build_atrac_common_tables();
    float scale_factors[64];
    float window[48];
    std::memcpy(scale_factors, atrac_scale_factors, sizeof(scale_factors));
    std::memcpy(window, qmf48_taps, sizeof(window));
    build_atrac_common_tables();
    EXPECT_EQ(std::memcmp(scale_factors, atrac_scale_factors, sizeof(scale_factors)), 0);
    EXPECT_EQ(std::memcmp(window, qmf48_taps, sizeof(window)), 0);
}

TEST(AtracCommonTables, WindowHasItsExactBitPatternsAndIsSymmetric) {
    // The window's defining values, as IEEE-754 single-precision bit patterns
    // (the source spells them as decimals).
    constexpr uint32_t half_window_bits[24] = {
        0xB7F5446D, 0xB9410D8A, 0xB8EB8ABB, 0x3A1DE6B7, 0x39FE0500, 0xBADF97C4,
        0xBA887604, 0x3B854D24, 0x3ACD58FC, 0xBC0A2139, 0xBAC6385C, 0x3C807494,
        0xB900485A, 0xBCDC3A3E, 0x3BA164F3, 0x3D320FE2, 0xBC7FA529, 0xBD8BA230,
        0x3D1A165C, 0x3DDE84F3, 0xBDB2921E, 0xBE4B8A08, 0x3E873FBE, 0x3F6DB113,
    };
    build_atrac_common_tables();
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(bits_of(qmf48_taps[k]), half_window_bits[k]) << k;
        EXPECT_EQ(bits_of(qmf48_taps[47 - k]), half_window_bits[k]) << 47 - k;
    }
}

// The window's frequency response at w (radians per sample), in long double.
std::complex<long double> response(long double w) {
    std::complex<long double> sum = 0;
    for (int n = 0; n < 48; ++n) sum += static_cast<long double>(qmf48_taps[n]) * std::polar(1.0L, -w * n);
    return sum;
}

TEST(AtracCommonTables, WindowIsAHalfBandSynthesisFilterWithGainTwo) {
    build_atrac_common_tables();
    const long double pi = 3.14159265358979323846264338327950288L;
    // Each polyphase branch passes DC with unit gain: the window carries the
    // synthesis gain of 2 that makes up for the interleaving of two bands.
    long double even = 0;
    long double odd = 0;
    for (int n = 0; n < 48; n += 2) {
        even += qmf48_taps[n];
        odd += qmf48_taps[n + 1];
    }
    EXPECT_NEAR(static_cast<double>(even), 1.0, 1e-4);
    EXPECT_NEAR(static_cast<double>(odd), 1.0, 1e-4);
    for (int step = 0; step <= 64; ++step) {
        const long double w = pi * step / 64;
        const long double low = std::norm(response(w));
        const long double high = std::norm(response(w + pi));
        // Power complementary: what one band loses the other carries.
        EXPECT_NEAR(static_cast<double>(low + high), 4.0, 2e-3) << "at " << step << "/64 pi";
        // Low-pass: the upper quarter of the band is stopped (-80 dB), the lower one passed.
        if (step >= 48) {
            EXPECT_LT(static_cast<double>(low), 4e-8) << "at " << step << "/64 pi";
        }
        if (step <= 16) {
            EXPECT_NEAR(static_cast<double>(low), 4.0, 2e-3) << "at " << step << "/64 pi";
        }
    }
    // Near perfect reconstruction: the window is orthogonal to its own shifts
    // by every even number of taps.
    for (int shift = 2; shift < 48; shift += 2) {
        long double correlation = 0;
        for (int n = 0; n + shift < 48; ++n)
            correlation += static_cast<long double>(qmf48_taps[n]) * qmf48_taps[n + shift];
        EXPECT_NEAR(static_cast<double>(correlation), 0.0, 2e-4) << "shift " << shift;
    }
}

}  // namespace
