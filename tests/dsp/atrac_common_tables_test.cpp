#include "dsp/atrac_common_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace at3dec;

namespace {

uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(AtracCommonTables, ScaleFactorsArePowersOfTheCubeRootOfTwo) {
    build_atrac_common_tables();
    EXPECT_EQ(atrac_scale_factors[0], 0.03125f);
    EXPECT_EQ(atrac_scale_factors[3], 0.0625f);
    EXPECT_EQ(atrac_scale_factors[15], 1.0f);
    EXPECT_EQ(atrac_scale_factors[18], 2.0f);
    EXPECT_EQ(atrac_scale_factors[63], 65536.0f);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(atrac_scale_factors[i], static_cast<float>(std::exp2((i - 15) / 3.0))) << i;
    }
}

TEST(AtracCommonTables, QmfWindowHasTheExactBitPatternsAndIsSymmetric) {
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
    EXPECT_EQ(qmf48_taps[23], 0.9284832f);
    EXPECT_EQ(qmf48_taps[24], 0.9284832f);
}

}  // namespace
