// Float to 16-bit PCM: the conversion of single values at and around every
// boundary, and the byte order and interleave of a block (the vector levels
// against the plain one: tests/dsp/kernels_test.cpp).
#include "dsp/pcm16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "tests/dsp/simd_paths.h"
#include "dsp/kernels.h"

using namespace at3dec;

namespace {

TEST(Pcm16, ConvertsByTruncationAndClampsSymmetrically) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {std::numeric_limits<float>::denorm_min(), 0},
        {1.0f, 32767},
        {2.0f, 32767},
        {2.5f, 32767},
        {inf, 32767},
        {-1.0f, -32767},  // the scale is symmetric: -32768 never appears
        {-2.0f, -32767},
        {-7.0f, -32767},
        {-inf, -32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.5f, 16383},    // 16383.5 truncated
        {-0.5f, -16383},  // toward zero, not down
        {0.99999994f, 32766},  // largest float below 1: the product rounds to 32766.998...
        {-0.99999994f, -32766},
        {0.99999f, 32766},
        {1.0f / 32767.0f, 1},
        {0.99f / 32767.0f, 0},
        {0.000030f, 0},  // just under one step either side of zero
        {-0.000030f, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm16_from_float(c.in), c.out) << c.in;
}

TEST(Pcm16, InterleavesLittleEndianSampleBySample) {
    // 1 -> 0x7FFF, -1 -> 0x8001, 0.5 -> 0x3FFF, -0.5 -> 0xC001, 1/32767 -> 0x0001.
    const float left[] = {1.0f, 0.5f, 1.0f / 32767.0f};
    const float right[] = {-1.0f, -0.5f, 0.0f};
    const float* const stereo[] = {left, right};
    std::vector<uint8_t> out(12, 0xAA);
    interleave_pcm16(default_dsp_kernels(), stereo, 2, 3, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x3F, 0x01, 0xC0, 0x01, 0x00, 0x00, 0x00}));

    const float* const mono[] = {right};
    std::vector<uint8_t> mono_out(8, 0xAA);
    interleave_pcm16(default_dsp_kernels(), mono, 1, 3, mono_out.data());
    EXPECT_EQ(mono_out, (std::vector<uint8_t>{0x01, 0x80, 0x01, 0xC0, 0x00, 0x00, 0xAA, 0xAA}));
}

// The plain path against the single-value conversion, for one, two and three channels.
TEST(Pcm16, PlainPathMatchesSingleValues) {
    for (int channel_count : {1, 2, 3}) {
        std::vector<std::vector<float>> channels;
        std::vector<const float*> pointers;
        for (int c = 0; c < channel_count; ++c) channels.push_back(awkward_floats(37, 50 + c, 1.2f, true));
        for (const auto& channel : channels) pointers.push_back(channel.data());
        std::vector<uint8_t> out(37 * channel_count * 2);
        interleave_pcm16(kernels_for(SimdLevel::plain), pointers.data(), channel_count, 37, out.data());
        for (int i = 0; i < 37; ++i) {
            for (int c = 0; c < channel_count; ++c) {
                const std::size_t at = 2 * (static_cast<std::size_t>(i) * channel_count + c);
                const int16_t value = static_cast<int16_t>(out[at] | (out[at + 1] << 8));
                EXPECT_EQ(value, pcm16_from_float(channels[c][i])) << channel_count << " " << i << " " << c;
            }
        }
    }
}

}  // namespace
